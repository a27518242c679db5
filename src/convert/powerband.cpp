/*
 * Turns 16-bit samples into one level per power band. Each frame is windowed and transformed, and
 * a band's power is the sum of the spectrum bins its ranges name. That power becomes a logarithmic
 * level clamped to 0..32767. The table fixes the bins once, and computeBandPowers appends one
 * level per band per frame.
 */
#include "convert/powerband.h"

#include <algorithm>
#include <cmath>

QString powerBandLabel(PowerBand band)
{
    return QString::fromLatin1(PowerBandLabels[size_t(band)]);
}

BandLevel powerToLevel(double power)
{
    // Decibels less 70, then scaled. A power of 1e8 is 80 dB, so 10 * 327.68 = 3276.8 and the
    // level is 3276.
    const double v = (10.0 * std::log10(power) - 70.0) * 327.68;
    if (v > 32767.0)
        return 32767;
    if (!(v >= 0.0)) // below 70 dB, a power of 0 (-inf), or not a number
        return 0;
    return BandLevel(v);
}

BinRange PowerBandTable::centredRange(float centreHz)
{
    if (!std::isfinite(centreHz))
        return BinRange();
    // Computed in float like the centre itself; confined in double before any
    // conversion to int, so no centre can reach outside bins 0 .. 256.
    const double lower = std::trunc(double(2 * (centreHz - 1)));
    // Two bins a hertz, one hertz either side, both ends inclusive. A centre of 10 gives trunc(18)
    // = 18 and floor(22) = 22, so bins 18..22.
    const double upper = std::floor(double(2 * (centreHz + 1)));
    const double maxBin = BandBinCount - 1;
    // A range wholly outside the bins, or inverted, gives the default BinRange rather than a
    // clamped one.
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
        // Steps in fours while four bins remain. For {8, 13} this loop reads bins 8..11 and the
        // next loop reads 12..13.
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
        // The raw band powers are kept in m_powers beside the levels returned.
        m_powers[size_t(b)] = m_table.bandPower(PowerBand(b), m_power.data());
        levels[size_t(b)] = powerToLevel(m_powers[size_t(b)]);
    }
    return levels;
}

void computeBandPowers(const QVector<qint16> &adc, const BandLevelOutputs &levels, float sigmaHz,
                       float alphaHz)
{
    const qsizetype n = adc.size();
    // Only whole steps count as frames: a series 2.5 steps long gives two frames, and one shorter
    // than a step adds nothing to any output.
    const qsizetype frames = n / BandFrameStep;
    if (frames == 0)
        return;
    for (QVector<qint16> *out : levels)
        out->reserve(out->size() + frames);

    BandPowerAnalyzer analyzer(sigmaHz, alphaHz);
    const qint16 *data = adc.constData();
    for (qsizetype k = 0; k < frames; ++k) {
        const qsizetype start = k * BandFrameStep;
        // A frame near the end would run past the data, so it is cut to the samples that remain
        // and frameLevels gets that shorter count.
        const int count = int(std::min<qsizetype>(BandFrameSize, n - start));
        const BandLevels frame = analyzer.frameLevels(data + start, count);
        for (int b = 0; b < PowerBandCount; ++b)
            levels[size_t(b)]->append(frame[size_t(b)]);
    }
}
