#pragma once

#include "live/activitytracker.h"
#include "live/posturegeometry.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QtGlobal>

class QGraphicsPathItem;
class QGraphicsScene;
class QGraphicsTextItem;
class PostureImageItem;

namespace Ui {
class twoDaccelviewer;
}

// The posture and activity viewer of one sensor: a posture path, a Z trace, activity
// seconds in four levels and a step count. Live owners feed it packet by packet
// (addLiveSamples) or record by record (loadBatch); offline owners load a recording once
// (loadSeries).
class twoDaccelviewer : public QMainWindow {
    Q_OBJECT
public:
    twoDaccelviewer(bool live, uchar pdn, QWidget *parent = nullptr);
    ~twoDaccelviewer() override;

    void hideReplayControls();
    void setDevice(uchar pdn);
    void setInfoText(const QString &text);
    void loadSeries(const QVector<short> *x, const QVector<short> *y, const QVector<short> *z,
                    const QVector<qint64> *packetTimes, qint64 startTicks, qint64 endTicks);
    // One packet: the last value of x and of y, and z[0..3].
    void addLiveSamples(const QVector<short> *x, const QVector<short> *y, const QVector<short> *z);
    // records × 32 packets from index 0, as far as the series reach: packet i takes x[i],
    // y[i] and z[4i .. 4i+3].
    void loadBatch(const QVector<short> *x, const QVector<short> *y, const QVector<short> *z, int records);
    void reset();

    // The data and counters behind the views.
    const ActivityTracker &tracker() const { return m_tracker; }

protected:
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void on_pushButton_trace_clicked();
    void on_genActTextPB_clicked();

private:
    // The posture point of packet i of the posture series.
    QPointF toViewPoint(int i) const;
    void clearPostureScene();
    void clearZScene();
    QGraphicsTextItem *addLabel(const QString &text, QPointF at);
    void addPostureSegment(QPointF point);
    void showTracePath();
    void drawTrace();
    // One sampled packet of the offline drawing or the replay; true when the path ended.
    bool drawTraceStep(const TraceStep &step, bool replaying);
    void drawZTrace(qint64 limit);
    void updateSummary();
    void redrawLive();
    void stopReplay();

    Ui::twoDaccelviewer *ui;
    ActivityTracker m_tracker;
    QGraphicsScene *postureScene = nullptr;
    QGraphicsScene *zScene = nullptr;
    // Items of the scenes; null when not drawn.
    QGraphicsTextItem *startLabel = nullptr;
    QGraphicsTextItem *endLabel = nullptr;
    QGraphicsTextItem *infoTextItem = nullptr;
    QGraphicsTextItem *summaryTextItem = nullptr;
    QString m_summaryText;  // what summaryTextItem shows
    QGraphicsPathItem *postureItem = nullptr;  // the live or the offline posture path
    QGraphicsPathItem *zItem = nullptr;
    PostureImageItem *batchLayer = nullptr;    // the posture path of batches
    QPainterPath tracePath;                    // the offline path as drawn so far
    QRect postureArea;                         // the views' places in the window
    QRect zArea;
    QPointF previousPoint;
    bool startPending = true;
    PostureScale scale;
    int replayTimerId = 0;
    int replayIndex = 0;
    bool live;
    uchar pdn;
    // Live packets are drawn once the event loop runs again, at most about twenty times
    // a second, so a burst of packets (an upload) is drawn once.
    QTimer m_liveRedraw;
    QElapsedTimer m_lastLiveRedraw;
    bool m_liveDirty = false;
};
