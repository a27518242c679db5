#include "signal/hrv.h"

#include "platform/largepages.h"
#include "platform/parallel.h"


#include <algorithm>
#include <cmath>

qint16 sdnnLevel(double standardDeviation)
{
    const double v = 10.0 * standardDeviation;
    if (!(v < 32767.0))
        return 32767;
    return v > 0.0 ? qint16(v) : qint16(0);
}

qint16 hfPowerLevel(double hfPower)
{
    // log10(0) is minus infinity: level 0.
    const double h = std::log10(hfPower) - 9.8062;
    if (!(h >= 0.0))
        return 0;
    if (h > 4.0)
        return 32767;
    return qint16(h * 32767 * 0.25);
}

qint16 lfHfLevel(double lfPower, double hfPower, qint16 previous)
{
    const double total = lfPower + hfPower;
    if (!(total > 0.0))
        return previous;
    // LF = 0 gives ln(0) = -inf, HF = 0 gives ln(inf) = +inf: both ends of the scale.
    const double u = lfPower / total;
    const double r = std::log(u / (1.0 - u));
    if (r < -2.0)
        return -32768;
    if (r > 2.0)
        return 32767;
    return qint16(r * 32767 * 0.5);
}

namespace {

// The SDNN level as two serial passes in double give it: the mean, then the squared
// deviations, entries past the end counting as zeros.
qint16 twoPassSdnnLevel(const qint16 *values, qsizetype available)
{
    double sum = 0.0;
    for (qsizetype m = 0; m < available; ++m)
        sum += values[m];
    const double mean = sum / HrvWindowEntries;
    double squares = 0.0;
    for (qsizetype m = 0; m < available; ++m) {
        const double d = values[m] - mean;
        squares += d * d;
    }
    squares += double(HrvWindowEntries - available) * mean * mean;
    return sdnnLevel(std::sqrt(squares / HrvWindowEntries));
}

// The same level from exact integer sums, which cost a fraction of the two serial passes.
// With N entries, s1 = sum v and s2 = sum v^2, the squared deviations are
// (N s2 - s1^2) / N, so 10 SD = 10 sqrt(N s2 - s1^2) / N; the numerator is exact in 64
// bits (|s1| <= 2^27, s2 <= 2^42, N = 2^12). The two passes round each of their 4097
// terms and sums: their squares are off by less than 5e-13 of their value, their 10 SD
// (at most 327680) by less than 1e-7; the value here by less than 1e-10. Where 10 SD lies
// more than 1e-6 from a whole number both truncate to the same level; closer to one (a
// flat window at 0, exact values) the two passes decide, so the levels are always the
// ones they give.
qint16 windowSdnnLevel(const qint16 *values, qsizetype available, qint64 s1, qint64 s2)
{
    const qint64 numerator = qint64(HrvWindowEntries) * s2 - s1 * s1;
    const double tenSd = 10.0 * std::sqrt(double(numerator)) / HrvWindowEntries;
    constexpr double kGuard = 1e-6;
    const double whole = std::floor(tenSd);
    if (tenSd - whole < kGuard || whole + 1.0 - tenSd < kGuard)
        return twoPassSdnnLevel(values, available);
    return whole >= 32767.0 ? qint16(32767) : qint16(whole);
}

// The exact sums of the entries [from, to) of rr that exist, added with `sign`.
void addSums(const QVector<qint16> &rr, qsizetype from, qsizetype to, int sign, qint64 *s1, qint64 *s2)
{
    from = std::max<qsizetype>(from, 0);
    to = std::min<qsizetype>(to, rr.size());
    qint64 a = 0;
    qint64 b = 0;
    for (qsizetype m = from; m < to; ++m) {
        const qint64 v = rr[m];
        a += v;
        b += v * v;
    }
    *s1 += sign * a;
    *s2 += sign * b;
}

}

HrvFeatures::HrvFeatures()
    : m_fft(HrvWindowEntries), m_window(hannWindow(HrvWindowEntries)),
      m_power(size_t(HrvWindowEntries / 2 + 1), 0.0f)
{
}

void HrvFeatures::compute(const QVector<qint16> &rr, qsizetype w)
{
    qint64 s1 = 0;
    qint64 s2 = 0;
    if (w >= 0)
        addSums(rr, w, w + HrvWindowEntries, 1, &s1, &s2);
    compute(rr, w, s1, s2);
}

void HrvFeatures::compute(const QVector<qint16> &rr, qsizetype w, qint64 s1, qint64 s2)
{
    // Only entries that exist are read; a window outside the series is all zeros.
    const qsizetype available =
        w < 0 ? 0 : std::clamp<qsizetype>(rr.size() - w, 0, HrvWindowEntries);
    const qint16 *values = available > 0 ? rr.constData() + w : nullptr;

    m_sdnn = windowSdnnLevel(values, available, s1, s2);

    m_fft.setWindowedInput(values, int(available), m_window.data());
    m_fft.transform();
    // Only the LF and HF bins are summed: their powers alone, as re^2 + im^2 in float like
    // RealFft::power, not the other 2000 bins of the spectrum.
    const float *bins = reinterpret_cast<const float *>(m_fft.output());
    for (int k = HrvLfFirstBin; k <= HrvHfLastBin; ++k) {
        const float re = bins[2 * k];
        const float im = bins[2 * k + 1];
        m_power[size_t(k)] = re * re + im * im;
    }
    m_lf = 0.0;
    for (int k = HrvLfFirstBin; k <= HrvLfLastBin; ++k)
        m_lf += m_power[size_t(k)];
    m_hf = 0.0;
    for (int k = HrvHfFirstBin; k <= HrvHfLastBin; ++k)
        m_hf += m_power[size_t(k)];
    m_hfPower = hfPowerLevel(m_hf);
    m_lhRatio = lfHfLevel(m_lf, m_hf, m_lhRatio);
}

QVector<HrvLevels> computeHrvWindowLevels(const QVector<qint16> &rr, qsizetype entries, WorkerPool *pool)
{
    entries = std::max<qsizetype>(entries, 0);
    const qsizetype count = (entries + HrvRecomputeEntries - 1) / HrvRecomputeEntries;
    // Sized by resize, which reports memory it cannot have (the constructor writes through
    // the null it got).
    QVector<HrvLevels> windows;
    windows.resize(count);
    // A window's levels are its own, but for the LF/HF level of a window without LF and HF
    // power, which keeps the one before it: a part starts with none before it, and the
    // windows it starts with that keep a level get the last one of the part before.
    std::vector<quint8> keepsLevel(size_t(count), 0);
    constexpr qsizetype kMinPartWindows = 256;
    constexpr int kMostParts = 4;
    const int parts = partsFor(pool, count, kMinPartWindows, kMostParts);
    runInParts(pool, parts, [&](int part) {
        HrvFeatures features;
        const qsizetype first = partBegin(count, parts, part);
        const qsizetype end = partBegin(count, parts, part + 1);
        // The windows overlap by seven eighths: their sums run on, each entry added and
        // taken away once (exact integers, so the levels are those of sums taken afresh).
        qint64 s1 = 0;
        qint64 s2 = 0;
        addSums(rr, first * HrvRecomputeEntries, first * HrvRecomputeEntries + HrvWindowEntries, 1, &s1, &s2);
        for (qsizetype j = first; j < end; ++j) {
            const qsizetype e = j * HrvRecomputeEntries;
            features.compute(rr, e, s1, s2);
            addSums(rr, e + HrvWindowEntries, e + HrvWindowEntries + HrvRecomputeEntries, 1, &s1, &s2);
            addSums(rr, e, e + HrvRecomputeEntries, -1, &s1, &s2);
            windows[j] = HrvLevels{features.sdnn(), features.hfPower(), features.lhRatio()};
            keepsLevel[size_t(j)] = !(features.lfBandPower() + features.hfBandPower() > 0.0);
        }
    });
    for (int part = 1; part < parts; ++part) {
        const qsizetype first = partBegin(count, parts, part);
        for (qsizetype j = first; j < count && keepsLevel[size_t(j)]; ++j)
            windows[j].lhRatio = windows[j - 1].lhRatio;
    }
    return windows;
}

void computeHrvFeatureSeries(const QVector<qint16> &rr, qsizetype entries, QVector<qint16> *sdnn,
                             QVector<qint16> *hfPower, QVector<qint16> *lhRatio)
{
    entries = std::max<qsizetype>(entries, 0);
    const QVector<HrvLevels> windows = computeHrvWindowLevels(rr, entries);
    // A day's series are fresh buffers of megabytes, each written once: in large pages,
    // block by block, without clearing them first.
    for (QVector<qint16> *series : {sdnn, hfPower, lhRatio}) {
        series->clear();
        reserveWholeLargePages(*series, entries);
    }
    for (qsizetype j = 0; j < windows.size(); ++j) {
        const qsizetype e = j * HrvRecomputeEntries;
        const qsizetype n = std::min<qsizetype>(entries - e, HrvRecomputeEntries);
        sdnn->insert(e, n, windows[j].sdnn);
        hfPower->insert(e, n, windows[j].hfPower);
        lhRatio->insert(e, n, windows[j].lhRatio);
    }
}
