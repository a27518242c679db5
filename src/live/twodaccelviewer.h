#pragma once

#include <QMainWindow>
#include <QString>
#include <QVector>
#include <QtGlobal>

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
    // records × 32 packets from index 0: packet i takes x[i], y[i] and z[4i .. 4i+3].
    void loadBatch(const QVector<short> *x, const QVector<short> *y, const QVector<short> *z, int records);
    void reset();

private:
    bool m_live;
    uchar m_pdn;
};
