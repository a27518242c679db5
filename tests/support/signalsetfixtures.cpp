/*
 * Fills slots of in-memory signal sets and copies whole sets. putGenericSlot copies prepared
 * vectors into a newly allocated slot; putHrvSlot and putBandPowerSlot generate entries at a fixed
 * tick spacing from an index and a seed; deepCopy gives the target its own copy of every slot
 * vector.
 */
#include "signalsetfixtures.h"

void putGenericSlot(GenericSignalSet &set, int slot, const GenericSlotData &d)
{
    // The slot's vectors are dereferenced below, so they must exist first.
    set.allocateSlot(slot);
    *set.times[slot] = d.times;
    *set.shortFlags[slot] = d.shortFlags;
    *set.fillFlags[slot] = d.fillFlags;
    *set.adc[slot] = d.adc;
    *set.temperature[slot] = d.temperature;
    *set.accelX[slot] = d.accelX;
    *set.accelY[slot] = d.accelY;
    *set.accelZ[slot] = d.accelZ;
    *set.activity[slot] = d.activity;
    *set.rfValues[slot] = d.rfValues;
}

void putHrvSlot(HrvSignalSet &set, int slot, int entries, qint64 firstTicks, int seed)
{
    set.allocateSlot(slot);
    for (int i = 0; i < entries; ++i) {
        set.times[slot]->append(firstTicks + qint64(i) * 128);
        set.shortFlags[slot]->append(0);
        // Every generated entry has short flag 0 and fill flag 1.
        set.fillFlags[slot]->append(1);
        set.rfValues[slot]->append(0);
        // RR cycles through 8000 to 9999: entry 0 with seed 1 holds 8001.
        set.rr[slot]->append(qint16(8000 + (i + seed) % 2000));
        set.rPeak[slot]->append(qint16((i * 7 + seed) % 3000));
        set.sdnn[slot]->append(qint16((i + seed) % 500));
        set.hfPower[slot]->append(qint16((i * 3 + seed) % 32767));
        // Spans -16000 to 16766, so negative values are covered.
        set.lhRatio[slot]->append(qint16((i * 5 + seed) % 32767 - 16000));
    }
}

void putBandPowerSlot(BandPowerSignalSet &set, int slot, int entries, qint64 firstTicks, int seed)
{
    set.allocateSlot(slot);
    for (int i = 0; i < entries; ++i) {
        set.times[slot]->append(firstTicks + qint64(i) * 512);
        set.shortFlags[slot]->append(0);
        set.fillFlags[slot]->append(1);
        set.rfValues[slot]->append(0);
        for (int b = 0; b < BandPowerSignalSet::kBands; ++b)
            set.band(b)[slot]->append(qint16(100 * b + i % 100 + seed));
    }
}

namespace {

template <typename T>
void copyField(const SlotVectors<T> &from, SlotVectors<T> &to)
{
    for (int s = 0; s < kSignalSlots; ++s) {
        // A slot empty in the source is emptied in the target, so the target matches slot by slot.
        if (!from[s]) {
            to[s].reset();
            continue;
        }
        to[s] = std::make_unique<QVector<T>>(*from[s]);
        // The new vector would otherwise share its buffer with the source; detaching makes the
        // copy cost what copying the data costs.
        to[s]->detach();
    }
}

}

void deepCopy(const GenericSignalSet &f, GenericSignalSet &t)
{
    copyField(f.times, t.times);
    copyField(f.shortFlags, t.shortFlags);
    copyField(f.fillFlags, t.fillFlags);
    copyField(f.adc, t.adc);
    copyField(f.temperature, t.temperature);
    copyField(f.accelX, t.accelX);
    copyField(f.accelY, t.accelY);
    copyField(f.accelZ, t.accelZ);
    copyField(f.activity, t.activity);
    copyField(f.rfValues, t.rfValues);
}

void deepCopy(const HrvSignalSet &f, HrvSignalSet &t)
{
    copyField(f.times, t.times);
    copyField(f.shortFlags, t.shortFlags);
    copyField(f.fillFlags, t.fillFlags);
    copyField(f.rfValues, t.rfValues);
    copyField(f.rr, t.rr);
    copyField(f.rPeak, t.rPeak);
    copyField(f.sdnn, t.sdnn);
    copyField(f.hfPower, t.hfPower);
    copyField(f.lhRatio, t.lhRatio);
}
