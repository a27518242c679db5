/*
 * Tests computeActivity and activityLevel. computeActivity takes x and y series with one sample
 * per packet and a z series with four samples per packet. It also takes an ActivityState holding
 * four packets of x, y and z-sum history, the last z sample and a motion state. A call on a long
 * enough series advances that history by one packet, updates the motion state and returns a level.
 * activityLevel maps an energy to the level that definedLevel recomputes in double: trunc((log10 E
 * - 6) * 6553.6), 0 at or below 10^6 and clamped to 32767.
 */
#include "signal/activity.h"

#include <QtTest>

#include <QRandomGenerator>

#include <climits>
#include <cmath>

namespace {

// Series of `packets` packets, the newest with the given values; older ones are zero.
struct Series {
    QVector<qint16> x, y, z;
    // z gets four entries per packet. Only the last x, the last y and the last four z entries are
    // set.
    Series(int packets, int xc, int yc, std::array<int, 4> zc)
        : x(packets, 0), y(packets, 0), z(packets * 4, 0)
    {
        x.last() = qint16(xc);
        y.last() = qint16(yc);
        for (int i = 0; i < 4; ++i)
            z[z.size() - 4 + i] = qint16(zc[size_t(i)]);
    }
};

// The level by its definition: the logarithm of the energy.
int definedLevel(qint64 energy)
{
    // Each factor of 10 above 10^6 adds 6553.6 levels. For example, 10^8 gives 2 * 6553.6 =
    // 13107.2, which truncates to 13107. The clamp takes over at 10^11, where the formula reaches
    // 32768.
    if (energy <= 1000000)
        return 0;
    return int(qBound(0.0, std::trunc((std::log10(double(energy)) - 6.0) * 6553.6), 32767.0));
}

}

class TestActivity : public QObject {
    Q_OBJECT
private slots:
    void restingSensor();
    void levelThresholds_data();
    void levelThresholds();
    void levelSweep();
    void energyThresholds_data();
    void energyThresholds();
    void largeSwingsUse64Bits();
    void warmUpCap();
    void historyShift();
    void motionTransitions_data();
    void motionTransitions();
    void motionAgainstRunningMeans();
    void tooShortSeries();
};

// The first packet's jump from zero history to 16384 is held to 6553 by the warm-up cap. After
// that the unchanging signal carries no energy, and prevZSum4 settles at 4 * 16384 = 65536.
void TestActivity::restingSensor()
{
    QVector<qint16> x, y, z;
    ActivityState s;
    QVector<qint16> levels;
    for (int i = 0; i < 8; ++i) {
        x.append(0);
        y.append(0);
        z.append({16384, 16384, 16384, 16384});
        levels.append(computeActivity(x, y, z, s));
        QCOMPARE(s.motionState, 1);
    }
    QCOMPARE(levels, (QVector<qint16>{6553, 0, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(s.prevZSum4, 65536);
    QCOMPARE(s.lastZ, 16384);
}

void TestActivity::levelThresholds_data()
{
    QTest::addColumn<int>("firstLevel");
    QTest::addColumn<int>("lastLevel");
    QTest::newRow("10^6 .. 10^7") << 1 << 6553;
    QTest::newRow("10^7 .. 10^8") << 6554 << 13107;
    QTest::newRow("10^8 .. 10^9") << 13108 << 19660;
    QTest::newRow("10^9 .. 10^10") << 19661 << 26214;
    QTest::newRow("10^10 .. 10^11") << 26215 << 32767;
}

void TestActivity::levelThresholds()
{
    QFETCH(int, firstLevel);
    QFETCH(int, lastLevel);
    // Where the defined level reaches each level, searched from the logarithm's estimate,
    // the level is computed right one below, at and one above.
    for (int level = firstLevel; level <= lastLevel; ++level) {
        // The search starts from the inverse of the definition. It steps up until the defined
        // level is reached, then down while e - 1 still reaches it. That leaves e as the smallest
        // energy with this level.
        qint64 e = std::llround(std::pow(10.0, 6.0 + level / 6553.6));
        while (definedLevel(e) < level)
            ++e;
        while (definedLevel(e - 1) >= level)
            --e;
        for (qint64 at : {e - 1, e, e + 1}) {
            if (activityLevel(at) != definedLevel(at))
                QFAIL(qPrintable(QStringLiteral("level %1: energy %2 gives %3, defined %4")
                                     .arg(level).arg(at).arg(activityLevel(at)).arg(definedLevel(at))));
        }
    }
}

void TestActivity::levelSweep()
{
    // Covers negative energies, zero and the ends of qint64. It includes 2^53 and 2^53 + 1, where
    // a double can no longer hold every integer. It adds every energy within 1000 of the 10^6
    // threshold.
    QVector<qint64> energies{LLONG_MIN, -1, 0, 1, LLONG_MAX, LLONG_MAX - 1, qint64(1) << 53, (qint64(1) << 53) + 1};
    for (qint64 e = 1000000 - 1000; e <= 1000000 + 1000; ++e)
        energies.append(e);
    // Every reach of the bucket arithmetic, log-uniform up to 2^63, and uniform over
    // what 16-bit samples can give (up to about 2.2 * 10^10).
    QRandomGenerator random(20240611);
    for (int i = 0; i < 1000000; ++i) {
        energies.append(qint64(std::exp2(random.bounded(63.0))));
        energies.append(random.bounded(qint64(1000000), qint64(30000000000)));
    }
    for (qint64 e : energies) {
        if (activityLevel(e) != definedLevel(e))
            QFAIL(qPrintable(QStringLiteral("energy %1 gives %2, defined %3")
                                 .arg(e).arg(activityLevel(e)).arg(definedLevel(e))));
    }
}

void TestActivity::energyThresholds_data()
{
    QTest::addColumn<int>("dx4");  // xc - prevX4
    QTest::addColumn<int>("dz");   // z0 - lastZ
    QTest::addColumn<int>("level");
    // Ez = 1000000 and E4 = 470^2 + 190^2 = 257000: the four-packet term does not count.
    QTest::newRow("E exactly 10^6") << 1880 << 1000 << 0;
    // E4 = 471^2 + 190^2 = 257941 counts as 10747: E = 1010747.
    QTest::newRow("just above") << 1884 << 1000 << 30;
    // 990^2 = 980100, and adding the same four-packet term gives 990847, which stays below 10^6.
    QTest::newRow("E below 10^6") << 1884 << 990 << 0;
}

void TestActivity::energyThresholds()
{
    QFETCH(int, dx4);
    QFETCH(int, dz);
    QFETCH(int, level);
    // The state below makes the one-packet x, y and z-sum differences zero. Only dz and the
    // four-packet x and y differences (dx4 and 760) feed the energy.
    const int xc = 2000, yc = 1000, z0 = 500;
    Series series(6, xc, yc, {z0, z0, z0, z0});
    ActivityState s;
    s.prevX1 = xc;
    s.prevY1 = yc;
    s.prevX4 = xc - dx4;
    s.prevY4 = yc - 760;
    s.lastZ = z0 - dz;
    s.prevZSum1 = 4 * z0;
    s.prevZSum4 = 4 * z0;
    // In the "just above" row, E = 1010747 gives (log10 E - 6) * 6553.6 ≈ 30.6, which truncates to
    // 30.
    QCOMPARE(int(computeActivity(series.x, series.y, series.z, s)), level);
}

void TestActivity::largeSwingsUse64Bits()
{
    // X from -32768 to 32767: 65535^2 does not fit in 32 bits.
    Series series(5, 32767, 0, {0, 0, 0, 0});
    ActivityState s;
    s.prevX1 = -32768;
    s.prevX4 = 32767;
    // The expected 20682 holds only if the squares of these 65535-wide swings are taken without
    // 32-bit overflow.
    QCOMPARE(int(computeActivity(series.x, series.y, series.z, s)), 20682);

    // A history far outside the 16-bit range saturates the level instead of wrapping.
    Series extreme(5, 0, 0, {32767, 32767, 32767, 32767});
    ActivityState t;
    // The distance from INT_MIN to 32767 does not fit in a 32-bit int.
    t.lastZ = INT_MIN;
    QCOMPARE(int(computeActivity(extreme.x, extreme.y, extreme.z, t)), 32767);
}

void TestActivity::warmUpCap()
{
    // The same large energy is capped during the first three packets only.
    for (int packets : {1, 3, 4}) {
        Series series(packets, 32767, 0, {0, 0, 0, 0});
        ActivityState s;
        s.prevX1 = -32768;
        s.prevX4 = 32767;
        // 6553 is the warm-up cap, applied for 1 to 3 packets. The fourth packet gets the full
        // 20682 from largeSwingsUse64Bits.
        QCOMPARE(int(computeActivity(series.x, series.y, series.z, s)), packets <= 3 ? 6553 : 20682);
    }
}

// Each call moves slots 1 to 3 down to slots 2 to 4 and drops the old slot 4. Slot 1 takes the
// newest x, the newest y and the sum of the packet's four z samples (1 + 2 + 3 + 4 = 10). lastZ
// takes the packet's last z sample, 4.
void TestActivity::historyShift()
{
    ActivityState s;
    s.prevX1 = 11;
    s.prevX2 = 12;
    s.prevX3 = 13;
    s.prevX4 = 14;
    s.prevY1 = 21;
    s.prevY2 = 22;
    s.prevY3 = 23;
    s.prevY4 = 24;
    s.prevZSum1 = 31;
    s.prevZSum2 = 32;
    s.prevZSum3 = 33;
    s.prevZSum4 = 34;
    Series series(5, 100, 200, {1, 2, 3, 4});
    computeActivity(series.x, series.y, series.z, s);
    QCOMPARE(s.lastZ, 4);
    QCOMPARE((QVector<int>{s.prevX1, s.prevX2, s.prevX3, s.prevX4}), (QVector<int>{100, 11, 12, 13}));
    QCOMPARE((QVector<int>{s.prevY1, s.prevY2, s.prevY3, s.prevY4}), (QVector<int>{200, 21, 22, 23}));
    QCOMPARE((QVector<int>{s.prevZSum1, s.prevZSum2, s.prevZSum3, s.prevZSum4}), (QVector<int>{10, 31, 32, 33}));
}

void TestActivity::motionTransitions_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QVector<int>>("z");
    QTest::addColumn<int>("to");
    const QVector<int> high{4000, 4000, 4000, 4000};
    const QVector<int> low{-4000, -4000, -4000, -4000};
    const QVector<int> edge{3000, -3000, 3000, -3000};
    // A low swing turns state n (1 or 2) into -n, and a high swing turns -n into n + 1. State 3
    // keeps its value on both swings. Each row asserts only its from/to pair, so "-1 high" expects
    // 2.
    QTest::newRow("1 high") << 1 << high << 1;
    QTest::newRow("1 low") << 1 << low << -1;
    QTest::newRow("-1 high") << -1 << high << 2;
    QTest::newRow("-1 low") << -1 << low << -1;
    QTest::newRow("2 high") << 2 << high << 2;
    QTest::newRow("2 low") << 2 << low << -2;
    QTest::newRow("-2 high") << -2 << high << 3;
    QTest::newRow("-2 low") << -2 << low << -2;
    QTest::newRow("3 high") << 3 << high << 3;
    QTest::newRow("3 low") << 3 << low << 3;
    // Alternating samples inside one packet walk 1 → -1 → 2 → -2 → 3, so z is judged sample by
    // sample, not once per packet.
    QTest::newRow("whole cycle in one packet") << 1 << QVector<int>{-4000, 4000, -4000, 4000} << 3;
    // A swing of ±3000 is not enough to move state 1 or state -1.
    QTest::newRow("+-3000 is inside the band") << 1 << edge << 1;
    QTest::newRow("+-3000 from -1") << -1 << edge << -1;
}

void TestActivity::motionTransitions()
{
    QFETCH(int, from);
    QFETCH(QVector<int>, z);
    QFETCH(int, to);
    // Zero history: each value is compared as it is (plus yc - xc = 0).
    Series series(6, 500, 500, {z[0], z[1], z[2], z[3]});
    ActivityState s;
    s.motionState = from;
    computeActivity(series.x, series.y, series.z, s);
    QCOMPARE(s.motionState, to);
}

void TestActivity::motionAgainstRunningMeans()
{
    QVector<qint16> x, y, z;
    ActivityState s;
    auto feed = [&](int zc) {
        x.append(0);
        y.append(0);
        z.append({qint16(zc), qint16(zc), qint16(zc), qint16(zc)});
        computeActivity(x, y, z, s);
    };
    // Five resting packets fill the four-packet z history with 16384, so the comparison starts
    // around that mean.
    for (int i = 0; i < 5; ++i)
        feed(16384);
    QCOMPARE(s.motionState, 1);
    feed(16384 - 4000);  // 4000 below the mean
    QCOMPARE(s.motionState, -1);
    feed(16384 + 4000);  // mean is now 15384: 5000 above
    QCOMPARE(s.motionState, 2);
    feed(16384 + 2000);  // inside the band around the new mean
    QCOMPARE(s.motionState, 2);
}

// Three z samples are fewer than one packet's four, and an empty y series is rejected too. Each
// call returns 0 and leaves the state unchanged.
void TestActivity::tooShortSeries()
{
    ActivityState s;
    s.prevX1 = 5;
    QVector<qint16> x{1}, y{1}, z{1, 2, 3};
    QCOMPARE(computeActivity(x, y, z, s), qint16(0));
    QVector<qint16> none;
    QVector<qint16> z8(8, 100);
    QCOMPARE(computeActivity(x, none, z8, s), qint16(0));
    QCOMPARE(s.prevX1, 5);  // nothing advanced
}

QTEST_GUILESS_MAIN(TestActivity)
#include "tst_activity.moc"
