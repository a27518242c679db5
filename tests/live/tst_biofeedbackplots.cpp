// The biofeedback window's selectors, sweeps and labels, without the window.
#include "live/biofeedbackplots.h"

#include <QtTest>

namespace {

using Flags = QVector<int>;  // the selectors (0..4 for A..E) a flag is set for

// Turns the per-selector flags of an Effects field into the ascending list of selectors that are
// set, so a row can write Flags{A, B} instead of five bools.
Flags flagged(const std::array<bool, SelectorGroup::kSelectors> &flags)
{
    Flags out;
    for (int s = 0; s < SelectorGroup::kSelectors; ++s)
        if (flags[size_t(s)])
            out.append(s);
    return out;
}

// Reads the item of each selector from A to E in order, with Stop read as 0, so a whole group
// compares against one QVector<int> column.
QVector<int> itemsOf(const SelectorGroup &g)
{
    QVector<int> items;
    for (int s = 0; s < SelectorGroup::kSelectors; ++s)
        items.append(g.item(s));
    return items;
}

constexpr int A = 0, B = 1, C = 2, D = 3, E = 4;
// Items 0 to 2 are Stop, RR and RPeak, and the band items follow from 3, offset by the PowerBand
// value, matching the lists checked in selectorItems.
constexpr int Stop = 0, Rr = 1, RPeak = 2, Alpha = 3 + int(PowerBand::Alpha), Beta = 3 + int(PowerBand::Beta);

}

class TestBiofeedbackPlots : public QObject {
    Q_OBJECT
private slots:
    void selectorItems();
    void selectorRule_data();
    void selectorRule();
    void analysisFollowsSelectorA_data();
    void analysisFollowsSelectorA();
    void sweepAcrossTheView();
    void sweepValuesAndGain_data();
    void sweepValuesAndGain();
    void labels_data();
    void labels();
};

// Only A and B offer RR and RPeak. In C to E those slots read "--" and signalOf maps them to None,
// while a band item maps to Band plus its PowerBand in every selector.
void TestBiofeedbackPlots::selectorItems()
{
    const QStringList bands{"M2", "M1", "G2", "G1", "UP", "Beta", "Sigma", "Alpha", "Theta", "Delta"};
    QCOMPARE(SelectorGroup::items(A), QStringList({"Stop", "RR", "RPeak"}) + bands);
    QCOMPARE(SelectorGroup::items(B), SelectorGroup::items(A));
    for (int s : {C, D, E})
        QCOMPARE(SelectorGroup::items(s), QStringList({"Stop", "--", "--"}) + bands);
    QCOMPARE(SelectorGroup::signalOf(A, Rr), int(BiofeedbackSignal::RR));
    QCOMPARE(SelectorGroup::signalOf(B, RPeak), int(BiofeedbackSignal::RPeak));
    QCOMPARE(SelectorGroup::signalOf(C, Rr), int(BiofeedbackSignal::None));
    QCOMPARE(SelectorGroup::signalOf(E, Alpha), BiofeedbackSignal::Band + int(PowerBand::Alpha));
    QCOMPARE(SelectorGroup::signalOf(A, Stop), int(BiofeedbackSignal::None));
}

void TestBiofeedbackPlots::selectorRule_data()
{
    QTest::addColumn<QVector<int>>("before");  // items of A..E, set one by one from Stop
    QTest::addColumn<int>("selector");
    QTest::addColumn<int>("item");
    QTest::addColumn<QVector<int>>("after");
    // The three Flags columns list the selectors set in the Effects' clearScene, showFinding and
    // setToStop arrays; restart is the signal whose trace begins again.
    QTest::addColumn<Flags>("cleared");
    QTest::addColumn<Flags>("finding");
    QTest::addColumn<Flags>("stopped");
    QTest::addColumn<int>("restart");

    const int alphaSignal = BiofeedbackSignal::Band + int(PowerBand::Alpha);
    // Nothing else holds Alpha, so only A clears its scene and no selector stops or shows a
    // finding.
    QTest::newRow("a free band") << QVector<int>{0, 0, 0, 0, 0} << A << Alpha << QVector<int>{Alpha, 0, 0, 0, 0}
                                 << Flags{A} << Flags{} << Flags{} << alphaSignal;
    // B takes Alpha from A: A stops (and, as a selector set to Stop, labels the other
    // stopped ones); the Alpha trace starts again at the left edge.
    QTest::newRow("a band taken from A")
        << QVector<int>{Alpha, 0, Beta, 0, 0} << B << Alpha << QVector<int>{0, Alpha, Beta, 0, 0} << Flags{A, B}
        << Flags{A, D, E} << Flags{A} << alphaSignal;
    // Item 1 in C is the "--" in RR's slot, so choosing it takes RR from A. A stops, and every
    // selector left at Stop shows the finding.
    QTest::newRow("-- in C stops RR in A") << QVector<int>{Rr, 0, 0, 0, 0} << C << 1 << QVector<int>{0, 0, 1, 0, 0}
                                           << Flags{A, C} << Flags{A, B, D, E} << Flags{A}
                                           << int(BiofeedbackSignal::RR);
    // Item 2 is RPeak's slot, so in D it takes RPeak from B, just as item 1 took RR in the row
    // above.
    QTest::newRow("the second -- in D stops RPeak in B")
        << QVector<int>{0, RPeak, 0, 0, 0} << D << 2 << QVector<int>{0, 0, 0, 2, 0} << Flags{B, D}
        << Flags{A, B, C, E} << Flags{B} << int(BiofeedbackSignal::RPeak);
    QTest::newRow("Stop labels every stopped selector")
        << QVector<int>{Alpha, 0, Beta, 0, 0} << C << Stop << QVector<int>{Alpha, 0, 0, 0, 0} << Flags{C}
        << Flags{B, C, D, E} << Flags{} << int(BiofeedbackSignal::None);
    // RR and RPeak are separate signals, so B takes RPeak without touching A. This row, like the
    // free band, shows that findings appear only when a selector becomes Stop.
    QTest::newRow("RR and RPeak side by side")
        << QVector<int>{Rr, 0, 0, 0, 0} << B << RPeak << QVector<int>{Rr, RPeak, 0, 0, 0} << Flags{B} << Flags{}
        << Flags{} << int(BiofeedbackSignal::RPeak);
}

void TestBiofeedbackPlots::selectorRule()
{
    QFETCH(QVector<int>, before);
    QFETCH(int, selector);
    QFETCH(int, item);
    // A new group has every selector at Stop. Selecting the non-Stop items from A to E builds the
    // row's starting state, and the check below confirms that building it caused no takeover.
    SelectorGroup g;
    for (int s = 0; s < SelectorGroup::kSelectors; ++s)
        if (before[s] != Stop)
            g.select(s, before[s]);
    QCOMPARE(itemsOf(g), before);

    // This select is the only one whose Effects are checked; the selects before it only set the
    // scene up.
    const SelectorGroup::Effects e = g.select(selector, item);
    QTEST(itemsOf(g), "after");
    QTEST(flagged(e.clearScene), "cleared");
    QTEST(flagged(e.showFinding), "finding");
    QTEST(flagged(e.setToStop), "stopped");
    QTEST(e.restartSignal, "restart");
}

// RR or RPeak switches beat analysis on and band analysis off, and a band does the reverse. Stop
// keeps both flags as they were, including both off.
void TestBiofeedbackPlots::analysisFollowsSelectorA_data()
{
    QTest::addColumn<bool>("beats");
    QTest::addColumn<bool>("bands");
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("beatsAfter");
    QTest::addColumn<bool>("bandsAfter");
    QTest::newRow("RR") << false << true << Rr << true << false;
    QTest::newRow("RPeak") << false << true << RPeak << true << false;
    QTest::newRow("a band") << true << false << Alpha << false << true;
    QTest::newRow("Stop keeps beats") << true << false << Stop << true << false;
    QTest::newRow("Stop keeps bands") << false << true << Stop << false << true;
    QTest::newRow("Stop keeps nothing") << false << false << Stop << false << false;
}

void TestBiofeedbackPlots::analysisFollowsSelectorA()
{
    QFETCH(bool, beats);
    QFETCH(bool, bands);
    QFETCH(int, item);
    const AnalysisChoice after = AnalysisChoice{beats, bands}.after(item);
    QTEST(after.beats, "beatsAfter");
    QTEST(after.bands, "bandsAfter");
}

void TestBiofeedbackPlots::sweepAcrossTheView()
{
    // A view of 560 x 70 at (100, 8), 480 points a sweep: 558 / 480 pixels a point.
    const QRect view(100, 8, 560, 70);
    const int points = 480;
    // 558 / 480 = 1.1625 pixels a point, computed in float and then widened, so the x2 comparison
    // below matches the step's float arithmetic.
    const double xScale = double(float(558) / float(points));
    SweepTraces t;
    const int alpha = BiofeedbackSignal::Band + int(PowerBand::Alpha);

    // The first two points of a sweep draw nothing; then one segment a point.
    QVERIFY(!t.step(alpha, view, points, 5000, 1.0f, 0.0f).hasSegment);
    QCOMPARE(t.position(alpha), 1);
    // The second step gives the first segment, which starts at the view's left edge, x = 100.
    SweepStep s = t.step(alpha, view, points, 5000, 1.0f, 0.0f);
    QVERIFY(s.hasSegment);
    QCOMPARE(s.segment.x1(), 100.0);
    QCOMPARE(float(s.segment.x2()), float(100.0 + xScale));
    int wipedAt = 0;
    // x counts the points of the sweep from 3 to 482. clearAfter must come exactly once, at x =
    // 481 (points + 1).
    for (int x = 3; x <= points + 2; ++x) {
        s = t.step(alpha, view, points, 5000, 1.0f, 0.0f);
        if (s.clearAfter) {
            QVERIFY(!wipedAt);
            wipedAt = x;
            // The segment that reaches the right edge is wiped with the rest.
            QVERIFY(s.segment.x2() >= 100 + 557 - 1);
        }
        // No segment reaches past x = 658, the end of the 558-pixel span that starts at 100.
        QVERIFY(s.segment.x2() <= 100 + 558);
    }
    QCOMPARE(wipedAt, points + 1);
    // The point after the wipe goes back to the left edge: two more points without a
    // segment, then the new sweep.
    QCOMPARE(t.position(alpha), 0);
    QVERIFY(!t.step(alpha, view, points, 5000, 1.0f, 0.0f).hasSegment);
    s = t.step(alpha, view, points, 5000, 1.0f, 0.0f);
    QVERIFY(s.hasSegment);
    QCOMPARE(s.segment.x1(), 100.0);

    // Positions belong to the signal: another trace is where it was.
    QCOMPARE(t.position(BiofeedbackSignal::RR), 0);
    t.step(BiofeedbackSignal::RR, view, points, 8000, 1.0f, 0.0f);
    QCOMPARE(t.position(BiofeedbackSignal::RR), 1);
    t.restartAll();
    QCOMPARE(t.position(alpha), 0);
}

void TestBiofeedbackPlots::sweepValuesAndGain_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("value");
    QTest::addColumn<float>("gain");
    QTest::addColumn<float>("dbOffset");
    // Each row pairs a value, gain and offset with the value that lands on the same y at gain 1
    // and no offset.
    QTest::addColumn<int>("sameAsValue");  // with gain 1 and no offset

    const int alpha = BiofeedbackSignal::Band + int(PowerBand::Alpha);
    const int delta = BiofeedbackSignal::Band + int(PowerBand::Delta);
    QTest::newRow("RR at the middle") << int(BiofeedbackSignal::RR) << 8000 << 1.0f << 0.0f << 8000;
    // By the labels below, 100 units read 0.305157 dB, about 327.7 units a dB, so a 10 dB offset
    // lowers a band's point as 3277 fewer units would. RR ignores the offset.
    QTest::newRow("a band 10 dB offset") << alpha << 32767 << 1.0f << 10.0f << 32767 - 3277;
    QTest::newRow("Delta 10 dB offset") << delta << 8000 << 1.0f << 10.0f << 8000 - 3277;
    QTest::newRow("RR takes no offset") << int(BiofeedbackSignal::RR) << 8000 << 1.0f << 10.0f << 8000;
}

void TestBiofeedbackPlots::sweepValuesAndGain()
{
    QFETCH(int, signal);
    QFETCH(int, value);
    QFETCH(float, gain);
    QFETCH(float, dbOffset);
    QFETCH(int, sameAsValue);
    const QRect view(100, 84, 560, 70);
    // Each call uses fresh traces, so the second step draws the sweep's first segment, and its y2
    // is where value v is plotted.
    auto secondPointY = [&](int v, float g, float offset) {
        SweepTraces t;
        t.step(signal, view, 480, qint16(v), g, offset);
        return t.step(signal, view, 480, qint16(v), g, offset).segment.y2();
    };
    QCOMPARE(float(secondPointY(value, gain, dbOffset)), float(secondPointY(sameAsValue, 1.0f, 0.0f)));

    // The middle of the range lies on the view's middle line; the range spans its height.
    const SweepTraces::Range r = SweepTraces::range(signal);
    // The view spans y = 84 to 154, so the range's middle plots at 84 + 34 = 118 and its top at
    // 84.
    QCOMPARE(secondPointY((r.top + r.bottom) / 2, 1.0f, 0.0f), 84.0 + 34);
    QCOMPARE(secondPointY(r.top, 1.0f, 0.0f), 84.0 + 34 - 34);
    // Gain 2 doubles the distance from the middle of a range that starts at 0.
    if (signal == BiofeedbackSignal::Band + int(PowerBand::Alpha)) {
        // Alpha's range starts at 0, so at gain 2, 2500 sits as far from that start as 5000 does
        // at gain 1.
        QCOMPARE(secondPointY(2500, 2.0f, 0.0f), secondPointY(5000, 1.0f, 0.0f));
    }
}

void TestBiofeedbackPlots::labels_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("label");
    const int alpha = BiofeedbackSignal::Band + int(PowerBand::Alpha);
    // RR values are tenths of a millisecond: 8000 is 800 ms, and 60000 / 800 = 75 bpm.
    QTest::newRow("start RR") << int(BiofeedbackSignal::RR) << 8000 << "RR: 800ms; 75 bpm";
    // 8007 is 800.7 ms. The label shows 800, and 60000 / 800.7 = 74.93 is cut to 74, not rounded
    // up.
    QTest::newRow("75 bpm measured") << int(BiofeedbackSignal::RR) << 8007 << "RR: 800ms; 74 bpm";
    QTest::newRow("45 bpm") << int(BiofeedbackSignal::RR) << 13320 << "RR: 1332ms; 45 bpm";
    // A zero interval reads 0 bpm rather than a division by zero.
    QTest::newRow("no interval") << int(BiofeedbackSignal::RR) << 0 << "RR: 0ms; 0 bpm";
    // Full scale 32767 is 800 uV, so 5000 reads 5000 × 800 / 32767 = 122.074 uV.
    QTest::newRow("R peak") << int(BiofeedbackSignal::RPeak) << 5000 << "122.074 uV";
    QTest::newRow("full R peak") << int(BiofeedbackSignal::RPeak) << 32767 << "800 uV";
    QTest::newRow("top level") << alpha << 32767 << "99.9908 dB";
    QTest::newRow("zero level") << alpha << 0 << "0 dB";
    QTest::newRow("start level") << alpha << 100 << "0.305157 dB";
}

void TestBiofeedbackPlots::labels()
{
    QFETCH(int, signal);
    QFETCH(int, value);
    QTEST(SweepTraces::label(signal, qint16(value)), "label");
}

QTEST_APPLESS_MAIN(TestBiofeedbackPlots)
#include "tst_biofeedbackplots.moc"
