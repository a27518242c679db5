#pragma once

#include "platform/fft.h"

#include <QString>
#include <QVector>

#include <vector>

class QDataStream;

// HRV features of an RR series (32 entries a second, 0.1 ms per count), each a window of
// 4096 entries (128 s) starting at some entry, recomputed every 512 entries (16 s).
constexpr int HrvWindowEntries = 4096;
constexpr int HrvRecomputeEntries = 512;
// Bins of the 4096-point spectrum at 32 entries a second (0.0078125 Hz per bin).
constexpr int HrvLfFirstBin = 5;   // 0.039 Hz
constexpr int HrvLfLastBin = 18;   // 0.141 Hz
constexpr int HrvHfFirstBin = 19;  // 0.148 Hz
constexpr int HrvHfLastBin = 51;   // 0.398 Hz

// SDNN level: 10 x the standard deviation (0.01 ms per count), 0..32767.
short sdnnLevel(double standardDeviation);
// HF level: log10(HF power) - 9.8062 over 0..4 mapped onto 0..32767.
short hfPowerLevel(double hfPower);
// LF/HF level: ln(LF / HF) over -2..2 mapped onto the 16-bit range. The ratio of
// LF + HF = 0 is undefined: the previous level is kept.
short lfHfLevel(double lfPower, double hfPower, short previous);

// The three feature levels, kept from window to window within one writer call. One
// 4096-point transform and its buffers are set up once and reused for every window.
class HrvFeatures {
public:
    HrvFeatures();
    // Recomputes the levels from rr[w .. w + 4095], zeros past the end of rr.
    void compute(const QVector<short> &rr, qsizetype w);

    short sdnn() const { return m_sdnn; }
    short hfPower() const { return m_hfPower; }
    // 0 until a window has LF + HF above 0.
    short lhRatio() const { return m_lhRatio; }
    // The band powers behind the last compute.
    double lfBandPower() const { return m_lf; }
    double hfBandPower() const { return m_hf; }

private:
    RealFft m_fft;
    std::vector<float> m_window;
    std::vector<float> m_power;
    double m_lf = 0.0;
    double m_hf = 0.0;
    short m_sdnn = 0;
    short m_hfPower = 0;
    short m_lhRatio = 0;
};

// The sample frames of the ECG WAV file (behind its header, byte order set by the caller):
// per entry rr, rPeak, SDNN, HF and LF/HF levels; the features are recomputed at entries
// 0, 512, 1024, ... from the window starting there. rPeak entries missing are written as 0.
void writeHrvWav(QDataStream &out, const QVector<short> &rr, const QVector<short> &rPeak);

// The data records of the HRV EDF+ file (behind its header, little-endian): per 8-second
// record the 2048 / step entries of rr and rPeak at that record (0 past the end), the SDNN,
// HF and LF/HF levels as many times each, then the 60-byte annotation area with the onset
// 8 x record and up to two tags taken from the front of tagTimes and tagLabels.
// The features are recomputed whenever a record starts a new block of 512 entries (every
// 2 records for step 8). A step outside 1..2048 writes nothing.
void writeHrvEdfFromRr(QDataStream &out, const QVector<short> &rr, const QVector<short> &rPeak,
                       int step, int records, qint64 startTicks, QVector<qint64> &tagTimes,
                       QVector<QString> &tagLabels);
