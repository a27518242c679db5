#pragma once

#include <QString>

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
bool discardInput(PortHandle port);  // drops the bytes received and not yet read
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

}
