/*
 * Checks SliderGain, which maps a slider value to a gain of 1 at 0. The rows fit 1 + aboveOne ×
 * value / maximum above zero and 1 + belowOne × value / |minimum| below it. With 0.8, 25 over
 * -100..100, value -50 gives 1 - 0.4 = 0.6 and value 1 gives 1.25. Each row builds its own mapping
 * and compares within 1e-5.
 */
#include "live/slidermapping.h"

#include <QtTest>

class TestSliderMapping : public QObject {
    Q_OBJECT
private slots:
    void gain_data();
    void gain();
};

void TestSliderMapping::gain_data()
{
    QTest::addColumn<float>("belowOne");
    QTest::addColumn<float>("aboveOne");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<float>("expected");

    // The live display's signal zoom: 0.2 .. 1 .. 26 over -100..100.
    QTest::newRow("zoom at the bottom") << 0.8f << 25.0f << -100 << 100 << -100 << 0.2f;
    QTest::newRow("zoom half down") << 0.8f << 25.0f << -100 << 100 << -50 << 0.6f;
    QTest::newRow("zoom centred") << 0.8f << 25.0f << -100 << 100 << 0 << 1.0f;
    QTest::newRow("zoom one up") << 0.8f << 25.0f << -100 << 100 << 1 << 1.25f;
    QTest::newRow("zoom at the top") << 0.8f << 25.0f << -100 << 100 << 100 << 26.0f;
    // The spectrogram's colour gain: 0.2 .. 1 .. 6.
    QTest::newRow("colour gain at the top") << 0.8f << 5.0f << -100 << 100 << 100 << 6.0f;
    QTest::newRow("colour gain at the bottom") << 0.8f << 5.0f << -100 << 100 << -100 << 0.2f;
    // The biofeedback traces: 0.1 .. 1 .. 11 over -10..10.
    QTest::newRow("trace gain at the bottom") << 0.9f << 10.0f << -10 << 10 << -10 << 0.1f;
    // -1 of -10 takes a tenth of 0.9 off, 0.91.
    QTest::newRow("trace gain below") << 0.9f << 10.0f << -10 << 10 << -1 << 0.91f;
    QTest::newRow("trace gain at the top") << 0.9f << 10.0f << -10 << 10 << 10 << 11.0f;
    // A slider without a lower half never lowers the gain.
    QTest::newRow("no lower half") << 0.8f << 5.0f << 0 << 100 << 50 << 3.5f;
}

void TestSliderMapping::gain()
{
    QFETCH(float, belowOne);
    QFETCH(float, aboveOne);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(float, expected);
    const SliderGain g(belowOne, aboveOne, minimum, maximum);
    // On failure the message prints the gain actually computed.
    QVERIFY2(qAbs(g.gain(value) - expected) < 1e-5f, qPrintable(QString::number(double(g.gain(value)))));
}

QTEST_APPLESS_MAIN(TestSliderMapping)
#include "tst_slidermapping.moc"
