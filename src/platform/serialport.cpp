/*
 * Implements the serial port on POSIX terminals. open takes an exclusive, non-blocking descriptor,
 * and applySettings puts it in raw 115200-baud 8N1 mode. read and write then wait in poll through
 * waitFor instead of blocking in the read or write call. read takes its limits from ReadTimeout,
 * which combines the total deadline with the gap after the last byte; write uses only the total.
 * readAvailable and hungUp serve callers that wait on an event loop themselves. Most calls refuse
 * a handle below zero before any system call.
 */
#include "platform/serialport.h"

#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace Serial {

PortHandle open(const QString &path)
{
    const QByteArray native = path.toLocal8Bit();
    // Non-blocking so that a modem line without carrier cannot hang the open.
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return kInvalidPort;
    // TIOCEXCL keeps other processes out; flock also holds against root and against
    // a second open from this program.
    if (!isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return kInvalidPort;
    }
    return fd;
}

void close(PortHandle port)
{
    if (port < 0)
        return;
    ::ioctl(port, TIOCNXCL);
    ::flock(port, LOCK_UN);
    ::close(port);
}

bool clearErrors(PortHandle port)
{
    return port >= 0;
}

bool purge(PortHandle port)
{
    return ::tcflush(port, TCIOFLUSH) == 0;
}

bool readSettings(PortHandle port)
{
    termios tio;
    return ::tcgetattr(port, &tio) == 0;
}

bool applySettings(PortHandle port)
{
    termios tio;
    if (::tcgetattr(port, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN and VTIME both 0 a read returns at once with whatever waits, so all the waiting is
    // done by poll in waitFor.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, B115200) != 0 || ::cfsetospeed(&tio, B115200) != 0)
        return false;
    return ::tcsetattr(port, TCSANOW, &tio) == 0;
}

bool getTimeouts(PortHandle port)
{
    return port >= 0;
}

bool setTimeouts(PortHandle port)
{
    return port >= 0;
}

namespace {

int totalTimeoutMs(int n)
{
    return kTotalMultiplierMs * n + kTotalConstantMs;
}

// Waits until the port is ready for `events` or the time runs out. 1 ready, 0 time-out,
// -1 error.
int waitFor(PortHandle port, short events, int timeoutMs)
{
    for (;;) {
        pollfd p{port, events, 0};
        // A negative time-out polls once without waiting, so waitForInput(port, -1) does not wait
        // forever.
        const int r = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            return 0;
        // An error or invalid descriptor counts as failure even when data is flagged. Readable
        // data together with a hang-up still returns 1, so the last bytes can be read.
        if (p.revents & (POLLERR | POLLNVAL))
            return -1;
        if (p.revents & events)
            return 1;
        // A hang-up without data: nothing will come.
        return p.revents & POLLHUP ? 0 : 1;
    }
}

}

ReadTimeout::ReadTimeout(int n, qint64 startMs) : m_deadlineMs(startMs + totalTimeoutMs(n)) {}

qint64 ReadTimeout::remainingMs(qint64 nowMs) const
{
    // Example with n = 4: the deadline is start + 125 ms. After a byte at 40 ms, at 50 ms the
    // total leaves 75 ms but the gap leaves 15 ms, so 15 is returned.
    qint64 remaining = m_deadlineMs - nowMs;
    if (m_lastByteMs >= 0)
        remaining = qMin(remaining, m_lastByteMs + kIntervalTimeoutMs - nowMs);
    return remaining;
}

bool read(PortHandle port, void *buffer, int n, int *received)
{
    *received = 0;
    if (port < 0 || n < 0)
        return false;
    auto *out = static_cast<unsigned char *>(buffer);
    QElapsedTimer clock;
    clock.start();
    // The clock starts at 0 here, so the read's deadline is 25 * n + 25 ms from this point.
    ReadTimeout timeout(n, 0);
    while (*received < n) {
        const qint64 remaining = timeout.remainingMs(clock.elapsed());
        // Running out of time is not an error: true is returned with the bytes received so far.
        if (remaining <= 0)
            break;
        const int ready = waitFor(port, POLLIN, int(remaining));
        if (ready < 0)
            return false;
        if (ready == 0)
            break;
        const ssize_t got = ::read(port, out + *received, size_t(n - *received));
        if (got < 0) {
            // EAGAIN after poll reported readiness just goes round again, with less time remaining
            // on each pass.
            if (errno == EAGAIN || errno == EINTR)
                continue;
            if (errno == EIO)  // the other end of a pseudo-terminal went away
                break;
            return false;
        }
        if (got == 0) {
            // End of input on a line that hung up: wait out the gap, then stop.
            break;
        }
        *received += int(got);
        // Each batch of bytes restarts the 25 ms gap that the next wait is limited to.
        timeout.bytesArrived(clock.elapsed());
    }
    return true;
}

bool waitForInput(PortHandle port, int timeoutMs)
{
    return port >= 0 && waitFor(port, POLLIN, timeoutMs) == 1;
}

int readAvailable(PortHandle port, void *buffer, int n)
{
    if (port < 0 || n < 0)
        return -1;
    // An n of 0 returns before any read, so even a hung-up port answers 0 here.
    if (n == 0)
        return 0;
    for (;;) {
        const ssize_t got = ::read(port, buffer, size_t(n));
        if (got > 0)
            return int(got);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return 0;
        // A raw line without a minimum count answers 0 when nothing waits, and so does
        // one that hung up; EIO is what a pseudo-terminal reports once its other side is
        // gone.
        if (got == 0)
            return hungUp(port) ? -1 : 0;
        return -1;
    }
}

bool hungUp(PortHandle port)
{
    if (port < 0)
        return true;
    pollfd p{port, POLLIN | POLLOUT, 0};
    int r;
    do
        r = ::poll(&p, 1, 0);
    while (r < 0 && errno == EINTR);
    return r < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool discardInput(PortHandle port)
{
    return ::tcflush(port, TCIFLUSH) == 0;
}

bool readAll(PortHandle port, void *buffer, int n)
{
    // A partial read within the time-outs is false here, though read itself returned true.
    int received = 0;
    return read(port, buffer, n, &received) && received == n;
}

bool write(PortHandle port, const void *buffer, int n)
{
    if (port < 0 || n < 0)
        return false;
    const auto *in = static_cast<const unsigned char *>(buffer);
    QElapsedTimer clock;
    clock.start();
    const qint64 total = totalTimeoutMs(n);
    int sent = 0;
    // Unlike read, a write that runs out of time or sees a hang-up without POLLOUT fails. An n of
    // 0 skips the loop and succeeds.
    while (sent < n) {
        const qint64 remaining = total - clock.elapsed();
        if (remaining <= 0)
            return false;
        const int ready = waitFor(port, POLLOUT, int(remaining));
        if (ready <= 0)
            return false;
        const ssize_t put = ::write(port, in + sent, size_t(n - sent));
        if (put < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false;
        }
        sent += int(put);
    }
    return true;
}

}
