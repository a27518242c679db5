#pragma once

#include "device/ucpacket.h"
#include "platform/serialport.h"

#include <QByteArray>

#include <functional>

// Finds the controller on COM1..COM50; on success the port stays open and configured,
// its handle is stored in *port and 0 is returned. -1 when no port holds a controller:
// every port tried is closed again and *port is left as it was.
int ucOpen(PortHandle *port);
void ucClose(PortHandle *port);

// Frames and sends the record (the checksum is stored at payload[length] and
// payload[length + 1]). 0 when both writes were accepted, -1 otherwise; a record whose
// length leaves no room for the checksum is refused without sending anything.
int ucWritePacket(UcPacket *packet, PortHandle *port);

// Reads one framed packet into the record: 0 checksum good; 1 when only frames with a
// bad checksum came (the record holds one of them as read); -1 when no frame came
// within the time of 20 attempts of a one-byte read on a silent line, kUcReadBudgetMs.
// A frame is looked for from every pair of sync bytes that arrives: after a head that
// cannot be a frame, a bad checksum or a frame that stops coming in, the look goes on
// from the byte after its sync byte, among the bytes already read and those still to
// come, so a whole good frame behind stray bytes is always taken. A frame still coming
// in when the time is up is read while its bytes keep coming.
constexpr int kUcReadAttempts = 20;
constexpr int kUcReadBudgetMs = kUcReadAttempts * (Serial::kTotalMultiplierMs + Serial::kTotalConstantMs);
int ucReadPacket(UcPacket *packet, PortHandle *port);

// Long operations that show their progress let the window run its events while the link
// waits for the controller. While a UcWaitScope lives on a thread, every wait of the link
// on that thread (for a reply, or a pause between retries) comes back to `between` at
// least every kUcWaitSliceMs. When `between` returns false the user gave the operation up
// (Abort): the wait under way ends at once and later ones end before they begin, each as
// a read that found nothing. Without a scope the waits block as they always did.
constexpr int kUcWaitSliceMs = 25;
class UcWaitScope {
public:
    explicit UcWaitScope(std::function<bool()> between);
    ~UcWaitScope();
    UcWaitScope(const UcWaitScope &) = delete;
    UcWaitScope &operator=(const UcWaitScope &) = delete;

    bool givenUp() const { return m_givenUp; }
    // The scope of this thread, or nullptr.
    static UcWaitScope *current();
    // Runs `between` when a slice has passed since it last ran; false once given up.
    bool keepWaiting();

private:
    std::function<bool()> m_between;
    UcWaitScope *m_outer;
    qint64 m_lastMs;
    bool m_givenUp = false;
};

// Waits `ms` for nothing but time (a pause between retries), through the scope's slices.
// False when the operation was given up.
bool ucPause(int ms);
// True when the operation of this thread's scope was given up.
bool ucWaitGivenUp();

// Debugging aid: prints the record to standard output.
void ucDumpPacket(const UcPacket &packet);

// Discovery diagnostics go to standard output, a line at a time; tests may listen.
void setUcDiagnosticListener(std::function<void(const QByteArray &line)> listener);
