// R-peak detector on synthetic ECG built here: every R wave has one strongest 8-sample window
// whose centre (+4) is the beat's position.
#include "signal/rpeaks.h"
#include "signal/rrseries.h"
#include "syntheticecg.h"

#include <QtTest>

#include <cmath>
#include <random>

namespace {

constexpr int Fs = 256;
constexpr int Height = 8000;  // top of the R wave
constexpr int Slope = 1000;   // fall per sample: the strongest window averages 6500

// Adds an R wave whose two top samples are at c - 1 and c: the window c - 4 .. c + 3 is
// the unique strongest one, so the detector reports c.
// profile[k] is added at c - 1 - k and at c + k.
void addWave(QVector<short> &ecg, int c, const QVector<int> &profile)
{
    for (int k = 0; k < profile.size(); ++k) {
        if (c - 1 - k >= 0 && c - 1 - k < ecg.size())
            ecg[c - 1 - k] = short(ecg[c - 1 - k] + profile[k]);
        if (c + k < ecg.size())
            ecg[c + k] = short(ecg[c + k] + profile[k]);
    }
}

void addBeat(QVector<short> &ecg, int c, int height = Height, int slope = Slope)
{
    QVector<int> profile;
    for (int v = height; v > 0; v -= slope)
        profile.append(v);
    addWave(ecg, c, profile);
}

QVector<short> ecgWithBeats(int samples, const QVector<int> &beats, short baseline = 0)
{
    QVector<short> ecg(samples, baseline);
    for (int c : beats)
        addBeat(ecg, c);
    return ecg;
}

QVector<int> regularBeats(int first, int interval, int last)
{
    QVector<int> beats;
    for (int c = first; c <= last; c += interval)
        beats.append(c);
    return beats;
}

struct State {
    int amplitude = -1;
    int expectedRr = -1;
    int lastRr = -1;
};

QVector<int> detectAll(const QVector<short> &ecg, QVector<unsigned char> &flags, State &state)
{
    return detectRPeaks(ecg, Fs, ecg.size() / Fs, flags, true, true, &state.amplitude,
                        &state.expectedRr, &state.lastRr);
}

// The live biofeedback display's use, sample by sample: a 320-sample buffer searched for
// one beat whenever it is full, its first second examined. A beat moves the buffer to 16
// samples behind it; no beat starts a search over a fresh buffer. Peaks as sample indices
// of the whole series.
QVector<int> detectLive(const QVector<short> &ecg)
{
    constexpr int Size = 320;
    QVector<short> buffer(Size, 0);
    int fill = 0;
    qsizetype bufferStart = 0;
    bool first = true;
    State state;
    QVector<int> found;
    for (qsizetype j = 0; j < ecg.size(); ++j) {
        buffer[fill++] = ecg[j];
        if (fill < Size)
            continue;
        QVector<unsigned char> flags;
        const QVector<int> peaks = detectRPeaks(buffer, Fs, Size / Fs, flags, first, false, &state.amplitude,
                                                &state.expectedRr, &state.lastRr);
        if (peaks.isEmpty()) {
            first = true;
            buffer.fill(0);
            fill = 0;
            bufferStart = j + 1;
            continue;
        }
        const int i = peaks.first();
        first = false;
        found.append(int(bufferStart + i));
        if (i + 16 < Size) {
            std::copy(buffer.begin() + i + 16, buffer.end(), buffer.begin());
            fill = Size - 16 - i;
            bufferStart += i + 16;
        } else {
            fill = 0;
            bufferStart = j + 1;
        }
    }
    return found;
}

// F1 score of found peaks against true beats, a peak within 6 samples of a beat matching it.
double f1Score(const QVector<int> &found, const QVector<int> &beats)
{
    int hits = 0;
    for (int p : found) {
        for (int c : beats) {
            if (std::abs(p - c) <= 6) {
                ++hits;
                break;
            }
        }
    }
    if (found.isEmpty() || beats.isEmpty())
        return 0.0;
    const double precision = double(hits) / found.size();
    const double recall = double(hits) / beats.size();
    return hits ? 2 * precision * recall / (precision + recall) : 0.0;
}

QVector<unsigned char> flagsOf(std::initializer_list<int> head, int total)
{
    QVector<unsigned char> flags;
    for (int f : head)
        flags.append((unsigned char)f);
    while (flags.size() < total)
        flags.append(0);
    return flags;
}

} // namespace

class TestRPeaks : public QObject {
    Q_OBJECT

private slots:
    void steadyRhythm_data();
    void steadyRhythm();
    void firstRegularBeatState();
    void slowingRhythmStaysTracked();
    void missingBeatRestartsSearch();
    void prematureLongInterval();
    void rejected_data();
    void rejected();
    void spikeOnFlatZeroIsAccepted();
    void saturatedPlateauSkipped();
    void continuationFromVirtualPeak();
    void continuationFirstSegmentSearches();
    void continuationWithoutBeatKeepsState();
    void continuationCallByCall_data();
    void continuationCallByCall();
    void secondsBeyondBufferAreClamped();
    void searchWindowCutShortIsNotEvaluated_data();
    void searchWindowCutShortIsNotEvaluated();
    void liveDetectionThroughClippingPlateaus_data();
    void liveDetectionThroughClippingPlateaus();
    void noisyEcgWithBaselineWander_data();
    void noisyEcgWithBaselineWander();
};

void TestRPeaks::steadyRhythm_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<QVector<unsigned char>>("flagHead");
    QTest::addColumn<int>("regularRr");  // rr entry once regular, 0.1 ms

    // Flags 1 mark the search's first beat and the intervals taken while expectedRr still
    // catches up with a slow rhythm.
    QTest::newRow("120 bpm") << 128 << QVector<unsigned char>{1, 0} << 5000;
    QTest::newRow("75 bpm") << 205 << QVector<unsigned char>{1, 0} << 8007;
    QTest::newRow("60 bpm") << 256 << QVector<unsigned char>{1, 1, 0} << 10000;
    QTest::newRow("55 bpm") << 279 << QVector<unsigned char>{1, 1, 0} << 10898;
    QTest::newRow("45 bpm") << 341 << QVector<unsigned char>{1, 1, 1, 0} << 13320;
}

void TestRPeaks::steadyRhythm()
{
    QFETCH(int, interval);
    QFETCH(QVector<unsigned char>, flagHead);
    QFETCH(int, regularRr);

    const int samples = 120 * Fs;
    const QVector<int> beats = regularBeats(100, interval, samples - 400);
    const QVector<short> ecg = ecgWithBeats(samples, beats);
    QVector<unsigned char> flags;
    State state;
    const QVector<int> peaks = detectAll(ecg, flags, state);

    QCOMPARE(peaks, beats);
    QVector<unsigned char> expectedFlags = flagHead;
    expectedFlags.resize(beats.size());
    QCOMPARE(flags, expectedFlags);
    QCOMPARE(state.lastRr, interval);
    QVERIFY(state.expectedRr <= interval && state.expectedRr >= interval - 3);

    QVector<short> rr, rPeak;
    resampleRrSeries(peaks, ecg, flags, rr, rPeak, 8);
    // Every entry from the first regular interval on carries the true interval.
    const int firstRegular = beats[flagHead.size() - 2];
    // The series stays within one entry of the peaks.
    const int atEntry = (firstRegular + 4) / 8;
    QVERIFY(rr.size() > atEntry + 1);
    for (int e = 0; e < atEntry - 1; ++e)
        QCOMPARE(int(rr[e]), 0);
    for (int e = atEntry + 1; e < rr.size(); ++e)
        QCOMPARE(int(rr[e]), regularRr);
    QCOMPARE(int(rPeak.last()), Height);
}

void TestRPeaks::firstRegularBeatState()
{
    // Two beats at 75 bpm and a flat tail: the state is the one left by the first regular beat.
    const QVector<short> ecg = ecgWithBeats(4 * Fs, {100, 305});
    QVector<unsigned char> flags;
    State state;
    QCOMPARE(detectAll(ecg, flags, state), (QVector<int>{100, 305}));
    QCOMPARE(flags, (QVector<unsigned char>{1, 0}));
    QCOMPARE(state.lastRr, 205);
    QCOMPARE(state.expectedRr, 186);
    QCOMPARE(state.amplitude, Height - 3 * Slope / 2);
}

void TestRPeaks::slowingRhythmStaysTracked()
{
    // 75 bpm slowing steadily to 50 bpm over a minute.
    QVector<int> beats;
    double t = 100;
    double interval = 205;
    while (t < 100 + 60 * Fs) {
        beats.append(int(t));
        t += interval;
        interval += (307.0 - 205.0) / 60.0;
    }
    const QVector<short> ecg = ecgWithBeats(int(t) + 2 * Fs, beats);
    QVector<unsigned char> flags;
    State state;
    QCOMPARE(detectAll(ecg, flags, state), beats);
    QCOMPARE(flags, flagsOf({1}, beats.size()));
    QCOMPARE(state.lastRr, beats.last() - beats[beats.size() - 2]);
}

void TestRPeaks::missingBeatRestartsSearch()
{
    QVector<int> beats = regularBeats(100, 205, 100 + 30 * 205);
    const int missing = 10;
    QVector<int> present = beats;
    present.remove(missing);
    const QVector<short> ecg = ecgWithBeats(40 * Fs, present);

    QVector<unsigned char> flags;
    State state;
    const QVector<int> peaks = detectAll(ecg, flags, state);
    // The beat after the gap lies beyond the loss limit and is dropped; the search restarts
    // behind it and finds the next beat as a first beat.
    QVector<int> expected = present;
    expected.remove(missing);
    QCOMPARE(peaks, expected);
    QVector<unsigned char> expectedFlags = flagsOf({1}, expected.size());
    expectedFlags[missing] = 1;
    QCOMPARE(flags, expectedFlags);

    QVector<short> rr, rPeak;
    resampleRrSeries(peaks, ecg, flags, rr, rPeak, 8);
    // The interval before the gap is held across it.
    const int gapFrom = (beats[missing - 1] + 4) / 8 + 1;
    const int gapTo = (beats[missing + 2] + 4) / 8 - 1;
    for (int e = (beats[1] + 4) / 8 + 1; e < rr.size(); ++e)
        QCOMPARE(int(rr[e]), 8007);
    QVERIFY(gapTo - gapFrom > 70);
    QCOMPARE(int(rPeak[gapTo]), Height);
}

void TestRPeaks::prematureLongInterval()
{
    // A regular rhythm of 200, one interval of 300, then 200 again.
    QVector<int> before = regularBeats(100, 200, 100 + 20 * 200);
    QVector<int> beats = before;
    for (int c = before.last() + 300; c < before.last() + 300 + 10 * 200; c += 200)
        beats.append(c);
    const int samples = beats.last() + 3 * Fs;

    QVector<unsigned char> flags;
    State state;
    QCOMPARE(detectAll(ecgWithBeats(samples, beats), flags, state), beats);
    QVector<unsigned char> expectedFlags = flagsOf({1}, beats.size());
    expectedFlags[before.size()] = 1;
    QCOMPARE(flags, expectedFlags);

    // The long beat changes neither expectedRr nor lastRr: the state after it equals the
    // state after the last regular beat before it.
    State atLongBeat, beforeLongBeat;
    QVector<int> upToLong = before;
    upToLong.append(before.last() + 300);
    detectAll(ecgWithBeats(samples, upToLong), flags, atLongBeat);
    QCOMPARE(flags.last(), (unsigned char)1);
    detectAll(ecgWithBeats(samples, before), flags, beforeLongBeat);
    QCOMPARE(atLongBeat.expectedRr, beforeLongBeat.expectedRr);
    QCOMPARE(atLongBeat.lastRr, 200);
    QCOMPARE(beforeLongBeat.lastRr, 200);
}

void TestRPeaks::rejected_data()
{
    QTest::addColumn<QVector<short>>("ecg");

    QTest::newRow("flat zero line") << QVector<short>(10 * Fs, 0);
    {
        // Two samples away from the spike's candidate the negative baseline gives a - b = 0,
        // which exceeds 0.45 * a for a < 0.
        QVector<short> ecg(10 * Fs, -1000);
        ecg[600] = 20000;
        QTest::newRow("one-sample spike on a negative baseline") << ecg;
    }
    {
        // R waves that fall off too steeply two samples from their centre.
        QVector<short> ecg(10 * Fs, 0);
        for (int c : regularBeats(100, 205, 9 * Fs))
            addWave(ecg, c, {8000, 4000, 1000, 500});
        QTest::newRow("steep narrow waves") << ecg;
    }
    {
        // Beats too weak for the search.
        QVector<short> ecg(10 * Fs, 0);
        for (int c : regularBeats(100, 205, 9 * Fs))
            addBeat(ecg, c, 560, 70);
        QTest::newRow("weak waves") << ecg;
    }
    QTest::newRow("shorter than one window") << QVector<short>(8, 9000);
    QTest::newRow("empty") << QVector<short>();
}

void TestRPeaks::rejected()
{
    QFETCH(QVector<short>, ecg);
    QVector<unsigned char> flags{7, 7};
    State state;
    QVERIFY(detectRPeaks(ecg, Fs, qMax(1, int(ecg.size() / Fs)), flags, true, true,
                         &state.amplitude, &state.expectedRr, &state.lastRr)
                .isEmpty());
    QVERIFY(flags.isEmpty());
}

void TestRPeaks::spikeOnFlatZeroIsAccepted()
{
    // The spike test looks 4 samples behind the start of the strongest window, where a
    // flat zero baseline gives a = b = 0: such a spike passes as a beat.
    QVector<short> ecg(4 * Fs, 0);
    ecg[600] = 20000;
    QVector<unsigned char> flags;
    State state;
    QCOMPARE(detectAll(ecg, flags, state), QVector<int>{604});
    QCOMPARE(flags, QVector<unsigned char>{1});
}

void TestRPeaks::saturatedPlateauSkipped()
{
    const QVector<int> beats = regularBeats(700, 205, 700 + 20 * 205);
    QVector<short> ecg = ecgWithBeats(beats.last() + 2 * Fs, beats);
    for (int k = 100; k < 400; ++k)
        ecg[k] = 30000;
    QVector<unsigned char> flags;
    State state;
    QCOMPARE(detectAll(ecg, flags, state), beats);
    QCOMPARE(flags, flagsOf({1}, beats.size()));

    // The same on the negative side.
    for (int k = 100; k < 400; ++k)
        ecg[k] = -30000;
    QCOMPARE(detectAll(ecg, flags, state), beats);
}

void TestRPeaks::continuationFromVirtualPeak()
{
    // The strongest window starts 100 samples in: the candidate is 104, measured from the
    // virtual last peak 16 samples before the buffer.
    const QVector<short> buffer = ecgWithBeats(320, {104});
    QVector<unsigned char> flags;
    State state{6000, 160, 160};
    const QVector<int> peaks = detectRPeaks(buffer, Fs, buffer.size() / Fs, flags, false, false,
                                            &state.amplitude, &state.expectedRr, &state.lastRr);
    QCOMPARE(peaks, QVector<int>{104});
    QCOMPARE(flags, QVector<unsigned char>{0});
    QCOMPARE(state.lastRr, 120);
    QCOMPARE(state.expectedRr, int(0.7 * 160 + (1.0 - 0.7) * 120));
    QCOMPARE(state.amplitude, (6000 + Height - 3 * Slope / 2) / 2);
}

void TestRPeaks::continuationFirstSegmentSearches()
{
    // A first segment searches (state reset) and returns only the first beat.
    const QVector<short> buffer = ecgWithBeats(640, {60, 265});
    QVector<unsigned char> flags;
    State state{1, 2, 3};
    const QVector<int> peaks = detectRPeaks(buffer, Fs, 2, flags, true, false, &state.amplitude,
                                            &state.expectedRr, &state.lastRr);
    QCOMPARE(peaks, QVector<int>{60});
    QCOMPARE(flags, QVector<unsigned char>{1});
    QCOMPARE(state.amplitude, Height - 3 * Slope / 2);
    QCOMPARE(state.expectedRr, 179);
    QCOMPARE(state.lastRr, 179);
}

void TestRPeaks::continuationWithoutBeatKeepsState()
{
    // Without a candidate tracking never restarts the search, so the state survives.
    const QVector<short> buffer(320, 0);
    QVector<unsigned char> flags;
    State state{6000, 200, 205};
    QVERIFY(detectRPeaks(buffer, Fs, 1, flags, false, false, &state.amplitude,
                         &state.expectedRr, &state.lastRr)
                .isEmpty());
    QCOMPARE(state.amplitude, 6000);
    QCOMPARE(state.expectedRr, 200);
    QCOMPARE(state.lastRr, 205);

    // Nonsense state from the caller ends the call rather than stalling it.
    State bad{0, 0, 0};
    const QVector<short> beat = ecgWithBeats(320, {104});
    detectRPeaks(beat, Fs, 1, flags, false, false, &bad.amplitude, &bad.expectedRr, &bad.lastRr);
    State negative{-5, -100000, INT_MAX};
    detectRPeaks(beat, Fs, 1, flags, false, false, &negative.amplitude, &negative.expectedRr,
                 &negative.lastRr);
}

void TestRPeaks::continuationCallByCall_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<QVector<unsigned char>>("flagHead");

    QTest::newRow("75 bpm") << 205 << QVector<unsigned char>{1, 0};
    QTest::newRow("110 bpm") << 140 << QVector<unsigned char>{1, 0};
}

void TestRPeaks::continuationCallByCall()
{
    // The live display's use: one peak per call from a buffer of 320 samples, each buffer
    // starting 16 samples behind the peak found last, the state carried between calls.
    QFETCH(int, interval);
    QFETCH(QVector<unsigned char>, flagHead);
    const QVector<int> beats = regularBeats(100, interval, 100 + 40 * interval);
    const QVector<short> ecg = ecgWithBeats(beats.last() + 2 * Fs, beats);
    State state;
    QVector<int> found;
    QVector<unsigned char> allFlags;
    int at = 0;
    while (found.size() < beats.size()) {
        const QVector<short> buffer = ecg.mid(at, 320);
        QVector<unsigned char> flags;
        const QVector<int> peaks = detectRPeaks(buffer, Fs, int(buffer.size() / Fs), flags,
                                                found.isEmpty(), false, &state.amplitude,
                                                &state.expectedRr, &state.lastRr);
        QCOMPARE(peaks.size(), 1);
        QCOMPARE(flags.size(), 1);
        found.append(at + peaks[0]);
        allFlags.append(flags[0]);
        at += peaks[0] + 16;
    }
    QCOMPARE(found, beats);
    QVector<unsigned char> expectedFlags = flagHead;
    expectedFlags.resize(beats.size());
    QCOMPARE(allFlags, expectedFlags);
    QCOMPARE(state.lastRr, interval);
}

void TestRPeaks::secondsBeyondBufferAreClamped()
{
    const QVector<int> beats = regularBeats(100, 205, 100 + 8 * 205);
    const QVector<short> ecg = ecgWithBeats(beats.last() + Fs, beats);
    QVector<unsigned char> flags;
    State state;
    QCOMPARE(detectRPeaks(ecg, Fs, 100000, flags, true, true, &state.amplitude, &state.expectedRr,
                          &state.lastRr),
             beats);
}

void TestRPeaks::searchWindowCutShortIsNotEvaluated_data()
{
    QTest::addColumn<bool>("allPeaks");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QVector<int>>("peaks");

    // A saturated first search window (starts 1 .. 179), then the next one (starts 180 ..
    // 358) holding a beat at 300: 367 samples give window starts below 359, the whole window.
    for (bool all : {false, true}) {
        const char *mode = all ? "all peaks" : "first peak";
        QTest::newRow(qPrintable(QStringLiteral("%1, full window").arg(mode))) << all << 367 << QVector<int>{300};
        QTest::newRow(qPrintable(QStringLiteral("%1, one window short").arg(mode))) << all << 366 << QVector<int>{};
        QTest::newRow(qPrintable(QStringLiteral("%1, half a window").arg(mode))) << all << 320 << QVector<int>{};
    }
}

void TestRPeaks::searchWindowCutShortIsNotEvaluated()
{
    // A window that the end of the samples cuts short shows only part of a beat's interval:
    // its strongest stretch may be a T wave, so it is not evaluated.
    QFETCH(bool, allPeaks);
    QFETCH(int, samples);
    QVector<short> ecg = ecgWithBeats(samples, {300});
    for (int k = 0; k < 150; ++k)
        ecg[k] = 30000;
    QVector<unsigned char> flags;
    State state;
    const QVector<int> peaks = detectRPeaks(ecg, Fs, 2, flags, true, allPeaks, &state.amplitude,
                                            &state.expectedRr, &state.lastRr);
    QTEST(peaks, "peaks");
    QCOMPARE(flags.size(), peaks.size());
}

void TestRPeaks::liveDetectionThroughClippingPlateaus_data()
{
    QTest::addColumn<int>("interval");
    QTest::newRow("60 bpm") << 256;
    QTest::newRow("67 bpm") << 230;
    QTest::newRow("75 bpm") << 205;
    QTest::newRow("90 bpm") << 170;
}

void TestRPeaks::liveDetectionThroughClippingPlateaus()
{
    // Three minutes of R and T waves, the signal clipped at full scale for 0.4 to 1.6 s every
    // 7 to 10 s (an electrode lifting off). After each plateau the live display must find
    // the R waves again instead of following the T waves.
    QFETCH(int, interval);
    const QVector<int> all = regularBeats(100, interval, 180 * Fs);
    QVector<short> ecg = ecgWithBeats(180 * Fs + 2 * Fs, all);
    QVector<int> tWave;
    for (int k = 0; k < 40; ++k)
        tWave.append(int(2500 * std::exp(-0.5 * (k + 0.5) * (k + 0.5) / 196.0)));
    for (int c : all)
        addWave(ecg, c + 70, tWave);
    QVector<bool> clipped(ecg.size(), false);
    int length = 100;
    for (int at = 3 * Fs; at + 400 < ecg.size(); at += 7 * Fs + 37 * (at % 23)) {
        length = 100 + (length * 7 + 53) % 300;
        for (int k = at; k < at + length; ++k) {
            ecg[k] = 32767;
            clipped[k] = true;
        }
    }
    QVector<int> beats;
    for (int c : all)
        if (!clipped[c])
            beats.append(c);

    const double f1 = f1Score(detectLive(ecg), beats);
    QVERIFY2(f1 >= 0.9, qPrintable(QString::number(f1)));
}

void TestRPeaks::noisyEcgWithBaselineWander_data()
{
    QTest::addColumn<double>("noise");   // standard deviation, counts
    QTest::addColumn<double>("wander");  // amplitude, counts

    QTest::newRow("moderate") << 120.0 << 1500.0;
    QTest::newRow("strong wander and noise") << 500.0 << 3000.0;
    QTest::newRow("heavy noise") << 500.0 << 1500.0;
}

void TestRPeaks::noisyEcgWithBaselineWander()
{
    // Five minutes with a heart rate wandering between 60 and 80 bpm, P and T waves, noise
    // and a slow baseline wander.
    QFETCH(double, noise);
    QFETCH(double, wander);
    const SyntheticEcg synthetic = makeSyntheticEcg(300, 20261216, noise, wander);
    const QVector<short> &ecg = synthetic.samples;
    const QVector<int> &beats = synthetic.beats;

    QVector<unsigned char> flags;
    State state;
    const QVector<int> peaks = detectAll(ecg, flags, state);

    // Every peak lies on a beat, and nearly every beat is found.
    int matched = 0;
    for (int p : peaks) {
        bool onBeat = false;
        for (int c : beats)
            onBeat = onBeat || std::abs(p - c) <= 4;
        QVERIFY2(onBeat, qPrintable(QString("peak %1 on no beat").arg(p)));
        ++matched;
    }
    QVERIFY(matched >= beats.size() * 95 / 100);

    // Heart rates from the usable intervals stay within the true range.
    int usable = 0;
    for (int k = 1; k < peaks.size(); ++k) {
        if (flags[k])
            continue;
        const double bpm = 60.0 * Fs / (peaks[k] - peaks[k - 1]);
        QVERIFY2(bpm > 58 && bpm < 82, qPrintable(QString::number(bpm)));
        ++usable;
    }
    QVERIFY(usable >= beats.size() * 9 / 10);
}

QTEST_GUILESS_MAIN(TestRPeaks)
#include "tst_rpeaks.moc"
