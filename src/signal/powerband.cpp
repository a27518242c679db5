#include "signal/powerband.h"

#include "platform/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr double kLevelsPerDb = 327.68;
constexpr int kTopLevel = 32767;

// The level as the scale defines it: one log10 a value.
BandLevel computedLevel(double power)
{
    const double v = (10.0 * std::log10(power) - 70.0) * kLevelsPerDb;
    if (v > 32767.0)
        return 32767;
    if (!(v >= 0.0)) // below 70 dB, a power of 0 (-inf), or not a number
        return 0;
    return BandLevel(v);
}

quint64 bitsOf(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

double fromBits(quint64 bits)
{
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The levels of a day's band powers without a log10 each (ten a second of signal): the
// powers where the level steps up, and where each of 2048 buckets of every power of two
// begins. A bucket is under one level wide (log2(1 + 1/2048) x 3276.8 / log2(10) < 0.7),
// so a power's level is its bucket's first level, or one more past the step inside it.
//
// The steps are the powers 10^((L / 327.68 + 70) / 10), within 1e-13 of their value.
// computedLevel's log10 (within 2 ulps) and its scaling stray less than 1e-10 levels
// from the exact value, while a power 1e-10 away from a step lies more than 1e-7 levels
// from it: there computedLevel gives the level the table gives. Closer to a step, and
// outside the table (below a level of 1, above the top level, or no finite positive
// number), computedLevel itself decides.
class LevelTable {
public:
    LevelTable()
    {
        m_step.resize(kTopLevel + 2);
        m_step[0] = 0.0;
        for (int level = 1; level <= kTopLevel; ++level)
            m_step[size_t(level)] = std::pow(10.0, (level / kLevelsPerDb + 70.0) / 10.0);
        m_step[kTopLevel + 1] = HUGE_VAL;
        // Buckets from the power of two at or below step 1 to the one above the top step.
        m_firstBucket = bitsOf(m_step[1]) >> kShift & ~quint64(kBucketsPerOctave - 1);
        const quint64 lastBucket = (bitsOf(m_step[kTopLevel]) >> kShift | (kBucketsPerOctave - 1));
        m_low = fromBits(m_firstBucket << kShift);
        m_high = fromBits((lastBucket + 1) << kShift);
        m_first.resize(size_t(lastBucket - m_firstBucket + 1));
        int level = 0;
        for (size_t b = 0; b < m_first.size(); ++b) {
            const double edge = fromBits((m_firstBucket + b) << kShift);
            while (level < kTopLevel && m_step[size_t(level + 1)] <= edge)
                ++level;
            m_first[b] = qint16(level);
        }
    }

    BandLevel level(double power) const
    {
        if (!(power >= m_low && power < m_high))
            return computedLevel(power);
        int level = m_first[size_t((bitsOf(power) >> kShift) - m_firstBucket)];
        level += power >= m_step[size_t(level + 1)] ? 1 : 0;
        constexpr double kGuard = 1e-10;
        if (std::fabs(power - m_step[size_t(level)]) <= kGuard * power
            || std::fabs(m_step[size_t(level + 1)] - power) <= kGuard * power)
            return computedLevel(power);
        return BandLevel(level);
    }

private:
    static constexpr int kBucketBits = 11;
    static constexpr int kBucketsPerOctave = 1 << kBucketBits;
    static constexpr int kShift = 52 - kBucketBits;

    std::vector<double> m_step;   // m_step[L]: the power from which the level is L
    std::vector<qint16> m_first;  // the level at each bucket's lower edge
    quint64 m_firstBucket = 0;
    double m_low = 0.0;
    double m_high = 0.0;
};

const LevelTable &levelTable()
{
    static const LevelTable table;
    return table;
}

}

QString powerBandLabel(PowerBand band)
{
    return QString::fromLatin1(PowerBandLabels[size_t(band)]);
}

BandLevel powerToLevel(double power)
{
    return levelTable().level(power);
}

BinRange PowerBandTable::centredRange(float centreHz)
{
    if (!std::isfinite(centreHz))
        return BinRange();
    // Computed in float like the centre itself; confined in double before any
    // conversion to int, so no centre can reach outside bins 0 .. 256.
    const double lower = std::trunc(double(2 * (centreHz - 1)));
    const double upper = std::floor(double(2 * (centreHz + 1)));
    const double maxBin = BandBinCount - 1;
    if (upper < 0.0 || lower > maxBin || upper < lower)
        return BinRange();
    return BinRange{int(std::max(lower, 0.0)), int(std::min(upper, maxBin))};
}

PowerBandTable::PowerBandTable(float sigmaHz, float alphaHz)
{
    auto set = [this](PowerBand band, std::initializer_list<BinRange> ranges) {
        Band &b = m_bands[size_t(band)];
        b.count = 0;
        for (const BinRange &r : ranges)
            b.ranges[size_t(b.count++)] = r;
    };
    set(PowerBand::M2, {});
    set(PowerBand::M1, {{209, 231}, {249, 255}});
    set(PowerBand::G2, {{125, 191}});
    set(PowerBand::G1, {{80, 95}, {105, 115}});
    set(PowerBand::UP, {{96, 104}, {116, 124}, {192, 208}, {232, 248}});
    set(PowerBand::Beta, {{32, 79}});
    set(PowerBand::Sigma, {centredRange(sigmaHz)});
    set(PowerBand::Alpha, {centredRange(alphaHz)});
    set(PowerBand::Theta, {{8, 13}});
    set(PowerBand::Delta, {{2, 7}});
}

double PowerBandTable::bandPower(PowerBand band, const float *power) const
{
    const Band &b = m_bands[size_t(band)];
    // Four partial sums: the additions do not wait for each other.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int i = 0; i < b.count; ++i) {
        const BinRange &r = b.ranges[size_t(i)];
        int k = r.first;
        for (; k + 3 <= r.last; k += 4) {
            s0 += double(power[k]);
            s1 += double(power[k + 1]);
            s2 += double(power[k + 2]);
            s3 += double(power[k + 3]);
        }
        for (; k <= r.last; ++k)
            s0 += double(power[k]);
    }
    return (s0 + s1) + (s2 + s3);
}

BandPowerAnalyzer::BandPowerAnalyzer(float sigmaHz, float alphaHz)
    : m_table(sigmaHz, alphaHz), m_fft(BandFrameSize), m_window(hannWindow(BandFrameSize)),
      m_power(size_t(BandBinCount), 0.0f)
{
}

BandLevels BandPowerAnalyzer::frameLevels(const qint16 *samples, int count)
{
    m_fft.setWindowedInput(samples, count, m_window.data());
    m_fft.power(m_power.data());

    BandLevels levels{};
    for (int b = 0; b < PowerBandCount; ++b) {
        m_powers[size_t(b)] = m_table.bandPower(PowerBand(b), m_power.data());
        levels[size_t(b)] = powerToLevel(m_powers[size_t(b)]);
    }
    return levels;
}

void computeBandPowers(const QVector<qint16> &adc, const BandLevelOutputs &levels, float sigmaHz,
                       float alphaHz, WorkerPool *pool, const std::function<void()> &meanwhile)
{
    const qsizetype n = adc.size();
    const qsizetype frames = n / BandFrameStep;
    if (frames == 0)
        return;
    // Sized once; the levels are written through pointers.
    std::array<qint16 *, PowerBandCount> out{};
    for (int b = 0; b < PowerBandCount; ++b) {
        QVector<qint16> &series = *levels[size_t(b)];
        const qsizetype before = series.size();
        series.resize(before + frames);
        out[size_t(b)] = series.data() + before;
    }

    // The frames are independent: a day's are computed in parts, each part with an analyser
    // of its own, made on the thread that uses it.
    constexpr qsizetype kMinPartFrames = 3600;
    constexpr int kMostParts = 4;
    const int parts = partsFor(pool, frames, kMinPartFrames, kMostParts);
    const qint16 *data = adc.constData();
    // A few hundred frames take about a millisecond: the calls come far more often than
    // the 100 ms a shown dialog may wait for its events.
    constexpr qsizetype kFramesBetweenCalls = 256;
    const std::thread::id caller = std::this_thread::get_id();
    runInParts(pool, parts, [&](int part) {
        const bool calls = meanwhile && std::this_thread::get_id() == caller;
        BandPowerAnalyzer analyzer(sigmaHz, alphaHz);
        const qsizetype begin = partBegin(frames, parts, part);
        const qsizetype end = partBegin(frames, parts, part + 1);
        for (qsizetype k = begin; k < end; ++k) {
            if (calls && (k - begin) % kFramesBetweenCalls == 0)
                meanwhile();
            const qsizetype start = k * BandFrameStep;
            const int count = int(std::min<qsizetype>(BandFrameSize, n - start));
            const BandLevels frame = analyzer.frameLevels(data + start, count);
            for (int b = 0; b < PowerBandCount; ++b)
                out[size_t(b)][k] = frame[size_t(b)];
        }
    }, meanwhile);
}
