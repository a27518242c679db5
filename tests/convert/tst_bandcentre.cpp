// The band-centre rule of the typed Alpha and Sigma centres.
#include "convert/bandcentre.h"

#include <QtTest>

// The rules are pure functions, so no application object is needed (QTEST_APPLESS_MAIN).
class TestBandCentre : public QObject {
    Q_OBJECT
private slots:
    void fromText_data();
    void fromText();
    void writtenBack_data();
    void writtenBack();
};

// Rows trace the rule: the text becomes a number, rounds to the nearest half, and is kept when it
// lies in 0 to 40; otherwise the given default is returned.
void TestBandCentre::fromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("defaultHz");
    QTest::addColumn<float>("centre");

    // Text without a number gives 0, but "nan" below gives the default.
    QTest::newRow("no number counts as 0") << "abc" << 9.0f << 0.0f;
    QTest::newRow("empty") << "" << 9.0f << 0.0f;
    QTest::newRow("above 40") << "45" << 9.0f << 9.0f;
    QTest::newRow("9.6 to the half below") << "9.6" << 9.0f << 9.5f;
    QTest::newRow("negative") << "-3" << 11.5f << 11.5f;
    // Values round at the quarter marks: 9.24 gives 9, 9.25 gives 9.5, 9.74 gives 9.5 and 9.75
    // gives 10.
    QTest::newRow("9.24") << "9.24" << 9.0f << 9.0f;
    QTest::newRow("9.25") << "9.25" << 9.0f << 9.5f;
    QTest::newRow("9.74") << "9.74" << 9.0f << 9.5f;
    QTest::newRow("9.75") << "9.75" << 9.0f << 10.0f;
    QTest::newRow("40 stays") << "40" << 9.0f << 40.0f;
    QTest::newRow("39.8 rounds to 40") << "39.8" << 9.0f << 40.0f;
    // 40.25 rounds to 40.5, which is outside the range, so the default comes back.
    QTest::newRow("40.25 rounds past 40") << "40.25" << 11.5f << 11.5f;
    QTest::newRow("0 stays") << "0" << 9.0f << 0.0f;
    // -0.6 becomes 0 and is kept, while -1 falls back to the default.
    QTest::newRow("just below 0 truncates to 0") << "-0.6" << 9.0f << 0.0f;
    QTest::newRow("-1") << "-1" << 9.0f << 9.0f;
    QTest::newRow("blanks around") << " 12.5 " << 9.0f << 12.5f;
    // Far outside any int: refused before it becomes one.
    QTest::newRow("huge") << "1e300" << 9.0f << 9.0f;
    QTest::newRow("huge negative") << "-1e300" << 11.5f << 11.5f;
    // Values that overflow an int once scaled fall back to the default, the same as infinity and
    // NaN.
    QTest::newRow("beyond int after scaling") << "3e7" << 9.0f << 9.0f;
    QTest::newRow("infinity") << "inf" << 9.0f << 9.0f;
    QTest::newRow("not a number") << "nan" << 11.5f << 11.5f;
}

void TestBandCentre::fromText()
{
    QFETCH(QString, text);
    QFETCH(float, defaultHz);
    QFETCH(float, centre);
    QCOMPARE(bandCentreFromText(text, defaultHz), centre);
}

// Whole values are written without a decimal point, and halves keep one digit.
void TestBandCentre::writtenBack_data()
{
    QTest::addColumn<float>("centre");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 9.0f << "9";
    QTest::newRow("half") << 11.5f << "11.5";
    QTest::newRow("zero") << 0.0f << "0";
    QTest::newRow("forty") << 40.0f << "40";
}

void TestBandCentre::writtenBack()
{
    QFETCH(float, centre);
    QFETCH(QString, text);
    QCOMPARE(bandCentreText(centre), text);
}

QTEST_APPLESS_MAIN(TestBandCentre)
#include "tst_bandcentre.moc"
