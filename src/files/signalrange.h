#pragma once

#include "files/signalsets.h"

// Time-range operations on signal sets. A range [start, end] in ticks is applied with 4
// ticks of tolerance: a slot keeps its packets from the earliest one at or after
// start - 3 (or its last packet if none is), and drops those after end + 4 except its
// first packet.

// Largest number of synthetic packets inserted into one gap (24 hours).
constexpr int kMaxGapFillPackets = 345600;

// Cuts every used slot of the set to the range and fills the gaps between packets with
// synthetic packets (time step 1024 ticks, fill flag 1, zero ADC, accelerometer and
// temperature of the packet before the gap, activity -4000). Slots with fewer than two
// packets are left unchanged.
void alignRawSignals(qint64 start, qint64 end, GenericSignalSet &set);
// The same for one slot only.
void alignRawSignals(qint64 start, qint64 end, GenericSignalSet &set, int slot);

// Cut one slot of an HRV or band-power set to the range, without gap filling; every
// per-entry vector of the slot (rfValues included) is cut alike.
void trimEcgSignals(qint64 start, qint64 end, HrvSignalSet &set, int slot);
void trimEegSignals(qint64 start, qint64 end, BandPowerSignalSet &set, int slot);
