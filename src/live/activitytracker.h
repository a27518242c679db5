#pragma once

#include "live/activitysummary.h"
#include "signal/activity.h"

#include <QDateTime>
#include <QVector>
#include <QtGlobal>

// Mean of a packet's Z samples as the posture view uses it: a quarter of each sample
// added in turn, truncated toward zero after every step (four samples of 3 give 0).
qint16 zMean(const qint16 *z, int count);

// Activity level (0..32767) in dB (0..50).
double activityToDb(int level);

enum class ActivityClass { None, Low, Medium, High, Intense };
// None below 6 dB; Low 6..10, Medium above 10..20, High above 20..28, Intense above 28.
ActivityClass activityClass(double db);

// Books the steps the step detector reports and folds it back to 1 or -1: a state above
// 1 is one step (3: two steps), a state below -1 one step.
void bookSteps(ActivityState &state, int &steps);

// The posture and activity data of one sensor: the accelerometer series the posture
// view draws, the activity state, the level counters and steps, and their histories.
//
// Live feeds (addLivePacket) keep the posture series to the newest kLiveWindow packets
// while the counters and histories cover every packet since the last reset; a batch
// (addBatch) has no limit; an offline load (loadSeries) keeps the packets of a range
// with their times and one history entry per packet.
class ActivityTracker {
public:
    static constexpr int kLiveWindow = 4800;  // 20 minutes

    ActivityTracker() = default;

    // Counters, state, series, times and histories back to their start.
    void reset();

    // One packet: the last value of x and of y, z[0..3]. False, and nothing taken, when
    // x or y is empty or z holds fewer than four values.
    bool addLivePacket(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z);

    // records × 32 packets from index 0 (packet i: x[i], y[i], z[4i .. 4i+3]), as far as
    // all three series reach; one history entry for the whole call. Returns the packets
    // taken.
    int addBatch(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z, int records);

    // Resets, then takes every packet whose time lies in start..end (both included).
    // The load ends where x or y ends; a packet whose Z samples run short takes the
    // mean of those present and no activity. False, the tracker reset, when the memory
    // for the packets cannot be had.
    bool loadSeries(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z,
                    const QVector<qint64> &packetTimes, qint64 start, qint64 end);

    const ActivityCounts &counts() const { return m_counts; }
    const ActivityState &state() const { return m_state; }
    // The counters as they stood after history entry i.
    ActivityCounts countsAt(int i) const;
    // Puts the counters back to history entry i (an index outside the histories is ignored).
    void restoreCounts(int i);

    const QVector<qint16> &xSeries() const { return m_x; }
    const QVector<qint16> &ySeries() const { return m_y; }
    const QVector<qint16> &zAvgSeries() const { return m_zAvg; }
    const QVector<qint16> &zRawSeries() const { return m_zRaw; }
    const QVector<qint16> &activitySeries() const { return m_activity; }
    const QVector<qint64> &times() const { return m_times; }
    int historySize() const { return int(m_totalHistory.size()); }

    // The loaded range (offline), and its ends as date-time fields show them.
    qint64 startTicks() const { return m_startTicks; }
    qint64 endTicks() const { return m_endTicks; }
    const QDateTime &startTime() const { return m_startTime; }
    const QDateTime &endTime() const { return m_endTime; }

private:
    void loadSeriesOrThrow(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z,
                           const QVector<qint64> &packetTimes, qint64 start, qint64 end);
    // Level of the newest packet and step booking.
    qint16 stepActivity();
    void count(qint16 level);
    void appendHistory(qint16 level);
    void trimToLiveWindow();

    ActivityState m_state;
    ActivityCounts m_counts;
    QVector<qint16> m_x, m_y, m_zAvg, m_zRaw;
    QVector<qint16> m_activity;
    QVector<int> m_lowHistory, m_mediumHistory, m_highHistory, m_intenseHistory;
    QVector<int> m_totalHistory, m_stepHistory;
    QVector<qint64> m_times;
    qint64 m_startTicks = 0;
    qint64 m_endTicks = 0;
    QDateTime m_startTime, m_endTime;
};
