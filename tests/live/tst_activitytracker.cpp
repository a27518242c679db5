/*
 * Tests ActivityTracker and the helpers it builds on against hand-built accelerometer recordings.
 * A Recording holds packets of one X, one Y and four Z values, 1024 ticks apart. referenceLevels
 * and referenceCounts derive the expected levels and class counters directly from computeActivity
 * and the class limits. The tests require the offline load (loadSeries), the packet-by-packet live
 * path (addLivePacket) and batches (addBatch) to give those numbers and to agree with each other,
 * entry by entry in the history read through countsAt. Other tests cover trimming to kLiveWindow,
 * refused packets, load ranges, short input, time rounding, reset and restoreCounts.
 */
#include "live/activitytracker.h"

#include "device/devicetime.h"

#include <QtTest>

namespace {

// An accelerometer recording, packet by packet: one X and one Y, four Z, a time.
struct Recording {
    QVector<qint16> x, y, z;
    QVector<qint64> times;

    int size() const { return int(times.size()); }

    void add(int xv, int yv, std::array<int, 4> zv)
    {
        // The first packet is at 409600 ticks, 100 s at 4096 ticks per second, and each next one
        // is 1024 ticks (a quarter second) later; Z grows by four values per packet, so packet i's
        // Z values start at index 4 × i.
        times.append(times.isEmpty() ? 4096 * 100 : times.last() + 1024);
        x.append(qint16(xv));
        y.append(qint16(yv));
        for (int v : zv)
            z.append(qint16(v));
    }
    void rest(int packets)
    {
        for (int i = 0; i < packets; ++i)
            add(0, 0, {0, 0, 0, 0});
    }
    // Each cycle: the sensor low for four packets, then high for four: one step.
    void walk(int cycles, int amplitude)
    {
        // Each cycle adds eight packets.
        for (int c = 0; c < cycles; ++c) {
            for (int i = 0; i < 4; ++i)
                add(0, 0, {-amplitude, -amplitude, -amplitude, -amplitude});
            for (int i = 0; i < 4; ++i)
                add(0, 0, {amplitude, amplitude, amplitude, amplitude});
        }
    }
    // Packet i alone, as a live owner hands it over.
    void packet(int i, QVector<qint16> &px, QVector<qint16> &py, QVector<qint16> &pz) const
    {
        // One-element X and Y vectors and the packet's four Z values.
        px = {x[i]};
        py = {y[i]};
        pz = z.mid(4 * i, 4);
    }
};

// Rest, a sway too small for steps, three strides of growing strength, rest.
Recording walkFixture()
{
    // 8 rest + 16 cycles × 8 + 8 rest = 144 packets; the walk at 1100 brings no steps, so the 12
    // cycles of the three stronger walks give the 12 steps expected below.
    Recording r;
    r.rest(8);
    r.walk(4, 1100);
    r.walk(4, 4000);
    r.walk(4, 8000);
    r.walk(4, 14000);
    r.rest(8);
    return r;
}

// The levels of the recording, straight from the activity computation.
QVector<qint16> referenceLevels(const Recording &r)
{
    QVector<qint16> x, y, z, levels;
    ActivityState s;
    // computeActivity gets the whole series up to and including packet i, with one state carried
    // across the calls, and its result is taken as that packet's level.
    for (int i = 0; i < r.size(); ++i) {
        x.append(r.x[i]);
        y.append(r.y[i]);
        z.append(r.z.mid(4 * i, 4));
        levels.append(computeActivity(x, y, z, s));
    }
    return levels;
}

// Counters from levels, by the level limits of the four classes.
ActivityCounts referenceCounts(const QVector<qint16> &levels, int steps)
{
    ActivityCounts c;
    // Every level counts in total; a level below 3933 counts in no class, by the same limits
    // classLimits checks.
    for (qint16 l : levels) {
        ++c.total;
        if (l >= 18350)
            ++c.intense;
        else if (l >= 13107)
            ++c.high;
        else if (l >= 6554)
            ++c.medium;
        else if (l >= 3933)
            ++c.low;
    }
    c.steps = steps;
    return c;
}

void feedLive(ActivityTracker &t, const Recording &r)
{
    QVector<qint16> px, py, pz;
    for (int i = 0; i < r.size(); ++i) {
        r.packet(i, px, py, pz);
        QVERIFY(t.addLivePacket(px, py, pz));
    }
}

QString describe(const ActivityCounts &c)
{
    // Counters turned into text, so a failed QCOMPARE prints every field.
    return QStringLiteral("low %1 medium %2 high %3 intense %4 total %5 steps %6")
        .arg(c.low).arg(c.medium).arg(c.high).arg(c.intense).arg(c.total).arg(c.steps);
}

QString describe(const ActivityState &s)
{
    return QStringLiteral("motion %1 lastZ %2 x %3 %4 %5 %6 y %7 %8 %9 %10 zsum %11 %12 %13 %14")
        .arg(s.motionState).arg(s.lastZ)
        .arg(s.prevX1).arg(s.prevX2).arg(s.prevX3).arg(s.prevX4)
        .arg(s.prevY1).arg(s.prevY2).arg(s.prevY3).arg(s.prevY4)
        .arg(s.prevZSum1).arg(s.prevZSum2).arg(s.prevZSum3).arg(s.prevZSum4);
}

// Strides whose Z swings past the step detector's limits every one to three packets, so
// that any packet lies inside a step, with X and Y wandering and the strength changing.
Recording strideFixture(int packets)
{
    Recording r;
    int sign = 1;
    for (int i = 0; i < packets; ++i) {
        // The divisor 1 + (i / 7) % 3 cycles through 1, 2 and 3 every seven packets, so the sign
        // flips at every packet for i 0 to 6, at every second packet for 7 to 13 and at every
        // third for 14 to 20.
        if (i % (1 + (i / 7) % 3) == 0)
            sign = -sign;
        // The strength steps through 3200, 5700, 8200, 10700 and 13200, changing every 211
        // packets; wander runs from -1000 to 1000, so the largest Z magnitude, 13050 + 1000 =
        // 14050, fits qint16.
        const int amplitude = 3200 + 2500 * ((i / 211) % 5);
        const int wander = (i * 37) % 2001 - 1000;
        r.add(wander * ((i / 97) % 4), 1500 - wander, {sign * amplitude, sign * (amplitude + 500),
                                                       sign * (amplitude - 150) + wander, sign * amplitude});
    }
    return r;
}

}

class TestActivityTracker : public QObject {
    Q_OBJECT
private slots:
    void zMeanTruncates_data();
    void zMeanTruncates();
    void classLimits_data();
    void classLimits();
    void stepBooking_data();
    void stepBooking();
    void walkCountsStepsAndLevels();
    void doubleSwingInOnePacket();
    void liveAndOfflineAgree();
    void longLoadAgreesWithLive_data();
    void longLoadAgreesWithLive();
    void liveWindowKeepsNewest();
    void liveAfterALoadShortOfZ();
    void liveRefusesOutOfStepPacket_data();
    void liveRefusesOutOfStepPacket();
    void loadSeriesRange_data();
    void loadSeriesRange();
    void loadSeriesShortInput();
    void loadSeriesRoundsTimesUp_data();
    void loadSeriesRoundsTimesUp();
    void batchOneHistoryEntryPerCall();
    void batchWithoutRecords();
    void resetForgetsEverything();
    void restoreCounts();
};

void TestActivityTracker::zMeanTruncates_data()
{
    QTest::addColumn<QVector<qint16>>("z");
    QTest::addColumn<int>("mean");
    // The rows fit each sample divided by four with truncation toward zero, then summed: 1000,
    // -1000, 7, 13 give 250 - 250 + 1 + 3 = 4, and each 3 gives 0; with two samples the divisor
    // stays four, so 400, 400 give 200.
    QTest::newRow("four of 3") << QVector<qint16>{3, 3, 3, 3} << 0;
    QTest::newRow("four of -5") << QVector<qint16>{-5, -5, -5, -5} << -4;
    QTest::newRow("four of 8") << QVector<qint16>{8, 8, 8, 8} << 8;
    QTest::newRow("mixed") << QVector<qint16>{1000, -1000, 7, 13} << 4;
    QTest::newRow("full scale") << QVector<qint16>{32767, 32767, 32767, 32767} << 32764;
    QTest::newRow("two present") << QVector<qint16>{400, 400} << 200;
}

void TestActivityTracker::zMeanTruncates()
{
    QFETCH(QVector<qint16>, z);
    QFETCH(int, mean);
    QCOMPARE(int(zMean(z.constData(), int(z.size()))), mean);
}

void TestActivityTracker::classLimits_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("cls");
    QTest::newRow("0") << 0 << int(ActivityClass::None);
    // Each class is checked at its lowest level and at the level just below it, so an off-by-one
    // on either side fails.
    QTest::newRow("3932, just under 6 dB") << 3932 << int(ActivityClass::None);
    QTest::newRow("3933") << 3933 << int(ActivityClass::Low);
    QTest::newRow("6553") << 6553 << int(ActivityClass::Low);
    QTest::newRow("6554") << 6554 << int(ActivityClass::Medium);
    QTest::newRow("13106") << 13106 << int(ActivityClass::Medium);
    QTest::newRow("13107") << 13107 << int(ActivityClass::High);
    QTest::newRow("18349") << 18349 << int(ActivityClass::High);
    QTest::newRow("18350") << 18350 << int(ActivityClass::Intense);
    QTest::newRow("32767") << 32767 << int(ActivityClass::Intense);
}

void TestActivityTracker::classLimits()
{
    QFETCH(int, level);
    QFETCH(int, cls);
    QCOMPARE(int(activityClass(activityToDb(level))), cls);
    // The limits themselves, in dB, belong to the lower class.
    QCOMPARE(activityClass(6.0), ActivityClass::Low);
    QCOMPARE(activityClass(10.0), ActivityClass::Low);
    QCOMPARE(activityClass(20.0), ActivityClass::Medium);
    QCOMPARE(activityClass(28.0), ActivityClass::High);
    QCOMPARE(activityClass(5.99), ActivityClass::None);
}

void TestActivityTracker::stepBooking_data()
{
    QTest::addColumn<int>("motion");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("after");
    // In every row the steps are |motion| - 1, and afterwards the state keeps only the sign.
    QTest::newRow("3: two steps") << 3 << 2 << 1;
    QTest::newRow("2: one step") << 2 << 1 << 1;
    QTest::newRow("-2: one step") << -2 << 1 << -1;
    QTest::newRow("1: none") << 1 << 0 << 1;
    QTest::newRow("-1: none") << -1 << 0 << -1;
}

void TestActivityTracker::stepBooking()
{
    QFETCH(int, motion);
    QFETCH(int, steps);
    QFETCH(int, after);
    ActivityState s;
    s.motionState = motion;
    // Starting the count at 10 shows that steps are added to it, not written over it.
    int count = 10;
    bookSteps(s, count);
    QCOMPARE(count, 10 + steps);
    QCOMPARE(s.motionState, after);
}

void TestActivityTracker::walkCountsStepsAndLevels()
{
    const Recording r = walkFixture();
    ActivityTracker t;
    t.loadSeries(r.x, r.y, r.z, r.times, r.times.first(), r.times.last());

    const QVector<qint16> levels = referenceLevels(r);
    QCOMPARE(t.activitySeries(), levels);
    const ActivityCounts expected = referenceCounts(levels, 12);
    QCOMPARE(describe(t.counts()), describe(expected));
    // The fixture reaches every class, and rest counts in none.
    QVERIFY(expected.low > 0 && expected.medium > 0 && expected.high > 0 && expected.intense > 0);
    QVERIFY(expected.low + expected.medium + expected.high + expected.intense < expected.total);
    // A finished walk leaves the detector at rest, in state 1 or -1.
    QCOMPARE(t.state().motionState == 1 || t.state().motionState == -1, true);

    // One history entry per packet; steps rise by one at the first high packet of each stride.
    QCOMPARE(t.historySize(), r.size());
    int previous = 0;
    for (int i = 0; i < r.size(); ++i) {
        const int steps = t.countsAt(i).steps;
        // Steps rise only in the 12 stepping cycles, packets 40 to 135, after 8 rest packets and
        // four cycles of 8 at 1100; the rise falls on the fifth packet of each cycle, its first
        // high one.
        const bool strideRise = i >= 40 && i < 40 + 12 * 8 && (i - 40) % 8 == 4;
        QVERIFY2(steps - previous == (strideRise ? 1 : 0), qPrintable(QString::number(i)));
        previous = steps;
        QCOMPARE(t.countsAt(i).total, i + 1);
    }
    // The last history entry equals the final counters.
    QCOMPARE(t.countsAt(r.size() - 1), t.counts());
}

void TestActivityTracker::doubleSwingInOnePacket()
{
    // Down first (the detector goes low), then swings within one packet.
    Recording r;
    // Four rest packets, then packet 4 all low, which brings motion to -1.
    r.rest(4);
    r.add(0, 0, {-9000, -9000, -9000, -9000});
    r.add(0, 0, {9000, -9000, 9000, 0});  // up, down, up: state 3, two steps
    r.add(0, 0, {-9000, -9000, -9000, -9000});
    r.add(0, 0, {9000, -9000, -9000, -9000});  // up, down: state -2, one step
    ActivityTracker t;
    QVector<qint16> px, py, pz;
    QVector<int> steps, motion;
    for (int i = 0; i < r.size(); ++i) {
        r.packet(i, px, py, pz);
        t.addLivePacket(px, py, pz);
        steps.append(t.counts().steps);
        motion.append(t.state().motionState);
    }
    // Steps and motion are read after each packet; a state of 3 or -2 is booked within that same
    // packet, leaving 1 or -1.
    QCOMPARE(steps, (QVector<int>{0, 0, 0, 0, 0, 2, 2, 3}));
    QCOMPARE(motion, (QVector<int>{1, 1, 1, 1, -1, 1, -1, -1}));
}

void TestActivityTracker::liveAndOfflineAgree()
{
    // Longer than the live window, so the live series are trimmed on the way.
    Recording r;
    r.rest(8);
    // Each walk adds 8 packets at an amplitude from 3000 to 12000, chosen by the size modulo 7,
    // until there are at least 5200 packets.
    while (r.size() < 5200)
        r.walk(1, 3000 + (r.size() % 7) * 1500);
    r.rest(8);

    ActivityTracker offline;
    offline.loadSeries(r.x, r.y, r.z, r.times, r.times.first(), r.times.last());
    ActivityTracker live;
    feedLive(live, r);

    QCOMPARE(describe(live.counts()), describe(offline.counts()));
    QVERIFY(offline.counts().steps > 600);
    QCOMPARE(live.activitySeries(), offline.activitySeries());
    QCOMPARE(live.historySize(), offline.historySize());
    // Indices on both sides of 4800 and the last one: the live history stays complete although its
    // series are trimmed.
    for (int i : {0, 100, 4799, 4800, 5000, r.size() - 1})
        QCOMPARE(describe(live.countsAt(i)), describe(offline.countsAt(i)));
    QCOMPARE(live.xSeries().size(), ActivityTracker::kLiveWindow);
    // Live keeps only the newest kLiveWindow X values; the offline load keeps them all.
    QCOMPARE(offline.xSeries().size(), r.size());
}

void TestActivityTracker::longLoadAgreesWithLive_data()
{
    // A load this long is taken in parts on a machine with cores to spare; each part
    // starts from the packets before it, whatever step they are in the middle of.
    QTest::addColumn<int>("packets");
    QTest::addColumn<int>("first");  // the loaded range, as packet indices
    QTest::addColumn<int>("last");
    QTest::newRow("whole") << 40000 << 0 << 39999;
    QTest::newRow("odd length") << 40003 << 0 << 40002;
    QTest::newRow("from mid-series") << 40000 << 1237 << 39998;
    QTest::newRow("just long enough") << 8192 << 0 << 8191;
}

void TestActivityTracker::longLoadAgreesWithLive()
{
    QFETCH(int, packets);
    QFETCH(int, first);
    QFETCH(int, last);
    // strideFixture puts every packet inside a step, so no part boundary falls at rest.
    const Recording r = strideFixture(packets);

    ActivityTracker offline;
    // The offline load takes the packets whose times lie from first to last, and live gets the
    // same index range.
    offline.loadSeries(r.x, r.y, r.z, r.times, r.times[first], r.times[last]);
    ActivityTracker live;
    QVector<qint16> px, py, pz;
    for (int i = first; i <= last; ++i) {
        r.packet(i, px, py, pz);
        QVERIFY(live.addLivePacket(px, py, pz));
    }

    QCOMPARE(describe(offline.counts()), describe(live.counts()));
    QVERIFY(offline.counts().steps > packets / 8);
    // The final detector state must match as well, not only the counters.
    QCOMPARE(describe(offline.state()), describe(live.state()));
    QCOMPARE(offline.activitySeries(), live.activitySeries());
    QCOMPARE(offline.historySize(), live.historySize());
    for (int i = 0; i < offline.historySize(); ++i) {
        // Reports the first differing entry with both sets of counters.
        if (offline.countsAt(i) != live.countsAt(i))
            QFAIL(qPrintable(QStringLiteral("entry %1: %2, live %3")
                                 .arg(i).arg(describe(offline.countsAt(i)), describe(live.countsAt(i)))));
    }
}

void TestActivityTracker::liveWindowKeepsNewest()
{
    ActivityTracker t;
    const int n = ActivityTracker::kLiveWindow + 37;
    for (int i = 0; i < n; ++i) {
        // v = i - 20000 stays inside qint16 for all n packets; Y gets two values and Z five, and
        // the checks below show that Y keeps the last one and Z the first four.
        const qint16 v = qint16(i - 20000);
        QVERIFY(t.addLivePacket({qint16(-v)}, {v, qint16(v + 1)}, {v, qint16(v + 1), qint16(v + 2), qint16(v + 3), 99}));
        if (i == ActivityTracker::kLiveWindow - 1) {
            QCOMPARE(t.xSeries().size(), ActivityTracker::kLiveWindow);
            // At the last packet before trimming starts, the oldest X is -(0 - 20000) = 20000.
            QCOMPARE(t.xSeries().first(), qint16(20000));
        }
    }
    const int dropped = n - ActivityTracker::kLiveWindow;
    QCOMPARE(t.xSeries().size(), ActivityTracker::kLiveWindow);
    QCOMPARE(t.ySeries().size(), ActivityTracker::kLiveWindow);
    QCOMPARE(t.zAvgSeries().size(), ActivityTracker::kLiveWindow);
    QCOMPARE(t.zRawSeries().size(), 4 * ActivityTracker::kLiveWindow);
    // The oldest kept packet is packet `dropped`; Y is the last value handed over.
    QCOMPARE(t.xSeries().first(), qint16(-(dropped - 20000)));
    QCOMPARE(t.ySeries().first(), qint16(dropped - 20000 + 1));
    QCOMPARE(t.zRawSeries().first(), qint16(dropped - 20000));
    // The last Z value is v + 3 of the last packet, so the fifth value, 99, is not kept.
    QCOMPARE(t.zRawSeries().last(), qint16(n - 1 - 20000 + 3));
    QCOMPARE(t.xSeries().last(), qint16(-(n - 1 - 20000)));
    // Counters and histories cover every packet.
    QCOMPARE(t.counts().total, n);
    QCOMPARE(t.historySize(), n);
    QCOMPARE(t.activitySeries().size(), n);
}

// A recording loaded with Z values for only some of its packets, then fed live: the live
// window drops the oldest packets and keeps the newest Z values, never more than it has.
void TestActivityTracker::liveAfterALoadShortOfZ()
{
    ActivityTracker t;
    const int loaded = ActivityTracker::kLiveWindow + 500;
    // X and Y for every packet, but Z for only 200 packets.
    QVector<qint16> x(loaded, 100), y(loaded, -100), z(4 * 200, 16384);
    QVector<qint64> times(loaded);
    for (int i = 0; i < loaded; ++i)
        times[i] = 1024 * qint64(i);
    t.loadSeries(x, y, z, times, 0, times.last());
    QCOMPARE(t.zRawSeries().size(), 4 * 200);
    for (int i = 0; i < 3; ++i)
        QVERIFY(t.addLivePacket({qint16(i)}, {qint16(-i)}, {1, 2, 3, 4}));
    QCOMPARE(t.xSeries().size(), ActivityTracker::kLiveWindow);
    QCOMPARE(t.xSeries().last(), qint16(2));
    // Raw Z is shorter than the window, so none of it is dropped: 800 + 12 values.
    QCOMPARE(t.zRawSeries().size(), 4 * 200 + 4 * 3);
    QCOMPARE(t.zRawSeries().last(), qint16(4));
    QCOMPARE(t.counts().total, loaded + 3);
}

void TestActivityTracker::liveRefusesOutOfStepPacket_data()
{
    QTest::addColumn<QVector<qint16>>("x");
    QTest::addColumn<QVector<qint16>>("y");
    QTest::addColumn<QVector<qint16>>("z");
    // Each row lacks X or Y, or has fewer than four Z values.
    QTest::newRow("no x") << QVector<qint16>{} << QVector<qint16>{1} << QVector<qint16>{1, 2, 3, 4};
    QTest::newRow("no y") << QVector<qint16>{1} << QVector<qint16>{} << QVector<qint16>{1, 2, 3, 4};
    QTest::newRow("three z") << QVector<qint16>{1} << QVector<qint16>{1} << QVector<qint16>{1, 2, 3};
    QTest::newRow("no z") << QVector<qint16>{1} << QVector<qint16>{1} << QVector<qint16>{};
}

void TestActivityTracker::liveRefusesOutOfStepPacket()
{
    QFETCH(QVector<qint16>, x);
    QFETCH(QVector<qint16>, y);
    QFETCH(QVector<qint16>, z);
    ActivityTracker t;
    QVERIFY(t.addLivePacket({5}, {6}, {7, 7, 7, 7}));
    // A refused packet changes no series, counter or history.
    QVERIFY(!t.addLivePacket(x, y, z));
    QCOMPARE(t.xSeries().size(), 1);
    QCOMPARE(t.zRawSeries().size(), 4);
    QCOMPARE(t.counts().total, 1);
    QCOMPARE(t.historySize(), 1);
    // The next good packet lines up with the first.
    QVERIFY(t.addLivePacket({8}, {9}, {1, 2, 3, 4}));
    QCOMPARE(t.zRawSeries(), (QVector<qint16>{7, 7, 7, 7, 1, 2, 3, 4}));
    QCOMPARE(t.xSeries(), (QVector<qint16>{5, 8}));
}

void TestActivityTracker::loadSeriesRange_data()
{
    QTest::addColumn<int>("first");  // start and end as packet indices of a 10-packet recording
    QTest::addColumn<int>("last");
    QTest::addColumn<qint64>("startShift");
    QTest::addColumn<qint64>("endShift");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("firstKept");
    QTest::newRow("whole") << 0 << 9 << qint64(0) << qint64(0) << 10 << 0;
    QTest::newRow("edges included") << 2 << 5 << qint64(0) << qint64(0) << 4 << 2;
    // One tick after packet 2 and one tick before packet 5 leave packets 3 and 4, because start
    // and end are inclusive times.
    QTest::newRow("between packets") << 2 << 5 << qint64(1) << qint64(-1) << 2 << 3;
    QTest::newRow("one packet") << 4 << 4 << qint64(0) << qint64(0) << 1 << 4;
    QTest::newRow("start after end") << 6 << 3 << qint64(0) << qint64(0) << 0 << -1;
    // Both limits fall inside the 1024-tick gap after packet 4.
    QTest::newRow("no packet inside") << 4 << 4 << qint64(1) << qint64(500) << 0 << -1;
}

void TestActivityTracker::loadSeriesRange()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(qint64, startShift);
    QFETCH(qint64, endShift);
    QFETCH(int, kept);
    QFETCH(int, firstKept);
    Recording r;
    // rest(2) and walk(1) give the 10 packets; setting X to 100 + i marks each packet's index.
    r.rest(2);
    r.walk(1, 8000);
    for (int i = 0; i < r.size(); ++i)
        r.x[i] = qint16(100 + i);

    ActivityTracker t;
    // A load replaces whatever came before.
    feedLive(t, walkFixture());
    t.loadSeries(r.x, r.y, r.z, r.times, r.times[first] + startShift, r.times[last] + endShift);
    QCOMPARE(int(t.xSeries().size()), kept);
    QCOMPARE(int(t.ySeries().size()), kept);
    QCOMPARE(int(t.zAvgSeries().size()), kept);
    QCOMPARE(int(t.zRawSeries().size()), 4 * kept);
    QCOMPARE(int(t.times().size()), kept);
    QCOMPARE(t.historySize(), kept);
    QCOMPARE(t.counts().total, kept);
    if (kept == 0) {
        QCOMPARE(t.counts(), ActivityCounts());
        return;
    }
    QCOMPARE(t.xSeries().first(), qint16(100 + firstKept));
    QCOMPARE(t.times().first(), r.times[firstKept]);
    QCOMPARE(t.zRawSeries().first(), r.z[4 * firstKept]);
}

void TestActivityTracker::loadSeriesShortInput()
{
    Recording r;
    r.rest(3);
    r.walk(1, 8000);
    const int n = r.size();

    // Z runs short in the last packet: its mean takes the two samples there.
    QVector<qint16> z = r.z;
    // The last packet keeps two of its four Z values; it is a high packet at 8000, so 8000 / 4 × 2
    // = 4000, and its raw Z values are dropped, leaving 4 × (n - 1).
    z.resize(4 * n - 2);
    ActivityTracker t;
    t.loadSeries(r.x, r.y, z, r.times, r.times.first(), r.times.last());
    QCOMPARE(int(t.xSeries().size()), n);
    QCOMPARE(t.zAvgSeries().last(), qint16(4000));
    QCOMPARE(int(t.zRawSeries().size()), 4 * (n - 1));
    QCOMPARE(t.activitySeries().last(), qint16(0));
    QCOMPARE(t.historySize(), n);

    // X shorter than the times: the load ends with X.
    QVector<qint16> x = r.x;
    // X three entries short of the times.
    x.resize(n - 3);
    t.loadSeries(x, r.y, r.z, r.times, r.times.first(), r.times.last());
    QCOMPARE(int(t.xSeries().size()), n - 3);
    QCOMPARE(int(t.times().size()), n - 3);

    // Nothing at all.
    t.loadSeries({}, {}, {}, {}, 0, 100000);
    QCOMPARE(t.xSeries().size(), 0);
    QCOMPARE(t.counts(), ActivityCounts());
}

void TestActivityTracker::loadSeriesRoundsTimesUp_data()
{
    QTest::addColumn<qint64>("ticks");
    QTest::addColumn<QString>("shown");
    QTest::newRow("the epoch") << qint64(0) << "2012-09-28 08:00:00.000";
    QTest::newRow("whole second") << qint64(4096 * 10) << "2012-09-28 08:00:10.000";
    // 100 ticks are about 24.4 ms, which rounds up to the next whole second.
    QTest::newRow("24 ms later") << qint64(4096 * 10 + 100) << "2012-09-28 08:00:11.000";
    // 4 ticks are 0.98 ms, truncated to none before rounding.
    QTest::newRow("under a millisecond") << qint64(4096 * 10 + 4) << "2012-09-28 08:00:10.000";
    // 2048 ticks, half a second past a whole day, round up to one second past it.
    QTest::newRow("a day on") << qint64(4096) * 86400 + 2048 << "2012-09-29 08:00:01.000";
}

void TestActivityTracker::loadSeriesRoundsTimesUp()
{
    QFETCH(qint64, ticks);
    QFETCH(QString, shown);
    ActivityTracker t;
    t.loadSeries({}, {}, {}, {}, ticks, ticks + 4096);
    QCOMPARE(t.startTicks(), ticks);
    QCOMPARE(t.startTime().toString("yyyy-MM-dd hh:mm:ss.zzz"), shown);
    // The end is start + 4096 ticks, one second later.
    QCOMPARE(t.endTime(), t.startTime().addSecs(1));
    QCOMPARE(t.startTime(), dateTimeFromTicksRoundedUp(ticks));
}

void TestActivityTracker::batchOneHistoryEntryPerCall()
{
    Recording r = walkFixture();
    // walkFixture already has 144 packets, so the loop adds none; the resizes cut it to 128
    // packets and 512 Z values.
    while (r.size() < 128)
        r.rest(1);
    r.x.resize(128), r.y.resize(128), r.z.resize(512), r.times.resize(128);

    ActivityTracker batch;
    // Two records take 64 packets, 32 per record, which matches addBatch with one record returning
    // 32 below.
    QCOMPARE(batch.addBatch(r.x, r.y, r.z, 2), 64);
    QCOMPARE(batch.historySize(), 1);
    QCOMPARE(batch.xSeries(), r.x.mid(0, 64));
    QCOMPARE(batch.zRawSeries(), r.z.mid(0, 256));

    // The same packets one by one give the same counters.
    ActivityTracker live;
    QVector<qint16> px, py, pz;
    for (int i = 0; i < 64; ++i) {
        r.packet(i, px, py, pz);
        live.addLivePacket(px, py, pz);
    }
    QCOMPARE(describe(batch.counts()), describe(live.counts()));
    // A batch adds one level, the one the live path reaches at its last packet.
    QCOMPARE(batch.activitySeries(), QVector<qint16>{live.activitySeries().last()});

    // More records than the series hold: what is there.
    ActivityTracker shortBatch;
    // Four records ask for 128 packets, but Z holds only 40 full packets and three spare values,
    // so 40 are taken.
    QCOMPARE(shortBatch.addBatch(r.x, r.y, r.z.mid(0, 4 * 40 + 3), 4), 40);
    QCOMPARE(shortBatch.xSeries().size(), 40);
    QCOMPARE(shortBatch.zRawSeries().size(), 160);
}

void TestActivityTracker::batchWithoutRecords()
{
    ActivityTracker t;
    // Zero records take no packets but still add one history entry and a level of 0.
    QCOMPARE(t.addBatch({}, {}, {}, 0), 0);
    QCOMPARE(t.activitySeries(), QVector<qint16>{0});
    QCOMPARE(t.historySize(), 1);

    const Recording r = walkFixture();
    QCOMPARE(t.addBatch(r.x, r.y, r.z, 1), 32);
    const qint16 last = t.activitySeries().last();
    const ActivityCounts counts = t.counts();
    // A negative count takes no packets and leaves the last level and the counters as they were.
    QCOMPARE(t.addBatch(r.x, r.y, r.z, -3), 0);
    QCOMPARE(t.activitySeries().last(), last);
    QCOMPARE(t.counts(), counts);
    QCOMPARE(t.countsAt(t.historySize() - 1), counts);
}

void TestActivityTracker::resetForgetsEverything()
{
    const Recording r = walkFixture();
    ActivityTracker t;
    t.loadSeries(r.x, r.y, r.z, r.times, r.times.first(), r.times.last());
    QVERIFY(t.counts().steps > 0);
    t.reset();
    QCOMPARE(t.counts(), ActivityCounts());
    // motionState goes back to 1, the state a new tracker starts from.
    QCOMPARE(t.state().motionState, 1);
    QCOMPARE(t.state().prevZSum1, 0);
    QCOMPARE(t.xSeries().size(), 0);
    QCOMPARE(t.zRawSeries().size(), 0);
    QCOMPARE(t.times().size(), 0);
    QCOMPARE(t.historySize(), 0);
    QCOMPARE(t.activitySeries().size(), 0);
    // The first packets after a reset are warm-up packets again.
    t.addLivePacket({0}, {0}, {16384, 16384, 16384, 16384});
    // 6553 is one under the Medium limit of 6554.
    QCOMPARE(t.activitySeries().last(), qint16(6553));
}

void TestActivityTracker::restoreCounts()
{
    const Recording r = walkFixture();
    ActivityTracker t;
    t.loadSeries(r.x, r.y, r.z, r.times, r.times.first(), r.times.last());
    const ActivityCounts end = t.counts();
    const ActivityCounts at40 = t.countsAt(40);
    // History index 40 is the 41st packet, so its total is 41.
    QCOMPARE(at40.total, 41);
    t.restoreCounts(40);
    QCOMPARE(t.counts(), at40);
    t.restoreCounts(r.size());  // outside: kept
    QCOMPARE(t.counts(), at40);
    // -1 is outside the history too, so the counters stay.
    t.restoreCounts(-1);
    QCOMPARE(t.counts(), at40);
    // The last index gives back the final counters.
    t.restoreCounts(r.size() - 1);
    QCOMPARE(t.counts(), end);
}

QTEST_APPLESS_MAIN(TestActivityTracker)
#include "tst_activitytracker.moc"
