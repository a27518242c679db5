#include "syntheticecg.h"

#include <cmath>
#include <random>

SyntheticEcg makeSyntheticEcg(int seconds, unsigned seed, double noiseSd, double wanderAmplitude)
{
    constexpr int Fs = 256;
    const int samples = seconds * Fs;
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, noiseSd);
    QVector<double> signal(samples, 0.0);
    SyntheticEcg ecg;
    double t = 150;
    while (t < samples - 2 * Fs) {
        ecg.beats.append(int(t));
        const double bpm = 70.0 + 10.0 * std::sin(2 * M_PI * t / (45.0 * Fs));
        t += 60.0 * Fs / bpm;
    }
    auto bump = [&](int centre, double height, double width) {
        for (int k = -int(4 * width); k <= int(4 * width); ++k) {
            const int j = centre + k;
            if (j >= 0 && j < samples)
                signal[j] += height * std::exp(-0.5 * k * k / (width * width));
        }
    };
    for (int c : ecg.beats) {
        bump(c - 40, 800, 6);   // P
        bump(c, 9000, 3.5);     // R
        bump(c + 70, 2000, 14); // T
    }
    ecg.samples.resize(samples);
    for (int j = 0; j < samples; ++j)
        ecg.samples[j] = short(std::lround(
            signal[j] + wanderAmplitude * std::sin(2 * M_PI * 0.25 * j / Fs) + noise(rng)));
    return ecg;
}
