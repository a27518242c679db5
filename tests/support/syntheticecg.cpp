/*
 * Synthesises ECG test signals at 256 samples a second. The three makers pick R-wave sample
 * positions and pass them to render, which adds Gaussian P, R and T bumps for each beat, then a
 * sine baseline wander and seeded normal noise. The add functions lay artefacts on samples already
 * made, clamp each to 16 bits and return the sample after the artefact, so artefacts can be placed
 * one after another.
 */
#include "syntheticecg.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

constexpr int Fs = 256;

// Rounds, then clamps to the range of a 16-bit sample.
short clamped(double v)
{
    return short(std::clamp<long>(std::lround(v), -32768, 32767));
}
constexpr int FirstBeat = 150;

// P, R and T waves on every beat, then the baseline wander and the noise.
SyntheticEcg render(int samples, QVector<int> beats, unsigned seed, double noiseSd, double wanderAmplitude,
                    const EcgWaves &waves = EcgWaves())
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, noiseSd);
    QVector<double> signal(samples, 0.0);
    // Adds a Gaussian over four widths either side, skipping samples outside the signal: a width
    // of 3.5 covers k from -14 to 14.
    auto bump = [&](int centre, double height, double width) {
        for (int k = -int(4 * width); k <= int(4 * width); ++k) {
            const int j = centre + k;
            if (j >= 0 && j < samples)
                signal[j] += height * std::exp(-0.5 * k * k / (width * width));
        }
    };
    for (int b = 0; b < beats.size(); ++b) {
        const int c = beats[b];
        // Beats past the end of beatScale keep their full height.
        const double scale = b < waves.beatScale.size() ? waves.beatScale[b] : 1.0;
        bump(c - 40, waves.pHeight * scale, 6);   // P
        bump(c, waves.rHeight * scale, 3.5);      // R
        bump(c + 70, waves.tHeight * scale, 14);  // T
    }
    SyntheticEcg ecg;
    ecg.beats = std::move(beats);
    ecg.samples.resize(samples);
    for (int j = 0; j < samples; ++j)
        ecg.samples[j] = short(std::lround(
            signal[j] + wanderAmplitude * std::sin(2 * M_PI * waves.wanderHz * j / Fs) + noise(rng)));
    return ecg;
}

}

SyntheticEcg makeSyntheticEcg(int seconds, unsigned seed, double noiseSd, double wanderAmplitude)
{
    const int samples = seconds * Fs;
    QVector<int> beats;
    double t = FirstBeat;
    // No beat is placed in the last 512 samples.
    while (t < samples - 2 * Fs) {
        beats.append(int(t));
        // The rate swings between 60 and 80 bpm over 45 seconds: at t = 150 it is about 70.8 bpm,
        // so the next beat falls about 217 samples later.
        const double bpm = 70.0 + 10.0 * std::sin(2 * M_PI * t / (45.0 * Fs));
        t += 60.0 * Fs / bpm;
    }
    return render(samples, beats, seed, noiseSd, wanderAmplitude);
}

SyntheticEcg makeSteadyEcg(int seconds, int interval, unsigned seed, double noiseSd, double wanderAmplitude,
                           const EcgWaves &waves)
{
    const int samples = seconds * Fs;
    QVector<int> beats;
    // With interval 256 the beats fall at 150, 406, 662, ...
    for (int t = FirstBeat; t < samples - 2 * Fs; t += interval)
        beats.append(t);
    return render(samples, beats, seed, noiseSd, wanderAmplitude, waves);
}

SyntheticEcg makeEcgOfBeats(int seconds, QVector<int> beats, unsigned seed, double noiseSd, double wanderAmplitude,
                            const EcgWaves &waves)
{
    return render(seconds * Fs, std::move(beats), seed, noiseSd, wanderAmplitude, waves);
}

int addElectrodeMotion(QVector<short> &samples, int at, double swing, double offset, double decaySeconds)
{
    // 0.15 s at 256 Hz truncates to 38 samples.
    const int swingLength = int(0.15 * Fs);
    // The swing plus eight decay time constants, cut at the end of the samples.
    const int end = int(std::min<qsizetype>(samples.size(), at + swingLength + int(8 * decaySeconds * Fs)));
    // A start before sample 0 still places the artefact in time, only its visible part is written.
    for (int k = std::max(0, at); k < end; ++k) {
        const int t = k - at;
        double level;
        if (t < swingLength) {
            const double phase = double(t) / swingLength;
            // One full sine cycle of swing, while a half cosine raises the baseline from 0 to
            // offset, where the decay takes over without a step.
            level = swing * std::sin(2 * M_PI * phase) + offset * 0.5 * (1 - std::cos(M_PI * phase));
        } else {
            level = offset * std::exp(-double(t - swingLength) / (decaySeconds * Fs));
        }
        samples[k] = clamped(samples[k] + level);
    }
    return at + swingLength;
}

int addMuscleBurst(QVector<short> &samples, int at, int length, double sd, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sd);
    // 25 samples.
    const int fade = Fs / 10;
    for (int t = 0; t < length; ++t) {
        const int k = at + t;
        // For a burst of 100 samples the envelope is 1/25 at t = 0 and at t = 99, and 1 from t =
        // 24 to t = 75.
        const double envelope = std::min({1.0, double(t + 1) / fade, double(length - t) / fade});
        // Drawn for every t, even outside the samples, so a seed gives the same noise at each t
        // however the burst is clipped.
        const double n = noise(rng);
        if (k >= 0 && k < samples.size())
            samples[k] = clamped(samples[k] + envelope * n);
    }
    return at + length;
}

int addPop(QVector<short> &samples, int at, double height)
{
    if (at >= 0 && at < samples.size())
        samples[at] = clamped(samples[at] + height);
    // Returns the next sample even when at lies outside the samples.
    return at + 1;
}
