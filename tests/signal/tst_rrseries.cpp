// RR series resampled from R peaks.
#include "signal/rrseries.h"

#include <QtTest>

class TestRrSeries : public QObject {
    Q_OBJECT

private slots:
    void twoPeaks();
    void appendsToExistingSeries();
    void heldAcrossInvalidIntervals();
    void degenerateInput_data();
    void degenerateInput();
};

void TestRrSeries::twoPeaks()
{
    QVector<short> ecg(400, 0);
    ecg[356] = 4321;
    QVector<short> rr, rPeak;
    resampleRrSeries({100, 356}, ecg, {1, 0}, rr, rPeak, 8);
    // 13 lead-in entries, then 32 entries less one because 356 lies before (32 + 13) * 8.
    QCOMPARE(rr.size(), 44);
    QCOMPARE(rPeak.size(), 44);
    for (int e = 0; e < 13; ++e) {
        QCOMPARE(int(rr[e]), 0);
        QCOMPARE(int(rPeak[e]), 0);
    }
    for (int e = 13; e < 44; ++e) {
        QCOMPARE(int(rr[e]), 10000);
        QCOMPARE(int(rPeak[e]), 4321);
    }
}

void TestRrSeries::appendsToExistingSeries()
{
    QVector<short> ecg(400, 0);
    QVector<short> rr{7}, rPeak{7};
    resampleRrSeries({100, 356}, ecg, {1, 0}, rr, rPeak, 8);
    QCOMPARE(rr.size(), 45);
    QCOMPARE(int(rr.first()), 7);
}

void TestRrSeries::heldAcrossInvalidIntervals()
{
    // Intervals of 205 (valid), 410 (flagged), 205 (valid, then 200).
    const QVector<int> peaks{50, 255, 665, 870, 1070};
    QVector<short> ecg(1100, 0);
    for (int k = 0; k < peaks.size(); ++k)
        ecg[peaks[k]] = short(1000 * (k + 1));
    QVector<short> rr, rPeak;
    resampleRrSeries(peaks, ecg, {1, 0, 1, 0, 0}, rr, rPeak, 8);
    // The series follows the peaks within one entry and ends at the last one.
    QVERIFY(std::abs(rr.size() - (1070 + 4) / 8) <= 1);
    for (int k = 1; k < peaks.size(); ++k) {
        const int inside = (peaks[k - 1] + peaks[k]) / 2 / 8;
        const int expected[] = {0, 8007, 8007, 8007, 7812};
        QCOMPARE(int(rr[inside]), expected[k]);
        QCOMPARE(int(rPeak[inside]), 1000 * (k + 1));
    }
}

void TestRrSeries::degenerateInput_data()
{
    QTest::addColumn<QVector<int>>("peaks");
    QTest::addColumn<QVector<unsigned char>>("flags");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("entries");

    QTest::newRow("no peaks") << QVector<int>() << QVector<unsigned char>() << 8 << 0;
    QTest::newRow("one peak: lead-in only") << QVector<int>{100} << QVector<unsigned char>{1} << 8 << 13;
    QTest::newRow("step 0") << QVector<int>{100, 356} << QVector<unsigned char>{1, 0} << 0 << 0;
    // Missing flags count as invalid intervals: zeros, but the entries are still there.
    QTest::newRow("flags missing") << QVector<int>{100, 356} << QVector<unsigned char>() << 8 << 44;
    // A peak outside the samples gives amplitude 0 instead of a read past the buffer.
    QTest::newRow("peak past the samples") << QVector<int>{100, 5000} << QVector<unsigned char>{1, 1} << 8 << 625;
}

void TestRrSeries::degenerateInput()
{
    QFETCH(QVector<int>, peaks);
    QFETCH(QVector<unsigned char>, flags);
    QFETCH(int, step);
    QFETCH(int, entries);
    QVector<short> ecg(400, 5);
    QVector<short> rr, rPeak;
    resampleRrSeries(peaks, ecg, flags, rr, rPeak, step);
    QCOMPARE(rr.size(), entries);
    QCOMPARE(rPeak.size(), entries);
    for (int e = 0; e < rr.size(); ++e) {
        QCOMPARE(int(rr[e]), 0);
        QVERIFY(rPeak[e] == 0 || rPeak[e] == 5);
    }
}

QTEST_GUILESS_MAIN(TestRrSeries)
#include "tst_rrseries.moc"
