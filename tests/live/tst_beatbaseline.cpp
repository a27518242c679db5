#include "live/beatbaseline.h"

#include "syntheticecg.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

// The copies of the samples taken in chunks of the given sizes, taken over and over.
QVector<qint16> copiesOf(const QVector<short> &samples, const QVector<int> &chunks)
{
    BeatBaseline baseline;
    QVector<qint16> copies(samples.size(), 0);
    int done = 0;
    int ready = 0;
    for (int c = 0; done < samples.size(); ++c) {
        const int n = std::min<int>(chunks[c % chunks.size()], samples.size() - done);
        ready += baseline.take(samples.constData() + done, n, copies.data() + ready);
        done += n;
    }
    copies.resize(ready);
    return copies;
}

}

class TestBeatBaseline : public QObject {
    Q_OBJECT
private slots:
    void sameCopiesWhateverTheChunks();
    void copyLagsByTheDelay();
    void flatBaselineAtAnyLevel();
    void stepLeavesNoStep();
    void rWaveKeepsItsHeightOnAWander();
    void popIsDropped();
    void samplesAsTakenStayAtHand();
    void resetStartsAfresh();
};

void TestBeatBaseline::sameCopiesWhateverTheChunks()
{
    const SyntheticEcg ecg = makeSyntheticEcg(20, 3, 200.0, 3000.0);
    const QVector<qint16> whole = copiesOf(ecg.samples, {int(ecg.samples.size())});
    QCOMPARE(whole.size(), ecg.samples.size() - BeatBaseline::kDelay);
    for (const QVector<int> &chunks : {QVector<int>{64}, QVector<int>{62}, QVector<int>{1}, QVector<int>{3},
                                       QVector<int>{63, 1, 64, 2, 5}, QVector<int>{0, 7, 0, 64}})
        QCOMPARE(copiesOf(ecg.samples, chunks), whole);
}

void TestBeatBaseline::copyLagsByTheDelay()
{
    // A lone narrow wave with a top two samples wide on a flat line: its copy is the wave
    // itself at the same index, ready kDelay samples after it was taken.
    QVector<short> samples(600, 100);
    for (int k = 0; k < 6; ++k)
        samples[295 + k] = samples[306 - k] = short(100 + 1000 * k);
    BeatBaseline baseline;
    QVector<qint16> copies(samples.size(), 0);
    int ready = 0;
    for (int n = 0; n < samples.size(); ++n) {
        ready += baseline.take(samples.constData() + n, 1, copies.data() + ready);
        QCOMPARE(ready, std::max(0, n + 1 - BeatBaseline::kDelay));
    }
    for (int k = 0; k < ready; ++k)
        QVERIFY2(std::abs(copies[k] - (samples[k] - 100)) <= 16, qPrintable(QString::number(k)));
}

void TestBeatBaseline::flatBaselineAtAnyLevel()
{
    for (const short level : {short(-32768), short(-9000), short(0), short(1234), short(32767)}) {
        const QVector<short> samples(400, level);
        const QVector<qint16> copies = copiesOf(samples, {64});
        for (const qint16 c : copies)
            QVERIFY2(std::abs(c) <= 8, qPrintable(QString::number(level)));
    }
}

void TestBeatBaseline::stepLeavesNoStep()
{
    // A step of any height (a movement's offset, a clip) moves the baseline with it: the
    // copy is flat but for the few samples around the step itself.
    for (const int height : {2000, 8000, 20000, -30000}) {
        QVector<short> samples(800, 0);
        for (int k = 400; k < samples.size(); ++k)
            samples[k] = short(height);
        const QVector<qint16> copies = copiesOf(samples, {64});
        for (int k = 0; k < copies.size(); ++k)
            if (std::abs(k - 400) > 2)
                QVERIFY2(std::abs(copies[k]) <= 8, qPrintable(QStringLiteral("%1 at %2").arg(height).arg(k)));
    }
}

void TestBeatBaseline::rWaveKeepsItsHeightOnAWander()
{
    // Beats on a wander of 3000 at 0.5 Hz: each R wave's copy is within a tenth of the
    // height it has over its own baseline, and the wander is gone between the beats.
    EcgWaves waves;
    waves.wanderHz = 0.5;
    const SyntheticEcg flat = makeSteadyEcg(20, 256, 5, 0.0, 0.0, waves);
    const SyntheticEcg wandering = makeSteadyEcg(20, 256, 5, 0.0, 3000.0, waves);
    const QVector<qint16> copies = copiesOf(wandering.samples, {64});
    for (const int beat : wandering.beats) {
        if (beat < 100 || beat >= copies.size() - 100)
            continue;
        const int height = flat.samples[beat] - flat.samples[beat - 40];
        QVERIFY2(std::abs(copies[beat] - height) <= height / 10, qPrintable(QString::number(beat)));
        // Halfway between beats: no wave, no wander.
        QVERIFY2(std::abs(copies[beat + 128]) <= 1500, qPrintable(QString::number(beat)));
    }
}

void TestBeatBaseline::popIsDropped()
{
    const SyntheticEcg ecg = makeSteadyEcg(10, 256, 7, 0.0, 0.0);
    QVector<short> popped = ecg.samples;
    addPop(popped, 1000, 20000);
    addPop(popped, 1500, -20000);
    const QVector<qint16> clean = copiesOf(ecg.samples, {64});
    const QVector<qint16> copies = copiesOf(popped, {64});
    for (const int at : {1000, 1500})
        for (int k = at - 1; k <= at + 1; ++k)
            QVERIFY2(std::abs(copies[k] - clean[k]) <= 200, qPrintable(QString::number(k)));
}

void TestBeatBaseline::samplesAsTakenStayAtHand()
{
    const SyntheticEcg ecg = makeSyntheticEcg(10, 9);
    BeatBaseline baseline;
    QVector<qint16> copies(64, 0);
    for (int done = 0; done + 64 <= ecg.samples.size(); done += 64) {
        baseline.take(ecg.samples.constData() + done, 64, copies.data());
        for (int k = std::max(0, done + 64 - BeatBaseline::kHistory); k < done + 64; ++k)
            QCOMPARE(baseline.taken(k), qint16(ecg.samples[k]));
    }
}

void TestBeatBaseline::resetStartsAfresh()
{
    const SyntheticEcg ecg = makeSyntheticEcg(10, 11);
    const QVector<qint16> fresh = copiesOf(ecg.samples, {64});
    BeatBaseline baseline;
    QVector<qint16> copies(ecg.samples.size(), 0);
    baseline.take(ecg.samples.constData(), 1001, copies.data());
    baseline.reset();
    int ready = 0;
    for (int done = 0; done < ecg.samples.size(); done += 64)
        ready += baseline.take(ecg.samples.constData() + done, std::min<int>(64, ecg.samples.size() - done),
                               copies.data() + ready);
    copies.resize(ready);
    QCOMPARE(copies, fresh);
}

QTEST_APPLESS_MAIN(TestBeatBaseline)
#include "tst_beatbaseline.moc"
