/*
 * Computes reference HRV levels and test RR series directly in double precision, with no FFT, so
 * faster implementations can be checked against them. direct() zero-pads a 4096-entry window,
 * derives SDNN from its spread, then sums Hann-windowed DFT bin powers into two bands.
 * modulatedRr() supplies input with known swings.
 */
#include "hrvreference.h"

#include <cmath>
#include <complex>
#include <vector>

namespace HrvReference {

// The window of 4096 entries from w, zeros past the end, by a plain DFT in double.
Levels direct(const QVector<short> &rr, int w, int previousLh)
{
    const int N = 4096;
    std::vector<double> v(N, 0.0);
    for (int m = 0; m < N && w + m < rr.size(); ++m)
        v[size_t(m)] = rr[w + m];
    // The mean and variance run over all N entries, padding zeros included, so a short tail pulls
    // the spread up.
    double mean = 0;
    for (double x : v)
        mean += x;
    mean /= N;
    double var = 0;
    for (double x : v)
        var += (x - mean) * (x - mean);
    Levels out;
    out.sdnn = int(std::min(32767.0, 10.0 * std::sqrt(var / N)));

    auto binPower = [&](int k) {
        std::complex<double> s = 0;
        for (int m = 0; m < N; ++m) {
            const double x = v[size_t(m)] * 0.5 * (1 - std::cos(2 * M_PI * m / (N - 1)));
            s += x * std::polar(1.0, -2 * M_PI * double(k) * m / N);
        }
        return std::norm(s);
    };
    // At 32 entries a second, bin k sits at k/128 Hz: bins 5..18 span about 0.039–0.141 Hz and
    // bins 19..51 about 0.148–0.398 Hz.
    for (int k = 5; k <= 18; ++k)
        out.lf += binPower(k);
    for (int k = 19; k <= 51; ++k)
        out.hfPower += binPower(k);
    // Maps log10 of the HF power, less 9.8062, from 0..4 onto 0..32767, clamping outside that
    // range.
    const double h = std::log10(out.hfPower) - 9.8062;
    out.hf = h < 0 ? 0 : h > 4 ? 32767 : int(h * 32767 * 0.25);
    if (out.lf + out.hfPower > 0) {
        // ln(LF/HF) is clamped at ±2 and scaled so that ±2 maps to about ±32767.
        const double r = std::log(out.lf / out.hfPower);
        out.lh = r < -2 ? -32768 : r > 2 ? 32767 : int(r * 32767 * 0.5);
    } else {
        out.lh = previousLh;
    }
    return out;
}

// An RR series around 800 ms with a respiratory (0.25 Hz) and a slower (0.1 Hz) swing.
QVector<short> modulatedRr(int entries, double hfAmplitude, double lfAmplitude)
{
    QVector<short> rr(entries);
    // m/32.0 is the entry's time in seconds, and 8000 counts is 800 ms.
    for (int m = 0; m < entries; ++m)
        rr[m] = short(std::lround(8000 + hfAmplitude * std::sin(2 * M_PI * 0.25 * m / 32.0)
                                  + lfAmplitude * std::sin(2 * M_PI * 0.1 * m / 32.0)));
    return rr;
}

} // namespace HrvReference
