#pragma once

// A synthetic ECG at 256 Hz for detector and HRV tests: P, R and T waves at a heart rate
// that wanders between 60 and 80 bpm (a 45-second cycle), Gaussian noise and a 0.25-Hz
// baseline wander. Deterministic for a given seed.

#include <QVector>

struct SyntheticEcg {
    QVector<short> samples;
    QVector<int> beats;  // the sample of each R wave's top
};

SyntheticEcg makeSyntheticEcg(int seconds, unsigned seed, double noiseSd = 120.0,
                              double wanderAmplitude = 1500.0);

// The heights of the P, R and T waves, a factor on the waves of each beat (1 for the beats
// past its end) and the frequency of the baseline wander.
struct EcgWaves {
    double pHeight = 800.0;
    double rHeight = 9000.0;
    double tHeight = 2000.0;
    QVector<double> beatScale;
    double wanderHz = 0.25;
};

// The same waves at a steady rhythm: one beat every `interval` samples, the first at
// sample 150.
SyntheticEcg makeSteadyEcg(int seconds, int interval, unsigned seed, double noiseSd = 120.0,
                           double wanderAmplitude = 1500.0, const EcgWaves &waves = EcgWaves());

// The same waves for the given beats only (R-wave tops as sample indices), so a test can
// leave beats out.
SyntheticEcg makeEcgOfBeats(int seconds, QVector<int> beats, unsigned seed, double noiseSd = 120.0,
                            double wanderAmplitude = 1500.0, const EcgWaves &waves = EcgWaves());

// What a worn sensor adds to an ECG, on samples already made, kept within 16 bits. Each
// returns the first sample after the artefact.
//
// An electrode's motion: a swing of +-swing over 0.15 s while the baseline rises by offset,
// which then decays with the time constant given.
int addElectrodeMotion(QVector<short> &samples, int at, double swing, double offset, double decaySeconds);
// A burst of muscle activity: noise of the given standard deviation over length samples,
// faded in and out over a tenth of a second.
int addMuscleBurst(QVector<short> &samples, int at, int length, double sd, unsigned seed);
// A single sample knocked off by height (a loose contact's pop).
int addPop(QVector<short> &samples, int at, double height);
