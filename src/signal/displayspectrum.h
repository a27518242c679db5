#pragma once

#include "platform/fft.h"

#include <QtGlobal>

#include <vector>

// The spectrum the live display and the spectrogram show: one frame of 512 samples under
// the Hann window (divisor 511), transformed by the FFT kit; bin k (k / 2 Hz, k = 0..256)
// gets (10 log10 P - 70 - offset + binLog(k)) * scale, P = re^2 + im^2 in double
// precision, and 0 where P is 0. binLog(k) = 10 log10(k + 1) lifts the higher bins by
// 10 dB a decade.
class DisplaySpectrum {
public:
    static constexpr int FrameSize = 512;
    static constexpr int BinCount = FrameSize / 2 + 1;

    DisplaySpectrum();

    // frame: FrameSize samples, the oldest first; out: BinCount values. The frame itself
    // is not changed.
    void compute(const float *frame, double offset, double scale, double *out);
    void compute(const qint16 *frame, double offset, double scale, double *out);
    // Writes only out[bins[i]] for i < count (each 0..256), each as compute writes it: the
    // spectrogram image shows about half of the bins, and the logarithm is most of a
    // frame's cost. The other values of out are left as they are.
    void compute(const qint16 *frame, double offset, double scale, const int *bins, int count, double *out);

    // 10 log10(k + 1) for k = 0..256.
    static const double *binLogTable();

private:
    void finish(double offset, double scale, double *out);

    RealFft m_fft;
    std::vector<float> m_window;
};
