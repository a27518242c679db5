// The posture viewer on the offscreen platform: its form, live, batch and offline
// drawing, the replay and the summary file.
#include "live/twodaccelviewer.h"

#include "device/devicetime.h"
#include "addresssanitizer.h"
#include "addressspace.h"
#include "scriptedprompt.h"

#include <QAbstractEventDispatcher>
#include <QDateTimeEdit>
#include <QDir>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>


namespace {

// A recording: one X and one Y a packet, four Z, packet times.
struct Recording {
    // X and Y hold one sample per packet, Z holds four per packet, and times holds one per packet.
    // size() counts times alone, so all four vectors have to grow together, as add() does and as
    // the direct resizes in loadThatCannotBeHad do.
    QVector<short> x, y, z;
    QVector<qint64> times;
    int size() const { return int(times.size()); }
    void add(int xv, int yv, int zv)
    {
        // The first packet gets a fixed time and each later one is 1024 ticks on, so packet i lies
        // at 4096 * 3600 + 300 + 1024 * i; packet 3, for example, is at 4096 * 3600 + 3372.
        times.append(times.isEmpty() ? 4096 * 3600 + 300 : times.last() + 1024);
        x.append(short(xv));
        y.append(short(yv));
        // All four Z samples of a packet are equal, so a packet's Z mean is the zv that was passed
        // in.
        for (int j = 0; j < 4; ++j)
            z.append(short(zv));
    }
};

// Walking: the body sways left and right while Z swings with every stride.
Recording walk(int packets)
{
    Recording r;
    for (int i = 0; i < packets; ++i) {
        // The sway has a period of 64 packets: at i = 16 it is 1, which gives X 9000 and Y 6000,
        // and at i = 48 it is -1, which gives X -9000 and Y -2000.
        const double sway = std::sin(i * 2 * M_PI / 64);
        // The stride flips every four packets: packets 0 to 3 get -9000 and packets 4 to 7 get
        // 9000. Packet 0 therefore has Z -9000 + 3000 = -6000.
        const int stride = (i / 4) % 2 ? 9000 : -9000;
        r.add(int(9000 * sway), int(4000 * sway) + 2000, stride + int(3000 * std::cos(i * 2 * M_PI / 64)));
    }
    return r;
}

template <class T>
T *get(QWidget &w, const char *name)
{
    // A missing child aborts the whole run through qFatal, so the callers never have to check for
    // null.
    T *t = w.findChild<T *>(QLatin1String(name));
    if (!t)
        qFatal("no widget %s", name);
    return t;
}

// The posture view and the Z view are found by the object names that form() checks.
QGraphicsScene *postureScene(QWidget &w) { return get<QGraphicsView>(w, "graphicsView")->scene(); }
QGraphicsScene *zScene(QWidget &w) { return get<QGraphicsView>(w, "zGV")->scene(); }

// Collects only the path items of a scene. Text items and any other kind of item are skipped.
QList<QGraphicsPathItem *> paths(QGraphicsScene *scene)
{
    QList<QGraphicsPathItem *> out;
    for (QGraphicsItem *item : scene->items())
        if (auto *p = qgraphicsitem_cast<QGraphicsPathItem *>(item))
            out << p;
    return out;
}

// Sorted, so comparisons don't depend on the order of items in the scene; callers sort their
// expected lists the same way.
QStringList texts(QGraphicsScene *scene)
{
    QStringList out;
    for (QGraphicsItem *item : scene->items())
        if (auto *t = qgraphicsitem_cast<QGraphicsTextItem *>(item))
            out << t->toPlainText();
    out.sort();
    return out;
}

// Returns the first text item whose plain text matches exactly, or null, so QVERIFY on the result
// tests presence.
QGraphicsTextItem *textItem(QGraphicsScene *scene, const QString &text)
{
    for (QGraphicsItem *item : scene->items())
        if (auto *t = qgraphicsitem_cast<QGraphicsTextItem *>(item))
            if (t->toPlainText() == text)
                return t;
    return nullptr;
}

// Counts the window's registered timers with an interval of 10 ms, which the tests treat as the
// replay timer. The one-millisecond timer started in replayTwiceRunsOneTimer is not counted.
int replayTimers(QObject *window)
{
    int n = 0;
    for (const auto &t : QAbstractEventDispatcher::instance()->registeredTimers(window))
        n += t.interval == 10 ? 1 : 0;
    return n;
}

// The expected posture point of packet i. It is computed with the same helpers the viewer exposes,
// on the posture view's rectangle and the scale for its height of 311, from the mean of the
// packet's four Z samples.
QPointF pointOf(const Recording &r, int i)
{
    const qint16 z[4] = {r.z[4 * i], r.z[4 * i + 1], r.z[4 * i + 2], r.z[4 * i + 3]};
    return posturePoint(QRect(10, 30, 371, 311), postureScale(311), r.x[i], r.y[i], zMean(z, 4));
}

// The points of a path, and of a line through points as a path keeps it (a line to
// the point it stands on adds nothing).
QVector<QPointF> pathPoints(const QPainterPath &path)
{
    // Every element point, the first moveTo included, in path order.
    QVector<QPointF> out;
    for (int i = 0; i < path.elementCount(); ++i)
        out.append(path.elementAt(i));
    return out;
}

// Drops only consecutive repeats: A, A, B, A becomes A, B, A.
QVector<QPointF> polyline(const QVector<QPointF> &points)
{
    QVector<QPointF> out;
    for (const QPointF &p : points)
        if (out.isEmpty() || out.last() != p)
            out.append(p);
    return out;
}

// Takes packets from, from + step, and so on below to, then merges repeats. From 0 to 10 with step
// 3 gives packets 0, 3, 6 and 9.
QVector<QPointF> postureLine(const Recording &r, int from, int to, int step = 1)
{
    QVector<QPointF> points;
    for (int i = from; i < to; i += step)
        points.append(pointOf(r, i));
    return polyline(points);
}

// Feeds one packet per call in the live shape of one X, one Y and four Z, from packet from up to
// to, or up to the end when to is negative.
void feedLive(twoDaccelviewer &v, const Recording &r, int from = 0, int to = -1)
{
    QVector<short> px(1), py(1), pz(4);
    for (int i = from; i < (to < 0 ? r.size() : to); ++i) {
        px[0] = r.x[i];
        py[0] = r.y[i];
        pz = r.z.mid(4 * i, 4);
        v.addLiveSamples(&px, &py, &pz);
    }
}

// Every path must be red with a cosmetic pen of width 0, which Qt draws one pixel wide whatever
// the view's transform, and must have no fill.
void verifyPens(QGraphicsScene *scene)
{
    for (QGraphicsPathItem *p : paths(scene)) {
        QCOMPARE(p->pen().color(), QColor(Qt::red));
        QCOMPARE(p->pen().widthF(), 0.0);
        QVERIFY(p->pen().isCosmetic());
        QCOMPARE(p->brush().style(), Qt::NoBrush);
    }
}

// The style sheet names a background picture that the resources may not hold in a test
// build; drawing without it is fine, so its warning is dropped.
QtMessageHandler g_previousHandler = nullptr;
// Every other message goes on to the handler that was installed before. That handler is set in
// initTestCase, ahead of any viewer.
void dropMissingPicture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("Could not create pixmap from :/images/")))
        return;
    g_previousHandler(type, context, message);
}

// These are the controls the live mode hides. label_3 and both views are not among them and stay
// visible.
const char *const kReplayControls[] = {"label", "label_2", "stDTE", "endDTE", "pushButton_trace", "genActTextPB"};

}

class TestTwoDAccelViewer : public QObject {
    Q_OBJECT
private slots:
    // Installed before any test builds a viewer, so the missing-picture warning never reaches the
    // log.
    void initTestCase() { g_previousHandler = qInstallMessageHandler(dropMissingPicture); }

    void form_data();
    void form();
    void titleAndDevice();
    void liveModeHidesReplayControls();
    void liveDrawsNewestWindow();
    void livePathProcessesNoEvents();
    void hiddenLiveViewerDrawsWhenShown();
    void batchAddsUpWithOneStart();
    void offlineDrawing_data();
    void offlineDrawing();
    void endLabelOnRightBorder();
    void labelsOfAStillHeadApart_data();
    void labelsOfAStillHeadApart();
    void replayOfAStillHeadEndsApart();
    void loadShowsRangeAndDrawsNothing();
    void loadThatCannotBeHad();
    void emptyLoadShowsNothing();
    void infoTextPlacedAndKept();
    void replayTwiceRunsOneTimer();
    void closeStopsReplay();
    void summaryButtonWritesFile();
    void pictureOfAWalk();
};

// A null rectangle means that row's geometry is not checked, and an empty text belongs to the
// views, which have no text.
void TestTwoDAccelViewer::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("posture view") << "graphicsView" << QRect(10, 30, 371, 311) << QString();
    QTest::newRow("Z view") << "zGV" << QRect(10, 340, 371, 80) << QString();
    QTest::newRow("Replay") << "pushButton_trace" << QRect() << "Replay";
    QTest::newRow("Summary") << "genActTextPB" << QRect() << "Summary";
    QTest::newRow("From") << "label" << QRect() << "From";
    QTest::newRow("To") << "label_2" << QRect() << "To";
    QTest::newRow("Z") << "label_3" << QRect() << "Z";
}

void TestTwoDAccelViewer::form()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    // The second constructor argument is the number shown in the window title, as titleAndDevice
    // checks.
    twoDaccelviewer v(false, 7, nullptr);
    QCOMPARE(v.objectName(), QStringLiteral("twoDaccelviewer"));
    QCOMPARE(v.minimumSize(), QSize(390, 430));
    QCOMPARE(v.maximumSize(), QSize(390, 430));
    QWidget *w = v.findChild<QWidget *>(name);
    QVERIFY(w);
    if (!geometry.isNull())
        QCOMPARE(w->geometry(), geometry);
    // Each widget is checked according to its kind: a button or a label by its text, a view by its
    // scroll bars and scene.
    if (auto *b = qobject_cast<QPushButton *>(w))
        QCOMPARE(b->text(), text);
    if (auto *l = qobject_cast<QLabel *>(w))
        QCOMPARE(l->text(), text);
    if (auto *view = qobject_cast<QGraphicsView *>(w)) {
        QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(view->scene());
        // Scene coordinates are window coordinates.
        QCOMPARE(view->scene()->sceneRect(), QRectF(geometry));
    }
    // The Z label has to fit in the 40 by 30 corner at the Z view's top left.
    if (name == QLatin1String("label_3")) {
        // In the top left corner of the Z view.
        QVERIFY(QRect(10, 340, 40, 30).contains(w->geometry()));
    } else if (geometry.isNull()) {
        // The top row sits above the views, inside the window.
        QVERIFY(w->geometry().bottom() < 340);
        QVERIFY(w->geometry().right() < 390);
    }
    // Both date edits must be read-only and have no buttons, and they sit above the posture view,
    // whose top is at y 30.
    for (const char *dte : {"stDTE", "endDTE"}) {
        auto *e = get<QDateTimeEdit>(v, dte);
        QCOMPARE(e->displayFormat(), QStringLiteral("M/d HH:mm:ss.zzz"));
        QVERIFY(e->isReadOnly());
        QCOMPARE(e->buttonSymbols(), QAbstractSpinBox::NoButtons);
        QVERIFY(e->geometry().bottom() < 30);
    }
}

// setDevice renames the window, and reset() keeps the device number in the title.
void TestTwoDAccelViewer::titleAndDevice()
{
    twoDaccelviewer v(true, 42, nullptr);
    QCOMPARE(v.windowTitle(), QStringLiteral("Posture Viewer [42]"));
    v.setDevice(255);
    QCOMPARE(v.windowTitle(), QStringLiteral("Posture Viewer [255]"));
    v.reset();
    QCOMPARE(v.windowTitle(), QStringLiteral("Posture Viewer [255]"));
}

void TestTwoDAccelViewer::liveModeHidesReplayControls()
{
    // Without hideReplayControls the offline viewer shows all six controls.
    twoDaccelviewer offline(false, 1, nullptr);
    offline.show();
    for (const char *name : kReplayControls)
        QVERIFY2(get<QWidget>(offline, name)->isVisible(), name);

    twoDaccelviewer live(true, 1, nullptr);
    live.hideReplayControls();
    live.show();
    for (const char *name : kReplayControls)
        QVERIFY2(!get<QWidget>(live, name)->isVisible(), name);
    QVERIFY(get<QWidget>(live, "graphicsView")->isVisible());
    QVERIFY(get<QWidget>(live, "zGV")->isVisible());
}

// Feeds 200 packets more than the live window holds, in two parts, to check the first drawing and
// then the sliding window.
void TestTwoDAccelViewer::liveDrawsNewestWindow()
{
    twoDaccelviewer v(true, 3, nullptr);
    v.hideReplayControls();
    v.show();
    const Recording r = walk(ActivityTracker::kLiveWindow + 200);

    feedLive(v, r, 0, 100);
    QCoreApplication::processEvents();
    QList<QGraphicsPathItem *> posture = paths(postureScene(v));
    QCOMPARE(posture.size(), 1);
    // After 100 packets a single path runs through each packet's point in order.
    QCOMPARE(pathPoints(posture[0]->path()), postureLine(r, 0, 100));
    QList<QGraphicsPathItem *> z = paths(zScene(v));
    QCOMPARE(z.size(), 1);
    const QRect zView(10, 340, 371, 80);
    QVector<QPointF> trace;
    // The expected Z trace comes from the viewer's own helper over its averaged Z series, and it
    // starts at the Z view's left edge, x 10.
    for (const QPoint &p : liveZTrace(zView, v.tracker().zAvgSeries()))
        trace.append(p);
    QCOMPARE(pathPoints(z[0]->path()), polyline(trace));
    QCOMPARE(trace.first(), QPointF(10, zTraceY(zView, v.tracker().zAvgSeries()[0])));
    verifyPens(postureScene(v));
    verifyPens(zScene(v));
    QCOMPARE(texts(postureScene(v)), QStringList{activityScreenSummary(v.tracker().counts())});
    QVERIFY(!texts(postureScene(v)).first().isEmpty());
    // The summary text is the only text item in live mode and stands at a fixed spot.
    QCOMPARE(textItem(postureScene(v), texts(postureScene(v)).first())->pos(), QPointF(255, 215));

    // Past the live window: the newest 4800 packets, the same items, the counters of all.
    feedLive(v, r, 100);
    // Redrawn once the event loop runs, at most about twenty times a second.
    const QVector<QPointF> newest = postureLine(r, 200, r.size());
    // QTRY, because the redraw waits for the event loop. Packets 200 to the end are exactly the
    // newest kLiveWindow packets.
    QTRY_COMPARE(pathPoints(paths(postureScene(v)).value(0)->path()), newest);
    posture = paths(postureScene(v));
    QCOMPARE(posture.size(), 1);
    z = paths(zScene(v));
    // The oldest kept packet at the left end, the newest at the right end of the Z view.
    const QPainterPath zPath = z[0]->path();
    QCOMPARE(zPath.elementAt(0).x, 10.0);
    QCOMPARE(zPath.elementAt(0).y, double(zTraceY(zView, v.tracker().zAvgSeries().first())));
    // The newest point lies at x 380, the last pixel column of the 371-wide view that begins at x
    // 10.
    QCOMPARE(zPath.elementAt(zPath.elementCount() - 1).x, 10.0 + 370);
    // One path and the summary text, with no start label in live mode.
    QCOMPARE(postureScene(v)->items().size(), 2);
    // The counters cover every packet fed, including those that have dropped out of the window.
    QCOMPARE(v.tracker().counts().total, r.size());
    QCOMPARE(texts(postureScene(v)), QStringList{activityScreenSummary(v.tracker().counts())});
}

void TestTwoDAccelViewer::livePathProcessesNoEvents()
{
    twoDaccelviewer v(true, 3, nullptr);
    v.show();
    bool ran = false;
    // A zero-time single shot only runs when events are processed. If it has not run after the
    // feed, then feeding never entered the event loop.
    QTimer::singleShot(0, &v, [&ran] { ran = true; });
    feedLive(v, walk(300));
    // Nothing ran in between, and nothing was drawn yet.
    QVERIFY(!ran);
    QVERIFY(paths(postureScene(v)).isEmpty());
    QCoreApplication::processEvents();
    QVERIFY(ran);
    QCOMPARE(paths(postureScene(v)).size(), 1);
    // The deferred drawing covers all 300 packets, not just the last.
    QCOMPARE(pathPoints(paths(postureScene(v))[0]->path()), postureLine(walk(300), 0, 300));
}

void TestTwoDAccelViewer::hiddenLiveViewerDrawsWhenShown()
{
    twoDaccelviewer v(true, 3, nullptr);
    // The viewer is hidden, so even processing events draws nothing.
    feedLive(v, walk(50));
    QCoreApplication::processEvents();
    QVERIFY(paths(postureScene(v)).isEmpty());
    v.show();
    // Checked straight after show() without processing events, so showing draws at once.
    QCOMPARE(paths(postureScene(v)).size(), 1);
    QCOMPARE(pathPoints(paths(postureScene(v))[0]->path()), postureLine(walk(50), 0, 50));
    QCOMPARE(texts(postureScene(v)), QStringList{activityScreenSummary(v.tracker().counts())});

    // A packet too short to keep draws nothing and changes nothing.
    const QVector<short> none, one{1}, three{1, 2, 3};
    // One X, one Y and only three Z; the next call has no X at all. The series stay at 50 packets
    // and 200 Z samples, which is 4 per packet.
    v.addLiveSamples(&one, &one, &three);
    v.addLiveSamples(&none, &one, &three);
    QCOMPARE(v.tracker().xSeries().size(), 50);
    QCOMPARE(v.tracker().zRawSeries().size(), 200);
}

void TestTwoDAccelViewer::batchAddsUpWithOneStart()
{
    twoDaccelviewer v(true, 5, nullptr);
    v.hideReplayControls();
    v.show();
    const Recording r = walk(96);
    // The first packets come live, then records.
    feedLive(v, r, 0, 5);
    // Going by the sizes checked below, a record count of 1 adds 32 packets and a count of 3 adds
    // 96.
    v.loadBatch(&r.x, &r.y, &r.z, 1);
    v.loadBatch(&r.x, &r.y, &r.z, 3);
    QCoreApplication::processEvents();

    QCOMPARE(v.tracker().xSeries().size(), 5 + 32 + 96);
    // One history entry for each live packet and one for each batch call.
    QCOMPARE(v.tracker().historySize(), 5 + 2);
    QStringList expected{"start", activityScreenSummary(v.tracker().counts())};
    expected.sort();
    QCOMPARE(texts(postureScene(v)), expected);
    // The start label marks the first live packet, not the first batch record.
    QCOMPARE(textItem(postureScene(v), "start")->pos(), pointOf(r, 0));
    // The Z view shows the whole series, one point per column.
    const QList<QGraphicsPathItem *> z = paths(zScene(v));
    QCOMPARE(z.size(), 1);
    QCOMPARE(z[0]->path().elementAt(0).x, 10.0);
    const int samples = 5 + 32 + 96;
    QCOMPARE(z[0]->path().elementAt(z[0]->path().elementCount() - 1).x,
             10.0 + zTraceColumns(samples, 371, samples - 1).size() - 1);
    verifyPens(zScene(v));
    // The batch path is drawn in red on the posture view.
    const QImage shot = get<QGraphicsView>(v, "graphicsView")->grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // A pixel counts as red when red is above 200 while green and blue are both below 60.
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    QVERIFY(red > 50);

    // Many batches keep the scene to a few items.
    for (int i = 0; i < 200; ++i)
        v.loadBatch(&r.x, &r.y, &r.z, 3);
    // The scene must not grow with the number of batches, while the series grows by 96 packets
    // each time.
    QVERIFY(postureScene(v)->items().size() <= 4);
    QCOMPARE(v.tracker().xSeries().size(), 5 + 32 + 96 + 200 * 96);

    // No record: nothing appended, one more history entry, no failure.
    v.loadBatch(&r.x, &r.y, &r.z, 0);
    v.loadBatch(nullptr, nullptr, nullptr, 2);
    QCOMPARE(v.tracker().xSeries().size(), 5 + 32 + 96 + 200 * 96);
}

void TestTwoDAccelViewer::offlineDrawing_data()
{
    // lastSampled is the last packet the decimation step lands on. With step 2 over 10000 packets
    // that is 9998, and with step 18 over 90720 packets it is 90702.
    QTest::addColumn<int>("packets");
    QTest::addColumn<int>("lastSampled");
    QTest::newRow("short") << 120 << 119;
    QTest::newRow("9999, every packet") << 9999 << 9998;
    // Every second packet: the path still ends at the last one, the end of the range.
    QTest::newRow("10000, every second") << 10000 << 9998;
    QTest::newRow("6.3 hours, every 18th") << 90720 << 90702;
}

void TestTwoDAccelViewer::offlineDrawing()
{
    QFETCH(int, packets);
    QFETCH(int, lastSampled);
    const Recording r = walk(packets);
    twoDaccelviewer v(false, 9, nullptr);
    v.loadSeries(&r.x, &r.y, &r.z, &r.times, r.times.first(), r.times.last());
    v.show();

    const QList<QGraphicsPathItem *> posture = paths(postureScene(v));
    QCOMPARE(posture.size(), 1);
    const QPainterPath path = posture[0]->path();
    // The step the viewer uses for this length, as given by its own helper.
    const int step = traceDecimation(packets);
    QVector<QPointF> expected = postureLine(r, 0, lastSampled + 1, step);
    // When the step skips the last packet, it is added, and merged if it repeats the previous
    // point.
    if (lastSampled < packets - 1)
        expected = polyline(expected << pointOf(r, packets - 1));
    QCOMPARE(pathPoints(path), expected);
    verifyPens(postureScene(v));

    QVERIFY(textItem(postureScene(v), "start"));
    QCOMPARE(textItem(postureScene(v), "start")->pos(), pointOf(r, 0));
    QVERIFY(textItem(postureScene(v), "end"));
    // The end label sits on the last packet's point; the start label sits on the first.
    QCOMPARE(textItem(postureScene(v), "end")->pos(), pointOf(r, packets - 1));
    QVERIFY(textItem(postureScene(v), activityScreenSummary(v.tracker().counts())));
    QCOMPARE(paths(zScene(v)).size(), 1);
    const QPainterPath z = paths(zScene(v))[0]->path();
    // The Z trace's last point lies in the last column the helper gives for the whole range.
    QCOMPARE(z.elementAt(z.elementCount() - 1).x, 10.0 + zTraceColumns(packets, 371, packets - 1).size() - 1);

    // Shown again (restored by the window system): the same drawing, not a second one.
    v.hide();
    v.show();
    // Hiding and showing again keeps one identical path rather than adding a second.
    QCOMPARE(paths(postureScene(v)).size(), 1);
    QCOMPARE(pathPoints(paths(postureScene(v))[0]->path()), pathPoints(path));
    QVERIFY(textItem(postureScene(v), "start"));
}

void TestTwoDAccelViewer::endLabelOnRightBorder()
{
    Recording r = walk(40);
    // The largest X and Y put the last point at x 381, on the right border of the posture view.
    r.x.last() = 32767;
    r.y.last() = 32767;
    twoDaccelviewer v(false, 9, nullptr);
    v.loadSeries(&r.x, &r.y, &r.z, &r.times, r.times.first(), r.times.last());
    v.show();
    QGraphicsTextItem *end = textItem(postureScene(v), "end");
    QVERIFY(end);
    QCOMPARE(pointOf(r, 39).x(), 381.0);
    // The end label keeps the point's y but is moved left to x 331, 50 before the point, which
    // keeps it inside the view.
    QCOMPARE(end->pos(), QPointF(331, pointOf(r, 39).y()));
}

// A still head: the path ends where it began, and the two labels stand apart, each
// readable, inside the view; "start" stays at the first packet. The same when the spot
// lies at the bottom of the view, where "end" goes above.
void TestTwoDAccelViewer::labelsOfAStillHeadApart_data()
{
    QTest::addColumn<int>("packets");
    QTest::addColumn<int>("z");  // the still head's Z
    QTest::newRow("31 minutes") << 7440 << 0;
    QTest::newRow("6.3 hours") << 90720 << 0;
    QTest::newRow("at the bottom of the view") << 7440 << -32000;
    QTest::newRow("a few seconds") << 12 << 4000;
}

void TestTwoDAccelViewer::labelsOfAStillHeadApart()
{
    QFETCH(int, packets);
    QFETCH(int, z);
    Recording r;
    for (int i = 0; i < packets; ++i)
        r.add(0, 0, z);
    twoDaccelviewer v(false, 9, nullptr);
    v.loadSeries(&r.x, &r.y, &r.z, &r.times, r.times.first(), r.times.last());
    v.show();
    QGraphicsTextItem *start = textItem(postureScene(v), "start");
    QGraphicsTextItem *end = textItem(postureScene(v), "end");
    QVERIFY(start);
    QVERIFY(end);
    QCOMPARE(start->pos(), pointOf(r, 0));
    const QRectF a = start->sceneBoundingRect(), b = end->sceneBoundingRect();
    // The label rectangles must not overlap; their corners are printed on failure.
    QVERIFY2(!a.intersects(b), qPrintable(QStringLiteral("start %1,%2 end %3,%4")
                                              .arg(a.x()).arg(a.y()).arg(b.x()).arg(b.y())));
    const QRectF view(10, 30, 371, 311);
    // The end label's top left must be inside the view, and its bottom may pass the view's bottom
    // by at most one pixel.
    QVERIFY(view.contains(b.topLeft()) && b.bottom() <= view.bottom() + 1);
    QCOMPARE(b.x(), a.x());
    QVERIFY(std::abs(b.y() - a.y()) <= a.height() + 0.5);  // right beside it
}

// The replay of a still head ends with the two labels apart as well, and with the
// counters of the whole range.
void TestTwoDAccelViewer::replayOfAStillHeadEndsApart()
{
    Recording r;
    for (int i = 0; i < 12; ++i)
        r.add(0, 0, 0);
    twoDaccelviewer v(false, 9, nullptr);
    v.loadSeries(&r.x, &r.y, &r.z, &r.times, r.times.first(), r.times.last());
    v.show();
    // A replay disables the summary button until it ends, so its re-enabling marks the end; the
    // timeout allows up to 60 seconds.
    get<QPushButton>(v, "pushButton_trace")->click();
    QTRY_VERIFY_WITH_TIMEOUT(get<QPushButton>(v, "genActTextPB")->isEnabled(), 60000);
    QGraphicsTextItem *start = textItem(postureScene(v), "start");
    QGraphicsTextItem *end = textItem(postureScene(v), "end");
    QVERIFY(start && end);
    QVERIFY(!start->sceneBoundingRect().intersects(end->sceneBoundingRect()));
    QCOMPARE(v.tracker().counts().total, 12);
}

void TestTwoDAccelViewer::loadThatCannotBeHad()
{
    if (kAddressSanitized)
        QSKIP("an AddressSanitizer build cannot run under an address-space limit");
    // In a child process: its address space is bounded, and a crash must not end the test.
    const ChildEnd end = inForkedChild([] {
        // Four million packets: about 80 MB of series, whose copies need over twice that.
        constexpr qsizetype kPackets = 4000000;
        Recording big;
        big.x.resize(kPackets);
        big.y.resize(kPackets);
        big.z.resize(4 * kPackets);
        big.times.resize(kPackets);
        for (qsizetype i = 0; i < kPackets; ++i)
            big.times[i] = 4096 * 3600 + 1024 * qint64(i);
        twoDaccelviewer v(false, 9, nullptr);
        v.show();
        ScriptedPrompt prompt;
        // Limits the child to 48 MiB of address space; if the limit cannot be set, the child
        // returns 3.
        if (!boundAddressSpace(qint64(48) << 20))
            return 3;
        v.loadSeries(&big.x, &big.y, &big.z, &big.times, big.times.first(), big.times.last());
        // The limit is lifted before any further check, so the checks and the second load run
        // without it.
        boundAddressSpace(-1);
        if (prompt.texts() != QStringList{QStringLiteral("Not enough memory to show Posture Viewer [9]")})
            return 4;
        // The failed load leaves no packet times, and the viewer stays shown.
        if (!v.tracker().times().isEmpty() || !v.isVisible())
            return 5;
        // The viewer goes on: a recording that fits loads and draws.
        const Recording r = walk(200);
        v.loadSeries(&r.x, &r.y, &r.z, &r.times, r.times.first(), r.times.last());
        // The second load keeps all 200 packets and adds no prompt message.
        if (v.tracker().times().size() != 200 || prompt.messages.size() != 1)
            return 6;
        return 0;
    });
    // The child never ended; QFAIL stops the test here.
    if (!end.ended)
        QFAIL("the load did not end");
    // The child must exit on its own rather than be ended by a signal, and must return 0.
    QVERIFY2(end.exited, qPrintable(QStringLiteral("child signal %1").arg(end.signal)));
    QCOMPARE(end.code, 0);
}

void TestTwoDAccelViewer::loadShowsRangeAndDrawsNothing()
{
    const Recording r = walk(200);
    twoDaccelviewer v(false, 9, nullptr);
    v.show();
    // A range that starts between packets and off the whole second.
    const qint64 start = r.times[10] - 100, end = r.times[150];
    v.loadSeries(&r.x, &r.y, &r.z, &r.times, start, end);
    // The viewer was shown before the load, and the load alone draws no path.
    QVERIFY(paths(postureScene(v)).isEmpty());
    QCOMPARE(v.tracker().times().size(), 141);
    QCOMPARE(get<QDateTimeEdit>(v, "stDTE")->dateTime(), dateTimeFromTicksRoundedUp(start));
    QCOMPARE(get<QDateTimeEdit>(v, "endDTE")->dateTime(), dateTimeFromTicksRoundedUp(end));
    // The start time is rounded up to a whole second, so its milliseconds are 0.
    QCOMPARE(get<QDateTimeEdit>(v, "stDTE")->dateTime().time().msec(), 0);
    QCOMPARE(get<QDateTimeEdit>(v, "stDTE")->text(), dateTimeFromTicksRoundedUp(start).toString("M/d HH:mm:ss.zzz"));
}

void TestTwoDAccelViewer::emptyLoadShowsNothing()
{
    const Recording r = walk(20);
    twoDaccelviewer v(false, 9, nullptr);
    // Start after end: nothing in range.
    v.loadSeries(&r.x, &r.y, &r.z, &r.times, r.times.last(), r.times.first());
    v.show();
    QCOMPARE(v.tracker().counts(), ActivityCounts());
    QVERIFY(!textItem(postureScene(v), "start"));
    // The summary text item is still there, holding an empty string.
    QCOMPARE(texts(postureScene(v)), QStringList{QString()});
    {
        // Its summary file holds the activity time alone.
        QTemporaryDir dir;
        ScriptedPrompt prompt;
        prompt.answerFile(dir.path());
        get<QPushButton>(v, "genActTextPB")->click();
        // The file name is built from the start argument passed to loadSeries, which here is the
        // last packet's time.
        QFile f(dir.filePath(activitySummaryFileName(dateTimeFromTicksRoundedUp(r.times.last()), 9)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("Activity Time: 0s\n"));
    }
    // A replay with nothing to draw ends by re-enabling the summary button and leaves no replay
    // timer.
    get<QPushButton>(v, "pushButton_trace")->click();
    QTRY_VERIFY(get<QPushButton>(v, "genActTextPB")->isEnabled());
    QCOMPARE(replayTimers(&v), 0);
    // A reset viewer has nothing to draw or replay either.
    v.loadSeries(&r.x, &r.y, &r.z, &r.times, r.times.first(), r.times.last());
    // reset() empties the loaded series, so the replay that follows also has nothing and ends.
    v.reset();
    v.hide();
    v.show();
    get<QPushButton>(v, "pushButton_trace")->click();
    QTRY_VERIFY(get<QPushButton>(v, "genActTextPB")->isEnabled());
}

void TestTwoDAccelViewer::infoTextPlacedAndKept()
{
    const Recording r = walk(30);
    twoDaccelviewer v(false, 0, nullptr);
    v.loadSeries(&r.x, &r.y, &r.z, &r.times, r.times.first(), r.times.last());
    v.hide();
    v.show();
    // Set after the drawing, the info text gets a fixed spot and font.
    v.setInfoText("Sleep summary\nline two");
    QGraphicsTextItem *info = textItem(postureScene(v), "Sleep summary\nline two");
    QVERIFY(info);
    QCOMPARE(info->pos(), QPointF(10, 172));
    QCOMPARE(info->font().family(), QStringLiteral("Arial"));
    QCOMPARE(info->font().pointSize(), 8);
    // Each new text replaces the previous item rather than adding to it.
    v.setInfoText("Replaced");
    QVERIFY(!textItem(postureScene(v), "Sleep summary\nline two"));
    QVERIFY(textItem(postureScene(v), "Replaced"));

    // Drawn again and replayed: the text stays.
    v.hide();
    v.show();
    QVERIFY(textItem(postureScene(v), "Replaced"));
    // The text is checked right after the click, again during the replay and again at its end.
    get<QPushButton>(v, "pushButton_trace")->click();
    QVERIFY(textItem(postureScene(v), "Replaced"));
    QTRY_VERIFY_WITH_TIMEOUT(get<QPushButton>(v, "genActTextPB")->isEnabled(), 60000);
    QVERIFY(textItem(postureScene(v), "Replaced"));
    QVERIFY(textItem(postureScene(v), "start"));
    QVERIFY(textItem(postureScene(v), "end"));
}

void TestTwoDAccelViewer::replayTwiceRunsOneTimer()
{
    const Recording r = walk(60);
    twoDaccelviewer v(false, 9, nullptr);
    v.loadSeries(&r.x, &r.y, &r.z, &r.times, r.times.first(), r.times.last());
    v.show();
    const ActivityCounts whole = v.tracker().counts();
    auto *replay = get<QPushButton>(v, "pushButton_trace");
    auto *summary = get<QPushButton>(v, "genActTextPB");

    // Starting a replay clears every text item and starts one 10 ms timer; the start label then
    // comes back once replay steps have run.
    replay->click();
    QCOMPARE(replayTimers(&v), 1);
    QVERIFY(!summary->isEnabled());
    // The path starts again from the "start" label, alone on the view.
    QCOMPARE(texts(postureScene(v)), QStringList());
    QTRY_VERIFY(textItem(postureScene(v), "start"));
    // A second click during a replay still leaves a single replay timer.
    replay->click();
    QCOMPARE(replayTimers(&v), 1);
    QVERIFY(!summary->isEnabled());

    // Other timers of the window are not the replay's.
    const int other = v.startTimer(1);
    QTRY_VERIFY_WITH_TIMEOUT(summary->isEnabled(), 60000);
    QCOMPARE(replayTimers(&v), 0);
    v.killTimer(other);

    // At the end the counters are those of the last packet, shown in the summary.
    QCOMPARE(v.tracker().counts(), v.tracker().countsAt(r.size() - 1));
    QCOMPARE(v.tracker().counts(), whole);
    QVERIFY(textItem(postureScene(v), activityScreenSummary(whole)));
    QVERIFY(textItem(postureScene(v), "end"));
    // After the replay the path covers every packet, just as the static drawing does.
    QCOMPARE(pathPoints(paths(postureScene(v))[0]->path()), postureLine(r, 0, r.size()));
    // The Z trace has grown to the last packet: 60 packets over 365 columns.
    QCOMPARE(paths(zScene(v)).size(), 1);
    const QPainterPath z = paths(zScene(v))[0]->path();
    QCOMPARE(z.elementAt(z.elementCount() - 1).x, 10.0 + 364);
}

void TestTwoDAccelViewer::closeStopsReplay()
{
    const Recording r = walk(3000);
    twoDaccelviewer v(false, 9, nullptr);
    v.loadSeries(&r.x, &r.y, &r.z, &r.times, r.times.first(), r.times.last());
    v.show();
    get<QPushButton>(v, "pushButton_trace")->click();
    QCOMPARE(replayTimers(&v), 1);
    // Closing stops the replay timer and re-enables the summary button.
    v.close();
    QCOMPARE(replayTimers(&v), 0);
    QVERIFY(get<QPushButton>(v, "genActTextPB")->isEnabled());

    // Destroyed while replaying: the timer goes with it.
    auto *other = new twoDaccelviewer(false, 9, nullptr);
    other->loadSeries(&r.x, &r.y, &r.z, &r.times, r.times.first(), r.times.last());
    other->show();
    get<QPushButton>(*other, "pushButton_trace")->click();
    delete other;
    // Waiting 30 ms spans several 10 ms intervals, so a timer left behind by the deleted viewer
    // would have fired.
    QTest::qWait(30);
}

void TestTwoDAccelViewer::summaryButtonWritesFile()
{
    QTemporaryDir dir;
    const Recording r = walk(400);
    twoDaccelviewer v(false, 17, nullptr);
    v.loadSeries(&r.x, &r.y, &r.z, &r.times, r.times.first(), r.times.last());
    v.show();
    // The walk has to produce steps, so that the file holds more than a zero summary.
    QVERIFY(v.tracker().counts().steps > 0);

    ScriptedPrompt prompt;
    prompt.answerFile(dir.path());
    get<QPushButton>(v, "genActTextPB")->click();
    // The name is E, then the start time as yyyyMMdd_hhmmss, then the device number and _act.txt.
    const QString name = "E" + v.tracker().startTime().toString("yyyyMMdd_hhmmss") + "_17_act.txt";
    QCOMPARE(name, QStringLiteral("E20120928_090001_17_act.txt"));
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), activityFileSummary(v.tracker().counts()));

    // Cancelled chooser: nothing more.
    get<QPushButton>(v, "genActTextPB")->click();
    // Two file-chooser requests were recorded, and no message was shown for the cancelled one.
    QCOMPARE(prompt.files.size(), 2);
    QVERIFY(prompt.messages.isEmpty());
}

void TestTwoDAccelViewer::pictureOfAWalk()
{
    const Recording r = walk(2400);
    twoDaccelviewer v(false, 12, nullptr);
    v.loadSeries(&r.x, &r.y, &r.z, &r.times, r.times.first(), r.times.last());
    v.show();
    QVERIFY(v.tracker().counts().steps > 100);
    // For anyone who wants to look at the viewer: not compared.
    const QString shot = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../twodaccelviewer.png");
    QVERIFY(v.grab().save(shot));
}

QTEST_MAIN(TestTwoDAccelViewer)
#include "tst_twodaccelviewer.moc"
