/*
 * Manages the per-slot vectors of the three signal sets. Allocating a slot creates its missing
 * vectors through each set's forEachField, counts read only the slot's times vector, and freeing
 * resets every field's pointer for that slot. Freeing a generic slot also clears its record of
 * gaps the reading filled. Slot numbers outside 0..7 are ignored everywhere.
 */
#include "files/signalsets.h"

namespace {

template <typename T>
void ensure(SlotVectors<T> &field, int slot)
{
    // Existing vectors are kept, so allocating a slot twice leaves its data intact.
    if (!field[slot])
        field[slot] = std::make_unique<QVector<T>>();
}

template <typename T>
void release(SlotVectors<T> &field, int slot)
{
    field[slot].reset();
}

template <typename T>
int countOf(const SlotVectors<T> &field, int slot)
{
    return field[slot] ? int(field[slot]->size()) : 0;
}

bool validSlot(int slot) { return slot >= 0 && slot < kSignalSlots; }

}

void GenericSignalSet::allocateSlot(int slot)
{
    if (validSlot(slot))
        forEachField([slot](auto &field) { ensure(field, slot); });
}

int GenericSignalSet::packetCount(int slot) const
{
    // Only times is counted; the other fields are not checked against it.
    return validSlot(slot) ? countOf(times, slot) : 0;
}

SlotVectors<qint16> &BandPowerSignalSet::band(int index)
{
    // The array follows band order, and the index is clamped: band(12) gives delta, and band(-1)
    // gives m2.
    SlotVectors<qint16> *bands[kBands] = {&m2, &m1, &g2, &g1, &up, &beta, &sigma, &alpha, &theta, &delta};
    return *bands[qBound(0, index, kBands - 1)];
}

const SlotVectors<qint16> &BandPowerSignalSet::band(int index) const
{
    // The non-const overload only picks a field, so casting away const here changes nothing.
    return const_cast<BandPowerSignalSet *>(this)->band(index);
}

void BandPowerSignalSet::allocateSlot(int slot)
{
    if (validSlot(slot))
        forEachField([slot](auto &field) { ensure(field, slot); });
}

int BandPowerSignalSet::entryCount(int slot) const
{
    return validSlot(slot) ? countOf(times, slot) : 0;
}

void HrvSignalSet::allocateSlot(int slot)
{
    if (validSlot(slot))
        forEachField([slot](auto &field) { ensure(field, slot); });
}

int HrvSignalSet::entryCount(int slot) const
{
    return validSlot(slot) ? countOf(times, slot) : 0;
}

template <typename Set>
void releaseSlot(int slot, Set &set)
{
    if (validSlot(slot))
        set.forEachField([slot](auto &field) { release(field, slot); });
}

void freeChannelVectors(int slot, GenericSignalSet &set)
{
    releaseSlot(slot, set);
    // The gap record goes with the vectors, so it cannot describe vectors the slot no longer
    // holds.
    if (validSlot(slot))
        set.readFilled[size_t(slot)] = ReadFilledGaps();
}
void freeChannelVectors(int slot, BandPowerSignalSet &set) { releaseSlot(slot, set); }
void freeChannelVectors(int slot, HrvSignalSet &set) { releaseSlot(slot, set); }

void freeAllChannelVectors(GenericSignalSet &set)
{
    for (int slot = 0; slot < kSignalSlots; ++slot)
        freeChannelVectors(slot, set);
}

void freeAllChannelVectors(BandPowerSignalSet &set)
{
    for (int slot = 0; slot < kSignalSlots; ++slot)
        freeChannelVectors(slot, set);
}

void freeAllChannelVectors(HrvSignalSet &set)
{
    for (int slot = 0; slot < kSignalSlots; ++slot)
        freeChannelVectors(slot, set);
}
