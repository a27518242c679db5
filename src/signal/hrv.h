#pragma once

#include "platform/fft.h"

#include <QVector>

#include <vector>

class WorkerPool;

// HRV features of an RR series (32 entries a second, 0.1 ms per count), each a window of
// 4096 entries (128 s) starting at some entry, recomputed every 512 entries (16 s).
constexpr int HrvWindowEntries = 4096;
constexpr int HrvRecomputeEntries = 512;
// The RR series of the ECG outputs: one entry per 8 ECG samples, 256 entries per record.
constexpr int HrvEcgStep = 8;
constexpr int HrvEntriesPerRecord = 256;
// Bins of the 4096-point spectrum at 32 entries a second (0.0078125 Hz per bin).
constexpr int HrvLfFirstBin = 5;   // 0.039 Hz
constexpr int HrvLfLastBin = 18;   // 0.141 Hz
constexpr int HrvHfFirstBin = 19;  // 0.148 Hz
constexpr int HrvHfLastBin = 51;   // 0.398 Hz

// SDNN level: 10 x the standard deviation (0.01 ms per count), 0..32767.
qint16 sdnnLevel(double standardDeviation);
// HF level: log10(HF power) - 9.8062 over 0..4 mapped onto 0..32767.
qint16 hfPowerLevel(double hfPower);
// LF/HF level: ln(LF / HF) over -2..2 mapped onto the 16-bit range. The ratio of
// LF + HF = 0 is undefined: the previous level is kept.
qint16 lfHfLevel(double lfPower, double hfPower, qint16 previous);

// The three feature levels, kept from window to window within one writer call. One
// 4096-point transform and its buffers are set up once and reused for every window.
class HrvFeatures {
public:
    HrvFeatures();
    // Recomputes the levels from rr[w .. w + 4095], zeros past the end of rr.
    void compute(const QVector<qint16> &rr, qsizetype w);
    // The same with the exact sums s1 = sum v and s2 = sum v^2 of that window's entries
    // already known (a caller walking the series keeps them running).
    void compute(const QVector<qint16> &rr, qsizetype w, qint64 s1, qint64 s2);

    qint16 sdnn() const { return m_sdnn; }
    qint16 hfPower() const { return m_hfPower; }
    // 0 until a window has LF + HF above 0.
    qint16 lhRatio() const { return m_lhRatio; }
    // The band powers behind the last compute.
    double lfBandPower() const { return m_lf; }
    double hfBandPower() const { return m_hf; }

private:
    RealFft m_fft;
    std::vector<float> m_window;
    std::vector<float> m_power;
    double m_lf = 0.0;
    double m_hf = 0.0;
    qint16 m_sdnn = 0;
    qint16 m_hfPower = 0;
    qint16 m_lhRatio = 0;
};

// The levels of the windows at entries 0, 512, 1024, ... below `entries`, in order: what
// computeHrvFeatureSeries spreads over the entries, one element a window.
struct HrvLevels {
    qint16 sdnn = 0;
    qint16 hfPower = 0;
    qint16 lhRatio = 0;
};
// With a pool, a long series is computed in parts side by side on its free threads; the
// levels are the same.
QVector<HrvLevels> computeHrvWindowLevels(const QVector<qint16> &rr, qsizetype entries, WorkerPool *pool = nullptr);

// Feature levels for entries 0 .. entries - 1 (replacing the three vectors): entry e carries
// the levels of the window starting at 512 x (e / 512); past the end of rr the windows are
// zeros. These are the SDNN, HF and LF/HF channels of both HRV writers.
void computeHrvFeatureSeries(const QVector<qint16> &rr, qsizetype entries, QVector<qint16> *sdnn,
                             QVector<qint16> *hfPower, QVector<qint16> *lhRatio);
