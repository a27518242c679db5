/*
 * Emulates a framed serial controller on a pseudo-terminal, reached through a symlink in a private
 * temporary directory. The constructor sets up the terminal, the link and a wake-up pipe, then
 * starts a thread that runs run(). run() polls the line, appends incoming bytes to m_input, and
 * lets consume() split them into Requests. consume() builds each reply from a raw reply, the
 * responder or answer(), passes it through applyFault() and editReply(), and queues it in
 * m_outgoing or m_apart. sendDue() and send() write due entries. Test-thread calls share this
 * state under m_mutex and wait on m_heard and m_sent.
 */
#include "ucemulator.h"

#include <QDir>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Writes the low 48 bits of value big-endian, six bytes. For example, 0x1234 gives 00 00 00 00 12
// 34.
void put48(QByteArray &out, qint64 value)
{
    for (int i = 5; i >= 0; --i)
        out.append(char((quint64(value) >> (8 * i)) & 0xFF));
}

// Bytes 20 to 27 are the eight slot entries that setSlotPdn writes; 0xFF is the value sub-command
// 0x0A stores to empty a slot. Byte 28 is the value that 0x20/0x08 sets and 0x10/0x10 reports and
// looks up in m_energy.
QByteArray defaultStatus()
{
    // The 127 bytes match the length that setStatus pads and truncates to.
    QByteArray s(127, '\0');
    s[4] = 3;
    s.replace(11, 6, "YRVUCE");
    s[17] = 0x01;
    s[18] = 0x02;
    for (int i = 20; i < 28; ++i)
        s[i] = char(0xFF);
    s[28] = 15;
    s[29] = 0x07;  // sensor docked, memory module docked, sensors on
    return s;
}

// Bytes 13, 14, 15 and 17 are the ones sub-commands 0x02, 0x03, 0x04 and 0x06 of data code 0x20
// overwrite. Bytes 6 to 10 receive the sensor clock from sub-command 0x11.
QByteArray defaultKv()
{
    QByteArray k(19, '\0');
    k[11] = 0x02;
    k[12] = 0x03;
    k[13] = 7;   // PDN
    k[14] = 15;  // channel
    k[15] = 1;   // radio always on
    return k;
}

// A controller answers from its own processor, whatever load the computer it is plugged
// into carries. So that its replies do not wait for a loaded machine's scheduler, the
// emulator's thread runs ahead of ordinary threads where the system lets it: at the
// lowest real-time priority, or else at the highest priority the process may give it.
void runAheadOfOrdinaryThreads()
{
    sched_param param{};
    // The call fails without real-time privilege; the niceness loop below is the fallback.
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0)
        return;
    // On Linux, PRIO_PROCESS with a thread id sets that thread's niceness alone.
    const auto thread = id_t(::syscall(SYS_gettid));
    // Counts up from -20, so the first value accepted is the highest priority allowed. The loop
    // stops before 0, so it never lowers the thread below the default. If every value is refused,
    // the thread stays ordinary.
    for (int nice = -20; nice < 0; ++nice)
        if (::setpriority(PRIO_PROCESS, thread, nice) == 0)
            return;
}

}

// Any failure before the thread starts leaves m_master at -1, so isReady() is false and no thread
// runs.
UcEmulator::UcEmulator()
    : m_status(defaultStatus()), m_kv(defaultKv())
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return;
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        ::close(m_master);
        m_master = -1;
        return;
    }
    // m_slaveKeeper holds the terminal's other side open, so the master sees no hang-up while the
    // program has the port closed. Its result is not checked.
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    m_slaveKeeper = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // mkdtemp replaces the X's in the buffer itself, hence data() below.
    QByteArray dir = QDir::tempPath().toLocal8Bit() + "/tamrelo-emulator-XXXXXX";
    if (::mkdtemp(dir.data())) {
        const QByteArray link = dir + "/port";
        if (::symlink(m_slavePath.toLocal8Bit().constData(), link.constData()) == 0) {
            m_linkDir = QString::fromLocal8Bit(dir);
            m_linkPath = QString::fromLocal8Bit(link);
        } else {
            ::rmdir(dir.constData());
        }
    }
    // Without a link there is no port name, so the emulator counts as not ready. m_slaveKeeper
    // stays open until the destructor closes it.
    if (m_linkPath.isEmpty()) {
        ::close(m_master);
        m_master = -1;
        return;
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Without the pipe, run() still sees m_stop within its 20 ms poll timeout.
    if (::pipe(m_stopPipe) != 0) {
        m_stopPipe[0] = m_stopPipe[1] = -1;
    } else {
        // A wake-up with nobody left to read it must not block the writer.
        ::fcntl(m_stopPipe[1], F_SETFL, ::fcntl(m_stopPipe[1], F_GETFL) | O_NONBLOCK);
    }
    // The thread starts last, because run() reads the descriptors without taking the lock.
    m_thread = std::thread([this] { run(); });
}

UcEmulator::~UcEmulator()
{
    // The thread is joined before any descriptor closes, so run() never uses a closed one. After
    // unplug() the descriptors are -1 and the link directory is empty, so nothing is closed or
    // removed twice.
    stopThread();
    removeLink();
    for (int fd : {m_master, m_slaveKeeper, m_stopPipe[0], m_stopPipe[1]})
        if (fd >= 0)
            ::close(fd);
}

void UcEmulator::removeLink()
{
    // Clearing m_linkDir makes a second call do nothing. m_linkPath keeps its value, so portPath()
    // still names the link that is gone.
    if (m_linkDir.isEmpty())
        return;
    ::unlink(m_linkPath.toLocal8Bit().constData());
    ::rmdir(m_linkDir.toLocal8Bit().constData());
    m_linkDir.clear();
}

void UcEmulator::stopThread()
{
    // m_stop is set before the wake-up byte, so the woken loop sees it at its check right after
    // poll.
    m_stop = true;
    if (m_stopPipe[1] >= 0) {
        const char c = 'q';
        (void)!::write(m_stopPipe[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
}

void UcEmulator::unplug()
{
    // Closing the master and m_slaveKeeper is what makes the program's port report a hang-up. The
    // stop pipe stays open until the destructor.
    stopThread();
    removeLink();
    for (int *fd : {&m_master, &m_slaveKeeper})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

// Layout: 33 33, a 16-bit big-endian length counting the data code and payload, the data code, the
// payload, then the 16-bit big-endian sum of the data code and payload bytes, keeping the low 16
// bits. Example: frame(0x40, {00}) gives 33 33 00 02 40 00 00 40.
QByteArray UcEmulator::frame(quint8 dataCode, const QByteArray &payload)
{
    QByteArray f;
    const int field = payload.size() + 1;
    f.append(char(0x33));
    f.append(char(0x33));
    f.append(char((field >> 8) & 0xFF));
    f.append(char(field & 0xFF));
    f.append(char(dataCode));
    f.append(payload);
    unsigned sum = dataCode;
    for (char c : payload)
        sum += quint8(c);
    f.append(char((sum >> 8) & 0xFF));
    f.append(char(sum & 0xFF));
    return f;
}

qint64 UcEmulator::steadyMs()
{
    using namespace std::chrono;
    // A steady clock keeps dueMs and the request times unaffected by changes to the wall clock.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void UcEmulator::run()
{
    runAheadOfOrdinaryThreads();
    while (!m_stop) {
        // The poll waits at most 20 ms, and less when the head of m_outgoing is due sooner (0 if
        // it is overdue). A stalled head has dueMs at the maximum, so the wait stays 20 ms.
        // m_apart is not consulted, because its entries only go out once the head of m_outgoing is
        // due.
        qint64 wait = 20;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_outgoing.empty())
                wait = qBound(qint64(0), m_outgoing.front().dueMs - nowMs(), wait);
        }
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        const int r = ::poll(fds, m_stopPipe[0] >= 0 ? 2 : 1, int(wait));
        // Checked again after poll, so a stop request starts no further read or send.
        if (m_stop)
            break;
        // These bytes are wake-ups from stopThread() or sendRaw(), and their content is unused.
        // One read of up to 64 bytes absorbs many wake-ups at once.
        if (r > 0 && m_stopPipe[0] >= 0 && (fds[1].revents & POLLIN)) {
            char wake[64];
            (void)!::read(m_stopPipe[0], wake, sizeof wake);  // bytes to send now
        }
        if (r > 0 && (fds[0].revents & POLLIN)) {
            char buf[512];
            // The loop reads until the non-blocking read returns 0 or -1. m_input is the parse
            // buffer that consume() eats; m_received is the log that only clearRequests() empties.
            for (;;) {
                const ssize_t got = ::read(m_master, buf, sizeof buf);
                if (got <= 0)
                    break;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_input.append(buf, int(got));
                m_received.append(buf, int(got));
            }
            // One call after draining the line parses every complete frame received.
            consume();
        } else if (r > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
            // No reader on the other side at the moment.
            ::usleep(2000);
        }
        // Runs on every pass, so delayed replies go out even when nothing arrives.
        sendDue();
    }
}

// Sends every due entry, one per pass, writing outside the lock so test threads can read state
// meanwhile. m_sending stays true during the write, so waitUntilSent() does not return mid-write.
// A due m_apart entry goes out only once the head of m_outgoing is due, and then ahead of it.
// Example: an entry in m_apart due at 100 and an m_outgoing head due at 150 both go out at 150,
// the m_apart entry first.
void UcEmulator::sendDue()
{
    for (;;) {
        Pending out;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const qint64 now = nowMs();
            if (m_outgoing.empty() || m_outgoing.front().dueMs > now) {
                m_sending = false;
                // Waiters are woken only when m_outgoing is empty; entries in m_apart are not
                // counted.
                if (m_outgoing.empty())
                    m_sent.notify_all();
                return;
            }
            auto apart = std::find_if(m_apart.begin(), m_apart.end(), [now](const Pending &p) { return p.dueMs <= now; });
            if (apart != m_apart.end()) {
                out = *apart;
                m_apart.erase(apart);
            } else {
                out = m_outgoing.front();
                m_outgoing.pop_front();
            }
            m_sending = true;
            // During a dead window the entry is dropped, neither written nor logged, and the loop
            // tries the next one.
            if (lineDeadNow())
                continue;  // lost on a dead line
        }
        send(out.bytes, out.pauseAt);
        std::lock_guard<std::mutex> lock(m_mutex);
        // The log holds the bytes as queued, even if send() stopped early on m_stop or on a write
        // error.
        m_sentLog.append({out.requestIndex, out.bytes});
    }
}

void UcEmulator::send(const QByteArray &bytes, int pauseAt)
{
    // A pause splits the reply into two recursive sends around a kPauseMs sleep, and each half
    // restarts the pacing clock. A pauseAt outside 0 to size-1 means no pause.
    if (pauseAt >= 0 && pauseAt < bytes.size()) {
        send(bytes.left(pauseAt), -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
        send(bytes.mid(pauseAt), -1);
        return;
    }
    using namespace std::chrono;
    // m_paced is read once, so a change made during a reply does not mix two paces in it.
    const bool paced = m_paced;
    // Paced: byte i leaves ten bits at 115200 baud after byte i - 1, on a steady clock, so
    // that the pace holds however long each sleep overshoots.
    const auto start = steady_clock::now();
    // Ten bits at 115200 baud is about 86.8 µs per byte.
    const auto byteTime = duration<double, std::micro>(10.0 * 1e6 / 115200.0);
    int sent = 0;
    while (sent < bytes.size() && !m_stop) {
        int chunk = bytes.size() - sent;
        if (paced) {
            std::this_thread::sleep_until(start + duration_cast<steady_clock::duration>(byteTime * sent));
            // due is the number of bytes that should be out by now, and chunk is kept between 1
            // and the rest of the reply. Example: if the sleep overshoots to 1000 µs with sent =
            // 1, due is int(1000/86.8) + 1 = 12, so 11 bytes go at once.
            const int due = int((steady_clock::now() - start) / byteTime) + 1;
            chunk = qBound(1, due - sent, bytes.size() - sent);
        }
        const ssize_t put = ::write(m_master, bytes.constData() + sent, size_t(chunk));
        if (put < 0) {
            // EAGAIN means the terminal buffer is full. Any other error abandons the rest of the
            // bytes.
            if (errno == EAGAIN || errno == EINTR) {
                ::usleep(500);
                continue;
            }
            return;
        }
        sent += int(put);
    }
}

void UcEmulator::consume()
{
    // The lock is held throughout, except around the responder and delay-rule calls. Those
    // callbacks are copied before the unlock, so they may call the emulator's locking methods, and
    // a concurrent setter cannot destroy the copy while it runs.
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        const int start = m_input.indexOf("\x33\x33");
        if (start < 0) {
            // Keep a trailing sync byte: its partner may still come.
            if (m_input.endsWith('\x33'))
                m_input = m_input.right(1);
            else
                m_input.clear();
            return;
        }
        // Bytes before the first sync pair can never start a frame.
        m_input.remove(0, start);
        if (m_input.size() < 4)
            return;
        const int field = (quint8(m_input.at(2)) << 8) | quint8(m_input.at(3));
        // A zero length or one above 1100 is taken as a false sync. Dropping only one byte lets a
        // real frame that starts at the next 33 still be found.
        if (field == 0 || field > 1100) {
            m_input.remove(0, 1);
            continue;
        }
        // Example: a length field of 2 gives a whole frame of 8 bytes.
        const int total = 4 + field + 2;
        if (m_input.size() < total)
            return;
        Request request;
        request.frame = m_input.left(total);
        request.dataCode = quint8(m_input.at(4));
        request.payload = m_input.mid(5, field - 1);
        unsigned sum = request.dataCode;
        for (char c : request.payload)
            sum += quint8(c);
        const unsigned got = (quint8(m_input.at(total - 2)) << 8) | quint8(m_input.at(total - 1));
        // Requests with a bad checksum are still recorded and indexed but get no reply (see
        // below).
        request.checksumOk = (sum & 0xFFFF) == got;
        request.receivedMs = nowMs();
        m_input.remove(0, total);

        // m_requestCounter is never reset, so the indices that scheduleFault() and
        // scheduleStrayBytes() return stay valid after clearRequests().
        const int index = m_requestCounter++;
        request.index = index;
        m_requests.append(request);
        m_heard.notify_all();
        // Matches a block read (0x2A/0x00) whose 24-bit address in payload bytes 1 to 3 equals
        // m_silentFromMmBlock. That request itself already goes unanswered, because m_silent is
        // checked below.
        if (m_silentFromMmBlock >= 0 && request.dataCode == 0x2A && request.subCommand() == 0x00
            && request.payload.size() >= 4
            && ((quint8(request.payload.at(1)) << 16) | (quint8(request.payload.at(2)) << 8)
                | quint8(request.payload.at(3))) == m_silentFromMmBlock) {
            m_silent = true;
            m_silentFromMmBlock = -1;  // setSilent(false) brings the line back
        }
        // Stalled entries take their due time from the first request heard after they were queued,
        // of any kind, even one that is then ignored. This runs before the current request's own
        // reply is queued, so a stalled reply to it waits for the next request.
        for (Pending &p : m_outgoing)
            if (p.afterNextRequestMs >= 0) {
                p.dueMs = request.receivedMs + p.afterNextRequestMs;
                p.afterNextRequestMs = -1;
            }
        if (!request.checksumOk || m_silent)
            continue;
        // deadFor() may start the dead window. A dead request is recorded, but the model is not
        // touched and nothing is queued.
        if (deadFor(request))
            continue;
        const int kind = kindOf(request);
        // The per-kind count advances only for requests that reach the model. nthOfKind is its
        // value before the increment, and that is what ReplyEdit::nth is compared with.
        const int nthOfKind = m_repliesOfKind[kind]++;
        const bool erase = request.dataCode == 0x2A && request.subCommand() == 0x08;

        QByteArray reply;
        // A raw reply bypasses the responder and answer(), so the request leaves the model
        // unchanged, even an erase.
        if (!m_rawReplies.empty()) {
            reply = m_rawReplies.front();
            m_rawReplies.pop_front();
        } else {
            std::optional<QByteArray> custom;
            if (m_responder) {
                auto responder = m_responder;
                lock.unlock();
                custom = responder(request);
                lock.lock();
            }
            // answer(), which changes the model, runs only when there is no responder or the
            // responder returns nothing.
            reply = custom ? *custom : answer(request);
        }
        qint64 delay = 0;
        bool inOrder = true;
        if (m_delayRule) {
            auto rule = m_delayRule;
            inOrder = m_delayInOrder;
            lock.unlock();
            delay = rule(request);
            lock.lock();
        }
        int pauseAt = -1;
        bool stalled = false;
        // The fault is applied first and the reply edit afterwards. The fault is looked up by
        // request index, the edit by kind and count.
        reply = applyFault(reply, index, &delay, &inOrder, &pauseAt, &stalled);
        if (!erase)  // the erase's reply is its acknowledgement, below
            reply = editReply(kind, nthOfKind, reply);
        // The noise is used when there is no picks function or picks returns true.
        const QByteArray noise = !m_strayPicks || m_strayPicks(request) ? m_strayBeforeReplies : QByteArray();
        const QByteArray stray = noise + m_strays.take(index);
        // Strays go just ahead of the reply with the same delay, order and stall, so both leave
        // together. With an empty reply, the scheduled strays taken from m_strays are dropped.
        if (!reply.isEmpty() && !stray.isEmpty())
            queueReply(stray, delay, inOrder || delay <= 0, -1, -1, stalled);
        if (!reply.isEmpty())
            queueReply(reply, delay, inOrder || delay <= 0, index, pauseAt, stalled);
        // Queues strays at each multiple of the interval strictly below the erase time, whether or
        // not the acknowledgement is lost. Example: 1000 ms every 300 gives 300, 600 and 900.
        // setStrayBytesDuringErase() empties the bytes for a non-positive interval, so this loop
        // never runs with a step of 0 or less.
        if (request.dataCode == 0x2A && request.subCommand() == 0x08 && !m_eraseStray.isEmpty()) {
            for (int at = m_eraseStrayEveryMs; at < m_eraseMs; at += m_eraseStrayEveryMs)
                queueReply(m_eraseStray, at, true, -1);
        }
        if (erase && !m_eraseAckLost) {
            // The acknowledgement counts as the erase's reply, so edits for kind 0x2A08 apply to
            // it with the erase's own count.
            const QByteArray acknowledgement = editReply(kind, nthOfKind, frame(0x40, QByteArray(1, '\0')));
            if (!noise.isEmpty() && !acknowledgement.isEmpty())
                queueReply(noise, m_eraseMs, true, -1);
            if (!acknowledgement.isEmpty())
                queueReply(acknowledgement, m_eraseMs, true, index);
        }
    }
}

void UcEmulator::queueReply(const QByteArray &bytes, qint64 delayMs, bool inOrder, int requestIndex, int pauseAt,
                            bool stalled)
{
    // A stalled entry gets a due time of the maximum, so it holds up m_outgoing until consume()
    // gives it a real time. Callers hold the lock.
    if (stalled)
        m_outgoing.push_back({std::numeric_limits<qint64>::max(), bytes, requestIndex, pauseAt, delayMs});
    else
        (inOrder ? m_outgoing : m_apart).push_back({nowMs() + delayMs, bytes, requestIndex, pauseAt});
}

QByteArray UcEmulator::applyFault(const QByteArray &reply, int requestIndex, qint64 *delayMs, bool *inOrder,
                                  int *pauseAt, bool *stalled)
{
    // Only the first fault matching the index is used and removed. On an empty reply the fault is
    // still consumed and changes nothing.
    for (int i = 0; i < m_faults.size(); ++i) {
        if (m_faults.at(i).requestIndex != requestIndex)
            continue;
        const ScheduledFault f = m_faults.takeAt(i);
        if (reply.isEmpty())
            return reply;
        QByteArray out = reply;
        switch (f.fault) {
        case Fault::Silent:
            return QByteArray();
        case Fault::BadChecksum:
            // The last byte is the checksum's low byte, and 0xFF wraps to 0x00.
            out[out.size() - 1] = char(quint8(out.at(out.size() - 1)) + 1);
            return out;
        case Fault::Garbage:
            return QByteArray(f.value, char(0x5A)) + out;
        case Fault::Late:
            *delayMs = f.value;
            *inOrder = true;
            return out;
        case Fault::LateApart:
            *delayMs = f.value;
            *inOrder = false;
            return out;
        case Fault::Stalled:
            *delayMs = f.value;
            *stalled = true;
            return out;
        case Fault::LengthField:
            // Only the sync pair and the new length go out; no data code, payload or checksum
            // follow.
            out = out.left(4);
            out[2] = char((f.value >> 8) & 0xFF);
            out[3] = char(f.value & 0xFF);
            return out;
        case Fault::Truncated:
            return out.left(f.value);
        case Fault::Paused:
            *pauseAt = f.value;
            return out;
        }
    }
    return reply;
}

// Changes the model as the request asks and returns the framed reply. An empty result means no
// reply. Called under the lock.
QByteArray UcEmulator::answer(const Request &request)
{
    const QByteArray ack = frame(0x40, QByteArray(1, '\0'));
    const quint8 sub = request.subCommand();
    // A missing payload byte reads as 0, so a short request is handled as if zero-padded.
    const auto arg = [&](int i) { return i < request.payload.size() ? quint8(request.payload.at(i)) : quint8(0); };
    switch (request.dataCode) {
    case 0x10:
        switch (sub) {
        case 0x01: {
            QByteArray s = m_status;
            // resize truncates or zero-pads the status to m_statusReplyLength.
            s.resize(m_statusReplyLength, '\0');
            return frame(0x10, s);
        }
        case 0x00: {
            std::optional<QByteArray> packet;
            if (!m_live.empty()) {
                packet = m_live.front();
                m_live.pop_front();
            } else if (m_liveSource) {
                packet = m_liveSource();
            }
            // Queued packets come first, then the source. With neither, the reply is a plain
            // acknowledgement.
            return packet ? frame(0x01, *packet) : ack;
        }
        case 0x10: {
            QByteArray e;
            e.append(char(0x11));
            e.append(char(m_status.at(28)));
            // The channel is status byte 28. An unset energy is 0, and the value is cut to its low
            // 8 bits.
            e.append(char(m_energy.value(quint8(m_status.at(28)), 0)));
            return frame(0x10, e);
        }
        case 0x20: {
            QByteArray e(1, char(0x21));
            // Each event is a 6-byte big-endian time and one code byte. Example: (0x1234, 7) gives
            // 00 00 00 00 12 34 07.
            for (const auto &event : m_events) {
                put48(e, event.first);
                e.append(char(event.second));
            }
            e.append(QByteArray(m_eventExtra, '\0'));
            return frame(0x10, e);
        }
        case 0x2F:
            m_events.clear();
            return ack;
        }
        // Unknown sub-commands get no reply.
        return QByteArray();
    case 0x20:
        switch (sub) {
        case 0x00:
            return frame(0x20, m_kv);
        case 0x02: m_kv[13] = char(arg(1)); return ack;
        case 0x03: m_kv[14] = char(arg(1)); return ack;
        case 0x04: m_kv[15] = char(arg(1)); return ack;
        case 0x06: m_kv[17] = char(arg(1)); return ack;
        case 0x08: m_status[28] = char(arg(1)); return ack;
        case 0x09: {
            const int slot = arg(1);
            // Slots 8 and up are ignored. Slots 0 to 3 also have 12-byte records from status byte
            // 39 on. Example: slot 2 writes status bytes 22, 63 and 65.
            if (slot < 8) {
                m_status[20 + slot] = m_kv.at(13);
                if (slot < 4) {
                    m_status[39 + 12 * slot] = m_kv.at(15);
                    m_status[41 + 12 * slot] = m_kv.at(17);
                }
            }
            return ack;
        }
        case 0x0A:
            if (arg(1) < 8)
                m_status[20 + arg(1)] = char(0xFF);
            return ack;
        case 0x0F:
            // The six payload bytes after the sub-command go to status bytes 5 to 10.
            m_status.replace(5, 6, request.payload.mid(1, 6));
            return ack;
        case 0x10: m_kv[18] = char(arg(1)); return ack;
        case 0x11: {
            // The sensor clock (1/256 s, 40 bits) follows the controller's (1/4096 s).
            quint64 ticks = 0;
            for (int i = 5; i <= 10; ++i)
                ticks = (ticks << 8) | quint8(m_status.at(i));
            // 4096/256 = 16. Example: 0x1000 controller ticks (1 s) become 0x100 sensor ticks, and
            // the low 40 bits are stored big-endian in kv bytes 6 to 10.
            const quint64 sensor = ticks / 16;
            for (int i = 0; i < 5; ++i)
                m_kv[6 + i] = char((sensor >> (8 * (4 - i))) & 0xFF);
            return ack;
        }
        // Sub-command 0x20 clears bit 0x04 of status byte 29 and 0x21 sets it.
        case 0x20: m_status[29] = char(quint8(m_status.at(29)) & ~0x04); return ack;
        case 0x21: m_status[29] = char(quint8(m_status.at(29)) | 0x04); return ack;
        case 0x05: case 0x0B: case 0x0C: case 0x22: case 0x23:
            return ack;
        case 0x24:
            return frame(0x20, QByteArray(1, char(0x25)));
        }
        return QByteArray();
    case 0x2A:
        if (sub == 0x00) {
            // The reply carries five consecutive stored packets, each preceded by its length byte.
            // An address past the end gives a single zero length byte.
            const int address = (arg(1) << 16) | (arg(2) << 8) | arg(3);
            QByteArray b(1, char(0x02));
            for (int i = 0; i < 5; ++i) {
                const int index = address + i;
                if (index < m_mm.size()) {
                    b.append(char(m_mm.at(index).size()));
                    b.append(m_mm.at(index));
                } else {
                    b.append('\0');
                }
            }
            return frame(0x2A, b);
        }
        if (sub == 0x08) {
            // The memory module empties at once; only the acknowledgement waits for m_eraseMs.
            m_mm.clear();
            return QByteArray();  // the acknowledgement follows when the erase is done
        }
        return QByteArray();
    case 0x13:
        // A shutdown is only recorded, and gets no reply.
        m_shutdown = true;
        return QByteArray();
    case 0x14:
        switch (sub) {
        case 0x00: return frame(0x14, QByteArray(1, char(0x01)));
        case 0x02: return ack;
        case 0x04: return frame(0x14, QByteArray(1, char(0x05)));
        case 0x06: return ack;
        case 0x22: return frame(0x14, QByteArray(1, char(0x23)));
        }
        return QByteArray();
    }
    return QByteArray();
}

// Every model accessor takes the lock, because consume() reads and changes the model on the
// emulator's thread.
QByteArray UcEmulator::status() const { std::lock_guard<std::mutex> l(m_mutex); return m_status; }
// Shorter input is zero-padded and longer input truncated to 127 bytes.
void UcEmulator::setStatus(const QByteArray &s) { std::lock_guard<std::mutex> l(m_mutex); m_status = s.leftJustified(127, '\0', true); }
void UcEmulator::setStatusByte(int i, quint8 v) { std::lock_guard<std::mutex> l(m_mutex); m_status[i] = char(v); }
void UcEmulator::setSlotPdn(int slot, quint8 pdn) { setStatusByte(20 + slot, pdn); }
// The identity is space-padded or truncated to six bytes.
void UcEmulator::setIdentity(const QByteArray &six) { std::lock_guard<std::mutex> l(m_mutex); m_status.replace(11, 6, six.leftJustified(6, ' ', true)); }
void UcEmulator::setStatusReplyLength(int length) { std::lock_guard<std::mutex> l(m_mutex); m_statusReplyLength = length; }
QByteArray UcEmulator::kvStatus() const { std::lock_guard<std::mutex> l(m_mutex); return m_kv; }
void UcEmulator::setKvStatus(const QByteArray &k) { std::lock_guard<std::mutex> l(m_mutex); m_kv = k.leftJustified(19, '\0', true); }
void UcEmulator::setKvByte(int i, quint8 v) { std::lock_guard<std::mutex> l(m_mutex); m_kv[i] = char(v); }
void UcEmulator::setEvents(const QVector<QPair<qint64, quint8>> &e) { std::lock_guard<std::mutex> l(m_mutex); m_events = e; }
void UcEmulator::setEventReplyExtraBytes(int n) { std::lock_guard<std::mutex> l(m_mutex); m_eventExtra = n; }
int UcEmulator::eventCount() const { std::lock_guard<std::mutex> l(m_mutex); return m_events.size(); }
void UcEmulator::setMemoryModule(const QVector<QByteArray> &p) { std::lock_guard<std::mutex> l(m_mutex); m_mm = p; }
void UcEmulator::setEraseDurationMs(int ms) { std::lock_guard<std::mutex> l(m_mutex); m_eraseMs = ms; }
void UcEmulator::queueLivePacket(const QByteArray &p) { std::lock_guard<std::mutex> l(m_mutex); m_live.push_back(p); }
void UcEmulator::setLiveSource(std::function<std::optional<QByteArray>()> s) { std::lock_guard<std::mutex> l(m_mutex); m_liveSource = std::move(s); }
void UcEmulator::setChannelEnergy(int channel, int energy) { std::lock_guard<std::mutex> l(m_mutex); m_energy[channel] = energy; }
bool UcEmulator::shutdownReceived() const { std::lock_guard<std::mutex> l(m_mutex); return m_shutdown; }
void UcEmulator::setSilent(bool silent) { std::lock_guard<std::mutex> l(m_mutex); m_silent = silent; }
// No lock is needed: m_paced is atomic and send() reads it once per reply.
void UcEmulator::setPaced(bool paced) { m_paced = paced; }

// The index is absolute. Example: with 5 requests heard and afterRequests 0, the fault targets
// index 5, the next request.
int UcEmulator::scheduleFault(Fault fault, int value, int afterRequests)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_faults.append({m_requestCounter + afterRequests, fault, value});
    return m_requestCounter + afterRequests;
}

int UcEmulator::scheduleStrayBytes(const QByteArray &bytes, int afterRequests)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // A second call for the same index replaces the earlier bytes.
    m_strays.insert(m_requestCounter + afterRequests, bytes);
    return m_requestCounter + afterRequests;
}

void UcEmulator::setStrayBytesBeforeReplies(const QByteArray &bytes, std::function<bool(const Request &)> picks)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_strayBeforeReplies = bytes;
    m_strayPicks = std::move(picks);
}
void UcEmulator::setSilentFromMmBlock(int address) { std::lock_guard<std::mutex> l(m_mutex); m_silentFromMmBlock = address; }
void UcEmulator::setEraseAcknowledgementLost(bool lost) { std::lock_guard<std::mutex> l(m_mutex); m_eraseAckLost = lost; }
void UcEmulator::setStrayBytesDuringErase(const QByteArray &bytes, int everyMs)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // A non-positive interval empties the bytes, which turns off the stray loop in consume().
    m_eraseStray = everyMs > 0 ? bytes : QByteArray();
    m_eraseStrayEveryMs = everyMs;
}

void UcEmulator::setReplyDelay(std::function<int(const Request &)> rule, bool inOrder)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_delayRule = std::move(rule);
    m_delayInOrder = inOrder;
}

void UcEmulator::queueRawReply(const QByteArray &bytes) { std::lock_guard<std::mutex> l(m_mutex); m_rawReplies.push_back(bytes); }

void UcEmulator::setResponder(std::function<std::optional<QByteArray>(const Request &)> r)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_responder = std::move(r);
}

void UcEmulator::sendRaw(const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        // The entry is due at once and queued in order, behind anything already waiting, with
        // request index -1.
        m_outgoing.push_back({nowMs(), bytes});
    }
    // The loop wakes to send them.
    if (m_stopPipe[1] >= 0) {
        // The byte wakes poll at once instead of within 20 ms; run() drains it.
        const char c = 'w';
        (void)!::write(m_stopPipe[1], &c, 1);
    }
}

QList<UcEmulator::Request> UcEmulator::requests() const { std::lock_guard<std::mutex> l(m_mutex); return m_requests; }
int UcEmulator::requestCount() const { std::lock_guard<std::mutex> l(m_mutex); return m_requestCounter; }
QList<UcEmulator::Sent> UcEmulator::sent() const { std::lock_guard<std::mutex> l(m_mutex); return m_sentLog; }
QByteArray UcEmulator::receivedBytes() const { std::lock_guard<std::mutex> l(m_mutex); return m_received; }

// m_requestCounter and the sent log are kept, so waitForRequests() counts only requests heard
// after this call.
void UcEmulator::clearRequests()
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_requests.clear();
    m_received.clear();
}

bool UcEmulator::waitUntilSent(int timeoutMs) const
{
    std::unique_lock<std::mutex> l(m_mutex);
    // A stalled entry keeps m_outgoing non-empty, so this times out until a later request releases
    // it.
    return m_sent.wait_for(l, std::chrono::milliseconds(timeoutMs),
                           [&] { return m_outgoing.empty() && !m_sending; });
}

bool UcEmulator::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> l(m_mutex);
    // The count is compared with m_requests, which clearRequests() empties.
    return m_heard.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= count; });
}

// --- a flipped bit, a reply replaced, a dead line -------------------------------------

QByteArray UcEmulator::editReply(int kind, int nth, const QByteArray &reply)
{
    // Applies every edit matching this kind and count, in list order, and removes each. An empty
    // replacement makes the reply empty, so nothing is queued for it.
    QByteArray out = reply;
    for (int i = 0; i < m_replyEdits.size(); ++i) {
        const ReplyEdit &edit = m_replyEdits.at(i);
        if (edit.kind != kind || edit.nth != nth)
            continue;
        if (edit.byteIndex < 0)
            out = edit.bytes;
        else if (edit.byteIndex < out.size())
            out[edit.byteIndex] = char(quint8(out.at(edit.byteIndex)) ^ (1u << edit.bit));
        // i-- revisits the index that now holds the next edit.
        m_replyEdits.removeAt(i--);
    }
    return out;
}

bool UcEmulator::deadFor(const Request &request)
{
    // The first matching request arms the window from its receive time. With firstReaches it is
    // still answered, but sendDue() drops its reply if that reply falls due inside the window.
    // m_deadUntilMs starts at the minimum, so no request is dead until the window is armed.
    if (m_deadKind >= 0 && kindOf(request) == m_deadKind) {
        m_deadKind = -1;
        m_deadUntilMs = request.receivedMs + m_deadMs;
        return !m_deadFirstReaches;
    }
    return request.receivedMs < m_deadUntilMs;
}

void UcEmulator::flipBitInReply(quint8 dataCode, quint8 subCommand, int nth, int byteIndex, int bit)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // Example: data code 0x2A with sub-command 0x08 gives kind 0x2A08.
    const int kind = (dataCode << 8) | subCommand;
    // nth is made absolute by adding the replies of that kind counted so far, so 0 means the next
    // one. byteIndex is clamped to 0 and bit masked to 0 to 7.
    m_replyEdits.append({kind, m_repliesOfKind.value(kind) + nth, QByteArray(), qMax(0, byteIndex), bit & 7});
}

void UcEmulator::replaceReply(quint8 dataCode, quint8 subCommand, int nth, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> l(m_mutex);
    const int kind = (dataCode << 8) | subCommand;
    // A byteIndex of -1 marks a replacement rather than a flip.
    m_replyEdits.append({kind, m_repliesOfKind.value(kind) + nth, bytes, -1, 0});
}

void UcEmulator::setDeadLineFrom(quint8 dataCode, quint8 subCommand, int ms, bool firstReaches)
{
    std::lock_guard<std::mutex> l(m_mutex);
    // This only arms the dead line; the window starts at the next matching request, and a second
    // call before then replaces the first.
    m_deadKind = (dataCode << 8) | subCommand;
    m_deadMs = ms;
    m_deadFirstReaches = firstReaches;
}
