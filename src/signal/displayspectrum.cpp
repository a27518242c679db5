#include "signal/displayspectrum.h"

#include <array>
#include <cmath>

namespace {

// The displayed level of one bin; every entry point goes through here so that a bin gets
// the same bits whichever way it is computed.
inline double binLevel(std::complex<float> x, double binLog, double offset, double scale)
{
    // 10 log10 P as (10 / ln 10) ln P: the same dB to the last bits, at half the cost.
    constexpr double TenOverLn10 = 4.3429448190325182765;
    const double re = double(x.real());
    const double im = double(x.imag());
    const double p = re * re + im * im;
    return p > 0.0 ? (TenOverLn10 * std::log(p) - 70.0 - offset + binLog) * scale : 0.0;
}

}

const double *DisplaySpectrum::binLogTable()
{
    static const std::array<double, BinCount> table = [] {
        std::array<double, BinCount> t{};
        for (int k = 0; k < BinCount; ++k)
            t[size_t(k)] = 10.0 * std::log10(double(k + 1));
        return t;
    }();
    return table.data();
}

DisplaySpectrum::DisplaySpectrum() : m_fft(FrameSize), m_window(hannWindow(FrameSize)) {}

void DisplaySpectrum::compute(const float *frame, double offset, double scale, double *out)
{
    float *in = m_fft.input();
    for (int j = 0; j < FrameSize; ++j)
        in[j] = frame[j] * m_window[size_t(j)];
    finish(offset, scale, out);
}

void DisplaySpectrum::compute(const qint16 *frame, double offset, double scale, double *out)
{
    m_fft.setWindowedInput(frame, FrameSize, m_window.data());
    finish(offset, scale, out);
}

void DisplaySpectrum::compute(const qint16 *frame, double offset, double scale, const int *bins, int count,
                              double *out)
{
    m_fft.setWindowedInput(frame, FrameSize, m_window.data());
    m_fft.transform();
    const std::complex<float> *x = m_fft.output();
    const double *binLog = binLogTable();
    for (int i = 0; i < count; ++i) {
        const int k = bins[i];
        out[k] = binLevel(x[k], binLog[k], offset, scale);
    }
}

void DisplaySpectrum::finish(double offset, double scale, double *out)
{
    m_fft.transform();
    const std::complex<float> *x = m_fft.output();
    const double *binLog = binLogTable();
    for (int k = 0; k < BinCount; ++k)
        out[k] = binLevel(x[k], binLog[k], offset, scale);
}
