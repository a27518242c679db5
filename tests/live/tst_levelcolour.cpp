/*
 * Table-driven check of levelColour, which turns a level and an upper bound into an HSV colour.
 * Each row pins the hue and value at a boundary, while saturation and alpha must stay 255, and the
 * whole level from levelIndex must map back to the same colour.
 */
#include "live/levelcolour.h"

#include <QtTest>

#include <limits>

class TestLevelColour : public QObject {
    Q_OBJECT
private slots:
    void map_data();
    void map();
};

void TestLevelColour::map_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("upper");
    QTest::addColumn<int>("hue");
    QTest::addColumn<int>("value");

    // A level at or above the upper bound gives hue 0; the value it reaches depends on the bound,
    // 255 for 255 but 251 for 254.
    QTest::newRow("above U=255") << 300.0 << 255 << 0 << 255;
    QTest::newRow("U=255 itself") << 255.0 << 255 << 0 << 255;
    QTest::newRow("above U=254") << 300.0 << 254 << 0 << 251;
    QTest::newRow("U=254 itself") << 254.0 << 254 << 0 << 251;
    // Levels below 1, negative levels and NaN all fall to the darkest colour, hue 255 and value
    // 35.
    QTest::newRow("below 1") << 0.2 << 255 << 255 << 35;
    QTest::newRow("0.5") << 0.5 << 255 << 255 << 35;
    QTest::newRow("negative") << -40.0 << 255 << 255 << 35;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 255 << 255 << 35;
    QTest::newRow("31") << 31.0 << 255 << 255 << 125;
    // Fractions are cut, so 31.9 colours exactly like 31.
    QTest::newRow("31.9 truncates") << 31.9 << 255 << 255 << 125;
    QTest::newRow("32") << 32.0 << 255 << 255 << 128;
    QTest::newRow("128") << 128.0 << 255 << 127 << 128;
    QTest::newRow("223") << 223.0 << 255 << 0 << 128;
    QTest::newRow("224") << 224.0 << 255 << 0 << 131;
}

void TestLevelColour::map()
{
    QFETCH(double, level);
    QFETCH(int, upper);
    QFETCH(int, hue);
    QFETCH(int, value);
    const HsvColour c = levelColour(level, upper);
    QCOMPARE(c.hue, hue);
    QCOMPARE(c.value, value);
    QCOMPARE(c.saturation, 255);
    QCOMPARE(c.alpha, 255);
    // The whole level the colour is chosen by gives the same colour.
    QCOMPARE(levelColour(levelIndex(level, upper), upper), c);
}

QTEST_APPLESS_MAIN(TestLevelColour)
#include "tst_levelcolour.moc"
