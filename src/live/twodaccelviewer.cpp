/*
 * Draws one sensor's accelerometer data in two scenes, a posture path and a Z trace, while
 * ActivityTracker keeps the samples and activity counts. Live packets mark the views dirty, and a
 * single-shot timer redraws both from the tracker's whole series at most every 50 ms. Batches are
 * painted one after another into a raster layer. An offline recording is drawn at once by
 * drawTrace or stepped by a 10 ms replay timer, both through traceStepAt and drawTraceStep.
 * clearPostureScene must be used instead of a bare scene clear, because it nulls every cached item
 * pointer that the clear deletes.
 */
#include "live/twodaccelviewer.h"

#include "platform/prompt.h"
#include "widgets/windowlook.h"

#include "ui_twoDaccelviewer.h"

#include <QCloseEvent>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QShowEvent>
#include <QTimerEvent>

namespace {

const char kStartLabel[] = "start";
const char kEndLabel[] = "end";
constexpr int kReplayIntervalMs = 10;
// The summary text's x lies this many pixels left of the window's right edge.
constexpr int kSummaryRightOffset = 135;
constexpr int kInfoTextX = 10;
// This is the minimum spacing of live redraws, about twenty a second.
constexpr qint64 kLiveRedrawMs = 50;

// Every line of the viewer: solid red, cosmetic (one pixel at any scale).
const QPen &tracePen()
{
    static const QPen pen = [] {
        QPen p(Qt::red);
        p.setWidth(0);
        p.setCosmetic(true);
        return p;
    }();
    return pen;
}

QFont textFont()
{
    return QFont(QStringLiteral("Arial"), 8);
}

QString titleFor(uchar pdn)
{
    return QStringLiteral("Posture Viewer [%1]").arg(pdn);
}

}

// The posture path of batches, painted into a picture of the posture view: a whole
// upload adds up on it at a fixed cost per repaint and in memory.
class PostureImageItem : public QGraphicsItem {
public:
    // The image is one pixel wider and taller than the area, so points on its right and bottom
    // edges still land inside it.
    explicit PostureImageItem(const QRect &area)
        : m_origin(area.topLeft()),
          m_image(area.width() + 1, area.height() + 1, QImage::Format_ARGB32_Premultiplied)
    {
        m_image.fill(Qt::transparent);
        // The item sits at the area's top-left, so image pixel (0,0) is that scene point.
        setPos(m_origin);
    }

    QRectF boundingRect() const override { return QRectF(0, 0, m_image.width(), m_image.height()); }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        painter->drawImage(0, 0, m_image);
    }

    void drawPath(const QPainterPath &path)
    {
        QPainter painter(&m_image);
        // Paths come in scene coordinates; translating by minus the origin maps them into image
        // pixels.
        painter.translate(-m_origin);
        painter.setPen(tracePen());
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        // Each batch costs one paint into the image, and later repaints only draw the finished
        // image.
        painter.end();
        update();
    }

    const QImage &image() const { return m_image; }

private:
    QPoint m_origin;
    QImage m_image;
};

twoDaccelviewer::twoDaccelviewer(bool live, uchar pdn, QWidget *parent)
    : QMainWindow(parent), ui((ensureWindowResources(), new Ui::twoDaccelviewer)), live(live), pdn(pdn)
{
    ui->setupUi(this);
    // The window has a fixed size: so have its views.
    postureArea = ui->graphicsView->geometry();
    zArea = ui->zGV->geometry();
    // Scene coordinates are window coordinates: each scene spans its view's place.
    postureScene = new QGraphicsScene(QRectF(ui->graphicsView->geometry()), this);
    postureScene->setItemIndexMethod(QGraphicsScene::NoIndex);
    ui->graphicsView->setScene(postureScene);
    zScene = new QGraphicsScene(QRectF(ui->zGV->geometry()), this);
    zScene->setItemIndexMethod(QGraphicsScene::NoIndex);
    ui->zGV->setScene(zScene);

    m_liveRedraw.setSingleShot(true);
    connect(&m_liveRedraw, &QTimer::timeout, this, [this] {
        // The timer can fire while the window is hidden; the dirty flag then stays set and
        // showEvent draws instead.
        if (m_liveDirty && isVisible())
            redrawLive();
    });

    // reset reads the view's height for the scale, so it must run after setupUi.
    reset();
    setDevice(pdn);
}

twoDaccelviewer::~twoDaccelviewer()
{
    if (replayTimerId != 0)
        killTimer(replayTimerId);
    delete ui;
}

void twoDaccelviewer::hideReplayControls()
{
    for (QWidget *w : {static_cast<QWidget *>(ui->label), static_cast<QWidget *>(ui->label_2),
                       static_cast<QWidget *>(ui->stDTE), static_cast<QWidget *>(ui->endDTE),
                       static_cast<QWidget *>(ui->pushButton_trace), static_cast<QWidget *>(ui->genActTextPB)})
        w->hide();
}

void twoDaccelviewer::setDevice(uchar p)
{
    pdn = p;
    setWindowTitle(titleFor(pdn));
}

void twoDaccelviewer::setInfoText(const QString &text)
{
    if (infoTextItem)
        infoTextItem->setPlainText(text);
    else
        infoTextItem = postureScene->addText(text, textFont());
    infoTextItem->setPos(kInfoTextX, 2 * height() / 5);
}

void twoDaccelviewer::clearPostureScene()
{
    postureScene->clear();
    // Every pointer into the cleared scene is nulled here, the batch layer included, and the
    // offline path restarts empty.
    startLabel = endLabel = infoTextItem = summaryTextItem = nullptr;
    postureItem = nullptr;
    batchLayer = nullptr;
    tracePath = QPainterPath();
}

void twoDaccelviewer::clearZScene()
{
    zScene->clear();
    zItem = nullptr;
}

void twoDaccelviewer::reset()
{
    clearPostureScene();
    clearZScene();
    setWindowTitle(titleFor(pdn));
    startPending = true;
    m_tracker.reset();
    m_liveDirty = false;
    scale = postureScale(ui->graphicsView->height());
}

void twoDaccelviewer::loadSeries(const QVector<short> *x, const QVector<short> *y, const QVector<short> *z,
                                 const QVector<qint64> *packetTimes, qint64 startTicks, qint64 endTicks)
{
    reset();
    static const QVector<short> noSamples;
    static const QVector<qint64> noTimes;
    // A recording too large for the memory left shows nothing, and the viewer stays usable.
    if (!m_tracker.loadSeries(x ? *x : noSamples, y ? *y : noSamples, z ? *z : noSamples,
                              packetTimes ? *packetTimes : noTimes, startTicks, endTicks))
        Prompt::notEnoughMemoryToShow(this, windowTitle());
    // The date edits take the tracker's times even when loading failed.
    ui->stDTE->setDateTime(m_tracker.startTime());
    ui->endDTE->setDateTime(m_tracker.endTime());
}

void twoDaccelviewer::addLiveSamples(const QVector<short> *x, const QVector<short> *y, const QVector<short> *z)
{
    // Null vectors, or a packet the tracker does not accept, cause no redraw.
    if (!x || !y || !z || !m_tracker.addLivePacket(*x, *y, *z))
        return;
    // Drawn when the event loop next runs, at most every kLiveRedrawMs: a burst of
    // packets costs one drawing.
    m_liveDirty = true;
    if (!m_liveRedraw.isActive()) {
        // The delay is what remains of 50 ms since the last redraw. 20 ms after one it is 30 ms;
        // 70 ms after, or with no redraw yet, it clamps to 0 and draws on the next loop turn.
        const qint64 since = m_lastLiveRedraw.isValid() ? m_lastLiveRedraw.elapsed() : kLiveRedrawMs;
        m_liveRedraw.start(int(qBound<qint64>(0, kLiveRedrawMs - since, kLiveRedrawMs)));
    }
}

void twoDaccelviewer::loadBatch(const QVector<short> *x, const QVector<short> *y, const QVector<short> *z,
                                int records)
{
    // Live packets still waiting to be drawn go first, as they came first.
    if (m_liveDirty)
        redrawLive();
    static const QVector<short> noSamples;
    // first and last bracket the packets this batch appended; only those are drawn.
    const int first = int(m_tracker.xSeries().size());
    m_tracker.addBatch(x ? *x : noSamples, y ? *y : noSamples, z ? *z : noSamples, records);
    const int last = int(m_tracker.xSeries().size());

    QPainterPath path;
    for (int i = first; i < last; ++i) {
        // The first packet of a path draws a zero-length segment and places the start label;
        // startPending stays false until reset or a path end sets it again.
        if (startPending) {
            previousPoint = toViewPoint(i);
            path.moveTo(previousPoint);
            path.lineTo(previousPoint);
            startLabel = addLabel(QString::fromLatin1(kStartLabel), previousPoint);
            startPending = false;
        }
        // Each batch's path begins at the previous batch's last point, so consecutive batches join
        // without a gap.
        if (path.elementCount() == 0)
            path.moveTo(previousPoint);
        previousPoint = toViewPoint(i);
        path.lineTo(previousPoint);
    }
    if (!path.isEmpty()) {
        if (!batchLayer) {
            batchLayer = new PostureImageItem(postureArea);
            postureScene->addItem(batchLayer);
        }
        batchLayer->drawPath(path);
    }
    updateSummary();
    // The limit is the newest packet's index, or -1 when the series is empty.
    drawZTrace(m_tracker.zAvgSeries().size() - 1);
}

QPointF twoDaccelviewer::toViewPoint(int i) const
{
    return posturePoint(postureArea, scale, m_tracker.xSeries()[i], m_tracker.ySeries()[i],
                        m_tracker.zAvgSeries()[i]);
}

QGraphicsTextItem *twoDaccelviewer::addLabel(const QString &text, QPointF at)
{
    QGraphicsTextItem *item = postureScene->addText(text, textFont());
    item->setPos(at);
    return item;
}

void twoDaccelviewer::addPostureSegment(QPointF point)
{
    // A moveTo is added only when the path is empty or its current point is elsewhere, so
    // consecutive segments stay one subpath.
    if (tracePath.elementCount() == 0 || tracePath.currentPosition() != previousPoint)
        tracePath.moveTo(previousPoint);
    tracePath.lineTo(point);
    previousPoint = point;
}

void twoDaccelviewer::showTracePath()
{
    if (postureItem)
        postureItem->setPath(tracePath);
    else
        postureItem = postureScene->addPath(tracePath, tracePen());
}

bool twoDaccelviewer::drawTraceStep(const TraceStep &step, bool replaying)
{
    // Finished and Skip steps draw nothing; the caller just goes on to the next step.
    if (step.kind == TraceStep::Finished || step.kind == TraceStep::Skip)
        return false;
    const int i = step.index;
    if (step.kind == TraceStep::Draw) {
        // placeStart sets previousPoint to this packet first, so the next segment has zero length
        // and only marks the start.
        if (step.placeStart) {
            previousPoint = toViewPoint(i);
            startLabel = addLabel(QString::fromLatin1(kStartLabel), previousPoint);
            startPending = false;
        }
        addPostureSegment(toViewPoint(i));
        if (replaying) {
            // In replay, the tracker's counts are set for packet i before the summary refreshes,
            // so the summary follows the drawing.
            m_tracker.restoreCounts(i);
            updateSummary();
        }
        if (!step.end)
            return false;
    }
    // The path ends at this packet.
    const QPointF at = toViewPoint(i);
    addPostureSegment(at);
    if (replaying) {
        m_tracker.restoreCounts(i);
        updateSummary();
    }
    // The end label goes near the last point, then moves clear of the start label when there is
    // one.
    endLabel = addLabel(QString::fromLatin1(kEndLabel), endLabelPosition(postureArea, at));
    if (startLabel)
        endLabel->setPos(endLabelClearOf(postureArea, startLabel->sceneBoundingRect(), endLabel->sceneBoundingRect()));
    // Resetting startPending lets a following step begin a new path with its own start label.
    startPending = true;
    return true;
}

void twoDaccelviewer::drawTrace()
{
    const QString info = infoTextItem ? infoTextItem->toPlainText() : QString();
    clearPostureScene();
    clearZScene();
    // The caller's text belongs to the recording, not to one drawing of it.
    if (!info.isEmpty())
        setInfoText(info);
    startPending = true;

    const QVector<qint64> &times = m_tracker.times();
    // k advances until traceStepAt reports Finished or a step ends the path, so a single path is
    // drawn.
    for (int k = 0;; ++k) {
        const TraceStep step = traceStepAt(times, m_tracker.startTicks(), m_tracker.endTicks(), k, startPending);
        if (step.kind == TraceStep::Finished || drawTraceStep(step, false))
            break;
    }
    showTracePath();
    drawZTrace(m_tracker.zAvgSeries().size() - 1);
}

void twoDaccelviewer::drawZTrace(qint64 limit)
{
    const QRect &area = zArea;
    const QVector<qint16> &z = m_tracker.zAvgSeries();
    // Column c is drawn at x = area.x() + c from packet columns[c], while the first point always
    // comes from packet 0.
    const QVector<int> columns = zTraceColumns(int(m_tracker.xSeries().size()), area.width(), limit);
    QPainterPath path;
    if (!columns.isEmpty()) {
        path.moveTo(area.x(), zTraceY(area, z[0]));
        for (int c = 1; c < columns.size(); ++c)
            path.lineTo(area.x() + c, zTraceY(area, z[columns[c]]));
    }
    if (zItem)
        zItem->setPath(path);
    else
        zItem = zScene->addPath(path, tracePen());
}

void twoDaccelviewer::updateSummary()
{
    const QString text = activityScreenSummary(m_tracker.counts());
    if (!summaryTextItem) {
        summaryTextItem = postureScene->addText(text, textFont());
        // The summary is placed once, at half the window height near the right edge; later calls
        // only change its text when it differs.
        summaryTextItem->setPos(width() - kSummaryRightOffset, height() / 2);
        m_summaryText = text;
    } else if (text != m_summaryText) {
        // Laying the text out again is the dearest part of a live drawing: only when it changed.
        summaryTextItem->setPlainText(text);
        m_summaryText = text;
    }
}

void twoDaccelviewer::redrawLive()
{
    m_liveDirty = false;
    m_lastLiveRedraw.start();
    // The live views show the newest packets alone.
    delete batchLayer;
    delete startLabel;
    delete endLabel;
    batchLayer = nullptr;
    startLabel = endLabel = nullptr;
    updateSummary();

    const QVector<qint16> &x = m_tracker.xSeries();
    const QVector<qint16> &y = m_tracker.ySeries();
    const QVector<qint16> &zAvg = m_tracker.zAvgSeries();
    const int n = int(zAvg.size());
    // A path needs at least two points; with zero or one, the previous live drawing stays as it
    // was.
    if (n <= 1)
        return;
    QPainterPath posture;
    posture.reserve(n);
    posture.moveTo(posturePoint(postureArea, scale, x[0], y[0], zAvg[0]));
    for (int i = 1; i < n; ++i)
        posture.lineTo(posturePoint(postureArea, scale, x[i], y[i], zAvg[i]));
    if (postureItem)
        postureItem->setPath(posture);
    else
        postureItem = postureScene->addPath(posture, tracePen());

    // About thirteen packets share each column of the Z view: it gets what they show.
    const QVector<QPoint> zPoints = liveZTrace(zArea, zAvg);
    QPainterPath trace;
    trace.reserve(int(zPoints.size()));
    trace.moveTo(zPoints[0]);
    for (qsizetype i = 1; i < zPoints.size(); ++i)
        trace.lineTo(zPoints[i]);
    if (zItem)
        zItem->setPath(trace);
    else
        zItem = zScene->addPath(trace, tracePen());
}

void twoDaccelviewer::stopReplay()
{
    if (replayTimerId != 0)
        killTimer(replayTimerId);
    // Zero means no replay is running, which showEvent and timerEvent both check.
    replayTimerId = 0;
    // The summary-save button, disabled for the replay, is usable again.
    ui->genActTextPB->setEnabled(true);
}

void twoDaccelviewer::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Offline viewers redraw the whole recording on show; live ones catch up on packets that
    // arrived while hidden.
    if (!live) {
        // A running replay keeps its own drawing.
        if (replayTimerId == 0)
            drawTrace();
    } else if (m_liveDirty) {
        redrawLive();
    }
    updateSummary();
}

void twoDaccelviewer::closeEvent(QCloseEvent *event)
{
    // Closing an offline viewer stops its replay, so no timer keeps running for a hidden window.
    if (!live)
        stopReplay();
    QMainWindow::closeEvent(event);
}

void twoDaccelviewer::on_pushButton_trace_clicked()
{
    if (live)
        return;
    // One replay at a time: a second press starts it again.
    if (replayTimerId != 0)
        killTimer(replayTimerId);
    replayTimerId = 0;
    startPending = true;
    replayIndex = 0;
    const QString info = infoTextItem ? infoTextItem->toPlainText() : QString();
    clearPostureScene();
    if (!info.isEmpty())
        setInfoText(info);
    // Saving is blocked during replay, while the counts follow the replay position.
    ui->genActTextPB->setEnabled(false);
    replayTimerId = startTimer(kReplayIntervalMs);
}

void twoDaccelviewer::timerEvent(QTimerEvent *event)
{
    // Timers other than the replay timer go to the base class.
    if (replayTimerId == 0 || event->timerId() != replayTimerId) {
        QMainWindow::timerEvent(event);
        return;
    }
    const QVector<qint64> &times = m_tracker.times();
    const TraceStep step =
        traceStepAt(times, m_tracker.startTicks(), m_tracker.endTicks(), replayIndex, startPending);
    if (step.kind == TraceStep::Finished) {
        stopReplay();
        return;
    }
    if (drawTraceStep(step, true))
        stopReplay();
    showTracePath();
    // The Z scene is cleared, which nulls zItem, and its trace is redrawn up to the replay
    // position times the recording's decimation.
    clearZScene();
    drawZTrace(qint64(traceDecimation(int(times.size()))) * replayIndex);
    ++replayIndex;
}

void twoDaccelviewer::on_genActTextPB_clicked()
{
    // Saves the counts the tracker holds now, with its start time and this viewer's device number.
    saveActivitySummary(m_tracker.counts(), m_tracker.startTime(), pdn, this);
}
