#pragma once

#include <QVector>
#include <QtGlobal>

#include <array>
#include <memory>
#include <vector>

// A signal set holds up to eight sensor slots. Every field is one vector per slot; a null
// pointer means the slot holds nothing. The set owns its vectors (released by the free
// functions below or by its destructor); everything else only borrows them.
constexpr int kSignalSlots = 8;

template <typename T>
using SlotVectors = std::array<std::unique_ptr<QVector<T>>, kSignalSlots>;

// Gaps a conversion's raw reading filled as it read them (the made-up packets stand in the
// series already, as the range's gap filling would put them over the whole recording):
// `count` made-up packets before the packet numbered `packet` among those read. The range's
// gap filling (alignRawSignals) takes them as its own work and forgets them.
struct ReadFilledGap {
    qsizetype packet;
    qint64 count;
    bool operator==(const ReadFilledGap &o) const { return packet == o.packet && count == o.count; }
};
struct ReadFilledGaps {
    // The slot is as such a reading left it: its times ascend, and the gaps below are filled.
    bool laidOut = false;
    std::vector<ReadFilledGap> gaps;
    // False once the reading stopped filling at the gap filling's limits: later gaps were
    // left open, and the range's gap filling starts again from the packets read.
    bool complete = true;
    bool isEmpty() const { return !laidOut; }
};

// One slot's sensor packets, packet by packet (four packets a second). Per packet k:
// times[k], shortFlags[k], fillFlags[k], temperature[k], accelX[k], accelY[k],
// activity[k], rfValues[k], accelZ[4k .. 4k+3]; adc holds 64 samples per packet (62 for
// a short packet) concatenated in packet order. Times ascend, equal neighbours allowed.
struct GenericSignalSet {
    SlotVectors<qint64> times;        // ticks of 1/4096 s since the device epoch
    SlotVectors<quint8> shortFlags;   // 1: short packet (62 samples)
    SlotVectors<quint8> fillFlags;    // raw: bit 0 of payload byte 9; synthetic: 1
    SlotVectors<qint16> adc;
    SlotVectors<qint16> temperature;  // temperature byte * 16
    SlotVectors<qint16> accelX;       // signed byte * 256
    SlotVectors<qint16> accelY;       // signed byte * 256
    SlotVectors<qint16> accelZ;       // four per packet, signed byte * 256
    SlotVectors<qint16> activity;     // 0..32767, or a mark (kActivity* below)
    SlotVectors<quint8> rfValues;     // 0 for synthetic packets
    std::array<ReadFilledGaps, kSignalSlots> readFilled;

    // Marks stored in `activity` instead of a level.
    static constexpr qint16 kActivityMarkerStep = -1000;  // times the marker bits (1..3)
    static constexpr qint16 kActivitySynthetic = -4000;

    bool hasSlot(int slot) const { return times[slot] != nullptr; }
    // Creates the slot's missing vectors (empty); existing ones are kept.
    void allocateSlot(int slot);
    // Number of packets of the slot (0 for an empty slot).
    int packetCount(int slot) const;

    // Calls f on every per-slot field.
    template <typename F>
    void forEachField(F &&f)
    {
        f(times); f(shortFlags); f(fillFlags); f(adc); f(temperature);
        f(accelX); f(accelY); f(accelZ); f(activity); f(rfValues);
    }
};

// One slot's band-power series, eight entries a second (times 512 ticks apart); the ten
// band series are band levels in band order M2, M1, G2, G1, UP, Beta, Sigma, Alpha,
// Theta, Delta.
struct BandPowerSignalSet {
    static constexpr int kBands = 10;
    SlotVectors<qint64> times;
    SlotVectors<quint8> shortFlags;  // 0
    SlotVectors<quint8> fillFlags;   // 1
    SlotVectors<quint8> rfValues;    // 0
    SlotVectors<qint16> m2;
    SlotVectors<qint16> m1;
    SlotVectors<qint16> g2;
    SlotVectors<qint16> g1;
    SlotVectors<qint16> up;
    SlotVectors<qint16> beta;
    SlotVectors<qint16> sigma;
    SlotVectors<qint16> alpha;
    SlotVectors<qint16> theta;
    SlotVectors<qint16> delta;

    // Band series by index in band order (0 = M2 .. 9 = Delta).
    SlotVectors<qint16> &band(int index);
    const SlotVectors<qint16> &band(int index) const;

    bool hasSlot(int slot) const { return times[slot] != nullptr; }
    void allocateSlot(int slot);
    int entryCount(int slot) const;

    template <typename F>
    void forEachField(F &&f)
    {
        f(times); f(shortFlags); f(fillFlags); f(rfValues);
        for (int b = 0; b < kBands; ++b)
            f(band(b));
    }
};

// One slot's HRV series, 32 entries a second (times 128 ticks apart).
struct HrvSignalSet {
    SlotVectors<qint64> times;
    SlotVectors<quint8> shortFlags;  // 0
    SlotVectors<quint8> fillFlags;   // 1
    SlotVectors<quint8> rfValues;    // 0
    SlotVectors<qint16> rr;          // RR interval, 0.1 ms
    SlotVectors<qint16> rPeak;
    SlotVectors<qint16> sdnn;
    SlotVectors<qint16> hfPower;
    SlotVectors<qint16> lhRatio;

    bool hasSlot(int slot) const { return times[slot] != nullptr; }
    void allocateSlot(int slot);
    int entryCount(int slot) const;

    template <typename F>
    void forEachField(F &&f)
    {
        f(times); f(shortFlags); f(fillFlags); f(rfValues);
        f(rr); f(rPeak); f(sdnn); f(hfPower); f(lhRatio);
    }
};

// Release: destroys the vectors of one slot (0..7) or of every slot and leaves their
// pointers null; null pointers are skipped, so releasing twice is harmless.
void freeChannelVectors(int slot, GenericSignalSet &set);
void freeAllChannelVectors(GenericSignalSet &set);
void freeChannelVectors(int slot, BandPowerSignalSet &set);
void freeAllChannelVectors(BandPowerSignalSet &set);
void freeChannelVectors(int slot, HrvSignalSet &set);
void freeAllChannelVectors(HrvSignalSet &set);
