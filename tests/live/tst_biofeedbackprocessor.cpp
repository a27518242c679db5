// The biofeedback analyses fed packet by packet, as the live link delivers them: synthetic
// ECG for the beats, the converter's band powers for the levels.
#include "live/biofeedbackprocessor.h"

#include "live/beatbaseline.h"

#include "files/rawfile.h"
#include "files/sensordatapayload.h"
#include "signal/rpeaks.h"
#include "earlierbeatsearch.h"
#include "livesignal.h"
#include "syntheticecg.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr int Fs = 256;
constexpr int PacketSamples = SensorDataPayload::kFullSamples;

BiofeedbackProcessor::Paths beatsOnly()
{
    BiofeedbackProcessor::Paths p;
    p.beats = true;
    return p;
}

BiofeedbackProcessor::Paths bandsOnly()
{
    BiofeedbackProcessor::Paths p;
    p.bands = true;
    return p;
}

bool feed(BiofeedbackProcessor &p, const UcPacket &packet, BiofeedbackProcessor::Paths paths, bool invert = false)
{
    return p.decodePacket(packet.payload, packet.length, invert, paths);
}

// The RR value of an interval of n samples, 0.1 ms.
int rrOf(int samples)
{
    return samples * 10000 / Fs;
}

// Streams the signal through the beat analysis: every beat found, the RR value after
// every packet and the samples the analysis took.
struct BeatRun {
    QVector<qint64> beats;
    QVector<int> rrAfterPacket;
    QVector<int> beatsAfterPacket;
    QVector<short> taken;
};

BeatRun streamBeats(const QVector<short> &signal)
{
    BiofeedbackProcessor p;
    const SyntheticSensor sensor(7);
    BeatRun run;
    const int packets = int(signal.size() / PacketSamples);
    for (int n = 0; n < packets; ++n) {
        const UcPacket packet = sensor.recordWith(n, signal);
        feed(p, packet, beatsOnly());
        SensorDataPayload payload;
        SensorDataPayload::decode(packet.payload, packet.length, &payload);
        for (int k = 0; k < payload.sampleCount; ++k)
            run.taken.append(payload.adc[k]);
        run.beats += p.packetBeats();
        run.rrAfterPacket.append(p.rrValue());
        run.beatsAfterPacket.append(int(run.beats.size()));
    }
    return run;
}

// True beats found: one found peak within 6 samples of a beat counts it.
int beatsHit(const QVector<qint64> &found, const QVector<int> &beats)
{
    int hits = 0;
    for (int c : beats) {
        for (qint64 f : found) {
            if (std::abs(f - c) <= 6) {
                ++hits;
                break;
            }
        }
    }
    return hits;
}

QVector<qint64> wholeRecordingBeats(const QVector<short> &signal)
{
    QVector<quint8> flags;
    int amplitude = 0, expectedRr = 0, lastRr = 0;
    const QVector<int> peaks =
        detectRPeaks(signal, Fs, int(signal.size() / Fs), flags, true, true, &amplitude, &expectedRr, &lastRr);
    return QVector<qint64>(peaks.cbegin(), peaks.cend());
}

// The waves of a real lead: a P wave a fifth and a T wave between a fifth and a quarter of
// the R wave's height (the synthetic default has a far smaller P wave).
EcgWaves leadOf(double rHeight)
{
    EcgWaves waves;
    waves.rHeight = rHeight;
    waves.pHeight = rHeight / 5;
    waves.tHeight = rHeight * 2 / 9;
    return waves;
}

// The R waves of a steady rhythm with every 7th beat left out (its P, R and T waves).
QVector<int> everySeventhMissing(int interval, int seconds = 300)
{
    QVector<int> beats;
    for (int t = 150, k = 1; t < seconds * Fs - 2 * Fs; t += interval, ++k)
        if (k % 7 != 0)
            beats.append(t);
    return beats;
}

// The signal with a baseline added, kept within 16 bits.
void addBaseline(SyntheticEcg &ecg, const std::function<double(int)> &level)
{
    for (int k = 0; k < ecg.samples.size(); ++k)
        ecg.samples[k] = short(std::clamp<long>(std::lround(ecg.samples[k] + level(k)), -32768, 32767));
}

// The share of packets after which the RR shown is the true one within 5 %.
double rightShare(const QVector<int> &rrAfterPacket, int interval)
{
    int right = 0;
    for (int rr : rrAfterPacket)
        if (std::abs(rr - rrOf(interval)) <= rrOf(interval) / 20)
            ++right;
    return double(right) / double(rrAfterPacket.size());
}

// Three minutes of R and T waves at one rhythm, clipped at full scale (level) for 0.4 to
// 1.6 s every 7 to 10 s (an electrode lifting off). The beats are those left unclipped;
// drawn, when given, receives every R wave drawn.
SyntheticEcg clippedEcg(int interval, qint16 level = 32767, QVector<int> *drawn = nullptr)
{
    SyntheticEcg ecg = makeSteadyEcg(180, interval, 11, 120.0, 1500.0);
    if (drawn)
        *drawn = ecg.beats;
    QVector<int> kept;
    int length = 100;
    QVector<bool> clipped(ecg.samples.size(), false);
    for (int at = 3 * Fs; at + 400 < ecg.samples.size(); at += 7 * Fs + 37 * (at % 23)) {
        length = 100 + (length * 7 + 53) % 300;
        for (int k = at; k < at + length; ++k) {
            ecg.samples[k] = level;
            clipped[k] = true;
        }
    }
    for (int c : ecg.beats)
        if (!clipped[c])
            kept.append(c);
    ecg.beats = kept;
    return ecg;
}

// How the live beat path did on a signal whose true beats are known: the true beats found,
// the share of packets whose RR is right, the worst delay from an artefact to the first true
// beat found behind it, and what the RR shown says of the rhythm.
struct BeatFigures {
    int found = 0;
    double rightShare = 0.0;
    int worstDelay = 0;        // samples from the first true beat behind an artefact to the first found
    int longestWrong = 0;      // packets in a row whose RR is none the rhythm had in the last 10 s
    int stale = 0;             // packets whose RR is one the rhythm left more than 10 s ago
    QStringList offR;          // beats off an R wave, outside the artefacts
    QStringList close;         // beats within the refractory period of the one before
};

// The intervals of the true beats that end within window samples before sample e (or the
// last before it, if none): the RR shown is right when it is one of them within 5 %.
bool rhythmHad(const QVector<int> &beats, int rr, qint64 e, int window)
{
    auto near = [rr](int interval) { return std::abs(rr - rrOf(interval)) <= rrOf(interval) / 20; };
    int last = 0;
    bool any = false;
    for (int j = 1; j < beats.size() && beats[j] <= e; ++j) {
        last = beats[j] - beats[j - 1];
        if (beats[j] >= e - window) {
            any = true;
            if (near(last))
                return true;
        }
    }
    return !any && last > 0 && near(last);
}

// Artefacts are [start, end) pairs, flattened; the beats are the true R waves' tops. Beats in
// the last buffer, unfinished when the signal ends, are left out.
BeatFigures beatFigures(const QVector<qint64> &found, const QVector<int> &rrAfterPacket, const QVector<int> &beats,
                        const QVector<int> &artefacts, qsizetype samples)
{
    BeatFigures f;
    const qsizetype counted = samples - BiofeedbackProcessor::kBeatBufferSize - BeatBaseline::kDelay;
    QVector<int> due;
    for (int c : beats)
        if (c < counted)
            due.append(c);
    auto hit = [&found](int c) {
        return std::any_of(found.cbegin(), found.cend(), [c](qint64 b) { return std::abs(b - c) <= 6; });
    };
    f.found = int(std::count_if(due.cbegin(), due.cend(), hit));

    int right = 0;
    int wrong = 0;
    for (int n = 0; n < rrAfterPacket.size(); ++n) {
        const qint64 e = qint64(n + 1) * PacketSamples;
        const int rr = rrAfterPacket[n];
        right += int(rhythmHad(beats, rr, e, 3 * Fs));
        const bool recent = rhythmHad(beats, rr, e, 10 * Fs);
        wrong = recent ? 0 : wrong + 1;
        f.longestWrong = std::max(f.longestWrong, wrong);
        if (!recent && e >= 10 * Fs && rhythmHad(beats, rr, e - 10 * Fs, int(e)))
            ++f.stale;
    }
    f.rightShare = double(right) / double(rrAfterPacket.size());

    for (int a = 0; a + 1 < artefacts.size(); a += 2) {
        const auto first = std::find_if(due.cbegin(), due.cend(), [&](int c) { return c >= artefacts[a + 1]; });
        if (first == due.cend())
            continue;
        const auto seen = std::find_if(first, due.cend(), hit);
        f.worstDelay = std::max(f.worstDelay, seen == due.cend() ? std::numeric_limits<int>::max() : *seen - *first);
    }
    for (qint64 b : found) {
        if (b >= counted)
            break;
        qint64 nearest = std::numeric_limits<qint64>::max();
        for (int c : beats)
            nearest = std::min<qint64>(nearest, std::abs(b - c));
        bool inArtefact = false;
        for (int a = 0; a + 1 < artefacts.size(); a += 2)
            inArtefact = inArtefact || (b >= artefacts[a] - 8 && b < artefacts[a + 1] + 8);
        if (nearest > 26 && !inArtefact)
            f.offR.append(QString::number(b));
    }
    for (int k = 1; k < found.size(); ++k)
        if (found[k] - found[k - 1] <= int(0.3 * Fs))
            f.close.append(QStringLiteral("%1-%2").arg(found[k - 1]).arg(found[k]));
    return f;
}

// Beats at `interval` samples for `seconds` each, in turn, from sample 150 on; changes gets
// the first beat of each segment after the first.
QVector<int> rhythmOf(const QVector<QPair<int, int>> &segments, int seconds, QVector<int> *changes)
{
    QVector<int> beats;
    qint64 end = 0;
    int t = 150;
    for (const auto &[length, interval] : segments) {
        end += qint64(length) * Fs;
        if (!beats.isEmpty())
            changes->append(t);
        for (; t < end && t < (seconds - 2) * Fs; t += interval)
            beats.append(t);
    }
    return beats;
}

}

class TestBiofeedbackProcessor : public QObject {
    Q_OBJECT
private slots:
    void steadyRhythmSettles_data();
    void steadyRhythmSettles();
    void liveFindsNoFewerBeatsThanWholeRecording_data();
    void liveFindsNoFewerBeatsThanWholeRecording();
    void searchAfterALostRhythmFindsRWaves_data();
    void searchAfterALostRhythmFindsRWaves();
    void liveBeatsOnAnyBaseline_data();
    void liveBeatsOnAnyBaseline();
    void weakerHeartAfterALostRhythmIsFoundAgain();
    void firstBeatAfterSearchIsNotShown_data();
    void firstBeatAfterSearchIsNotShown();
    void invertedSignalInverted();
    void pathsThatAreOffStandStill();
    void bandLevelsEqualTheConverters_data();
    void bandLevelsEqualTheConverters();
    void framesRenewEveryFourthPacket();
    void frameOfZerosGivesZeroLevels();
    void accelerometerAndOtherPayloads();
    void resetStartsARun();
};

void TestBiofeedbackProcessor::steadyRhythmSettles_data()
{
    QTest::addColumn<int>("interval");  // samples between beats
    QTest::addColumn<double>("noise");

    for (double noise : {0.0, 100.0}) {
        const char *n = noise > 0 ? "noisy" : "clean";
        QTest::newRow(qPrintable(QStringLiteral("45 bpm, %1").arg(n))) << 341 << noise;
        QTest::newRow(qPrintable(QStringLiteral("50 bpm, %1").arg(n))) << 307 << noise;
        QTest::newRow(qPrintable(QStringLiteral("55 bpm, %1").arg(n))) << 279 << noise;
        QTest::newRow(qPrintable(QStringLiteral("60 bpm, %1").arg(n))) << 256 << noise;
        QTest::newRow(qPrintable(QStringLiteral("75 bpm, %1").arg(n))) << 205 << noise;
        QTest::newRow(qPrintable(QStringLiteral("120 bpm, %1").arg(n))) << 128 << noise;
    }
}

void TestBiofeedbackProcessor::steadyRhythmSettles()
{
    // From the fifth beat found on, the RR shown is the true one within a sample period
    // (39 in 0.1 ms).
    QFETCH(int, interval);
    QFETCH(double, noise);
    const SyntheticEcg ecg = makeSteadyEcg(120, interval, 3, noise, 0.0);
    const BeatRun run = streamBeats(ecg.samples);
    const int trueRr = rrOf(interval);
    const int onePeriod = rrOf(1) + 1;

    QVERIFY(beatsHit(run.beats, ecg.beats) >= ecg.beats.size() - 1);
    bool settled = false;
    for (int n = 0; n < run.rrAfterPacket.size(); ++n) {
        if (run.beatsAfterPacket[n] < 5)
            continue;
        const int rr = run.rrAfterPacket[n];
        QVERIFY2(std::abs(rr - trueRr) <= onePeriod,
                 qPrintable(QStringLiteral("packet %1: RR %2, true %3").arg(n).arg(rr).arg(trueRr)));
        settled = true;
    }
    QVERIFY(settled);
    if (noise == 0.0)
        QCOMPARE(run.rrAfterPacket.last(), trueRr);
}

void TestBiofeedbackProcessor::liveFindsNoFewerBeatsThanWholeRecording_data()
{
    QTest::addColumn<QVector<short>>("signal");
    QTest::addColumn<QVector<int>>("beats");

    auto add = [](const QString &name, const SyntheticEcg &ecg) {
        QTest::newRow(qPrintable(name)) << ecg.samples << ecg.beats;
    };
    for (int interval : {128, 205, 256, 307, 341})
        add(QStringLiteral("steady %1, heavy noise and wander").arg(interval),
            makeSteadyEcg(300, interval, 5, 500.0, 3000.0));
    for (unsigned seed : {1u, 2u, 3u})
        add(QStringLiteral("wandering rate, seed %1").arg(seed), makeSyntheticEcg(300, seed, 500.0, 3000.0));
    for (int interval : {205, 307})
        add(QStringLiteral("steady %1, clipped stretches").arg(interval), clippedEcg(interval));
}

void TestBiofeedbackProcessor::liveFindsNoFewerBeatsThanWholeRecording()
{
    QFETCH(QVector<short>, signal);
    QFETCH(QVector<int>, beats);
    const int whole = beatsHit(wholeRecordingBeats(signal), beats);
    const int live = beatsHit(streamBeats(signal).beats, beats);
    QVERIFY2(live >= whole, qPrintable(QStringLiteral("live %1, whole recording %2 of %3").arg(live).arg(whole).arg(beats.size())));
}

void TestBiofeedbackProcessor::searchAfterALostRhythmFindsRWaves_data()
{
    QTest::addColumn<QVector<short>>("signal");
    QTest::addColumn<QVector<int>>("beats");  // the R waves to find
    QTest::addColumn<QVector<int>>("drawn");  // every R wave drawn, clipped ones too
    QTest::addColumn<int>("interval");        // samples between beats; 0 when the rate wanders
    QTest::addColumn<QVector<int>>("steps");  // first samples of a movement's step
    QTest::addColumn<bool>("everyBeat");      // every beat found, the true RR shown from 10 s on

    auto add = [](const QString &name, const SyntheticEcg &ecg, const QVector<int> &drawn, int interval,
                  const QVector<int> &steps = {}, bool everyBeat = false) {
        QTest::newRow(qPrintable(name)) << ecg.samples << ecg.beats << drawn << interval << steps << everyBeat;
    };
    for (int interval : {341, 256, 205, 171, 128}) {
        const SyntheticEcg ecg = makeSteadyEcg(180, interval, 3, 100.0, 0.0);
        add(QStringLiteral("clean, %1 bpm").arg(60 * Fs / interval), ecg, ecg.beats, interval);
    }
    // A pause: the P, R and T waves of every 7th beat left out. At 45 bpm the buffer after
    // the pause holds the first two beats behind it: as strong as each other without noise
    // and wander, the first one a little weaker, or T waves half the R waves' height.
    auto pauses = [](int interval) { return everySeventhMissing(interval); };
    for (int interval : {341, 256, 171}) {
        const SyntheticEcg ecg = makeEcgOfBeats(300, pauses(interval), 6);
        add(QStringLiteral("%1 bpm, every 7th beat missing").arg(60 * Fs / interval), ecg, ecg.beats, interval);
    }
    {
        const SyntheticEcg ecg = makeEcgOfBeats(300, pauses(341), 6, 0.0, 0.0);
        add(QStringLiteral("45 bpm, every 7th beat missing, clean"), ecg, ecg.beats, 341);
    }
    {
        EcgWaves waves;
        for (int b = 0; b < 300; ++b)
            waves.beatScale.append(b % 6 == 0 && b > 0 ? 0.95 : 1.0);
        const SyntheticEcg ecg = makeEcgOfBeats(300, pauses(341), 6, 30.0, 0.0, waves);
        add(QStringLiteral("45 bpm, every 7th beat missing, the first behind it weaker"), ecg, ecg.beats, 341);
    }
    for (int interval : {341, 205}) {
        EcgWaves waves;
        waves.tHeight = 4500.0;
        const SyntheticEcg ecg = makeEcgOfBeats(300, pauses(interval), 9, 120.0, 1500.0, waves);
        add(QStringLiteral("%1 bpm, every 7th beat missing, tall T waves").arg(60 * Fs / interval), ecg, ecg.beats,
            interval);
    }
    // Noise and a baseline wander of a third of the R wave: T waves on its crests come close
    // to R waves in its troughs.
    for (unsigned seed : {1u, 2u}) {
        const SyntheticEcg ecg = makeSyntheticEcg(300, seed, 800.0, 3000.0);
        add(QStringLiteral("60-80 bpm, noise and baseline wander, seed %1").arg(seed), ecg, ecg.beats, 0);
    }
    for (int interval : {341, 256}) {
        const SyntheticEcg ecg = makeSteadyEcg(300, interval, interval == 341 ? 2 : 3, 1200.0, 3000.0);
        add(QStringLiteral("%1 bpm, noise and baseline wander").arg(60 * Fs / interval), ecg, ecg.beats, interval);
    }
    {
        const SyntheticEcg ecg = makeSteadyEcg(300, 341, 4, 60.0, 1500.0);
        add(QStringLiteral("45 bpm, little noise, baseline wander"), ecg, ecg.beats, 341);
    }
    // Single and runs of missing beats.
    {
        QVector<int> beats;
        for (int t = 150, k = 1; t < 300 * Fs - 2 * Fs; t += 205, ++k)
            if (k != 10 && k != 30 && k != 31 && (k < 50 || k > 52))
                beats.append(t);
        const SyntheticEcg ecg = makeEcgOfBeats(300, beats, 7);
        add(QStringLiteral("75 bpm, beats 10, 30, 31, 50-52 missing"), ecg, ecg.beats, 205);
    }
    // Intervals cycling between 180 and 330 samples in steps of 30: each one longer or
    // shorter than the detector expects.
    {
        QVector<int> beats;
        int rr = 180;
        int step = 30;
        for (int t = 150; t < 300 * Fs - 2 * Fs; t += rr) {
            beats.append(t);
            if (rr + step < 180 || rr + step > 330)
                step = -step;
            rr += step;
        }
        const SyntheticEcg ecg = makeEcgOfBeats(300, beats, 8);
        add(QStringLiteral("intervals cycling 180-330"), ecg, ecg.beats, 0);
    }
    for (int interval : {341, 256, 205}) {
        for (qint16 level : {qint16(32767), qint16(-32768)}) {
            QVector<int> drawn;
            const SyntheticEcg ecg = clippedEcg(interval, level, &drawn);
            add(QStringLiteral("%1 bpm, clipped %2").arg(60 * Fs / interval).arg(level > 0 ? "high" : "low"), ecg,
                drawn, interval);
        }
    }
    // The pauses again with a real lead's P wave.
    for (int interval : {341, 256, 171}) {
        const SyntheticEcg ecg = makeEcgOfBeats(300, pauses(interval), 6, 120.0, 1500.0, leadOf(9000));
        add(QStringLiteral("%1 bpm, every 7th beat missing, tall P waves").arg(60 * Fs / interval), ecg, ecg.beats,
            interval);
    }

    // A baseline that moves as a worn sensor's does, on a lead whose R waves stand 4500 high.
    // A slow heart with a wander of a third or more of the R wave: a search that starts on an
    // R wave in a trough must not leave the tracking to the next P wave on a crest, nor refuse
    // the next R wave on a crest as too strong and go on from its T wave.
    for (int interval : {341, 307, 279, 256}) {
        for (double wander : {1500.0, 2500.0}) {
            const QString rate = QStringLiteral("%1 bpm, wander %2").arg(60 * Fs / interval).arg(wander);
            const SyntheticEcg steady = makeSteadyEcg(300, interval, 4, 60.0, wander, leadOf(4500));
            add(rate, steady, steady.beats, interval);
            const SyntheticEcg pausing = makeEcgOfBeats(300, pauses(interval), 4, 60.0, wander, leadOf(4500));
            add(rate + QStringLiteral(", every 7th beat missing"), pausing, pausing.beats, interval);
        }
    }
    // A movement leaves a step behind the sensor's high-pass that decays over seconds: every
    // 20 s one, 0.5 to 0.7 s before an R wave. The R waves standing above the detector's limit
    // for a saturated stretch cannot be beats; the first one below it must be found.
    for (int interval : {256, 205}) {
        for (double height : {8000.0, 16000.0}) {
            for (double tau : {3.2, 4.0}) {
                SyntheticEcg ecg = makeSteadyEcg(300, interval, 5, 60.0, 0.0, leadOf(4500));
                QVector<int> steps;
                const int leads[] = {128, 154, 179};
                for (int t = 10 * Fs; t < 290 * Fs; t += 20 * Fs) {
                    const int lead = leads[steps.size() % 3];
                    steps.append(*std::find_if(ecg.beats.cbegin(), ecg.beats.cend(),
                                               [&](int c) { return c - lead >= t; }) - lead);
                }
                addBaseline(ecg, [&](int k) {
                    double level = 0.0;
                    for (int at : steps)
                        if (k >= at)
                            level = height * std::exp(-(k - at) / (tau * Fs));
                    return level;
                });
                add(QStringLiteral("%1 bpm, steps of +%2 decaying with tau %3 s").arg(60 * Fs / interval).arg(height).arg(tau),
                    ecg, ecg.beats, interval, steps);
            }
        }
    }
    // A sway at half the heart rate on a lead whose R waves stand 3150 high: every other beat
    // on a crest, the others a third lower in a trough.
    for (int interval : {256, 236, 219}) {
        SyntheticEcg ecg = makeSteadyEcg(300, interval, 6, 60.0, 0.0, leadOf(3150));
        const double hz = 0.5 * Fs / interval;
        addBaseline(ecg, [&](int k) { return 1000.0 * std::sin(2 * M_PI * hz * k / Fs); });
        add(QStringLiteral("%1 bpm, sway at half the rate").arg(60 * Fs / interval), ecg, ecg.beats, interval, {},
            true);
    }
    // The baseline falling by 20000 over 20 s, again and again: no two beats closer than the
    // refractory period.
    {
        SyntheticEcg ecg = makeSteadyEcg(300, 341, 5, 60.0, 0.0, leadOf(9000));
        addBaseline(ecg, [](int k) { return 10000.0 - 20000.0 * (k % (20 * Fs)) / (20 * Fs); });
        add(QStringLiteral("45 bpm, a falling baseline"), ecg, ecg.beats, 341);
    }
    // A premature, taller beat every 8th beat with its compensating pause, and bigeminy.
    {
        QVector<int> beats;
        EcgWaves waves = leadOf(4500);
        for (int t = 150, k = 0; t < 298 * Fs; ++k) {
            beats.append(t);
            waves.beatScale.append(k % 8 == 7 ? 1.3 : 1.0);
            t += k % 8 == 6 ? 123 : k % 8 == 7 ? 2 * 205 - 123 : 205;
        }
        const SyntheticEcg ecg = makeEcgOfBeats(300, beats, 12, 60.0, 1500.0, waves);
        add(QStringLiteral("75 bpm, every 8th beat premature"), ecg, ecg.beats, 0);
    }
    {
        QVector<int> beats;
        EcgWaves waves = leadOf(4500);
        for (int t = 150, k = 0; t < 298 * Fs; ++k) {
            beats.append(t);
            waves.beatScale.append(k % 2 ? 1.2 : 1.0);
            t += k % 2 ? 346 : 166;
        }
        const SyntheticEcg ecg = makeEcgOfBeats(300, beats, 13, 60.0, 1500.0, waves);
        add(QStringLiteral("bigeminy"), ecg, ecg.beats, 0);
    }
}

void TestBiofeedbackProcessor::searchAfterALostRhythmFindsRWaves()
{
    // Packet by packet the beats are found at least as well as over the whole recording and
    // as by the earlier live searches on the same samples (less one beat per five minutes),
    // and every beat lies on an R wave: none on a T wave (70 samples behind its R) or a P wave
    // (40 before), whatever the search that follows a lost rhythm sees first, and none within
    // the refractory period of the one before. The RR shown is right at least as often as
    // with the better of the last three searches, less the one packet by which the copy the
    // beats are found on follows the samples, and with the one before them less 2 %. The last
    // buffer, still unfinished when the signal ends, is left out of the count. At a steady
    // rate every RR shown is the true one within a few samples.
    QFETCH(QVector<short>, signal);
    QFETCH(QVector<int>, beats);
    QFETCH(QVector<int>, drawn);
    QFETCH(int, interval);
    QFETCH(QVector<int>, steps);
    QFETCH(bool, everyBeat);
    const qsizetype counted = signal.size() - BiofeedbackProcessor::kBeatBufferSize;
    QVector<int> due;
    for (int c : beats)
        if (c < counted)
            due.append(c);
    const QVector<qint64> wholeBeats = wholeRecordingBeats(signal);
    const BeatRun run = streamBeats(signal);
    const int whole = beatsHit(wholeBeats, due);
    const int live = beatsHit(run.beats, due);
    QVERIFY2(live >= whole, qPrintable(QStringLiteral("live %1, whole recording %2").arg(live).arg(whole)));

    struct Earlier {
        const char *name;
        EarlierBeatSearch search;
    };
    const Earlier searches[] = {{"R wave the tracking goes on from", EarlierBeatSearch::TrackedWave},
                                {"first R wave", EarlierBeatSearch::FirstWave},
                                {"strongest R wave", EarlierBeatSearch::StrongestWave},
                                {"next samples", EarlierBeatSearch::NextSamples}};
    const double slack = double(counted) / (300.0 * Fs);
    const double share = interval > 0 ? rightShare(run.rrAfterPacket, interval) : 0.0;
    for (const Earlier &e : searches) {
        const EarlierBeatRun earlier = earlierBeatRun(e.search, run.taken);
        const int found = beatsHit(earlier.beats, due);
        QVERIFY2(live + slack >= found,
                 qPrintable(QStringLiteral("live %1, search on the %2 %3").arg(live).arg(e.name).arg(found)));
        if (interval == 0)
            continue;
        const double earlierShare = rightShare(earlier.rrAfterPacket, interval);
        const double allowed =
            e.search == EarlierBeatSearch::NextSamples ? 0.02 : 1.0 / double(run.rrAfterPacket.size());
        QVERIFY2(share + allowed >= earlierShare,
                 qPrintable(QStringLiteral("right RR after %1 of packets, search on the %2 %3")
                                .arg(share)
                                .arg(e.name)
                                .arg(earlierShare)));
    }

    QStringList offR;
    for (qint64 f : run.beats) {
        qint64 nearest = std::numeric_limits<qint64>::max();
        for (int c : drawn)
            nearest = std::min<qint64>(nearest, std::abs(f - c));
        if (nearest > 26)
            offR.append(QString::number(f));
    }
    QVERIFY2(offR.isEmpty(), qPrintable(QStringLiteral("beats off an R wave at ") + offR.join(' ')));
    for (int k = 1; k < run.beats.size(); ++k)
        QVERIFY2(run.beats[k] - run.beats[k - 1] > int(0.3 * Fs),
                 qPrintable(QStringLiteral("beats at %1 and %2").arg(run.beats[k - 1]).arg(run.beats[k])));

    if (!steps.isEmpty()) {
        // From a step to the first true beat found behind it, in the median at most a second.
        QVector<qint64> delays;
        for (int at : steps) {
            qint64 delay = std::numeric_limits<qint64>::max();
            for (qint64 f : run.beats) {
                if (f >= at && beatsHit({f}, due) == 1) {
                    delay = f - at;
                    break;
                }
            }
            delays.append(delay);
        }
        std::sort(delays.begin(), delays.end());
        QVERIFY2(delays[delays.size() / 2] <= Fs,
                 qPrintable(QStringLiteral("median delay %1 samples").arg(delays[delays.size() / 2])));
    }
    if (everyBeat) {
        QCOMPARE(live, int(due.size()));
        for (int n = 10 * Fs / PacketSamples; n < run.rrAfterPacket.size(); ++n)
            QVERIFY2(std::abs(run.rrAfterPacket[n] - rrOf(interval)) <= rrOf(6),
                     qPrintable(QStringLiteral("packet %1: RR %2").arg(n).arg(run.rrAfterPacket[n])));
    }

    if (interval == 0)
        return;
    for (int rr : run.rrAfterPacket) {
        if (rr != BiofeedbackProcessor::kStartRr)
            QVERIFY2(std::abs(rr - rrOf(interval)) <= rrOf(6), qPrintable(QStringLiteral("RR %1 shown").arg(rr)));
    }
}

void TestBiofeedbackProcessor::liveBeatsOnAnyBaseline_data()
{
    QTest::addColumn<QVector<short>>("signal");
    QTest::addColumn<QVector<int>>("beats");      // the R waves' tops
    QTest::addColumn<QVector<int>>("artefacts");  // [start, end) of each, flattened

    constexpr int seconds = 300;
    auto add = [](const QString &name, const SyntheticEcg &ecg, const QVector<int> &artefacts = {}) {
        QTest::newRow(qPrintable(name)) << ecg.samples << ecg.beats << artefacts;
    };
    auto lead = [](double rHeight, double pShare, double wanderHz) {
        EcgWaves waves = leadOf(rHeight);
        waves.pHeight = rHeight * pShare;
        waves.wanderHz = wanderHz;
        return waves;
    };
    auto bpm = [](int interval) { return 60 * Fs / interval; };

    // A slow heart on a wander of half its R waves or more: the RR shown was the start value
    // for minutes. Five seeds, R waves 4500 and 3150 high.
    for (unsigned seed = 1; seed <= 5; ++seed)
        add(QStringLiteral("45 bpm, noise 60, wander 2500, R 4500, seed %1").arg(seed),
            makeSteadyEcg(seconds, 341, seed, 60.0, 2500.0, leadOf(4500)));
    for (unsigned seed = 1; seed <= 2; ++seed)
        add(QStringLiteral("45 bpm, noise 60, wander 2500, R 3150, seed %1").arg(seed),
            makeSteadyEcg(seconds, 341, seed, 60.0, 2500.0, leadOf(3150)));
    add(QStringLiteral("45 bpm, P 20 %, wander 1500, R 3150"), makeSteadyEcg(seconds, 341, 4, 60.0, 1500.0, leadOf(3150)));
    // Fast hearts on a wander as high as their R waves.
    for (double r : {4500.0, 3150.0}) {
        add(QStringLiteral("120 bpm, wander 3000 at 0.3 Hz, R %1").arg(r),
            makeSteadyEcg(seconds, 128, 3, 60.0, 3000.0, lead(r, 0.2, 0.3)));
        add(QStringLiteral("90 bpm, wander 3000 at 0.5 Hz, R %1").arg(r),
            makeSteadyEcg(seconds, 171, 3, 60.0, 3000.0, lead(r, 0.2, 0.5)));
    }
    // Wander of 1500 and 3000 at 0.1 to 0.5 Hz at 45 to 120 bpm, P waves 15 to 30 % of R, R
    // waves 9000 and 4500, noise 60 to 140.
    int k = 0;
    for (int interval : {341, 256, 205, 171, 128}) {
        for (double wander : {1500.0, 3000.0}) {
            for (double hz : {0.1, 0.3, 0.5}) {
                const double p = 0.15 + 0.05 * (k % 4);
                const double r = k % 2 ? 4500.0 : 9000.0;
                add(QStringLiteral("%1 bpm, wander %2 at %3 Hz, P %4 %, R %5")
                        .arg(bpm(interval)).arg(wander).arg(hz).arg(100 * p).arg(r),
                    makeSteadyEcg(seconds, interval, unsigned(10 + k), 60.0 + 40.0 * (k % 3), wander, lead(r, p, hz)));
                ++k;
            }
        }
    }
    // An electrode's motion every 25 s: a swing and the offset it leaves, decaying.
    auto motion = [&](int interval, double swing, double offset, double decay, double r, unsigned seed) {
        SyntheticEcg ecg = makeSteadyEcg(seconds, interval, seed, 60.0, 0.0, leadOf(r));
        QVector<int> artefacts;
        for (int at = 12 * Fs + 37; at < (seconds - 5) * Fs; at += 25 * Fs + 53)
            artefacts << at << addElectrodeMotion(ecg.samples, at, swing, offset, decay);
        add(QStringLiteral("%1 bpm, swing %2 and offset %3 decaying over %4 s, R %5")
                .arg(bpm(interval)).arg(swing).arg(offset).arg(3 * decay).arg(r),
            ecg, artefacts);
    };
    for (int interval : {341, 256, 205, 171, 128}) {
        motion(interval, 10000, 4000, 0.35, 3150, 5);
        motion(interval, 10000, 4000, 0.35, 9000, 6);
    }
    motion(256, 14000, 6000, 0.35, 3150, 6);
    motion(256, 15000, 6000, 0.35, 6400, 6);
    motion(205, 15000, 6000, 1.0, 6400, 7);
    motion(256, 5000, 2000, 0.35, 3150, 8);
    motion(171, 10000, 4000, 0.35, 4500, 9);
    motion(171, 0, 8000, 1.0, 4500, 8);
    // Muscle bursts of 1 to 2 s every 15 s.
    for (int interval : {341, 205, 128}) {
        for (double sd : {500.0, 1500.0}) {
            SyntheticEcg ecg = makeSteadyEcg(seconds, interval, 21, 60.0, 1500.0, leadOf(4500));
            QVector<int> artefacts;
            for (int at = 9 * Fs; at < (seconds - 5) * Fs; at += 15 * Fs + 17)
                artefacts << at << addMuscleBurst(ecg.samples, at, Fs + at % 300, sd, unsigned(at));
            add(QStringLiteral("%1 bpm, muscle bursts of %2").arg(bpm(interval)).arg(sd), ecg, artefacts);
        }
    }
    // Single-sample pops every 3.4 s, up and down in turn.
    for (int interval : {341, 205, 128}) {
        for (double height : {8000.0, 20000.0}) {
            SyntheticEcg ecg = makeSteadyEcg(seconds, interval, 22, 60.0, 1500.0, leadOf(4500));
            QVector<int> artefacts;
            double sign = 1.0;
            for (int at = 5 * Fs; at < (seconds - 5) * Fs; at += 3 * Fs + 91, sign = -sign)
                artefacts << at << addPop(ecg.samples, at, sign * height);
            add(QStringLiteral("%1 bpm, pops of %2").arg(bpm(interval)).arg(height), ecg, artefacts);
        }
    }
    // The rate changing at once, every 50 s, up and down in turn.
    auto steps = [&](int from, int to, double r, unsigned seed) {
        QVector<QPair<int, int>> segments;
        for (int s = 0; s < 6; ++s)
            segments.append({50, s % 2 ? to : from});
        QVector<int> artefacts;
        QVector<int> changes;
        const SyntheticEcg ecg =
            makeEcgOfBeats(seconds, rhythmOf(segments, seconds, &changes), seed, 60.0, 1500.0, leadOf(r));
        for (int c : changes)
            artefacts << c << c;
        add(QStringLiteral("%1 bpm and %2 bpm in turn, R %3").arg(bpm(from)).arg(bpm(to)).arg(r), ecg, artefacts);
    };
    for (double r : {9000.0, 4500.0}) {
        steps(154, 256, r, 1);
        steps(256, 154, r, 2);
        steps(205, 307, r, 3);
        steps(341, 171, r, 4);
        steps(128, 205, r, 5);
    }
    // Pauses of 2 and 3 s every 20 s.
    for (int interval : {341, 205, 128}) {
        for (double pause : {2.0, 3.0}) {
            QVector<int> beats;
            QVector<int> artefacts;
            for (int t = 150, next = 20 * Fs; t < (seconds - 2) * Fs;) {
                beats.append(t);
                if (t >= next) {
                    artefacts << t + 1 << t + int(pause * Fs);
                    t += int(pause * Fs);
                    next += 20 * Fs;
                } else {
                    t += interval;
                }
            }
            add(QStringLiteral("%1 bpm, pauses of %2 s").arg(bpm(interval)).arg(pause),
                makeEcgOfBeats(seconds, beats, 23, 60.0, 1500.0, leadOf(4500)), artefacts);
        }
    }
}

void TestBiofeedbackProcessor::liveBeatsOnAnyBaseline()
{
    // Packet by packet, whatever the baseline does and whatever a worn sensor adds: at least
    // as many true beats as the earlier live searches on the same samples found (less one per
    // five minutes), the RR right on at least as many packets as with the better of them less
    // 2 %, the first beat behind an artefact (or a change of rate) within a second of the
    // first true one, no beat within the refractory period of another and none off an R wave
    // (on a P or T wave) but on an artefact. The RR shown is never one the rhythm left more
    // than 10 s ago, and never for more than 10 s one it has not had in the last 10 s: not the
    // start value while beats are found, nor the rate before a change.
    QFETCH(QVector<short>, signal);
    QFETCH(QVector<int>, beats);
    QFETCH(QVector<int>, artefacts);
    const BeatRun run = streamBeats(signal);
    const BeatFigures live = beatFigures(run.beats, run.rrAfterPacket, beats, artefacts, signal.size());

    struct Earlier {
        const char *name;
        EarlierBeatSearch search;
    };
    const Earlier searches[] = {{"R wave the tracking goes on from", EarlierBeatSearch::TrackedWave},
                                {"first R wave", EarlierBeatSearch::FirstWave},
                                {"strongest R wave", EarlierBeatSearch::StrongestWave},
                                {"next samples", EarlierBeatSearch::NextSamples}};
    const double slack = double(signal.size()) / (300.0 * Fs);
    for (const Earlier &e : searches) {
        const EarlierBeatRun earlier = earlierBeatRun(e.search, run.taken);
        const BeatFigures f = beatFigures(earlier.beats, earlier.rrAfterPacket, beats, artefacts, signal.size());
        QVERIFY2(live.found + slack >= f.found,
                 qPrintable(QStringLiteral("live %1, search on the %2 %3").arg(live.found).arg(e.name).arg(f.found)));
        QVERIFY2(live.rightShare + 0.02 >= f.rightShare,
                 qPrintable(QStringLiteral("right RR after %1 of packets, search on the %2 %3")
                                .arg(live.rightShare)
                                .arg(e.name)
                                .arg(f.rightShare)));
    }
    QVERIFY2(live.worstDelay <= Fs, qPrintable(QStringLiteral("first beat %1 samples late").arg(live.worstDelay)));
    QVERIFY2(live.close.isEmpty(), qPrintable(QStringLiteral("beats at ") + live.close.join(' ')));
    QVERIFY2(live.offR.isEmpty(), qPrintable(QStringLiteral("beats off an R wave at ") + live.offR.join(' ')));
    QVERIFY2(live.stale == 0, qPrintable(QStringLiteral("an RR left 10 s before on %1 packets").arg(live.stale)));
    QVERIFY2(live.longestWrong <= 10 * Fs / PacketSamples,
             qPrintable(QStringLiteral("a wrong RR on %1 packets in a row").arg(live.longestWrong)));
}

void TestBiofeedbackProcessor::weakerHeartAfterALostRhythmIsFoundAgain()
{
    // 75 bpm, a second of clipping, then the same heart at a third of the height (the
    // electrode put back less well): beats at half the height of those before stay weak for
    // a while after the lost rhythm, but from a few seconds on every beat is found again.
    const SyntheticEcg strong = makeSteadyEcg(20, 205, 4, 100.0, 500.0);
    const SyntheticEcg weak = makeSteadyEcg(40, 205, 5, 30.0, 150.0);
    QVector<short> signal = strong.samples;
    signal += QVector<short>(Fs, 32767);
    const int offset = int(signal.size());
    for (short s : weak.samples)
        signal.append(short(s * 3 / 10));
    QVector<int> due;
    for (int c : weak.beats)
        if (c >= 6 * Fs)
            due.append(offset + c);
    const BeatRun run = streamBeats(signal);
    QCOMPARE(beatsHit(run.beats, due), int(due.size()));
    QVERIFY(std::abs(run.rrAfterPacket.last() - rrOf(205)) <= rrOf(1) + 1);
}

void TestBiofeedbackProcessor::firstBeatAfterSearchIsNotShown_data()
{
    QTest::addColumn<int>("gap");  // flat samples between the two rhythms
    for (int gap : {700, 780, 860, 940, 1020, 1100})
        QTest::newRow(qPrintable(QStringLiteral("gap %1").arg(gap))) << gap;
}

void TestBiofeedbackProcessor::firstBeatAfterSearchIsNotShown()
{
    // 75 bpm, a flat stretch that ends the rhythm, then 100 bpm. The first beat after the
    // flat stretch starts a search: the interval before it is unknown and must not show.
    QFETCH(int, gap);
    const SyntheticEcg before = makeSteadyEcg(20, 205, 1, 0.0, 0.0);
    const SyntheticEcg after = makeSteadyEcg(20, 153, 2, 0.0, 0.0);
    QVector<short> signal = before.samples.mid(0, before.beats.last() + 150);
    signal += QVector<short>(gap, 0);
    signal += after.samples;
    const BeatRun run = streamBeats(signal);

    // Every value shown is one of the two rhythms (a search picks the later of two equal
    // windows, tracking the earlier: a sample off after each search).
    const int onePeriod = rrOf(1) + 1;
    bool sawSecond = false;
    for (int rr : run.rrAfterPacket) {
        if (rr == BiofeedbackProcessor::kStartRr)
            continue;
        const bool first = std::abs(rr - rrOf(205)) <= onePeriod;
        const bool second = std::abs(rr - rrOf(153)) <= onePeriod;
        QVERIFY2(first || second, qPrintable(QString::number(rr)));
        sawSecond = sawSecond || second;
    }
    QVERIFY(sawSecond);
    QCOMPARE(run.rrAfterPacket.last(), rrOf(153));
}

void TestBiofeedbackProcessor::invertedSignalInverted()
{
    // A negated ECG shown with "Invert" is the ECG: the same beats and the same R peak.
    const SyntheticEcg ecg = makeSteadyEcg(30, 230, 4, 100.0, 1000.0);
    QVector<short> negated(ecg.samples.size());
    for (int k = 0; k < negated.size(); ++k)
        negated[k] = qint16(-ecg.samples[k]);
    BiofeedbackProcessor plain, inverted;
    const SyntheticSensor sensor(7);
    for (int n = 0; n < int(ecg.samples.size() / PacketSamples); ++n) {
        feed(plain, sensor.recordWith(n, ecg.samples), beatsOnly());
        feed(inverted, sensor.recordWith(n, negated), beatsOnly(), true);
        QCOMPARE(inverted.packetBeats(), plain.packetBeats());
        QCOMPARE(inverted.rrValue(), plain.rrValue());
        // Sample 0 of a packet has its two marker bits cleared in both signals.
        QVERIFY(std::abs(inverted.rPeakValue() - plain.rPeakValue()) <= 4);
    }
    QCOMPARE(plain.rrValue(), qint16(rrOf(230)));
}

void TestBiofeedbackProcessor::pathsThatAreOffStandStill()
{
    const SyntheticEcg ecg = makeSteadyEcg(40, 205, 4, 100.0, 1000.0);
    const SyntheticSensor sensor(7);
    BiofeedbackProcessor p;
    BiofeedbackProcessor::Paths both;
    both.beats = both.bands = true;
    int n = 0;
    for (; n < 100; ++n)
        feed(p, sensor.recordWith(n, ecg.samples), both);
    const qint16 rr = p.rrValue();
    const qint16 rPeak = p.rPeakValue();
    const BandLevels levels = p.bandLevels();
    const int beatFill = p.beatFill();
    const int frameFill = p.frameFill();
    QCOMPARE(rr, qint16(rrOf(205)));

    // Neither path: nothing moves ("Stop" on selector A).
    for (; n < 140; ++n) {
        QVERIFY(feed(p, sensor.recordWith(n, ecg.samples), BiofeedbackProcessor::Paths()));
        QVERIFY(p.packetBeats().isEmpty());
        QVERIFY(!p.newLevels());
    }
    QCOMPARE(p.rrValue(), rr);
    QCOMPARE(p.rPeakValue(), rPeak);
    QCOMPARE(p.bandLevels(), levels);
    QCOMPARE(p.beatFill(), beatFill);
    QCOMPARE(p.frameFill(), frameFill);

    // Bands only: the beats stand still while the levels go on.
    bool renewed = false;
    for (; n < 180; ++n) {
        feed(p, sensor.recordWith(n, ecg.samples), bandsOnly());
        renewed = renewed || p.newLevels();
        QCOMPARE(p.beatFill(), beatFill);
    }
    QVERIFY(renewed);
    QCOMPARE(p.rrValue(), rr);
}

void TestBiofeedbackProcessor::bandLevelsEqualTheConverters_data()
{
    QTest::addColumn<QString>("alphaText");
    QTest::addColumn<float>("alphaHz");
    QTest::addColumn<float>("sigmaHz");

    QTest::newRow("default centres") << QString() << 9.0f << 11.5f;
    QTest::newRow("moved centres") << QString() << 10.5f << 13.0f;
    QTest::newRow("alpha below 1 Hz") << QString() << 0.5f << 11.5f;
    QTest::newRow("sigma at 40 Hz") << QString() << 9.0f << 40.0f;
}

void TestBiofeedbackProcessor::bandLevelsEqualTheConverters()
{
    // Frame j of the live analysis is the converter's second j of the same samples.
    QFETCH(float, alphaHz);
    QFETCH(float, sigmaHz);
    const SyntheticEcg ecg = makeSyntheticEcg(40, 8, 300.0, 2000.0);
    SyntheticSensor sensor(7);
    sensor.frequency = 11.0;
    QVector<short> signal = ecg.samples;
    for (int k = 0; k < signal.size(); ++k)
        signal[k] = qint16(qBound(-32768, signal[k] + int(sensor.sample(k)) / 2, 32767));

    BiofeedbackProcessor p;
    p.setBandCentres(alphaHz, sigmaHz);
    QVector<qint16> samples;  // as the packets carry them: marker bits cleared
    QVector<BandLevels> live;
    for (int n = 0; n < int(signal.size() / PacketSamples); ++n) {
        const UcPacket packet = sensor.recordWith(n, signal);
        SensorDataPayload payload;
        QVERIFY(SensorDataPayload::decode(packet.payload, packet.length, &payload));
        for (int i = 0; i < payload.sampleCount; ++i)
            samples.append(payload.adc[i]);
        feed(p, packet, bandsOnly());
        if (p.newLevels())
            live.append(p.bandLevels());
    }

    std::array<QVector<qint16>, PowerBandCount> converted;
    BandLevelOutputs outputs;
    for (int b = 0; b < PowerBandCount; ++b)
        outputs[size_t(b)] = &converted[size_t(b)];
    computeBandPowers(samples, outputs, sigmaHz, alphaHz);

    // The converter's last second has half a frame of zeros; the live frames stop before.
    QCOMPARE(live.size(), converted[0].size() - 1);
    bool someLevel = false;
    for (int j = 0; j < live.size(); ++j) {
        for (int b = 0; b < PowerBandCount; ++b) {
            QCOMPARE(live[j][size_t(b)], converted[size_t(b)][j]);
            someLevel = someLevel || live[j][size_t(b)] > 0;
        }
        QCOMPARE(live[j][size_t(PowerBand::M2)], qint16(0));
    }
    QVERIFY(someLevel);
}

void TestBiofeedbackProcessor::framesRenewEveryFourthPacket()
{
    // The first frame needs eight packets, then one every fourth. Short packets (62
    // samples) complete frames on whichever sample fills them.
    const SyntheticSensor sensor(7);
    BiofeedbackProcessor p;
    QVector<int> renewing;
    for (int n = 0; n < 24; ++n) {
        feed(p, sensor.record(n), bandsOnly());
        if (p.newLevels())
            renewing.append(n + 1);
    }
    QCOMPARE(renewing, (QVector<int>{8, 12, 16, 20, 24}));

    BiofeedbackProcessor shortFed;
    int samples = 0;
    int frames = 0;
    for (int n = 0; n < 40; ++n) {
        feed(shortFed, sensor.record(n, true), bandsOnly());
        samples += SensorDataPayload::kShortSamples;
        const int due = samples < 512 ? 0 : 1 + (samples - 512) / 256;
        if (shortFed.newLevels())
            ++frames;
        QCOMPARE(frames, due);
    }
}

void TestBiofeedbackProcessor::frameOfZerosGivesZeroLevels()
{
    const SyntheticSensor sensor(7);
    BiofeedbackProcessor p;
    for (int n = 0; n < 8; ++n)
        feed(p, sensor.record(n), bandsOnly());
    QVERIFY(p.newLevels());
    QVERIFY(p.bandLevels()[size_t(PowerBand::Alpha)] > 0);  // the 10 Hz sine

    const QVector<short> zeros(64 * PacketSamples, 0);
    for (int n = 0; n < 8; ++n)
        feed(p, sensor.recordWith(n, zeros), bandsOnly());
    QVERIFY(p.newLevels());
    QCOMPARE(p.bandLevels(), BandLevels{});
}

void TestBiofeedbackProcessor::accelerometerAndOtherPayloads()
{
    SyntheticSensor sensor(7);
    SensorDataPayload payload = sensor.packet(3);
    payload.accelX = -128;
    payload.accelY = 127;
    const qint8 z[4] = {-128, 127, 1, -2};
    std::copy(z, z + 4, payload.accelZ);
    payload.rfValue = 201;
    const UcPacket packet = recordOf(payload.encode());
    BiofeedbackProcessor p;
    QVERIFY(feed(p, packet, bandsOnly()));
    QCOMPARE(p.accelX(), -128.0f);
    QCOMPARE(p.accelY(), 127.0f);
    QCOMPARE(p.accelZMean(), -0.5f);
    QCOMPARE(p.rfValue(), quint8(201));
    QCOMPARE(p.viewerX(), QVector<short>{accelByteToRaw(-128)});
    QCOMPARE(p.viewerY(), QVector<short>{32767});
    QCOMPARE(p.viewerZ(), (QVector<short>{accelByteToRaw(-128), 32767, accelByteToRaw(1), accelByteToRaw(-2)}));

    // Anything but a sensor data payload changes nothing.
    QByteArray bytes = payload.encode();
    bytes[0] = 2;
    const int fill = p.frameFill();
    QVERIFY(!feed(p, recordOf(bytes), bandsOnly()));
    bytes = payload.encode().left(144);
    QVERIFY(!feed(p, recordOf(bytes), bandsOnly()));
    QCOMPARE(p.frameFill(), fill);
    QCOMPARE(p.rfValue(), quint8(201));
}

void TestBiofeedbackProcessor::resetStartsARun()
{
    const SyntheticEcg ecg = makeSteadyEcg(30, 180, 4, 100.0, 1000.0);
    const SyntheticSensor sensor(7);
    BiofeedbackProcessor p;
    BiofeedbackProcessor::Paths both;
    both.beats = both.bands = true;
    for (int n = 0; n < 80; ++n)
        feed(p, sensor.recordWith(n, ecg.samples), both);
    p.setBandCentres(12.0f, 14.0f);
    // The rhythm is shown (a beat's top may fall a sample either side of its R wave's).
    QVERIFY(std::abs(p.rrValue() - rrOf(180)) <= rrOf(1) + 1);
    const BandLevels levels = p.bandLevels();

    p.reset();
    QCOMPARE(p.rrValue(), BiofeedbackProcessor::kStartRr);
    QCOMPARE(p.rPeakValue(), BiofeedbackProcessor::kStartRPeak);
    QCOMPARE(p.alphaHz(), 9.0f);
    QCOMPARE(p.sigmaHz(), 11.5f);
    QVERIFY(p.searching());
    QCOMPARE(p.beatFill(), 0);
    QCOMPARE(p.frameFill(), 0);
    // The levels stand until the first frame of the new run.
    QCOMPARE(p.bandLevels(), levels);
    for (int n = 0; n < 7; ++n) {
        feed(p, sensor.recordWith(n, ecg.samples), both);
        QCOMPARE(p.bandLevels(), levels);
    }
}

QTEST_APPLESS_MAIN(TestBiofeedbackProcessor)
#include "tst_biofeedbackprocessor.moc"
