#pragma once

#include "platform/fft.h"

#include <QString>
#include <QVector>

class WorkerPool;
#include <QtGlobal>

#include <array>
#include <functional>
#include <vector>

// The ten spectral bands, in the order every band series is passed, stored and shown.
enum class PowerBand { M2, M1, G2, G1, UP, Beta, Sigma, Alpha, Theta, Delta };
constexpr int PowerBandCount = 10;

constexpr std::array<const char *, PowerBandCount> PowerBandLabels = {
    "M2", "M1", "G2", "G1", "UP", "Beta", "Sigma", "Alpha", "Theta", "Delta"};
QString powerBandLabel(PowerBand band);

// A band power on a 16-bit scale of 327.68 counts per dB: 0 is 70 dB (a power of 10^7)
// or less, 32767 about 170 dB or more.
using BandLevel = qint16;
using BandLevels = std::array<BandLevel, PowerBandCount>;
BandLevel powerToLevel(double power);

// Default centres of the two movable bands, in Hz.
constexpr float DefaultSigmaHz = 11.5f;
constexpr float DefaultAlphaHz = 9.0f;

// Frames of 512 samples at 256 Hz: bin k of the spectrum is k / 2 Hz.
constexpr int BandFrameSize = 512;
constexpr int BandBinCount = BandFrameSize / 2 + 1;
constexpr int BandFrameStep = 256; // one frame per second, overlapping by half

// An inclusive range of bins; last < first is empty.
struct BinRange {
    int first = 0;
    int last = -1;
    bool isEmpty() const { return last < first; }
    bool operator==(const BinRange &o) const { return first == o.first && last == o.last; }
};

// The bins summed for each band. The fixed bands never change; Sigma and Alpha span
// trunc(2 (c - 1)) .. 2 (c + 1) around their centre c. Ranges are confined to the bins
// 0 .. 256 that exist: a centre below 1 Hz starts at bin 0, one near 128 Hz stops at
// 256, and a centre that is no finite number selects nothing. Bands may overlap; each
// is summed on its own.
class PowerBandTable {
public:
    static constexpr int MaxRanges = 4;

    explicit PowerBandTable(float sigmaHz = DefaultSigmaHz, float alphaHz = DefaultAlphaHz);

    int rangeCount(PowerBand band) const { return m_bands[size_t(band)].count; }
    BinRange range(PowerBand band, int index) const { return m_bands[size_t(band)].ranges[size_t(index)]; }
    // Sum over the band's bins of power[0 .. 256], in double precision.
    double bandPower(PowerBand band, const float *power) const;

    static BinRange centredRange(float centreHz);

private:
    struct Band {
        int count = 0;
        std::array<BinRange, MaxRanges> ranges{};
    };
    std::array<Band, PowerBandCount> m_bands{};
};

// Band levels of single frames: one 512-point transform and its buffers, set up once and
// reused for every frame. The conversion and the live biofeedback both measure through it.
class BandPowerAnalyzer {
public:
    explicit BandPowerAnalyzer(float sigmaHz = DefaultSigmaHz, float alphaHz = DefaultAlphaHz);

    // One frame: samples[0 .. count - 1] start it, the rest of its 512 samples are zero
    // (count is clamped to 0 .. 512). Hann-windowed, transformed, summed per band.
    BandLevels frameLevels(const qint16 *samples, int count);
    // The band powers behind the last frameLevels.
    const std::array<double, PowerBandCount> &framePowers() const { return m_powers; }
    const PowerBandTable &table() const { return m_table; }

private:
    PowerBandTable m_table;
    RealFft m_fft;
    std::vector<float> m_window;
    std::vector<float> m_power;
    std::array<double, PowerBandCount> m_powers{};
};

// Ten band series, in band order.
using BandLevelOutputs = std::array<QVector<qint16> *, PowerBandCount>;
using BandLevelInputs = std::array<const QVector<qint16> *, PowerBandCount>;

// Ten band series of one's own, with the pointers the band code takes.
struct BandLevelSeries {
    std::array<QVector<qint16>, PowerBandCount> levels;
    BandLevelOutputs outputs()
    {
        BandLevelOutputs o;
        for (int b = 0; b < PowerBandCount; ++b)
            o[size_t(b)] = &levels[size_t(b)];
        return o;
    }
    BandLevelInputs inputs() const
    {
        BandLevelInputs in;
        for (int b = 0; b < PowerBandCount; ++b)
            in[size_t(b)] = &levels[size_t(b)];
        return in;
    }
};

// One level per band for every complete second of adc (256 samples at 256 Hz), appended
// to the ten outputs (ten distinct series, none null). Frame k covers samples 256 k .. 256 k + 511,
// zero beyond the end of adc; fewer than 256 samples append nothing.
// With a pool, a long series is computed in parts side by side on its free threads (each
// second's levels are the frame's own); the levels are the same.
// `meanwhile`, if given, is called on the calling thread alone, every few hundred frames
// of its own and while it waits for the pool's: a GUI thread lets its events run there.
void computeBandPowers(const QVector<qint16> &adc, const BandLevelOutputs &levels,
                       float sigmaHz = DefaultSigmaHz, float alphaHz = DefaultAlphaHz, WorkerPool *pool = nullptr,
                       const std::function<void()> &meanwhile = {});
