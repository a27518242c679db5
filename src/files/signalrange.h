#pragma once

#include "files/signalsets.h"

#include <array>

class LogSink;

// Time-range operations on signal sets. A range [start, end] in ticks is applied with 4
// ticks of tolerance: a slot keeps its packets from the earliest one at or after
// start - 3 (or its last packet if none is), and drops those after end + 4 except its
// first packet.

// Largest number of synthetic packets inserted into one gap (24 hours).
constexpr int kMaxGapFillPackets = 345600;
// Largest number of synthetic packets inserted into one slot in one call: a day's worth,
// or as many as the slot keeps real packets when that is more. Gaps are filled from the
// earliest on; what is left stays a gap.
qint64 gapFillLimit(qint64 realPackets);

// Packets missing between two packets at `previous` and `current`: the step in packet
// periods rounded half up, less one; 0 for a step under 1.5 periods.
qint64 missingPackets(qint64 previous, qint64 current);

// "Slot %1: %2 s of gaps left unfilled" (%1 the slot letter A .. H, %2 seconds with two
// decimals).
extern const char kGapsLeftUnfilledLine[];

// Cuts every used slot of the set to the range and fills the gaps between packets with
// synthetic packets (time step 1024 ticks, fill flag 1, zero ADC, accelerometer and
// temperature of the packet before the gap, activity -4000), within kMaxGapFillPackets per
// gap and gapFillLimit per slot. Slots with fewer than two packets are left unchanged. A
// slot whose gaps are not all filled gets a kGapsLeftUnfilledLine in `log` (may be null).
// Returns, per slot, the number of packet periods of the gaps left unfilled. A slot whose
// gaps its reading filled already (readFilled) is cut to the range only; the result is the
// same as for the slot read without them.
// The slots are filled side by side, on as many threads as there are cores.
std::array<qint64, kSignalSlots> alignRawSignals(qint64 start, qint64 end, GenericSignalSet &set,
                                                 LogSink *log = nullptr);
// The same on at most `threads` threads, the calling one among them (0: one per core; 1:
// the calling thread alone). Slots that share their series are filled on one thread.
std::array<qint64, kSignalSlots> alignRawSignals(qint64 start, qint64 end, GenericSignalSet &set, LogSink *log,
                                                 int threads);
// The same for one slot only.
qint64 alignRawSignals(qint64 start, qint64 end, GenericSignalSet &set, int slot, LogSink *log = nullptr);

// Cut one slot of an HRV or band-power set to the range, without gap filling; every
// per-entry vector of the slot (rfValues included) is cut alike.
void trimEcgSignals(qint64 start, qint64 end, HrvSignalSet &set, int slot);
void trimEegSignals(qint64 start, qint64 end, BandPowerSignalSet &set, int slot);
