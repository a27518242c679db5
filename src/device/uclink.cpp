#include "device/uclink.h"

#include "platform/comports.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

qint64 steadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

using Deadline = std::chrono::steady_clock::time_point;

Deadline deadlineAfter(qint64 ms)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// The milliseconds left until `until`, rounded up: a wait cut into slices ends no earlier
// than it was asked to, whatever part of a millisecond it began in.
qint64 msLeft(Deadline until)
{
    const auto left = until - std::chrono::steady_clock::now();
    return left.count() <= 0 ? 0 : std::chrono::ceil<std::chrono::milliseconds>(left).count();
}

thread_local UcWaitScope *t_waitScope = nullptr;

std::function<void(const QByteArray &)> &diagnosticListener()
{
    static std::function<void(const QByteArray &)> listener;
    return listener;
}

void diagnostic(const char *format, ...)
{
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fputs(line, stdout);
    std::fflush(stdout);
    if (diagnosticListener())
        diagnosticListener()(QByteArray(line));
}

// A read "fails" when the port reports an error or the byte does not arrive in time.
bool readByte(PortHandle port, quint8 *byte)
{
    return Serial::readAll(port, byte, 1);
}

// The status request of discovery, sent one byte per write.
const quint8 kProbe[8] = {0x33, 0x33, 0x00, 0x02, 0x10, 0x01, 0x00, 0x11};
const char *const kProbeMessages[8] = {
    "Couldn't put 1st sync byte in COM%d\n",  "Couldn't put 2nd sync byte in COM%d\n",
    "Couldn't put length high byte in COM%d\n", "Couldn't put length low byte in COM%d\n",
    "Couldn't put dataCode byte in COM%d\n",  "Couldn't put payload[0] byte in COM%d\n",
    "Couldn't put checksum byte in COM%d\n",  "Couldn't put checksum byte in COM%d\n",
};

constexpr quint16 kStatusLengthField = 0x0080;  // data code and 127 payload bytes

bool syncFound(PortHandle port)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        quint8 b = 0;
        if (!readByte(port, &b) || b != UcFrame::kSync)
            continue;
        if (!readByte(port, &b) || b != UcFrame::kSync)
            continue;
        return true;
    }
    return false;
}

// Configures an opened port and asks it for a controller status. True when a
// controller answered; the port is closed by the caller on false.
bool probe(PortHandle port, int n)
{
    Serial::clearErrors(port);
    Serial::purge(port);
    if (!Serial::readSettings(port))
        return false;
    if (!Serial::applySettings(port)) {
        diagnostic("Couldn't set COM%d state\n", n);
        return false;
    }
    if (!Serial::getTimeouts(port)) {
        diagnostic("Couldn't get COM%d timeouts\n", n);
        return false;
    }
    if (!Serial::setTimeouts(port)) {
        diagnostic("Couldn't set COM%d timeouts\n", n);
        return false;
    }
    Serial::purge(port);

    for (int i = 0; i < 8; ++i) {
        if (!Serial::write(port, &kProbe[i], 1)) {
            diagnostic(kProbeMessages[i], n);
            return false;
        }
    }

    if (!syncFound(port)) {
        diagnostic("Couldn't get sync bytes in COM%d\n", n);
        return false;
    }
    quint8 high = 0, low = 0;
    if (!readByte(port, &high)) {
        diagnostic("Couldn't get length high byte in COM%d\n", n);
        return false;
    }
    int received = 0;
    if (!Serial::read(port, &low, 1, &received)) {
        diagnostic("Couldn't get length low byte in COM%d\n", n);
        return false;
    }
    const quint16 field = quint16((high << 8) | low);
    if (field != kStatusLengthField || received != 1) {
        diagnostic("Packet length not right in COM%d, Length %d\n", n, int(field));
        return false;
    }

    quint8 body[kStatusLengthField];
    quint16 sum = 0;
    for (int i = 0; i < kStatusLengthField; ++i) {
        if (!readByte(port, &body[i])) {
            diagnostic("Didn't get all data in payload in COM%d\n", n);
            return false;
        }
        sum = quint16(sum + body[i]);
    }
    quint8 sumHigh = 0, sumLow = 0;
    if (!readByte(port, &sumHigh)) {
        diagnostic("Didn't get checksum high byte in COM%d\n", n);
        return false;
    }
    if (!readByte(port, &sumLow)) {
        diagnostic("Didn't get checksum low byte in COM%d\n", n);
        return false;
    }
    if (quint16((sumHigh << 8) | sumLow) != sum) {
        diagnostic("Checksum didn't match in COM%d\n", n);
        return false;
    }
    // body[0] is the data code: payload bytes 11..16 are body[12..17].
    if (QByteArray(reinterpret_cast<const char *>(body + 12), 6) != "YRVUCE") {
        diagnostic("Device not YRVUCE in COM%d\n", n);
        return false;
    }
    return true;
}

}

void setUcDiagnosticListener(std::function<void(const QByteArray &)> listener)
{
    diagnosticListener() = std::move(listener);
}

int ucOpen(PortHandle *port)
{
    const QStringList paths = comPortPaths();
    for (int n = 1; n <= kMaxComPorts; ++n) {
        if (n > paths.size())
            break;
        const PortHandle candidate = Serial::open(paths.at(n - 1));
        if (candidate == kInvalidPort)
            continue;
        if (probe(candidate, n)) {
            *port = candidate;
            return 0;
        }
        Serial::close(candidate);
    }
    return -1;
}

void ucClose(PortHandle *port)
{
    Serial::close(*port);
}

int ucWritePacket(UcPacket *packet, PortHandle *port)
{
    if (packet->length > UcPacket::kPayloadCapacity - UcFrame::kChecksumSize)
        return -1;
    quint8 head[UcFrame::kHeaderSize];
    UcFrame::header(packet->dataCode, packet->length, head);
    const quint16 sum = UcFrame::checksum(packet->dataCode, packet->payload, packet->length);
    packet->payload[packet->length] = quint8(sum >> 8);
    packet->payload[packet->length + 1] = quint8(sum & 0xFF);
    if (!Serial::write(*port, head, UcFrame::kHeaderSize))
        return -1;
    return Serial::write(*port, packet->payload, packet->length + UcFrame::kChecksumSize) ? 0 : -1;
}

namespace {

bool anyHead(quint8, quint16) { return true; }

// The largest frame: sync bytes, length, data code, a full payload, checksum.
constexpr int kLargestFrame = 4 + 1 + UcPacket::kPayloadCapacity + UcFrame::kChecksumSize;
// The bytes one read keeps to look through. When it fills up, what lies before the frame
// still coming in is dropped: a babbling line costs no more room than this.
constexpr int kReadWindow = 2 * kLargestFrame;
// A frame still coming in when the read's time is up is read no longer than this.
constexpr int kLatestEndMs = 2 * kUcReadBudgetMs;

// Waits up to ms for input, through the scope's slices. 1 input waits, 0 the time is
// up, -1 the port failed, its line hung up or the operation was given up.
int waitForBytes(PortHandle port, qint64 ms)
{
    UcWaitScope *scope = UcWaitScope::current();
    const Deadline until = deadlineAfter(ms);
    for (;;) {
        if (scope && !scope->keepWaiting())
            return -1;
        const qint64 left = msLeft(until);
        if (left <= 0)
            return 0;
        if (Serial::waitForInput(port, int(scope ? qMin<qint64>(left, kUcWaitSliceMs) : left)))
            return 1;
        if (Serial::hungUp(port))
            return -1;
    }
}

void keepFrame(UcPacket *packet, const quint8 *frame)
{
    const int length = UcFrame::payloadLengthAt(frame);
    packet->dataCode = frame[4];
    packet->length = quint16(length);
    std::memcpy(packet->payload, frame + UcFrame::kHeaderSize, size_t(length));
}

}

int ucReadPacket(UcPacket *packet, PortHandle *port)
{
    if (ucWaitGivenUp())
        return -1;
    quint8 input[kReadWindow];
    int size = 0;
    int from = 0;  // where the next look begins: the first frame still coming in
    int result = -1;
    const qint64 start = steadyNowMs();
    qint64 lastByteMs = -1;
    for (;;) {
        const UcFrame::Search found = UcFrame::find(input, size, from, anyHead);
        if (found.frameAt >= 0) {
            keepFrame(packet, input + found.frameAt);
            return 0;
        }
        if (found.badSumAt >= 0) {
            keepFrame(packet, input + found.badSumAt);
            result = 1;
        }
        from = found.pendingAt >= 0 ? found.pendingAt : size;
        if (kReadWindow - size < kLargestFrame) {
            std::memmove(input, input + from, size_t(size - from));
            size -= from;
            from = 0;
        }

        const qint64 now = steadyNowMs();
        qint64 wait = kUcReadBudgetMs - (now - start);
        if (wait <= 0) {
            // Past its time a read takes only the rest of a frame whose bytes keep coming.
            const bool coming = found.pendingAt >= 0 && lastByteMs >= 0 && now - start < kLatestEndMs;
            wait = coming ? Serial::kIntervalTimeoutMs - (now - lastByteMs) : 0;
            if (wait <= 0)
                return result;
        }
        const int ready = waitForBytes(*port, wait);
        if (ready < 0)
            return result;
        if (ready == 0)
            continue;
        // Input announced and none there is the end of the line's input: nothing more comes.
        const int got = Serial::readAvailable(*port, input + size, kReadWindow - size);
        if (got <= 0)
            return result;
        size += got;
        lastByteMs = steadyNowMs();
    }
}

UcWaitScope::UcWaitScope(std::function<bool()> between)
    : m_between(std::move(between)), m_outer(t_waitScope), m_lastMs(steadyNowMs())
{
    t_waitScope = this;
}

UcWaitScope::~UcWaitScope()
{
    t_waitScope = m_outer;
}

UcWaitScope *UcWaitScope::current()
{
    return t_waitScope;
}

bool UcWaitScope::keepWaiting()
{
    if (m_givenUp)
        return false;
    if (steadyNowMs() - m_lastMs < kUcWaitSliceMs)
        return true;
    if (m_between && !m_between())
        m_givenUp = true;
    // The slice counts from the end of the round of events, however long it took.
    m_lastMs = steadyNowMs();
    return !m_givenUp;
}

bool ucPause(int ms)
{
    UcWaitScope *scope = t_waitScope;
    const Deadline until = deadlineAfter(ms);
    for (;;) {
        if (scope && !scope->keepWaiting())
            return false;
        const qint64 left = msLeft(until);
        if (left <= 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(scope ? qMin<qint64>(left, kUcWaitSliceMs) : left));
    }
}

bool ucWaitGivenUp()
{
    return t_waitScope && t_waitScope->givenUp();
}

void ucDumpPacket(const UcPacket &packet)
{
    std::printf("DataCode: %02X, Length: %02X\nContents: ", packet.dataCode, packet.length);
    const int length = qMin<int>(packet.length, UcPacket::kPayloadCapacity);
    for (int i = 0; i < length; ++i)
        std::printf("%02X ", packet.payload[i]);
    std::printf("\n");
    std::fflush(stdout);
}
