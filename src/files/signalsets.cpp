#include "files/signalsets.h"

namespace {

template <typename T>
void ensure(SlotVectors<T> &field, int slot)
{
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
    if (!validSlot(slot))
        return;
    ensure(times, slot);
    ensure(shortFlags, slot);
    ensure(fillFlags, slot);
    ensure(adc, slot);
    ensure(temperature, slot);
    ensure(accelX, slot);
    ensure(accelY, slot);
    ensure(accelZ, slot);
    ensure(activity, slot);
    ensure(rfValues, slot);
}

int GenericSignalSet::packetCount(int slot) const
{
    return validSlot(slot) ? countOf(times, slot) : 0;
}

SlotVectors<qint16> &BandPowerSignalSet::band(int index)
{
    SlotVectors<qint16> *bands[kBands] = {&m2, &m1, &g2, &g1, &up, &beta, &sigma, &alpha, &theta, &delta};
    return *bands[qBound(0, index, kBands - 1)];
}

const SlotVectors<qint16> &BandPowerSignalSet::band(int index) const
{
    return const_cast<BandPowerSignalSet *>(this)->band(index);
}

void BandPowerSignalSet::allocateSlot(int slot)
{
    if (!validSlot(slot))
        return;
    ensure(times, slot);
    ensure(shortFlags, slot);
    ensure(fillFlags, slot);
    ensure(rfValues, slot);
    for (int b = 0; b < kBands; ++b)
        ensure(band(b), slot);
}

int BandPowerSignalSet::entryCount(int slot) const
{
    return validSlot(slot) ? countOf(times, slot) : 0;
}

void HrvSignalSet::allocateSlot(int slot)
{
    if (!validSlot(slot))
        return;
    ensure(times, slot);
    ensure(shortFlags, slot);
    ensure(fillFlags, slot);
    ensure(rfValues, slot);
    ensure(rr, slot);
    ensure(rPeak, slot);
    ensure(sdnn, slot);
    ensure(hfPower, slot);
    ensure(lhRatio, slot);
}

int HrvSignalSet::entryCount(int slot) const
{
    return validSlot(slot) ? countOf(times, slot) : 0;
}

void freeChannelVectors(int slot, GenericSignalSet &set)
{
    if (!validSlot(slot))
        return;
    release(set.times, slot);
    release(set.shortFlags, slot);
    release(set.fillFlags, slot);
    release(set.adc, slot);
    release(set.temperature, slot);
    release(set.accelX, slot);
    release(set.accelY, slot);
    release(set.accelZ, slot);
    release(set.activity, slot);
    release(set.rfValues, slot);
}

void freeChannelVectors(int slot, BandPowerSignalSet &set)
{
    if (!validSlot(slot))
        return;
    release(set.times, slot);
    release(set.shortFlags, slot);
    release(set.fillFlags, slot);
    release(set.rfValues, slot);
    for (int b = 0; b < BandPowerSignalSet::kBands; ++b)
        release(set.band(b), slot);
}

void freeChannelVectors(int slot, HrvSignalSet &set)
{
    if (!validSlot(slot))
        return;
    release(set.times, slot);
    release(set.shortFlags, slot);
    release(set.fillFlags, slot);
    release(set.rfValues, slot);
    release(set.rr, slot);
    release(set.rPeak, slot);
    release(set.sdnn, slot);
    release(set.hfPower, slot);
    release(set.lhRatio, slot);
}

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
