#pragma once

#include <QString>
#include <QtGlobal>

// The serial port of the operating system. A port handle is a file descriptor.
// Reads and writes keep the time-out behaviour the controller protocol was made for:
// a transfer of n bytes gives up after 25 * n + 25 ms in total, and a read also ends
// when 25 ms pass after a byte without the next one.
using PortHandle = int;
constexpr PortHandle kInvalidPort = -1;

namespace Serial {

constexpr int kIntervalTimeoutMs = 25;
constexpr int kTotalMultiplierMs = 25;
constexpr int kTotalConstantMs = 25;

// Opens the path for reading and writing, exclusively (another open of the same port
// fails while this handle lives), without making it the controlling terminal.
// Returns kInvalidPort when it cannot be opened.
PortHandle open(const QString &path);
void close(PortHandle port);

bool clearErrors(PortHandle port);
bool purge(PortHandle port);  // drops both directions' pending bytes
// Current line settings can be read (the port is a terminal).
bool readSettings(PortHandle port);
// Raw mode, 115200 baud, 8 data bits, no parity, one stop bit, no flow control.
bool applySettings(PortHandle port);
bool getTimeouts(PortHandle port);
bool setTimeouts(PortHandle port);

// Reads up to n bytes within the time-outs. Returns false on an error of the port;
// otherwise true with the number of bytes received in *received (fewer than n when
// the time-out ended the read).
bool read(PortHandle port, void *buffer, int n, int *received);
// Waits up to timeoutMs for input; true when bytes wait to be read.
bool waitForInput(PortHandle port, int timeoutMs);
// True when exactly n bytes were read within the time-outs.
bool readAll(PortHandle port, void *buffer, int n);
// Writes n bytes within the write time-out; false when the port refused them or the
// time-out ended the write first.
bool write(PortHandle port, const void *buffer, int n);

// The time-out rule of one read of n bytes, for readers that wait for the bytes
// themselves (on an event loop) instead of inside read(). Times are milliseconds of
// any one monotonic clock.
class ReadTimeout {
public:
    ReadTimeout() = default;
    ReadTimeout(int n, qint64 startMs);
    void bytesArrived(qint64 nowMs) { m_lastByteMs = nowMs; }
    // Time left before the read is over; 0 or less: it is over.
    qint64 remainingMs(qint64 nowMs) const;

private:
    qint64 m_deadlineMs = 0;
    qint64 m_lastByteMs = -1;
};

// Takes up to n bytes that are already waiting, without waiting for more. Returns the
// count (0 when nothing waits), or -1 when the port failed or its line hung up.
int readAvailable(PortHandle port, void *buffer, int n);
// True when the line has hung up or the port is in error (an unplugged adapter, a
// pseudo-terminal whose other side went away).
bool hungUp(PortHandle port);
// Drops the bytes received and not read yet.
bool discardInput(PortHandle port);

}
