#include "live/activitytracker.h"

#include "device/devicetime.h"
#include "platform/largepages.h"
#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

namespace {

constexpr int kZPerPacket = 4;
constexpr int kPacketsPerRecord = 32;
constexpr qsizetype kLoadChunk = 1024;  // packets: 26 KB of levels and histories
// A load's activity is split only with at least this many packets for each thread, a
// few times what starting one costs, and then computed in blocks of that many.
constexpr qsizetype kLeastPartPackets = 4096;
constexpr qsizetype kLoadBlock = kLeastPartPackets;
constexpr int kMostLoadParts = 4;

void appendPacketZ(QVector<qint16> &series, const qint16 *z)
{
    for (int j = 0; j < kZPerPacket; ++j)
        series.append(z[j]);
}

// s + z / 4 truncated toward zero, in integers: the quarter is exact in a double and the
// sum stays within 16 bits, so this is the truncation of the exact sum.
inline qint16 quarterSum(const qint16 *z, int count)
{
    int s = 0;
    for (int j = 0; j < count; ++j)
        s = (4 * s + z[j]) / 4;
    return qint16(s);
}

// The same for a whole packet, written out: the offline load takes it for every packet.
inline qint16 packetQuarterSum(const qint16 *z)
{
    int s = z[0] / 4;
    s = (4 * s + z[1]) / 4;
    s = (4 * s + z[2]) / 4;
    s = (4 * s + z[3]) / 4;
    return qint16(s);
}

// bookSteps, inline for the offline load's every packet.
inline void bookStepsOf(ActivityState &state, int &steps)
{
    if (state.motionState > 1) {
        steps += state.motionState > 2 ? 2 : 1;
        state.motionState = 1;
    } else if (state.motionState < -1) {
        steps += 1;
        state.motionState = -1;
    }
}

void packetQuarterSums(const qint16 *z, qsizetype first, qsizetype end, qint16 *out)
{
    for (qsizetype k = first; k < end; ++k)
        out[k] = packetQuarterSum(z + k * kZPerPacket);
}

// A packet's motion code booked: for a detector that starts the packet at 1 (low bits)
// and at -1 (the kBookedBits above), whether it ends the packet at -1 (bit 0) and the
// steps booked (bits 1 and 2).
constexpr int kBookedBits = 4;

quint8 bookedMotion(quint8 code)
{
    int booked = 0;
    for (const qint32 from : {1, -1}) {
        ActivityState state;
        state.motionState = motionFrom(code, from);
        int steps = 0;
        bookStepsOf(state, steps);
        booked |= (int(state.motionState < 0) | (steps << 1)) << (from < 0 ? kBookedBits : 0);
    }
    return quint8(booked);
}

// The lowest level of each class. The class only grows with the level (the dB value is
// the level scaled), so its limits are levels, searched once with the dB functions.
struct ClassStarts {
    int low, medium, high, intense;
};

int lowestLevelOf(ActivityClass c)
{
    int lo = -32768, hi = 32768;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (int(activityClass(activityToDb(mid))) >= int(c))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

const ClassStarts &classStarts()
{
    static const ClassStarts starts{lowestLevelOf(ActivityClass::Low), lowestLevelOf(ActivityClass::Medium),
                                    lowestLevelOf(ActivityClass::High), lowestLevelOf(ActivityClass::Intense)};
    return starts;
}

}

qint16 zMean(const qint16 *z, int count)
{
    return quarterSum(z, count);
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
    bookStepsOf(state, steps);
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
    const ClassStarts &starts = classStarts();
    if (level >= starts.intense)
        ++m_counts.intense;
    else if (level >= starts.high)
        ++m_counts.high;
    else if (level >= starts.medium)
        ++m_counts.medium;
    else if (level >= starts.low)
        ++m_counts.low;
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
    // The newest four Z values a packet stay; a series loaded with fewer Z values than
    // packets holds fewer, and loses only what lies beyond the window.
    m_zRaw.remove(0, std::max<qsizetype>(0, m_zRaw.size() - qsizetype(kZPerPacket) * kLiveWindow));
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

bool ActivityTracker::loadSeries(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z,
                                 const QVector<qint64> &packetTimes, qint64 start, qint64 end)
{
    try {
        loadSeriesOrThrow(x, y, z, packetTimes, start, end);
        return true;
    } catch (const std::bad_alloc &) {
        // Room refused midway leaves the series part filled: nothing of them is kept.
        reset();
        return false;
    }
}

void ActivityTracker::loadSeriesOrThrow(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z,
                                        const QVector<qint64> &packetTimes, qint64 start, qint64 end)
{
    reset();
    m_startTicks = start;
    m_endTicks = end;
    m_startTime = dateTimeFromTicksRoundedUp(start);
    m_endTime = dateTimeFromTicksRoundedUp(end);

    const qsizetype n = std::min({packetTimes.size(), x.size(), y.size()});
    const qint64 *times = packetTimes.constData();
    // A day is a third of a million packets in each of the eleven series: each gets its
    // room once. Packets with all four Z values come first (packet i has them while
    // i < zPackets), so the raw Z series is as long as they are.
    const qsizetype zPackets = z.size() / kZPerPacket;
    qsizetype taken = 0;
    qsizetype takenWithZ = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (times[i] >= start && times[i] <= end) {
            ++taken;
            takenWithZ += i < zPackets;
        }
    }
    // Fresh room is faulted in at once, not page by page as it is written (see reserveLarge).
    for (QVector<qint16> *v : {&m_x, &m_y, &m_activity, &m_zAvg})
        reserveLarge(*v, taken);
    for (QVector<int> *v : {&m_lowHistory, &m_mediumHistory, &m_highHistory, &m_intenseHistory, &m_totalHistory,
                            &m_stepHistory})
        reserveLarge(*v, taken);
    reserveLarge(m_times, taken);
    reserveLarge(m_zRaw, takenWithZ * kZPerPacket);
    m_zAvg.resize(taken);

    // The packets' own series are copied run by run of packets in the range.
    const qint16 *zs = z.constData();
    qint16 *outZAvg = m_zAvg.data();
    for (qsizetype i = 0, k = 0; i < n;) {
        if (times[i] < start || times[i] > end) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && times[j] >= start && times[j] <= end)
            ++j;
        m_x.append(x.cbegin() + i, x.cbegin() + j);
        m_y.append(y.cbegin() + i, y.cbegin() + j);
        m_times.append(packetTimes.cbegin() + i, packetTimes.cbegin() + j);
        const qsizetype zEnd = std::clamp(zPackets, i, j);
        if (zEnd > i)
            m_zRaw.append(z.cbegin() + i * kZPerPacket, z.cbegin() + zEnd * kZPerPacket);
        // The means of packets with all four Z values follow, from the copies.
        k += zEnd - i;
        // Z samples that run short give the mean of those present.
        for (qsizetype p = zEnd; p < j; ++p) {
            const int zCount = int(std::clamp<qsizetype>(z.size() - p * kZPerPacket, 0, kZPerPacket));
            outZAvg[k++] = zCount > 0 ? quarterSum(zs + p * kZPerPacket, zCount) : qint16(0);
        }
        i = j;
    }

    // Then the activity and the histories over the copies: the packets with Z values are
    // the first takenWithZ, those without have level 0.
    const qint16 *xs = m_x.constData();
    const qint16 *ys = m_y.constData();
    const qint16 *zRaw = m_zRaw.constData();
    const ClassStarts &starts = classStarts();
    // The counters in locals: the series written below could otherwise be them.
    ActivityState state = m_state;
    // In the split load below the detector starts at 1, as after reset, and is 1 or -1
    // between packets: whether it is -1.
    int below = 0;
    int low = 0;
    int medium = 0;
    int high = 0;
    int intense = 0;
    int total = 0;
    int steps = 0;
    const quint8 *bookedCodes = nullptr;
    // The histories in order; ready(k) returns once the packets with Z values before k
    // have their Z means, levels and booked codes if the load is split.
    auto fillHistories = [&](auto ready) {
        for (qsizetype k = 0; k < taken;) {
            // Sized a chunk at a time, so that what resize zeroes is still in the cache
            // when it is written.
            const qsizetype chunkEnd = std::min(taken, k + kLoadChunk);
            ready(std::min(chunkEnd, takenWithZ));
            if (m_activity.size() < chunkEnd)
                m_activity.resize(chunkEnd);
            for (QVector<int> *v : {&m_lowHistory, &m_mediumHistory, &m_highHistory, &m_intenseHistory,
                                    &m_totalHistory, &m_stepHistory})
                v->resize(chunkEnd);
            qint16 *outActivity = m_activity.data();
            int *outLow = m_lowHistory.data();
            int *outMedium = m_mediumHistory.data();
            int *outHigh = m_highHistory.data();
            int *outIntense = m_intenseHistory.data();
            int *outTotal = m_totalHistory.data();
            int *outSteps = m_stepHistory.data();
            for (; k < chunkEnd; ++k) {
                qint16 level = 0;
                if (k < takenWithZ) {
                    if (bookedCodes) {
                        level = outActivity[k];
                        const int booked = bookedCodes[k] >> (below * kBookedBits);
                        steps += (booked >> 1) & 3;
                        below = booked & 1;
                    } else {
                        // The newest packet of the series so far is this one: its own values.
                        level = computeActivity(xs[k], ys[k], zRaw + k * kZPerPacket, state, k + 1);
                        bookStepsOf(state, steps);
                    }
                }
                // Each class starts at a level no lower than the one before it, so a level
                // at or above a class's start and below the next one's is of that class.
                const int atLow = level >= starts.low;
                const int atMedium = level >= starts.medium;
                const int atHigh = level >= starts.high;
                const int atIntense = level >= starts.intense;
                low += atLow - atMedium;
                medium += atMedium - atHigh;
                high += atHigh - atIntense;
                intense += atIntense;
                outActivity[k] = level;
                outLow[k] = low;
                outMedium[k] = medium;
                outHigh[k] = high;
                outIntense[k] = intense;
                outTotal[k] = ++total;
                outSteps[k] = steps;
            }
        }
    };

    WorkerPool *pool = &WorkerPool::shared();
    const int parts = partsFor(pool, takenWithZ, kLeastPartPackets, kMostLoadParts);
    if (parts <= 1) {
        packetQuarterSums(zRaw, 0, takenWithZ, outZAvg);
        fillHistories([](qsizetype) {});
        m_state = state;
    } else {
        // A long load takes the Z means, levels and booked step-detector codes block by
        // block on the other threads (a packet's depend on it and the four before it
        // only), while this one follows the detector's state and fills the histories
        // behind them, and takes a block itself whenever it would wait.
        m_activity.resize(taken);
        qint16 *levels = m_activity.data();
        std::unique_ptr<quint8[]> codes(new quint8[size_t(takenWithZ)]);
        bookedCodes = codes.get();
        const qsizetype blocks = (takenWithZ + kLoadBlock - 1) / kLoadBlock;
        std::unique_ptr<bool[]> done(new bool[size_t(blocks)]());
        std::atomic<qsizetype> nextBlock{0};
        std::mutex mutex;
        std::condition_variable blockDone;
        ActivityState window;
        auto takeBlock = [&] {
            const qsizetype b = nextBlock.fetch_add(1);
            if (b >= blocks)
                return false;
            const qsizetype first = b * kLoadBlock;
            const qsizetype end = std::min(takenWithZ, first + kLoadBlock);
            packetQuarterSums(zRaw, first, end, outZAvg);
            const ActivityState after = activityOfPackets(xs, ys, zRaw, first, end, levels, codes.get());
            for (qsizetype k = first; k < end; ++k)
                codes[k] = bookedMotion(codes[k]);
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (end == takenWithZ)
                    window = after;
                done[b] = true;
            }
            blockDone.notify_all();
            return true;
        };
        runInParts(pool, parts, [&](int part) {
            if (part > 0) {
                while (takeBlock()) {
                }
                return;
            }
            qsizetype readyBlocks = 0;
            fillHistories([&](qsizetype until) {
                while (readyBlocks * kLoadBlock < until) {
                    std::unique_lock<std::mutex> lock(mutex);
                    if (done[readyBlocks]) {
                        ++readyBlocks;
                        continue;
                    }
                    lock.unlock();
                    // A block is taken only by a thread that computes it at once: waiting
                    // for one is safe, and needed only when none is left to take.
                    if (!takeBlock()) {
                        lock.lock();
                        blockDone.wait(lock, [&] { return done[readyBlocks]; });
                    }
                }
            });
        });
        window.motionState = below ? -1 : 1;
        m_state = window;
    }
    m_counts.low = low;
    m_counts.medium = medium;
    m_counts.high = high;
    m_counts.intense = intense;
    m_counts.total = total;
    m_counts.steps = steps;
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
