/*
 * Checks the pixel geometry of the live posture view through pure functions: X + Y and Z counts
 * mapped into a 371 by 311 view, end labels kept inside it and clear of the start label, Z counts
 * mapped to rows of an 80-pixel strip, and long traces thinned to about 5000 points. traceStepAt
 * is driven as a walker, with the caller asking for steps k = 0, 1, 2 and so on. The caller keeps
 * its own startPending flag and stops at Finished or at a step with end set. The Z strip has two
 * paths: zTraceColumns picks one sample per column, while liveZColumn places each live packet in a
 * column. liveZTrace must thin the live points without changing a single drawn pixel.
 */
#include "live/posturegeometry.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

namespace {

// The posture view spans x 10 to 381 and y 30 to 341, that is left plus width and top plus height.
// The Z strip starts at y 340, and its zero line is at row 380, the middle of its 80 rows.
const QRect kPostureView(10, 30, 371, 311);
const QRect kZView(10, 340, 371, 80);

// Returns n packet times spaced 1024 apart, starting at first.
QVector<qint64> packetTimes(int n, qint64 first = 0)
{
    QVector<qint64> t(n);
    for (int i = 0; i < n; ++i)
        t[i] = first + qint64(i) * 1024;
    return t;
}

}

Q_DECLARE_METATYPE(TraceStep::Kind)

class TestPostureGeometry : public QObject {
    Q_OBJECT
private slots:
    void mapping_data();
    void mapping();
    void endLabel_data();
    void endLabel();
    void endLabelBesideStart_data();
    void endLabelBesideStart();
    void zY_data();
    void zY();
    void decimation_data();
    void decimation();
    void zColumns_data();
    void zColumns();
    void liveColumns_data();
    void liveColumns();
    void traceSteps_data();
    void traceSteps();
    void liveZTraceKeepsWhatPixelsShow_data();
    void liveZTraceKeepsWhatPixelsShow();
};

void TestPostureGeometry::mapping_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("z");
    QTest::addColumn<double>("px");
    QTest::addColumn<double>("py");
    // 70000 / 311 = 225.08 counts of X + Y and 50000 / 311 = 160.77 of Z per pixel.
    QTest::newRow("centre") << 0 << 0 << 0 << 195.0 << 185.0;
    // Only the sum X + Y moves the point sideways, so equal and opposite X and Y cancel.
    QTest::newRow("x and y cancel") << 9000 << -9000 << 0 << 195.0 << 185.0;
    // 22508 / 225.08 = 100, so the point lands 100 pixels right of the centre at 195.
    QTest::newRow("x+y one hundred pixels") << 11254 << 11254 << 0 << 295.0 << 185.0;
    // 16077 / 160.77 = 100 pixels, and Z up moves the point up, to 185 - 100 = 85.
    QTest::newRow("z up") << 0 << 0 << 16077 << 195.0 << 85.0;
    QTest::newRow("z down") << 0 << 0 << -16077 << 195.0 << 285.0;
    // 65534 counts would put the point 291 pixels right of 195, far past the edge, so x is clamped
    // to 381, the view's left plus width.
    QTest::newRow("right border") << 32767 << 32767 << 0 << 381.0 << 185.0;
    QTest::newRow("left border") << -32768 << -32768 << 0 << 10.0 << 185.0;
    // 32767 / 160.77 = 203.8 pixels would put y at -18.8, above the top, so it is clamped to 30;
    // downwards the clamp is 341.
    QTest::newRow("top border") << 0 << 0 << 32767 << 195.0 << 30.0;
    QTest::newRow("bottom border") << 0 << 0 << -32768 << 195.0 << 341.0;
    QTest::newRow("corner") << 32767 << 32767 << -32768 << 381.0 << 341.0;
    // 41000 / 225.08 = 182.16, so the point lands at 377.16 without reaching the clamp.
    QTest::newRow("just inside on the right") << 20000 << 21000 << 0 << 377.16 << 185.0;
}

void TestPostureGeometry::mapping()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, z);
    QFETCH(double, px);
    QFETCH(double, py);
    const PostureScale scale = postureScale(311);
    QVERIFY(qAbs(scale.x - 225.0804f) < 1e-3f);
    QVERIFY(qAbs(scale.y - 160.7717f) < 1e-3f);
    const QPointF p = posturePoint(kPostureView, scale, x, y, z);
    QVERIFY2(qAbs(p.x() - px) < 0.01, qPrintable(QString::number(p.x())));
    QVERIFY2(qAbs(p.y() - py) < 0.01, qPrintable(QString::number(p.y())));
    // These bounds include 381 and 341, which are one past the QRect's right and bottom of 380 and
    // 340.
    QVERIFY(p.x() >= 10 && p.x() <= 381 && p.y() >= 30 && p.y() <= 341);
}

void TestPostureGeometry::endLabel_data()
{
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<QPointF>("label");
    // The label stays at the end point unless the end is on the right border, where it moves 50
    // pixels left. At the bottom right corner it also moves 50 pixels up, but on the bottom border
    // alone it stays put.
    QTest::newRow("inside") << QPointF(200, 200) << QPointF(200, 200);
    QTest::newRow("right border") << QPointF(381, 200) << QPointF(331, 200);
    QTest::newRow("bottom right corner") << QPointF(381, 341) << QPointF(331, 291);
    QTest::newRow("bottom border alone") << QPointF(200, 341) << QPointF(200, 341);
}

void TestPostureGeometry::endLabel()
{
    QFETCH(QPointF, end);
    QFETCH(QPointF, label);
    QCOMPARE(endLabelPosition(kPostureView, end), label);
}

void TestPostureGeometry::endLabelBesideStart_data()
{
    QTest::addColumn<QRectF>("start");
    QTest::addColumn<QRectF>("end");  // where it would go
    QTest::addColumn<QPointF>("at");
    const QRectF start(200, 200, 30, 17);
    // The start label covers x 200 to 230 and y 200 to 217. Only an overlap moves the end label,
    // which then goes just below the start label at y 217 and keeps its x; edges that merely touch
    // do not count.
    QTest::newRow("apart") << start << QRectF(100, 100, 25, 17) << QPointF(100, 100);
    QTest::newRow("touching, not covering") << start << QRectF(200, 217, 25, 17) << QPointF(200, 217);
    QTest::newRow("on top of each other") << start << QRectF(200, 200, 25, 17) << QPointF(200, 217);
    QTest::newRow("covering a little") << start << QRectF(220, 210, 25, 17) << QPointF(220, 217);
    // Below 337, a 17-pixel label would pass 341, the view's bottom, so it goes above instead, at
    // 320 - 17 = 303. Starting from 324 the label ends exactly at 341, so it still fits below.
    QTest::newRow("no room below") << QRectF(200, 320, 30, 17) << QRectF(200, 320, 25, 17) << QPointF(200, 303);
    QTest::newRow("just room below") << QRectF(200, 307, 30, 17) << QRectF(200, 307, 25, 17) << QPointF(200, 324);
}

void TestPostureGeometry::endLabelBesideStart()
{
    QFETCH(QRectF, start);
    QFETCH(QRectF, end);
    QFETCH(QPointF, at);
    QCOMPARE(endLabelClearOf(kPostureView, start, end), at);
}

void TestPostureGeometry::zY_data()
{
    QTest::addColumn<int>("z");
    QTest::addColumn<int>("y");
    QTest::newRow("zero line") << 0 << 380;
    QTest::newRow("639 truncates") << 639 << 380;
    QTest::newRow("-639 truncates toward zero") << -639 << 380;
    QTest::newRow("640") << 640 << 379;
    QTest::newRow("-640") << -640 << 381;
    QTest::newRow("full scale up") << 32767 << 329;
    QTest::newRow("full scale down, not clamped") << -32768 << 431;
}

void TestPostureGeometry::zY()
{
    QFETCH(int, z);
    QFETCH(int, y);
    QCOMPARE(zTraceY(kZView, z), y);
}

void TestPostureGeometry::decimation_data()
{
    QTest::addColumn<int>("packets");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("points");   // sampled
    QTest::addColumn<bool>("endStep");  // then the path ends at the last packet, which the sampling passed
    // Every row fits a step of packets / 5000 rounded down, with a minimum of 1, and points =
    // packets / step rounded down. For 10000 packets the step is 2, so samples 0, 2, ..., 9998 are
    // drawn and an extra EndOnly step ends the path at packet 9999.
    QTest::newRow("empty") << 0 << 1 << 0 << false;
    QTest::newRow("9999") << 9999 << 1 << 9999 << false;
    QTest::newRow("10000") << 10000 << 2 << 5000 << true;
    QTest::newRow("14999") << 14999 << 2 << 7499 << true;
    QTest::newRow("15000") << 15000 << 3 << 5000 << true;
    QTest::newRow("6.3 hours") << 90720 << 18 << 5040 << true;
    QTest::newRow("a day") << 345600 << 69 << 5008 << true;
}

void TestPostureGeometry::decimation()
{
    QFETCH(int, packets);
    QFETCH(int, step);
    QFETCH(int, points);
    QFETCH(bool, endStep);
    QCOMPARE(traceDecimation(packets), step);
    // The drawing walks the sampled packets until traceStepAt says it is finished, or the
    // path ends.
    const QVector<qint64> times = packetTimes(packets);
    QVector<int> drawn;
    TraceStep last;
    for (int k = 0;; ++k) {
        // The range runs from time 0 to the last packet's time, so no packet lies outside it.
        // startPending stays false throughout, as if the path were already open.
        const TraceStep s = traceStepAt(times, 0, times.isEmpty() ? 0 : times.last(), k, false);
        if (s.kind == TraceStep::Finished)
            break;
        drawn.append(s.index);
        last = s;
        if (s.end)
            break;
    }
    // With step 1 the last sample is itself the last packet and carries end, so no extra step
    // follows it.
    QCOMPARE(drawn.size(), points + (endStep ? 1 : 0));
    for (int k = 0; k < points; ++k)
        QCOMPARE(drawn[k], k * step);
    if (packets > 0) {
        QCOMPARE(last.index, packets - 1);
        QVERIFY(last.end);
        QCOMPARE(last.kind, endStep ? TraceStep::EndOnly : TraceStep::Draw);
    }
}

void TestPostureGeometry::zColumns_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QVector<int>>("head");  // the first columns
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("lastIndex");
    // With no samples, the limit of -1 leaves no column, so lastIndex is never compared.
    QTest::newRow("no samples") << 0 << qint64(-1) << QVector<int>{} << 0 << -1;
    QTest::newRow("one sample") << 1 << qint64(0) << QVector<int>{0} << 1 << 0;
    QTest::newRow("one per column") << 371 << qint64(370) << QVector<int>{0, 1, 2} << 371 << 370;
    QTest::newRow("replay at 5") << 371 << qint64(5) << QVector<int>{0, 1, 2, 3, 4, 5} << 6 << 5;
    // 4800 / 371 = 12.94 samples a column.
    QTest::newRow("live window") << 4800 << qint64(4799) << QVector<int>{0, 12, 25, 38} << 371 << 4787;
    // The limit cuts the columns short: column 7 takes sample 90, but column 8 would take 103,
    // which is past 100, so only 8 columns remain.
    QTest::newRow("live window up to 100") << 4800 << qint64(100) << QVector<int>{0, 12, 25, 38, 51, 64, 77, 90}
                                           << 8 << 90;
}

void TestPostureGeometry::zColumns()
{
    QFETCH(int, samples);
    QFETCH(qint64, limit);
    QFETCH(QVector<int>, head);
    QFETCH(int, columns);
    QFETCH(int, lastIndex);
    const QVector<int> c = zTraceColumns(samples, 371, limit);
    QCOMPARE(int(c.size()), columns);
    QCOMPARE(c.mid(0, head.size()), head);
    if (columns > 0)
        QCOMPARE(c.last(), lastIndex);
    // No column may point past the last sample or past the limit.
    for (int j : c)
        QVERIFY(j >= 0 && j < samples && j <= limit);
}

void TestPostureGeometry::liveColumns_data()
{
    QTest::addColumn<int>("packet");
    QTest::addColumn<int>("column");
    // The rows fit column = packet * 371 / 4800 rounded down. 12 * 371 / 4800 = 0.93 stays in
    // column 0, packet 13 gives 1.005 and column 1, and packet 4799 lands in the last column, 370.
    QTest::newRow("first") << 0 << 0;
    QTest::newRow("12") << 12 << 0;
    QTest::newRow("13") << 13 << 1;
    QTest::newRow("newest of a full window") << 4799 << 370;
}

void TestPostureGeometry::liveColumns()
{
    QFETCH(int, packet);
    QFETCH(int, column);
    QCOMPARE(liveZColumn(packet, 371), column);
}

void TestPostureGeometry::traceSteps_data()
{
    QTest::addColumn<QVector<qint64>>("times");
    QTest::addColumn<int>("k");
    QTest::addColumn<bool>("startPending");
    QTest::addColumn<TraceStep::Kind>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("placeStart");
    QTest::addColumn<bool>("end");
    // The range is 1024 .. 3072.
    const QVector<qint64> inRange{1024, 2048, 3072};
    // With startPending set, the first packet in the range opens the path, so placeStart is true.
    // The packet at the range's end, 3072, sets end.
    QTest::newRow("first starts the path") << inRange << 0 << true << TraceStep::Draw << 0 << true << false;
    QTest::newRow("inside") << inRange << 1 << false << TraceStep::Draw << 1 << false << false;
    QTest::newRow("at the end") << inRange << 2 << false << TraceStep::Draw << 2 << false << true;
    QTest::newRow("past the last") << inRange << 3 << false << TraceStep::Finished << -1 << false << false;
    const QVector<qint64> around{0, 2048, 4096};
    // Time 0 lies before the range and is skipped. Time 4096 lies after the range: it ends an open
    // path with EndOnly but is skipped when no path was started.
    QTest::newRow("before the range") << around << 0 << true << TraceStep::Skip << 0 << false << false;
    QTest::newRow("after the range, path open") << around << 2 << false << TraceStep::EndOnly << 2 << false << true;
    QTest::newRow("after the range, no path") << around << 2 << true << TraceStep::Skip << 2 << false << false;
    // With no times, even step 0 is Finished.
    QTest::newRow("no times") << QVector<qint64>{} << 0 << true << TraceStep::Finished << -1 << false << false;
    // These rows use the 10000-packet step of 2. Step 4999 draws packet 9998, and step 5000 ends
    // an open path at the last packet, 9999, or finishes when no path is open. Step 5001 is
    // Finished.
    QTest::newRow("decimated: every second") << packetTimes(10000, 1024) << 4999 << false << TraceStep::Draw << 9998
                                             << false << false;
    QTest::newRow("decimated: past the last sampled, the last packet ends the path")
        << packetTimes(10000, 1024) << 5000 << false << TraceStep::EndOnly << 9999 << false << true;
    QTest::newRow("decimated: past the last sampled, no path") << packetTimes(10000, 1024) << 5000 << true
                                                               << TraceStep::Finished << -1 << false << false;
    QTest::newRow("decimated: then finished") << packetTimes(10000, 1024) << 5001 << false << TraceStep::Finished
                                              << -1 << false << false;
}

void TestPostureGeometry::traceSteps()
{
    QFETCH(QVector<qint64>, times);
    QFETCH(int, k);
    QFETCH(bool, startPending);
    QFETCH(TraceStep::Kind, kind);
    QFETCH(int, index);
    QFETCH(bool, placeStart);
    QFETCH(bool, end);
    // The 10000-packet rows run their range to the last time, 1024 + 9999 * 1024, so the last
    // packet is inside the range; the other rows end at 3072.
    const qint64 rangeEnd = times.size() == 10000 ? times.last() : 3072;
    const TraceStep s = traceStepAt(times, 1024, rangeEnd, k, startPending);
    QCOMPARE(s.kind, kind);
    // A Finished step carries no index or flags worth comparing, so the -1 in those rows is never
    // checked.
    if (kind == TraceStep::Finished)
        return;
    QCOMPARE(s.index, index);
    QCOMPARE(s.placeStart, placeStart);
    QCOMPARE(s.end, end);
}

void TestPostureGeometry::liveZTraceKeepsWhatPixelsShow_data()
{
    QTest::addColumn<QVector<qint16>>("z");
    QVector<qint16> walking, noise, ramp, few;
    // walking holds four packets at +9000, then four at -9000, and repeats. noise spreads values
    // within plus or minus 10005, ramp rises 13 counts per packet from -32000, and few holds 30
    // sine samples of amplitude 3000.
    for (int i = 0; i < 4800; ++i) {
        walking.append(qint16((i / 4) % 2 ? 9000 : -9000));
        noise.append(qint16((i * 7919) % 20011 - 10005));
        ramp.append(qint16(-32000 + i * 13));
    }
    for (int i = 0; i < 30; ++i)
        few.append(qint16(3000 * std::sin(i)));
    QTest::newRow("strides, a full window") << walking;
    QTest::newRow("noise") << noise;
    QTest::newRow("ramp") << ramp;
    QTest::newRow("a few packets") << few;
    QTest::newRow("one packet") << QVector<qint16>{1234};
}

void TestPostureGeometry::liveZTraceKeepsWhatPixelsShow()
{
    QFETCH(QVector<qint16>, z);
    const QVector<QPoint> kept = liveZTrace(kZView, z);
    QVector<QPoint> all;
    for (int i = 0; i < z.size(); ++i)
        all.append(QPoint(kZView.x() + liveZColumn(i, kZView.width()), zTraceY(kZView, z[i])));
    QCOMPARE(kept.first(), all.first());
    QCOMPARE(kept.last(), all.last());
    // The kept line may hold at most four points per column over width + 1 = 372 columns. Its ends
    // must match the reference, so the line starts and stops at the same pixels.
    QVERIFY(kept.size() <= 4 * (kZView.width() + 1));

    // Drawn with a one-pixel pen the two lines cover the same pixels.
    const auto draw = [](const QVector<QPoint> &points) {
        // A 400 by 500 image covers every point, including unclamped Z rows below the strip, down
        // to 431.
        QImage image(400, 500, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QPen pen(Qt::red);
        // A width of 0 gives Qt's cosmetic pen, which is one pixel wide whatever the transform.
        pen.setWidth(0);
        p.setPen(pen);
        // drawPolyline needs at least two points, so a single packet is drawn as a point.
        if (points.size() > 1)
            p.drawPolyline(points.constData(), int(points.size()));
        else
            p.drawPoint(points.first());
        return image;
    };
    // Pixel-for-pixel equality of the two images shows that the thinning dropped nothing visible.
    QCOMPARE(draw(kept), draw(all));
}

QTEST_APPLESS_MAIN(TestPostureGeometry)
#include "tst_posturegeometry.moc"
