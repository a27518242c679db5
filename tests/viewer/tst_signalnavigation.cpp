// How the viewer moves: presses and drags over the plots, panning, the tag jump and the
// span on screen.
#include "viewer/signalnavigation.h"

#include <QtTest>

namespace {

// The plots as the form stacks them.
const PlotViews kViews = {QRect(10, 32, 721, 201), QRect(10, 235, 721, 51), QRect(10, 288, 721, 51),
                          QRect(10, 341, 721, 51), QRect(10, 394, 721, 51), QRect(10, 447, 721, 41)};
// The cursor line's x, near the middle of the 721-pixel plots that start at x 10.
constexpr int kLineX = 370;

// n entry times step ticks apart, the first at first.
QVector<qint64> entries(int n, qint64 step, qint64 first = 40960)
{
    QVector<qint64> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = first + step * i;
    return v;
}

}

class TestSignalNavigation : public QObject {
    Q_OBJECT
private slots:
    void press_data();
    void press();
    void lineDrag_data();
    void lineDrag();
    void pan_data();
    void pan();
    void baseline_data();
    void baseline();
    void shift_data();
    void shift();
    void tagJump_data();
    void tagJump();
    void jumpedStart_data();
    void jumpedStart();
    void shownSpan_data();
    void shownSpan();
};

void TestSignalNavigation::press_data()
{
    QTest::addColumn<QPoint>("at");
    // Within 19 px of the line the plots give kDragLine; 20 px away gives the plain state of that
    // spot.
    QTest::addColumn<int>("state");  // 0: outside, nothing changes
    QTest::newRow("19 px from the line on plot C") << QPoint(kLineX + 19, 300) << kDragLine;
    QTest::newRow("19 px left of the line") << QPoint(kLineX - 19, 300) << kDragLine;
    QTest::newRow("20 px from the line on plot C") << QPoint(kLineX + 20, 300) << 3;
    // The tag strip gives kDragTagStrip at the line and, per the right-edge row, far from it too.
    QTest::newRow("on the line over the tag strip") << QPoint(kLineX, 460) << kDragTagStrip;
    QTest::newRow("plot A") << QPoint(100, 40) << 1;
    QTest::newRow("between A and B") << QPoint(100, 234) << 2;
    QTest::newRow("bottom edge of E") << QPoint(kLineX, 445) << kDragLine;
    QTest::newRow("left edge") << QPoint(10, 100) << 1;
    QTest::newRow("right edge") << QPoint(731, 480) << kDragTagStrip;
    // Border rows: x 9, y 31 and y 489 fall outside, while x 10, x 731 and y 445 just below plot E
    // count as inside.
    QTest::newRow("left of the plots") << QPoint(9, 100) << 0;
    QTest::newRow("above the plots") << QPoint(100, 31) << 0;
    QTest::newRow("below the strip") << QPoint(100, 489) << 0;
}

void TestSignalNavigation::press()
{
    QFETCH(QPoint, at);
    QFETCH(int, state);
    // value_or(0) turns an empty result into the 0 the rows use for outside.
    const std::optional<int> s = pressDragState(kViews, kLineX, at);
    QCOMPARE(s.value_or(0), state);
}

void TestSignalNavigation::lineDrag_data()
{
    QTest::addColumn<int>("px");
    QTest::addColumn<float>("traceEnd");
    // Beyond the data end the x is truncated to it: 600 against 500.5 gives 500; at or left of
    // plot A's left edge, 10, there is no move.
    QTest::addColumn<int>("x");  // -1: the line stays
    QTest::newRow("inside") << 200 << 500.5f << 200;
    QTest::newRow("beyond the data") << 600 << 500.5f << 500;
    QTest::newRow("at the data end") << 500 << 500.0f << 500;
    QTest::newRow("left of plot A") << 5 << 500.0f << -1;
    QTest::newRow("on plot A's left edge") << 10 << 500.0f << -1;
}

void TestSignalNavigation::lineDrag()
{
    QFETCH(int, px);
    QFETCH(float, traceEnd);
    QFETCH(int, x);
    QCOMPARE(draggedLineX(px, traceEnd, kViews[0]).value_or(-1), x);
}

void TestSignalNavigation::pan_data()
{
    QTest::addColumn<int>("viewStart");
    QTest::addColumn<int>("dragDx");
    // The rows fit a shift of dragDx * slider * 0.011 entries, truncated toward zero: 50 * 600 *
    // 0.011 = 330, so 0 becomes 330.
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("after");  // -1: no pan
    QTest::newRow("50 px left at 600 s") << 0 << 50 << 600 << 330;
    QTest::newRow("50 px right at 600 s") << 1000 << -50 << 600 << 670;
    // 0.66 rounds to no whole entry, so no pan is returned at all.
    QTest::newRow("1 px at 60 s: 0.66") << 100 << 1 << 60 << -1;
    QTest::newRow("2 px at 60 s: 1.32") << 100 << 2 << 60 << 101;
    // 10 - 330 = -320 is returned as is; this function does not clamp at the start.
    QTest::newRow("back past the start") << 10 << -50 << 600 << -320;
    QTest::newRow("a fraction truncated toward zero") << 1000 << -2 << 60 << 998;
}

void TestSignalNavigation::pan()
{
    QFETCH(int, viewStart);
    QFETCH(int, dragDx);
    QFETCH(int, slider);
    QFETCH(int, after);
    const std::optional<int> p = pannedViewStart(viewStart, dragDx, slider);
    // -1 marks no pan in the rows, so a real start of -1 could not be expressed here.
    QCOMPARE(p.has_value(), after != -1);
    if (p)
        QCOMPARE(*p, after);
}

void TestSignalNavigation::baseline_data()
{
    QTest::addColumn<int>("dragDy");
    // The rows fit 1.5 baseline units a pixel, upward drags lowering the value; 7.5 does not move
    // it, 9 does.
    QTest::addColumn<int>("baseline");  // from 100; -1: not moved
    QTest::newRow("5 px: 7.5") << 5 << -1;
    QTest::newRow("6 px up") << 6 << 91;
    QTest::newRow("6 px down") << -6 << 109;
    // 100 - 10.5 = 89.5 is kept as 89.
    QTest::newRow("7 px up: 10.5") << 7 << 89;
    QTest::newRow("5 px down") << -5 << -1;
}

void TestSignalNavigation::baseline()
{
    QFETCH(int, dragDy);
    QFETCH(int, baseline);
    QCOMPARE(movedBaseline(100, dragDy).value_or(-1), baseline);
}

void TestSignalNavigation::shift_data()
{
    QTest::addColumn<int>("value");
    // The rows keep the start between 0 and entries - 6: 400 entries cap it at 394, and fewer than
    // six give 0.
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("viewStart");
    QTest::newRow("inside") << 40 << 400 << 40;
    QTest::newRow("negative") << -3 << 400 << 0;
    QTest::newRow("at the end") << 400 << 400 << 394;
    QTest::newRow("past the end") << 900 << 400 << 394;
    QTest::newRow("fewer than six entries") << 5 << 5 << 0;
    QTest::newRow("nothing") << 0 << 0 << 0;
}

void TestSignalNavigation::shift()
{
    QFETCH(int, value);
    QFETCH(int, entries);
    QFETCH(int, viewStart);
    QCOMPARE(viewStartForShift(value, entries), viewStart);
}

void TestSignalNavigation::tagJump_data()
{
    QTest::addColumn<qint64>("offset");  // tag time after entry 10
    QTest::addColumn<int>("entry");
    // Generic entries 1024 ticks apart.
    QTest::newRow("on an entry") << qint64(0) << 10;
    // 825 ticks after entry 10 and 199 before entry 11: only entry 11 lies within the 800 ticks
    // the other rows reach, so 11.
    QTest::newRow("199 before the next") << qint64(1024 - 199) << 11;
    QTest::newRow("200 after: -200 finds it") << qint64(200) << 10;
    QTest::newRow("300 after: found with -300") << qint64(300) << 10;
    QTest::newRow("500 after: found with -500") << qint64(500) << 10;
    QTest::newRow("800 after: found with -800") << qint64(800) << 10;
}

void TestSignalNavigation::tagJump()
{
    QFETCH(qint64, offset);
    QFETCH(int, entry);
    // 40 entries 1024 ticks apart from 40960, so entry 10 is at 51200.
    const QVector<qint64> index = entries(40, 1024);
    QCOMPARE(tagJumpEntry(index, index[10] + offset), entry);

    // Nothing within 800 ticks; equal neighbours: the first of them.
    const QVector<qint64> sparse = {0, 10000, 10000, 20000};
    // 5000 is 5000 ticks from both neighbours, beyond any reach, so -1.
    QCOMPARE(tagJumpEntry(sparse, 5000), -1);
    QCOMPARE(tagJumpEntry(sparse, 10100), 1);
    QCOMPARE(tagJumpEntry(sparse, 9500), 1);   // the third range: +500
    QCOMPARE(tagJumpEntry(sparse, 10750), 1);  // the second range: -750
    // firstEntryAt takes exact times only: the first of the two equal entries, and -1 one tick
    // off.
    QCOMPARE(firstEntryAt(sparse, 10000), 1);
    QCOMPARE(firstEntryAt(sparse, 10001), -1);
    // An empty index finds nothing.
    QCOMPARE(tagJumpEntry({}, 0), -1);
}

void TestSignalNavigation::jumpedStart_data()
{
    QTest::addColumn<int>("viewStart");
    QTest::addColumn<int>("j");
    // The rows fit viewStart + j - c: 100 + 500 - 300 = 300; HRV lands one further, and the
    // negative results -185 and -51 give 0.
    QTest::addColumn<int>("c");
    QTest::addColumn<bool>("hrv");
    QTest::addColumn<int>("after");
    QTest::newRow("later tag") << 100 << 500 << 300 << false << 300;
    QTest::newRow("earlier tag") << 100 << 150 << 200 << false << 50;
    QTest::newRow("HRV: one further") << 100 << 500 << 300 << true << 301;
    QTest::newRow("before the start") << 10 << 5 << 200 << false << 0;
    QTest::newRow("no entry found") << 100 << -1 << 150 << false << 0;
}

void TestSignalNavigation::jumpedStart()
{
    QFETCH(int, viewStart);
    QFETCH(int, j);
    QFETCH(int, c);
    QFETCH(bool, hrv);
    QFETCH(int, after);
    QCOMPARE(jumpedViewStart(viewStart, j, c, hrv ? SignalKind::Hrv : SignalKind::Generic), after);
}

void TestSignalNavigation::shownSpan_data()
{
    QTest::addColumn<int>("viewStart");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("first");  // -1: no span
    QTest::addColumn<int>("last");
    // 400 entries, four a second.
    QTest::newRow("inside") << 40 << 10 << 40 << 79;
    // Cut at the last entry, 399.
    QTest::newRow("to the end") << 390 << 10 << 390 << 399;
    // 99 s are 396 entries, 0..395.
    QTest::newRow("the whole") << 0 << 99 << 0 << 395;
    // A start at the entry count leaves nothing to show.
    QTest::newRow("past the end") << 400 << 10 << -1 << -1;
}

void TestSignalNavigation::shownSpan()
{
    QFETCH(int, viewStart);
    QFETCH(int, seconds);
    QFETCH(int, first);
    QFETCH(int, last);
    // Entry times 1024 ticks apart match the four-a-second rate the rows assume.
    const QVector<qint64> index = entries(400, 1024);
    const std::optional<ShownSpan> s = ::shownSpan(index, viewStart, seconds);
    QCOMPARE(s.has_value(), first >= 0);
    if (!s)
        return;
    QCOMPARE(s->start, index[first]);
    QCOMPARE(s->end, index[last]);
    // Checked only in rows with a span, as the others return above.
    QVERIFY(!::shownSpan({}, 0, 10));
}

QTEST_APPLESS_MAIN(TestSignalNavigation)
#include "tst_signalnavigation.moc"
