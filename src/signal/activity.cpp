#include "signal/activity.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr qint64 kTermThreshold = 257000;   // an energy term counts only above this
constexpr qint64 kLevelThreshold = 1000000; // 10^6: level 0 up to here
constexpr double kCountsPerDecade = 6553.6;
constexpr int kTopLevel = 32767;
constexpr int kWarmUpPackets = 3;           // the first three packets of a series
constexpr qint16 kWarmUpCap = 6553;
constexpr qint64 kSwing = 3000;

qint64 sq(qint64 v) { return v * v; }

// The level as it was always defined, by the logarithm. activityLevel gives the same
// without one per packet.
qint16 levelByLog(qint64 energy)
{
    if (energy <= kLevelThreshold)
        return 0;
    const double raw = std::trunc((std::log10(double(energy)) - 6.0) * kCountsPerDecade);
    return qint16(qBound(0.0, raw, double(kTopLevel)));
}

// The smallest energy of every level, found by levelByLog itself, and for each bucket
// of energies (binary exponent and the next kMantissaBits bits) the level of its
// smallest energy. levelByLog never falls as the energy grows: log10 errs by far less
// than the step between the logarithms of two neighbouring integers up to 10^11, and the
// subtraction, scaling, truncation and clamp keep the order. So the level of an energy
// is the number of those smallest energies at or below it, counted on from its bucket's.
class LevelTable {
public:
    // A bucket spans at most 0.7 levels: one comparison finishes the count, without a
    // branch to mispredict.
    static constexpr int kMantissaBits = 12;
    static constexpr size_t kMantissaMask = (size_t(1) << kMantissaBits) - 1;
    static constexpr int kLowestExponent = 19;   // 2^19 < 10^6
    static constexpr int kHighestExponent = 36;  // 10^11 < 2^37

    // Out of line: the lookup inlines without it.
    Q_NEVER_INLINE LevelTable()
    {
        m_first[0] = 0;
        for (int level = 1; level <= kTopLevel; ++level) {
            qint64 e = std::llround(std::pow(10.0, 6.0 + level / kCountsPerDecade));
            while (levelByLog(e) < level)
                ++e;
            while (levelByLog(e - 1) >= level)
                --e;
            m_first[size_t(level)] = e;
        }
        int level = 0;
        for (size_t b = 0; b < m_bucket.size(); ++b) {
            const int exponent = kLowestExponent + int(b >> kMantissaBits);
            const qint64 lowest = (qint64(1) << exponent)
                                  | (qint64(b & kMantissaMask) << (exponent - kMantissaBits));
            while (level < kTopLevel && m_first[size_t(level) + 1] <= lowest)
                ++level;
            m_bucket[b] = quint16(level);
        }
    }

    qint16 level(qint64 energy) const
    {
        if (energy < m_first[1])
            return 0;
        if (energy >= m_first[kTopLevel])
            return kTopLevel;
        const int exponent = 63 - __builtin_clzll(quint64(energy));
        const size_t b = (size_t(exponent - kLowestExponent) << kMantissaBits)
                         | (size_t(energy >> (exponent - kMantissaBits)) & kMantissaMask);
        size_t level = m_bucket[b];
        level += energy >= m_first[level + 1];
        // Never taken while buckets are that narrow; energy < m_first[kTopLevel] ends it
        // inside the table.
        while (energy >= m_first[level + 1])
            ++level;
        return qint16(level);
    }

private:
    // Fixed arrays: the table needs no destructor, and its use inlines.
    std::array<qint64, kTopLevel + 1> m_first;
    std::array<quint16, size_t(kHighestExponent - kLowestExponent + 1) << kMantissaBits> m_bucket;
};

// Built on first use (a few milliseconds), by whichever thread asks first.
const LevelTable &levelTable()
{
    static const LevelTable table;
    return table;
}

void advanceMotion(qint32 &state, qint64 v)
{
    if (v > kSwing) {
        if (state == -1)
            state = 2;
        else if (state == -2)
            state = 3;
    } else if (v < -kSwing) {
        if (state == 1)
            state = -1;
        else if (state == 2)
            state = -2;
    }
}

// One packet's values, widened: energies are 64-bit, a full-scale swing squared does not
// fit in 32 bits.
struct Packet {
    qint64 x, y;
    qint64 z[4];
    qint64 zsum;

    Packet(qint16 xv, qint16 yv, const qint16 zValues[4])
        : x(xv), y(yv), z{zValues[0], zValues[1], zValues[2], zValues[3]},
          zsum(z[0] + z[1] + z[2] + z[3])
    {
    }
};

// The packet's level against the window of the four packets before it.
Q_ALWAYS_INLINE qint16 levelOf(const Packet &p, const ActivityState &s, qint64 seriesPackets)
{
    const qint64 ez = sq(p.z[0] - s.lastZ) + sq(p.z[1] - p.z[0]) + sq(p.z[2] - p.z[1]) + sq(p.z[3] - p.z[2]);
    const qint64 e1 = sq(p.x - s.prevX1) + sq(p.y - s.prevY1) + sq((p.zsum - s.prevZSum1) / 4);
    const qint64 e4 = sq((p.x - s.prevX4) / 4) + sq((p.y - s.prevY4) / 4) + sq((p.zsum - s.prevZSum4) / 16);

    const qint64 energy = (e4 > kTermThreshold ? e4 / 24 : 0) + (e1 > kTermThreshold ? e1 / 3 : 0)
                          + (ez > kTermThreshold ? ez : 0);

    qint16 level = levelTable().level(energy);
    if (seriesPackets <= kWarmUpPackets && level > kCountsPerDecade)
        level = kWarmUpCap;
    return level;
}

// What the step detector adds to each Z value of the packet: the packet against the
// running means of the window before it.
Q_ALWAYS_INLINE qint64 stepOffsetOf(const Packet &p, const ActivityState &s)
{
    return (p.y - p.x) + (qint64(s.prevX1) + s.prevX2 + s.prevX3 + s.prevX4) / 4
           - (qint64(s.prevY1) + s.prevY2 + s.prevY3 + s.prevY4) / 4
           - (qint64(s.prevZSum1) + s.prevZSum2 + s.prevZSum3 + s.prevZSum4) / 16;
}

Q_ALWAYS_INLINE qint32 motionAfter(const Packet &p, qint64 t, qint32 motion)
{
    advanceMotion(motion, p.z[0] + t);
    advanceMotion(motion, p.z[1] + t);
    advanceMotion(motion, p.z[2] + t);
    advanceMotion(motion, p.z[3] + t);
    return motion;
}

// The packet becomes the newest of the window; after four packets nothing of the window
// before them is left.
Q_ALWAYS_INLINE void shiftWindow(ActivityState &s, const Packet &p)
{
    s.lastZ = qint32(p.z[3]);
    s.prevZSum4 = s.prevZSum3;
    s.prevZSum3 = s.prevZSum2;
    s.prevZSum2 = s.prevZSum1;
    s.prevZSum1 = qint32(p.zsum);
    s.prevX4 = s.prevX3;
    s.prevX3 = s.prevX2;
    s.prevX2 = s.prevX1;
    s.prevX1 = qint32(p.x);
    s.prevY4 = s.prevY3;
    s.prevY3 = s.prevY2;
    s.prevY2 = s.prevY1;
    s.prevY1 = qint32(p.y);
}

}

qint16 activityLevel(qint64 energy)
{
    return levelTable().level(energy);
}

qint16 computeActivity(const QVector<qint16> &accelX, const QVector<qint16> &accelY,
                       const QVector<qint16> &accelZ, ActivityState &s)
{
    // Packets of the series by its Z count: up to 15 values are the first three.
    return computeActivity(accelX, accelY, accelZ, s, accelZ.size() / 4);
}

qint16 computeActivity(const QVector<qint16> &accelX, const QVector<qint16> &accelY,
                       const QVector<qint16> &accelZ, ActivityState &s, qint64 seriesPackets)
{
    const qsizetype n = accelZ.size();
    if (n < 4 || accelX.size() < n / 4 || accelY.size() < n / 4)
        return 0;
    return computeActivity(accelX[n / 4 - 1], accelY[n / 4 - 1], accelZ.constData() + n - 4, s, seriesPackets);
}

qint16 computeActivity(qint16 x, qint16 y, const qint16 zValues[4], ActivityState &s, qint64 seriesPackets)
{
    const Packet p(x, y, zValues);
    const qint16 level = levelOf(p, s, seriesPackets);
    s.motionState = motionAfter(p, stepOffsetOf(p, s), s.motionState);
    shiftWindow(s, p);
    return level;
}

ActivityState activityOfPackets(const qint16 *x, const qint16 *y, const qint16 *z, qsizetype first, qsizetype end,
                                qint16 *levels, quint8 *motion)
{
    ActivityState s;
    for (qsizetype k = std::max<qsizetype>(0, first - 4); k < first; ++k)
        shiftWindow(s, Packet(x[k], y[k], z + 4 * k));
    for (qsizetype k = first; k < end; ++k) {
        const Packet p(x[k], y[k], z + 4 * k);
        levels[k] = levelOf(p, s, k + 1);
        const qint64 t = stepOffsetOf(p, s);
        motion[k] = motionCode(motionAfter(p, t, 1), motionAfter(p, t, -1));
        shiftWindow(s, p);
    }
    return s;
}
