#pragma once

#include "edffixtures.h"
#include "files/signalsets.h"

// Signal sets filled in memory, as the readers would leave them.

// Slot `slot` of the set gets a copy of the data (its vectors created).
void putGenericSlot(GenericSignalSet &set, int slot, const GenericSlotData &data);

// `entries` entries from firstTicks on, 128 ticks apart (32 a second); the series hold
// distinct values derived from the entry index and `seed`.
void putHrvSlot(HrvSignalSet &set, int slot, int entries, qint64 firstTicks, int seed = 1);

// `entries` entries from firstTicks on, 512 ticks apart (8 a second); band b of entry i
// holds 100 b + i % 100 + seed.
void putBandPowerSlot(BandPowerSignalSet &set, int slot, int entries, qint64 firstTicks, int seed = 1);

// Deep copies of whole sets (every slot, every vector detached from the source), as a
// baseline that costs what copying the data costs.
void deepCopy(const GenericSignalSet &from, GenericSignalSet &to);
void deepCopy(const HrvSignalSet &from, HrvSignalSet &to);
