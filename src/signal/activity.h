#pragma once

#include <QVector>
#include <QtGlobal>

// What computeActivity keeps between the packets of one series; each caller owns one.
struct ActivityState {
    qint32 motionState = 1;  // step detector: 1 (start), -1, 2, -2 or 3
    qint32 lastZ = 0;        // last Z value of the previous packet
    qint32 prevX1 = 0;
    qint32 prevY1 = 0;
    qint32 prevZSum1 = 0;
    qint32 prevX2 = 0;
    qint32 prevY2 = 0;
    qint32 prevX3 = 0;
    qint32 prevY3 = 0;
    qint32 prevX4 = 0;
    qint32 prevY4 = 0;
    qint32 prevZSum2 = 0;
    qint32 prevZSum3 = 0;
    qint32 prevZSum4 = 0;
};

// Activity level of a motion energy: 0 up to 10^6, above it 6553.6 counts per decade
// (trunc((log10(energy) - 6) * 6553.6)), at most 32767.
qint16 activityLevel(qint64 energy);

// Activity level (0..32767, 6553.6 counts per decade of motion energy above 10^6) of the
// newest packet of the series, and the step-detector update. accelZ holds four values per
// packet (at least four); accelX and accelY one per packet, indexed by the Z count, so the
// three must grow together. Advances `state` by one packet. Returns 0 if the series are
// too short for the newest packet.
qint16 computeActivity(const QVector<qint16> &accelX, const QVector<qint16> &accelY,
                       const QVector<qint16> &accelZ, ActivityState &state);
// The same for a series of which the vectors hold only the newest packets (the older
// ones written out and dropped): seriesPackets counts the packets of the whole series
// up to and including the newest, so that the warm-up cap applies to the series' first
// three packets only.
qint16 computeActivity(const QVector<qint16> &accelX, const QVector<qint16> &accelY,
                       const QVector<qint16> &accelZ, ActivityState &state, qint64 seriesPackets);
// The same from the newest packet's own values (x, y and its four Z values), for readers
// that gather a packet's fields before they reach the series.
qint16 computeActivity(qint16 x, qint16 y, const qint16 z[4], ActivityState &state, qint64 seriesPackets);

// A booked step detector (see bookSteps) starts every packet at 1 or -1. A motion code
// holds the detector's state after one packet from each of the two, so that the states
// can follow each other once the packets' codes are known: from 1 in the low four bits,
// from -1 in the high four, each plus 2.
inline quint8 motionCode(qint32 after1, qint32 afterMinus1)
{
    return quint8((after1 + 2) | ((afterMinus1 + 2) << 4));
}
inline qint32 motionFrom(quint8 code, qint32 state)
{
    return qint32((state < 0 ? code >> 4 : code) & 0xF) - 2;
}

// computeActivity for the packets first .. end - 1 of a series whose packet k is x[k],
// y[k] and z[4k .. 4k + 3], each the newest of the series so far (k + 1 packets), but
// for the step detector's state: levels[k] the level, motion[k] the motion code. Each
// packet depends only on the four before it, so separate ranges of one series can be
// taken side by side. Returns the state after packet end - 1 but for its motionState (1).
ActivityState activityOfPackets(const qint16 *x, const qint16 *y, const qint16 *z, qsizetype first, qsizetype end,
                                qint16 *levels, quint8 *motion);
