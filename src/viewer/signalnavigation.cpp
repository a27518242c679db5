#include "viewer/signalnavigation.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

constexpr int kPanPerMille = 11;        // 0.011 entries per pixel and second on screen
constexpr int kBaselineHalfSteps = 3;   // 1.5 pixels per pixel dragged
constexpr int kBaselineMinimum = 8;     // pixels of trace movement that count
constexpr int kGenericEntriesPerSecond = 4;
constexpr int kEntriesBeforeEnd = 6;

int clampToInt(qint64 v)
{
    return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The first entry whose time lies in [from, to], or -1.
int firstEntryWithin(const QVector<qint64> &timeIndex, qint64 from, qint64 to)
{
    const auto it = std::lower_bound(timeIndex.cbegin(), timeIndex.cend(), from);
    if (it == timeIndex.cend() || *it > to)
        return -1;
    return int(it - timeIndex.cbegin());
}

}

std::optional<int> pressDragState(const PlotViews &views, int lineX, QPoint p)
{
    const QRect &a = views[0];
    const QRect &f = views[5];
    if (p.x() < a.x() || p.x() > a.x() + a.width() || p.y() < a.y() || p.y() > f.y() + f.height())
        return std::nullopt;
    const QRect &e = views[4];
    if (p.y() <= e.y() + e.height() && p.x() >= lineX - kLineGrabReach && p.x() <= lineX + kLineGrabReach)
        return kDragLine;
    for (int v = 0; v < 6; ++v) {
        if (views[size_t(v)].y() + views[size_t(v)].height() >= p.y())
            return v + 1;
    }
    return kDragTagStrip;
}

std::optional<int> draggedLineX(int px, float traceEndX, const QRect &viewA)
{
    if (float(px) >= traceEndX)
        return int(traceEndX);
    if (viewA.x() < px && px < viewA.x() + viewA.width())
        return px;
    return std::nullopt;
}

std::optional<int> pannedViewStart(int viewStart, int dragDx, int sliderValue)
{
    // p = 0.011 x dragDx x sliderValue, kept exact in thousandths.
    const qint64 p = qint64(kPanPerMille) * dragDx * sliderValue;
    if (std::llabs(p) < 1000)
        return std::nullopt;
    return clampToInt((qint64(viewStart) * 1000 + p) / 1000);
}

std::optional<int> movedBaseline(int baseline, int dragDy)
{
    // 1.5 x dragDy in half pixels; the move counts from 8 pixels either way.
    const qint64 halves = qint64(kBaselineHalfSteps) * dragDy;
    if (std::llabs(halves) < 2 * kBaselineMinimum)
        return std::nullopt;
    return clampToInt((qint64(baseline) * 2 - halves) / 2);
}

int viewStartForShift(int value, int entryCount)
{
    if (value >= entryCount)
        return std::max(0, entryCount - kEntriesBeforeEnd);
    return std::max(0, value);
}

int tagJumpEntry(const QVector<qint64> &timeIndex, qint64 tagTime)
{
    // The offsets are tried in increasing order within each range, so in an ascending
    // index the first hit of a range is its smallest time at or above the range's start.
    const struct {
        qint64 from;
        qint64 to;
    } ranges[] = {{-200, 199}, {-800, -201}, {200, 799}};
    for (const auto &r : ranges) {
        qint64 from = 0;
        qint64 to = 0;
        if (__builtin_add_overflow(tagTime, r.from, &from) || __builtin_add_overflow(tagTime, r.to, &to))
            continue;
        const int j = firstEntryWithin(timeIndex, from, to);
        if (j >= 0)
            return j;
    }
    return -1;
}

int firstEntryAt(const QVector<qint64> &timeIndex, qint64 ticks)
{
    return firstEntryWithin(timeIndex, ticks, ticks);
}

int jumpedViewStart(int viewStart, int j, int c, SignalKind kind)
{
    const qint64 moved = qint64(viewStart) + j - c + (kind == SignalKind::Hrv ? 1 : 0);
    return clampToInt(std::max<qint64>(0, moved));
}

std::optional<ShownSpan> shownSpan(const QVector<qint64> &timeIndex, int viewStart, int secondsOnScreen)
{
    const qsizetype size = timeIndex.size();
    if (viewStart < 0 || viewStart >= size)
        return std::nullopt;
    const qint64 last = std::min<qint64>(qint64(viewStart) + qint64(kGenericEntriesPerSecond) * secondsOnScreen, size) - 1;
    return ShownSpan{timeIndex[viewStart], timeIndex[last]};
}
