#include "live/activitytracker.h"

#include "device/devicetime.h"

#include <algorithm>

namespace {

constexpr int kZPerPacket = 4;
constexpr int kPacketsPerRecord = 32;

void appendPacketZ(QVector<qint16> &series, const qint16 *z)
{
    for (int j = 0; j < kZPerPacket; ++j)
        series.append(z[j]);
}

}

qint16 zMean(const qint16 *z, int count)
{
    qint16 s = 0;
    for (int j = 0; j < count; ++j)
        s = qint16(double(z[j]) * 0.25 + s);
    return s;
}

double activityToDb(int level)
{
    return double(level) * 50.0 / 32767.0;
}

ActivityClass activityClass(double db)
{
    if (db > 28.0)
        return ActivityClass::Intense;
    if (db > 20.0)
        return ActivityClass::High;
    if (db > 10.0)
        return ActivityClass::Medium;
    if (db >= 6.0)
        return ActivityClass::Low;
    return ActivityClass::None;
}

void bookSteps(ActivityState &state, int &steps)
{
    if (state.motionState > 1) {
        steps += state.motionState > 2 ? 2 : 1;
        state.motionState = 1;
    } else if (state.motionState < -1) {
        steps += 1;
        state.motionState = -1;
    }
}

void ActivityTracker::reset()
{
    m_state = ActivityState();
    m_counts = ActivityCounts();
    for (QVector<qint16> *v : {&m_x, &m_y, &m_zAvg, &m_zRaw, &m_activity})
        v->clear();
    for (QVector<int> *v : {&m_lowHistory, &m_mediumHistory, &m_highHistory, &m_intenseHistory, &m_totalHistory,
                            &m_stepHistory})
        v->clear();
    // Times go with the packets: a drawing or replay after a reset must find none.
    m_times.clear();
}

qint16 ActivityTracker::stepActivity()
{
    const qint16 level = computeActivity(m_x, m_y, m_zRaw, m_state);
    bookSteps(m_state, m_counts.steps);
    return level;
}

void ActivityTracker::count(qint16 level)
{
    ++m_counts.total;
    switch (activityClass(activityToDb(level))) {
    case ActivityClass::Low: ++m_counts.low; break;
    case ActivityClass::Medium: ++m_counts.medium; break;
    case ActivityClass::High: ++m_counts.high; break;
    case ActivityClass::Intense: ++m_counts.intense; break;
    case ActivityClass::None: break;
    }
}

void ActivityTracker::appendHistory(qint16 level)
{
    m_lowHistory.append(m_counts.low);
    m_mediumHistory.append(m_counts.medium);
    m_highHistory.append(m_counts.high);
    m_intenseHistory.append(m_counts.intense);
    m_activity.append(level);
    m_totalHistory.append(m_counts.total);
    m_stepHistory.append(m_counts.steps);
}

void ActivityTracker::trimToLiveWindow()
{
    const qsizetype n = m_x.size() - kLiveWindow;
    if (n <= 0)
        return;
    // Removing from the front moves the start of the list, not its contents.
    m_x.remove(0, n);
    m_y.remove(0, n);
    m_zAvg.remove(0, n);
    m_zRaw.remove(0, n * kZPerPacket);
}

bool ActivityTracker::addLivePacket(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z)
{
    if (x.isEmpty() || y.isEmpty() || z.size() < kZPerPacket)
        return false;
    m_x.append(x.last());
    m_y.append(y.last());
    m_zAvg.append(zMean(z.constData(), kZPerPacket));
    appendPacketZ(m_zRaw, z.constData());
    const qint16 level = stepActivity();
    trimToLiveWindow();
    count(level);
    appendHistory(level);
    return true;
}

int ActivityTracker::addBatch(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z,
                              int records)
{
    qsizetype packets = records > 0 ? qsizetype(records) * kPacketsPerRecord : 0;
    packets = std::min({packets, x.size(), y.size(), z.size() / kZPerPacket});
    qint16 level = m_activity.isEmpty() ? qint16(0) : m_activity.last();
    for (qsizetype i = 0; i < packets; ++i) {
        const qint16 *zi = z.constData() + i * kZPerPacket;
        m_x.append(x[i]);
        m_y.append(y[i]);
        m_zAvg.append(zMean(zi, kZPerPacket));
        appendPacketZ(m_zRaw, zi);
        level = stepActivity();
        count(level);
    }
    appendHistory(level);
    return int(packets);
}

void ActivityTracker::loadSeries(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z,
                                 const QVector<qint64> &packetTimes, qint64 start, qint64 end)
{
    reset();
    m_startTicks = start;
    m_endTicks = end;
    m_startTime = dateTimeFromTicksRoundedUp(start);
    m_endTime = dateTimeFromTicksRoundedUp(end);

    const qsizetype n = std::min({packetTimes.size(), x.size(), y.size()});
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 t = packetTimes[i];
        if (t < start || t > end)
            continue;
        const qsizetype zFirst = i * kZPerPacket;
        const int zCount = int(std::clamp<qsizetype>(z.size() - zFirst, 0, kZPerPacket));
        m_x.append(x[i]);
        m_y.append(y[i]);
        m_zAvg.append(zCount > 0 ? zMean(z.constData() + zFirst, zCount) : qint16(0));
        m_times.append(t);
        qint16 level = 0;
        if (zCount == kZPerPacket) {
            appendPacketZ(m_zRaw, z.constData() + zFirst);
            level = stepActivity();
        }
        count(level);
        appendHistory(level);
    }
}

ActivityCounts ActivityTracker::countsAt(int i) const
{
    ActivityCounts c;
    if (i < 0 || i >= m_totalHistory.size())
        return c;
    c.low = m_lowHistory[i];
    c.medium = m_mediumHistory[i];
    c.high = m_highHistory[i];
    c.intense = m_intenseHistory[i];
    c.total = m_totalHistory[i];
    c.steps = m_stepHistory[i];
    return c;
}

void ActivityTracker::restoreCounts(int i)
{
    if (i >= 0 && i < m_totalHistory.size())
        m_counts = countsAt(i);
}
