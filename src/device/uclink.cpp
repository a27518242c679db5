#include "device/uclink.h"

#include "platform/comports.h"

#include <cstdarg>
#include <cstdio>

namespace {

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

int ucReadPacket(UcPacket *packet, PortHandle *port)
{
    for (int attempt = 0; attempt < kUcReadAttempts; ++attempt) {
        quint8 sync = 0;
        if (!Serial::readAll(*port, &sync, 1) || sync != UcFrame::kSync)
            continue;
        quint8 head[4];
        if (!Serial::readAll(*port, head, 4) || head[0] != UcFrame::kSync)
            continue;
        const quint16 field = quint16((head[1] << 8) | head[2]);
        // A frame with no room for its data code, or one larger than the record, is
        // not a frame of ours: give up on it before waiting for its payload.
        if (!UcFrame::lengthFieldFits(field))
            continue;
        packet->length = quint16(field - 1);
        packet->dataCode = head[3];
        if (!Serial::readAll(*port, packet->payload, packet->length))
            continue;
        quint8 sum[2];
        if (!Serial::readAll(*port, sum, 2))
            continue;
        const quint16 expected = UcFrame::checksum(packet->dataCode, packet->payload, packet->length);
        return quint16((sum[0] << 8) | sum[1]) == expected ? 0 : 1;
    }
    return -1;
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
