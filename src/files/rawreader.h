#pragma once

#include "files/signalsets.h"

#include <QIODevice>
#include <QString>

#include <array>

class LogSink;
class QObject;
struct ActivityState;
struct SensorDataPayload;

// Reader of raw files into a generic signal set. Lines go to the converter's log.
extern const char kRawNotEnoughDataLine[];     // "PDN#%1: Not enough data"
extern const char kRawTimeBackwardsLine[];     // "PDN#%1: %2 packets skipped, time went backwards"
extern const char kRawReadingProgressLabel[];  // "Reading input file"

// How readRawSlots lays out and reads the slots.
struct RawReadOptions {
    // For a conversion: the gaps between packets are filled as they are read, as
    // alignRawSignals fills them over the whole recording (the set's readFilled says
    // where; alignRawSignals takes them as its own), and room stays in front of every
    // series for a lead-in, so that neither needs a second copy of the series.
    bool fillGaps = false;
    // Threads of the reading: 0, a worker per slot read taking its packets and one reading
    // the file ahead; 1, none beside the calling thread; n, at most n, the calling one
    // among them.
    int threads = 0;
    // When not null, set to true where the series cannot have the memory the file's packets
    // need: then every slot named is released, every count is 0 and no line is logged.
    bool *notEnoughMemory = nullptr;
};

// Reads the packets of one sensor from a raw file into `slot` of the set (missing vectors
// of the slot are created). The file is read from its current position, which must be
// the start of the file. Returns the number of packets appended; 0 when the file holds no
// usable packet for `pdn` (then nothing is appended and the "Not enough data" line is
// logged). Shows the progress "Reading input file". `log` may be null. Where the series
// cannot have the memory they need, the slot is left empty, 0 is returned without a line
// and *notEnoughMemory (when given) is set.
int readRawChannels(QIODevice &file, quint8 pdn, GenericSignalSet &set, int slot, LogSink *log,
                    QObject *progressParent = nullptr, bool *notEnoughMemory = nullptr);

// The same for several sensors in one pass over the file: slot i reads `pdns[i]`; slots
// whose PDN is 255 are left alone. Returns the per-slot counts; a slot with count 0 is
// released. The per-slot log lines come in slot order after the pass. Slots naming the
// same PDN get the same series, read and held once (the vectors share their data until
// one is changed, so two threads must not change such slots at once). The pass over the file runs on the calling thread; the progress and
// the log are its own.
std::array<int, kSignalSlots> readRawSlots(QIODevice &file, const std::array<quint8, kSignalSlots> &pdns,
                                           GenericSignalSet &set, LogSink *log,
                                           QObject *progressParent = nullptr,
                                           const RawReadOptions &options = RawReadOptions());

// Appends one sensor packet to `slot` (its vectors must exist) at `time`: its ADC samples
// with the marker bits taken off the first, and its activity: -1000 x the marker bits
// for a marked packet (the history is left alone), else computeActivity with `activity`.
// seriesPackets, when not -1, counts the packets of the whole series including this
// one, for a slot that holds only the newest part of its series.
void appendSensorPacket(const SensorDataPayload &packet, qint64 time, GenericSignalSet &set, int slot,
                        ActivityState &activity, qint64 seriesPackets = -1);
