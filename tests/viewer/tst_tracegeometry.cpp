// Where the viewer draws: decimation, trace points and their pixel-column reduction, the
// cursor snap and the tag strip.
#include "viewer/tracegeometry.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtTest>

#include <cmath>
#include <random>

namespace {

// The cursor scan as its rule reads, entry by entry over the whole window: the reference
// the bounded scan must agree with.
CursorScan referenceScan(const CursorFrame &f, const QVector<qint64> &index, int lineX, float traceEndX,
                         qint64 cursorTicks)
{
    CursorScan s{traceEndX, false, lineX, cursorTicks};
    const float pps = float(f.width) / float(f.secondsOnScreen);
    const float step = pps / float(f.entriesPerSecond);
    const float L = float(lineX);
    for (int k = 0; k < f.secondsOnScreen; ++k) {
        float X = k == 0 ? float(f.x0) : float(int(float(f.x0) + pps * float(k)));
        for (int j = 0; j < f.entriesPerSecond; ++j) {
            const qint64 i = f.start + qint64(k) * f.entriesPerSecond + j;
            if (i < index.size())
                s.traceEndX = X;
            if (L - step / 2 < X && X < L + step / 2) {
                s.snapped = true;
                s.lineX = int(X);
                if (i >= index.size())
                    return s;
                s.cursorTicks = index[i];
            }
            X += step;
        }
    }
    if (f.start + qint64(f.secondsOnScreen) * f.entriesPerSecond <= index.size())
        s.traceEndX = float(int(float(f.x0) + pps * float(f.secondsOnScreen)));
    return s;
}

QVector<qint64> entries(int n, qint64 step, qint64 first = 10000)
{
    QVector<qint64> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = first + step * i;
    return v;
}

QVector<short> noise(int n, int seed, int amplitude)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-amplitude, amplitude);
    QVector<short> v(n);
    for (short &s : v)
        s = short(d(rng));
    return v;
}

// The trace drawn as the viewer draws it: a subpath per join, then the closing segment.
QImage render(const TracePoints &t, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainterPath path;
    for (const QLineF &join : t.joins) {
        path.moveTo(join.p1());
        path.lineTo(join.p2());
    }
    path.moveTo(t.closingStart);
    path.lineTo(t.closingEnd);
    QPainter p(&image);
    QPen pen(Qt::red);
    pen.setWidth(0);
    p.setPen(pen);
    p.drawPath(path);
    return image;
}

bool lit(const QImage &image, int x, int y)
{
    return image.valid(x, y) && image.pixel(x, y) != qRgb(255, 255, 255);
}

TraceRequest request(int seconds, int rate, qint64 start = 0, float traceEnd = 1e9f)
{
    TraceRequest s;
    s.x0 = 10;
    s.width = 721;
    s.height = 201;
    s.secondsOnScreen = seconds;
    s.maximum = 800;
    s.minimum = -800;
    s.start = start;
    s.baseline = 100;
    s.rate = rate;
    s.traceEndX = traceEnd;
    return s;
}

}

class TestTraceGeometry : public QObject {
    Q_OBJECT
private slots:
    void decimation_data();
    void decimation();
    void pointsFollowTheSeconds();
    void closingSegment_data();
    void closingSegment();
    void startBeyondTheSeriesDrawsNothing();
    void pixelColumnsDrawTheSamePicture_data();
    void pixelColumnsDrawTheSamePicture();
    void pixelColumnsSpanEverySample_data();
    void pixelColumnsSpanEverySample();
    void cursorSnap_data();
    void cursorSnap();
    void cursorScanAgreesWithTheWholeScan();
    void placedCursorStandsOnItsEntry();
    void tagStrip();
    void tagLabelsApart_data();
    void tagLabelsApart();
};

void TestTraceGeometry::decimation_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("step");
    // Plot A is 721 pixels wide.
    QTest::newRow("600 s at 256") << 600 << 256 << 32;
    QTest::newRow("10 s at 256: every sample") << 10 << 256 << 1;
    QTest::newRow("40 s at 256: c = 3") << 40 << 256 << 2;
    QTest::newRow("57 s at 256: c = 5") << 57 << 256 << 4;
    QTest::newRow("a day at 256") << 86400 << 256 << 256;
    QTest::newRow("a day at 32") << 86400 << 32 << 32;
    QTest::newRow("a day at 16: at most 8") << 86400 << 16 << 8;
    QTest::newRow("a day at 8") << 86400 << 8 << 8;
    QTest::newRow("a day at 4: always 1") << 86400 << 4 << 1;
}

void TestTraceGeometry::decimation()
{
    QFETCH(int, seconds);
    QFETCH(int, rate);
    QFETCH(int, step);
    const float pps = 721.0f / float(seconds);
    QCOMPARE(traceDecimation(pps / float(rate), rate), step);
}

void TestTraceGeometry::pointsFollowTheSeconds()
{
    // 600 s at 256: 8 points a second, each second starting at x0 + pps k.
    const QVector<short> series = noise(256 * 700, 1, 700);
    const TracePoints t = tracePoints(request(600, 256), series, TraceDetail::EveryPoint);
    QVERIFY(t.drawn);
    QCOMPARE(t.joins.size(), 600 * 8);
    QCOMPARE(t.joins[0].p1(), t.joins[0].p2());  // the first point joined to itself
    QCOMPARE(t.joins[1].p1(), t.joins[0].p2());
    const float pps = 721.0f / 600.0f;
    const float yscale = 201.0f / 1600.0f;
    for (int k : {0, 1, 299, 599}) {
        const QPointF p = t.joins[k * 8].p2();
        QCOMPARE(p.x(), qreal(k == 0 ? 10.0f : 10.0f + pps * float(k)));
        QCOMPARE(p.y(), qreal(100.0f - float(series[k * 256]) * yscale));
        QCOMPARE(t.joins[k * 8 + 1].p2().y(), qreal(100.0f - float(series[k * 256 + 32]) * yscale));
    }
}

void TestTraceGeometry::closingSegment_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<float>("traceEnd");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("toNextWindow");   // closing to the sample one window later
    QTest::addColumn<bool>("vertical");
    QTest::newRow("data beyond the window") << 4 * 30 << qint64(0) << 1e9f << 80 << true << true;
    QTest::newRow("data end inside the window") << 4 * 10 << qint64(0) << 1e9f << 40 << false << false;
    QTest::newRow("stops at the end x") << 4 * 30 << qint64(0) << 10.0f + 24.0f * 5.0f << 14 << true << false;
    QTest::newRow("one sample left") << 4 * 10 << qint64(39) << 1e9f << 0 << false << true;
    QTest::newRow("first x beyond the end x") << 4 * 30 << qint64(4) << 5.0f << 0 << true << true;
}

void TestTraceGeometry::closingSegment()
{
    QFETCH(int, samples);
    QFETCH(qint64, start);
    QFETCH(float, traceEnd);
    QFETCH(int, points);
    QFETCH(bool, toNextWindow);
    QFETCH(bool, vertical);
    // 20 s on screen at 4 a second: 36.05 pixels a second, every sample drawn.
    const QVector<short> series = noise(samples, 2, 800);
    TraceRequest s = request(20, 4, start, traceEnd);
    s.maximum = 1000;
    s.minimum = -1000;
    const TracePoints t = tracePoints(s, series, TraceDetail::EveryPoint);
    QVERIFY(t.drawn);
    QCOMPARE(t.joins.size(), points);
    if (points > 0)
        QCOMPARE(t.closingStart, t.joins.last().p2());
    else
        QCOMPARE(t.closingStart.x(), 10.0);
    auto yOf = [](short v) { return qreal(100.0f - float(v) * (201.0f / 2000.0f)); };
    if (toNextWindow)
        QCOMPARE(t.closingEnd.y(), yOf(series[start + 80]));
    else
        QCOMPARE(t.closingEnd.y(), t.closingStart.y());
    if (vertical)
        QCOMPARE(t.closingEnd.x(), t.closingStart.x());
    else
        QVERIFY(t.closingEnd.x() > t.closingStart.x());
    QVERIFY(t.closingEnd.x() <= qreal(std::max(traceEnd, 10.0f)) + 36.1);
}

void TestTraceGeometry::startBeyondTheSeriesDrawsNothing()
{
    const QVector<short> series = noise(100, 3, 100);
    QVERIFY(!tracePoints(request(10, 4, 100), series).drawn);
    QVERIFY(!tracePoints(request(10, 4, 0), QVector<short>()).drawn);
    QVERIFY(tracePoints(request(10, 4, 99), series).drawn);
}

// Where every sample is a point of the walk (up to four samples a pixel), the reduction
// draws the same picture as every point joined to the one before.
void TestTraceGeometry::pixelColumnsDrawTheSamePicture_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("amplitude");
    QTest::addColumn<float>("gain");
    QTest::newRow("a day of X at 4 a second") << 86400 << 4 << 32000 << 1.0f;
    QTest::newRow("20 s of ADC at 256") << 20 << 256 << 800 << 1.0f;
    QTest::newRow("20 s of ADC, zoomed") << 20 << 256 << 800 << 4.0f;
    QTest::newRow("a day of small swings") << 86400 << 4 << 300 << 1.0f;
}

void TestTraceGeometry::pixelColumnsDrawTheSamePicture()
{
    QFETCH(int, seconds);
    QFETCH(int, rate);
    QFETCH(int, amplitude);
    QFETCH(float, gain);
    const QVector<short> series = noise(seconds * rate + rate, seconds, amplitude);
    TraceRequest s = request(seconds, rate);
    s.x0 = 0;
    s.gain = gain;
    s.maximum = amplitude;
    s.minimum = -amplitude;
    s.traceEndX = 700.0f;  // the trace ends inside the picture
    QCOMPARE(traceDecimation(float(s.width) / float(seconds) / float(rate), rate), 1);
    const TracePoints every = tracePoints(s, series, TraceDetail::EveryPoint);
    const TracePoints columns = tracePoints(s, series, TraceDetail::PixelColumns);
    QVERIFY(columns.joins.size() <= 2 * 722);
    QCOMPARE(columns.closingStart, every.closingStart);
    QCOMPARE(columns.closingEnd, every.closingEnd);
    const QSize size(740, 220);
    // The rasteriser may place the odd pixel of a join one column over when a point lies
    // on a column's edge; the picture is otherwise the same.
    const QImage reduced = render(columns, size);
    const QImage full = render(every, size);
    int differing = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (lit(reduced, x, y) == lit(full, x, y))
                continue;
            ++differing;
            const QImage &other = lit(reduced, x, y) ? full : reduced;
            QVERIFY2(lit(other, x - 1, y) || lit(other, x + 1, y), qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
        }
    }
    QVERIFY2(differing <= 8, qPrintable(QString::number(differing)));
}

// Where the walk takes one sample of several, each pixel column still runs from the
// lowest to the highest of all the samples that fall in it: a rhythm that the walk always
// meets at the same phase keeps its swing on screen. A sample's x is its second's x plus
// its place in the second; those within a hundredth of a pixel of a column's edge may
// count for either column.
void TestTraceGeometry::pixelColumnsSpanEverySample_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<float>("traceEnd");
    QTest::addColumn<int>("swing");  // every column covers at least this swing either way; 0: not checked
    // 10 Hz: at one point a second (d = 256) the walk meets the same phase every time.
    QTest::newRow("an hour of a 10-Hz sine") << 3600 << 256 << "sine" << 1e9f << 1990;
    QTest::newRow("8 hours of a 10-Hz sine") << 8 * 3600 << 256 << "sine" << 1e9f << 1990;
    QTest::newRow("an hour of a 10-Hz sine, ending inside") << 3600 << 256 << "sine" << 400.5f << 1990;
    QTest::newRow("600 s of spikes") << 600 << 256 << "spikes" << 1e9f << 0;
    QTest::newRow("40 s of spikes: two samples a point") << 40 << 256 << "spikes" << 1e9f << 0;
    QTest::newRow("a day of Z spikes at 16") << 86400 << 16 << "spikes" << 1e9f << 0;
}

void TestTraceGeometry::pixelColumnsSpanEverySample()
{
    QFETCH(int, seconds);
    QFETCH(int, rate);
    QFETCH(QString, signal);
    QFETCH(float, traceEnd);
    QFETCH(int, swing);
    const qsizetype n = qsizetype(seconds) * rate + rate;
    QVector<short> series(n);
    if (signal == QLatin1String("sine")) {
        for (qsizetype i = 0; i < n; ++i)
            series[i] = short(std::lround(2000.0 * std::sin(2.0 * M_PI * 10.0 * double(i) / double(rate))));
    } else {
        // Low noise, and now and then a spike that only one sample carries.
        series = noise(int(n), seconds, 50);
        std::mt19937 rng(7);
        std::uniform_int_distribution<qsizetype> at(0, n - 1);
        for (int k = 0; k < int(n / 97); ++k)
            series[at(rng)] = short(k % 2 ? 3000 : -3000);
    }
    TraceRequest r = request(seconds, rate, 0, traceEnd);
    r.x0 = 0;
    const double pps = double(r.width) / double(seconds);
    const double pxs = pps / double(rate);
    QVERIFY(traceDecimation(float(pxs), rate) > 1);
    const TracePoints t = tracePoints(r, series, TraceDetail::PixelColumns);
    QVERIFY(t.drawn);

    // The values drawn in each column: y back to the sample value.
    const double yscale = double(r.height) / double(r.maximum - r.minimum);
    auto valueOf = [&](double y) { return (double(r.baseline) - y) / yscale; };
    const int columns = r.width;
    QVector<double> drawnLow(columns, 1e9), drawnHigh(columns, -1e9);
    for (const QLineF &join : t.joins) {
        for (const QPointF &p : {join.p1(), join.p2()}) {
            QVERIFY2(p.x() <= qreal(traceEnd), qPrintable(QString::number(p.x())));
            const int c = int(std::floor(p.x()));
            if (c < 0 || c >= columns)
                continue;
            drawnLow[c] = std::min(drawnLow[c], valueOf(p.y()));
            drawnHigh[c] = std::max(drawnHigh[c], valueOf(p.y()));
        }
    }
    // The samples surely inside each column, and those that may be.
    QVector<int> innerLow(columns, 1 << 20), innerHigh(columns, -(1 << 20));
    QVector<int> outerLow(columns, 1 << 20), outerHigh(columns, -(1 << 20));
    for (qsizetype i = 0; i < qsizetype(seconds) * rate; ++i) {
        const double x = pps * double(i / rate) + double(i % rate) * pxs;
        if (x > double(traceEnd))
            break;
        const int v = series[i];
        const int c = int(std::floor(x));
        const double within = x - double(c);
        for (int col : {c - 1, c, c + 1}) {
            if (col < 0 || col >= columns)
                continue;
            const bool surely = col == c && within >= 0.01 && within <= 0.99;
            const bool maybe = col == c || (col == c - 1 && within < 0.01) || (col == c + 1 && within > 0.99);
            if (surely) {
                innerLow[col] = std::min(innerLow[col], v);
                innerHigh[col] = std::max(innerHigh[col], v);
            }
            if (maybe) {
                outerLow[col] = std::min(outerLow[col], v);
                outerHigh[col] = std::max(outerHigh[col], v);
            }
        }
    }
    const int lastFull = traceEnd < 1e8f ? int(traceEnd) - 1 : columns - 1;
    int checked = 0;
    for (int c = 0; c < lastFull; ++c) {
        if (innerLow[c] > innerHigh[c])
            continue;
        const QString where = QStringLiteral("column %1: drawn %2..%3, samples %4..%5")
                                  .arg(c).arg(drawnLow[c]).arg(drawnHigh[c]).arg(innerLow[c]).arg(innerHigh[c]);
        QVERIFY2(drawnLow[c] <= innerLow[c] + 0.01 && drawnHigh[c] >= innerHigh[c] - 0.01, qPrintable(where));
        QVERIFY2(drawnLow[c] >= outerLow[c] - 0.01 && drawnHigh[c] <= outerHigh[c] + 0.01, qPrintable(where));
        if (swing > 0)
            QVERIFY2(drawnLow[c] <= -swing && drawnHigh[c] >= swing, qPrintable(where));
        ++checked;
    }
    QVERIFY(checked >= lastFull * 9 / 10);
}

void TestTraceGeometry::cursorSnap_data()
{
    QTest::addColumn<int>("lineX");
    QTest::addColumn<bool>("snapped");
    QTest::addColumn<int>("newX");
    QTest::addColumn<qint64>("ticks");
    // 10 s over 400 pixels at 4 entries a second: entries 10 pixels apart from x 20.
    QTest::newRow("on an entry") << 70 << true << 70 << qint64(10000 + 5 * 1024);
    QTest::newRow("near an entry") << 73 << true << 70 << qint64(10000 + 5 * 1024);
    QTest::newRow("exactly between two entries") << 75 << false << 75 << qint64(-1);
    QTest::newRow("left of the window") << 14 << false << 14 << qint64(-1);
}

void TestTraceGeometry::cursorSnap()
{
    QFETCH(int, lineX);
    QFETCH(bool, snapped);
    QFETCH(int, newX);
    QFETCH(qint64, ticks);
    const QVector<qint64> index = entries(100, 1024);
    const CursorScan s = scanCursor({20, 400, 10, 4, 0}, index, lineX, 0.0f, -1);
    QCOMPARE(s.snapped, snapped);
    QCOMPARE(s.lineX, newX);
    QCOMPARE(s.cursorTicks, ticks);
    QCOMPARE(s.traceEndX, 420.0f);  // the data fill the window: its right end
}

void TestTraceGeometry::cursorScanAgreesWithTheWholeScan()
{
    std::mt19937 rng(7);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int rates[] = {4, 8, 32};
    for (int round = 0; round < 3000; ++round) {
        CursorFrame f;
        f.x0 = pick(0, 30);
        f.width = pick(50, 800);
        f.secondsOnScreen = pick(1, round % 3 == 0 ? 5000 : 120);
        f.entriesPerSecond = rates[pick(0, 2)];
        const int size = pick(0, f.secondsOnScreen * f.entriesPerSecond * 2);
        f.start = pick(0, std::max(0, size + 10));
        const QVector<qint64> index = entries(size, 1024 / f.entriesPerSecond);
        const int lineX = pick(f.x0 - 5, f.x0 + f.width + 5);
        const CursorScan fast = scanCursor(f, index, lineX, -3.0f, -7);
        const CursorScan whole = referenceScan(f, index, lineX, -3.0f, -7);
        QCOMPARE(fast.snapped, whole.snapped);
        QCOMPARE(fast.lineX, whole.lineX);
        QCOMPARE(fast.cursorTicks, whole.cursorTicks);
        QCOMPARE(fast.traceEndX, whole.traceEndX);
    }
}

// Wherever the line stands over the data, the cursor takes the entry it stands on: the
// strip draws that entry at the line. The scan alone leaves the positions between the
// seconds' entries, where a second starts at a whole pixel, without one.
void TestTraceGeometry::placedCursorStandsOnItsEntry()
{
    std::mt19937 rng(11);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int rates[] = {4, 8, 32};
    int unsnappedByTheScan = 0;
    for (int round = 0; round < 200; ++round) {
        CursorFrame f;
        f.x0 = pick(0, 30);
        f.width = pick(300, 800);
        f.secondsOnScreen = pick(1, round % 4 == 0 ? 5000 : 200);
        f.entriesPerSecond = rates[pick(0, 2)];
        const int size = pick(1, f.secondsOnScreen * f.entriesPerSecond * 2);
        f.start = pick(0, size - 1);
        const qint64 tick = 1024 / f.entriesPerSecond;
        const QVector<qint64> index = entries(size, tick);
        const float dataEnd = windowTraceEndX(f, index, 0.0f);
        const float step = float(f.width) / float(f.secondsOnScreen) / float(f.entriesPerSecond);
        for (int x = f.x0; float(x) <= dataEnd; ++x) {
            unsnappedByTheScan += scanCursor(f, index, x, 0.0f, -1).snapped ? 0 : 1;
            const CursorScan placed = placeCursor(f, index, x, 0.0f, -1);
            const QString where = QStringLiteral("x %1, %2 s over %3 px from %4, %5 a second, start %6")
                                      .arg(x)
                                      .arg(f.secondsOnScreen)
                                      .arg(f.width)
                                      .arg(f.x0)
                                      .arg(f.entriesPerSecond)
                                      .arg(f.start);
            QVERIFY2(placed.snapped && placed.cursorTicks >= 0, qPrintable(where));
            QVERIFY2(std::abs(placed.lineX - x) <= step + 2, qPrintable(where));  // and the whole pixel
            const QVector<TagMark> drawn = tagStripMarks(f, index, {placed.cursorTicks}, int(tick / 2));
            QVERIFY2(drawn.size() == 1 && std::abs(drawn.first().x - float(placed.lineX)) < 1.0f, qPrintable(where));
        }
    }
    QVERIFY(unsnappedByTheScan > 0);  // the positions this is about were met
}

void TestTraceGeometry::tagStrip()
{
    // 10 s over 400 pixels from x 20 at 4 entries a second, entries 1024 ticks apart.
    const QVector<qint64> index = entries(100, 1024);
    const CursorFrame frame{20, 400, 10, 4, 2};
    const qint64 t0 = index[0];
    const QVector<qint64> tags = {
        t0,                 // before the window: not drawn
        t0 + 3 * 1024,      // entry 3: second 0, x 30
        t0 + 3 * 1024 + 512,// within half an entry of entry 3: stacked below
        t0 + 9 * 1024 - 400,// entry 9: second 1 (x 60 + 10 ...)
        t0 + 200 * 1024,    // beyond the window: not drawn
    };
    const QVector<TagMark> marks = tagStripMarks(frame, index, tags, 512);
    QCOMPARE(marks.size(), 3);
    QCOMPARE(marks[0].tag, 1);
    QCOMPARE(marks[0].x, 30.0f);
    QCOMPARE(marks[0].dy, 0);
    QCOMPARE(marks[1].tag, 2);
    QCOMPARE(marks[1].x, 30.0f);
    QCOMPARE(marks[1].dy, kTagStackStep);
    QCOMPARE(marks[2].tag, 3);
    QCOMPARE(marks[2].x, 90.0f);
    QCOMPARE(marks[2].dy, 0);

    // A tag in a gap of the index is left out; the tags after it are still drawn.
    QVector<qint64> gapped = entries(20, 1024);
    gapped += entries(20, 1024, gapped.last() + 10 * 1024);
    const QVector<qint64> acrossTheGap = {gapped[5], gapped[19] + 5000, gapped[25]};
    const QVector<TagMark> across = tagStripMarks({0, 400, 10, 4, 0}, gapped, acrossTheGap, 512);
    QCOMPARE(across.size(), 2);
    QCOMPARE(across[0].tag, 0);
    QCOMPARE(across[1].tag, 2);
    QCOMPARE(across[1].x, 240.0f + 10.0f);

    QVERIFY(tagStripMarks(frame, index, {}, 512).isEmpty());
    QVERIFY(tagStripMarks({20, 400, 10, 4, 100}, index, tags, 512).isEmpty());
}

// However the labels crowd, none covers another, each stays within the strip, and each
// stands at its wish where that is free: on its own row, or stacked below one that holds
// it.
void TestTraceGeometry::tagLabelsApart_data()
{
    QTest::addColumn<QVector<double>>("wishes");  // x, width, x, width ...
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("shown");  // how many find a place
    QTest::addColumn<QVector<int>>("rowsTaken");
    QTest::newRow("apart already") << QVector<double>{20, 30, 100, 30} << 2 << 2 << QVector<int>{0, 0};
    QTest::newRow("START and a tag 7 px on") << QVector<double>{20, 31, 27, 60} << 2 << 2 << QVector<int>{0, 1};
    QTest::newRow("three at one x: the third right of the first")
        << QVector<double>{50, 20, 50, 20, 50, 20} << 2 << 3 << QVector<int>{0, 1, 0};
    QTest::newRow("one row: shifted along") << QVector<double>{50, 20, 55, 20, 60, 20} << 1 << 3
                                            << QVector<int>{0, 0, 0};
    QTest::newRow("at the right end: shifted left")
        << QVector<double>{380, 20, 380, 20, 380, 20} << 2 << 3 << QVector<int>{0, 1, 0};
    QTest::newRow("no room left") << QVector<double>{10, 190, 210, 190, 100, 150} << 1 << 2
                                  << QVector<int>{0, 0, -1};
    QTest::newRow("wider than the strip") << QVector<double>{10, 500} << 2 << 0 << QVector<int>{-1};
    QTest::newRow("side by side, a gap apart") << QVector<double>{10, 50, 60, 50} << 1 << 2 << QVector<int>{0, 0};
}

void TestTraceGeometry::tagLabelsApart()
{
    QFETCH(QVector<double>, wishes);
    QFETCH(int, rows);
    QFETCH(int, shown);
    QFETCH(QVector<int>, rowsTaken);
    const float left = 10, right = 410;
    QVector<TagLabelWish> w;
    for (int i = 0; i + 1 < wishes.size(); i += 2)
        w.append({float(wishes[i]), float(wishes[i + 1])});
    const QVector<TagLabelPlace> places = placeTagLabels(w, left, right, rows);
    QCOMPARE(places.size(), w.size());
    int count = 0;
    QVector<int> taken;
    for (int i = 0; i < places.size(); ++i) {
        taken.append(places[i].shown ? places[i].row : -1);
        if (!places[i].shown)
            continue;
        ++count;
        QVERIFY(places[i].row >= 0 && places[i].row < rows);
        QVERIFY(places[i].x >= left && places[i].x + w[i].width <= right);
        for (int j = 0; j < i; ++j) {
            if (!places[j].shown || places[j].row != places[i].row)
                continue;
            const bool apart = places[i].x >= places[j].x + w[j].width || places[j].x >= places[i].x + w[i].width;
            QVERIFY2(apart, qPrintable(QStringLiteral("labels %1 and %2").arg(j).arg(i)));
        }
    }
    QCOMPARE(count, shown);
    QCOMPARE(taken, rowsTaken);
    // Where the wish was free on some row, the label stands there.
    if (rowsTaken.value(1) == 1)
        QCOMPARE(places[1].x, w[1].x);
}

QTEST_MAIN(TestTraceGeometry)
#include "tst_tracegeometry.moc"
