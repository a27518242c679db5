#include "viewer/tracegeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Collects the points of a trace, either all of them or, per pixel column, the first,
// the lowest, the highest and the last in the order they came.
class PointSink {
public:
    PointSink(QVector<QPointF> &out, TraceDetail detail) : out(out), everyPoint(detail == TraceDetail::EveryPoint) {}
    ~PointSink() { flush(); }

    void add(float x, float y)
    {
        if (everyPoint) {
            out.append(QPointF(x, y));
            return;
        }
        const long col = long(std::floor(x));
        if (count == 0 || col != column) {
            flush();
            column = col;
            first = last = low = high = {x, y};
            count = 1;
            lowAt = highAt = 0;
            return;
        }
        last = {x, y};
        if (y < low.y) {
            low = last;
            lowAt = count;
        }
        if (y > high.y) {
            high = last;
            highAt = count;
        }
        ++count;
    }

    void flush()
    {
        if (count == 0)
            return;
        out.append(QPointF(first.x, first.y));
        const int lastAt = count - 1;
        const Point *inner[2] = {&low, &high};
        int at[2] = {lowAt, highAt};
        if (at[1] < at[0]) {
            std::swap(inner[0], inner[1]);
            std::swap(at[0], at[1]);
        }
        for (int e = 0; e < 2; ++e) {
            if (at[e] > 0 && at[e] < lastAt && (e == 0 || at[e] != at[0]))
                out.append(QPointF(inner[e]->x, inner[e]->y));
        }
        if (lastAt > 0)
            out.append(QPointF(last.x, last.y));
        count = 0;
    }

private:
    struct Point {
        float x;
        float y;
    };
    QVector<QPointF> &out;
    bool everyPoint;
    long column = 0;
    int count = 0;
    Point first{}, last{}, low{}, high{};
    int lowAt = 0;
    int highAt = 0;
};

float pixelsPerSecond(int width, int secondsOnScreen)
{
    return float(width) / float(std::max(1, secondsOnScreen));
}

// |a - b| <= h without overflowing at the ends of the type.
bool withinTicks(qint64 a, qint64 b, qint64 h)
{
    qint64 d = 0;
    if (__builtin_sub_overflow(a, b, &d))
        return false;
    return d <= h && d >= -h;
}

bool earlierBeyond(qint64 a, qint64 b, qint64 h)
{
    qint64 d = 0;
    if (__builtin_sub_overflow(b, a, &d))
        return b > a;
    return d > h;
}

}

int traceDecimation(float pixelsPerSample, int rate)
{
    // c: a quarter of the samples that share one pixel.
    int c = 1;
    if (!(pixelsPerSample >= 0.25f)) {
        const float q = pixelsPerSample > 0.0f ? 0.25f / pixelsPerSample : 1e9f;
        c = q >= 1e9f ? 1000000000 : int(q);
    }
    int d = 1;
    while (d < 256 && 2 * d < c)
        d *= 2;
    if (rate >= 256)
        return std::min(d, 256);
    if (rate >= 32)
        return std::min(d, 32);
    if (rate >= 8)
        return std::min(d, 8);
    return 1;
}

TracePoints tracePoints(const TraceSpec &spec, const QVector<short> &series, TraceDetail detail)
{
    TracePoints trace;
    const qsizetype size = series.size();
    if (spec.start < 0 || spec.start >= size || spec.rate <= 0)
        return trace;
    trace.drawn = true;

    const int seconds = std::max(1, spec.secondsOnScreen);
    const float pps = pixelsPerSecond(spec.width, seconds);
    const float pxs = pps / float(spec.rate);
    const int d = traceDecimation(pxs, spec.rate);
    const float xstep = pxs * float(d);
    const int n = spec.rate / d;
    const float yscale = float(spec.height) / float(spec.maximum - spec.minimum);
    const float mid = float(spec.maximum + spec.minimum) * 0.5f;
    auto yOf = [&](short v) { return float(spec.baseline) - (spec.gain * float(v) - mid) * yscale; };

    float X = float(spec.x0);
    QPointF last(X, yOf(series[spec.start]));
    {
        PointSink sink(trace.points, detail);
        for (int k = 0; k < seconds; ++k) {
            qint64 i = spec.start + qint64(k) * spec.rate;
            X = k == 0 ? float(spec.x0) : float(spec.x0) + pps * float(k);
            if (!(i + 1 < size && X <= spec.traceEndX))
                break;
            float y = yOf(series[i]);
            sink.add(X, y);
            last = QPointF(X, y);
            bool stopped = false;
            for (int j = 1; j < n; ++j) {
                i += d;
                if (i >= size) {
                    stopped = true;
                    break;
                }
                X += xstep;
                if (X > spec.traceEndX) {
                    stopped = true;
                    break;
                }
                y = yOf(series[i]);
                sink.add(X, y);
                last = QPointF(X, y);
            }
            if (stopped)
                break;
        }
    }
    const qint64 after = spec.start + qint64(seconds) * spec.rate;
    trace.closingStart = last;
    trace.closingEnd = QPointF(X, after < size ? qreal(yOf(series[after])) : last.y());
    return trace;
}

CursorScan scanCursor(const CursorFrame &frame, const QVector<qint64> &timeIndex, int lineX, float traceEndX,
                      qint64 cursorTicks)
{
    CursorScan scan;
    scan.traceEndX = traceEndX;
    scan.cursorTicks = cursorTicks;
    scan.lineX = lineX;

    const int seconds = std::max(1, frame.secondsOnScreen);
    const int e = std::max(1, frame.entriesPerSecond);
    const float pps = pixelsPerSecond(frame.width, seconds);
    const float step = pps / float(e);
    const qsizetype size = timeIndex.size();
    const qint64 windowEnd = frame.start + qint64(seconds) * e;
    // Each second begins at a whole pixel; its entries follow a step apart.
    auto secondX = [&](int k) { return k == 0 ? float(frame.x0) : float(int(float(frame.x0) + pps * float(k))); };

    // The last entry of the index inside the window.
    const qint64 lastEntry = std::min<qint64>(windowEnd, size) - 1;
    if (lastEntry >= frame.start && lastEntry >= 0) {
        const qint64 offset = lastEntry - frame.start;
        float X = secondX(int(offset / e));
        for (qint64 j = 0; j < offset % e; ++j)
            X += step;
        scan.traceEndX = X;
    }

    // Only the seconds near the line can hold an entry within half a step of it: the
    // entries of second k lie between its first whole pixel (at most one pixel left of
    // x0 + pps k) and x0 + pps (k + 1).
    const double reach = (1.0 + double(step)) / double(pps);
    const double at = double(lineX - frame.x0) / double(pps);
    const qint64 kLo = std::max<qint64>(0, qint64(std::floor(at - 1.0 - reach)) - 2);
    const qint64 kHi = std::min<qint64>(seconds - 1, qint64(std::ceil(at + reach)) + 2);
    const float L = float(lineX);
    bool ended = false;
    for (qint64 k = kLo; k <= kHi && !ended; ++k) {
        float X = secondX(int(k));
        for (int j = 0; j < e; ++j) {
            const qint64 i = frame.start + k * e + j;
            if (L - step / 2 < X && X < L + step / 2) {
                scan.snapped = true;
                scan.lineX = int(X);
                if (i >= size) {
                    ended = true;
                    break;
                }
                scan.cursorTicks = timeIndex[i];
            }
            X += step;
        }
    }
    if (!ended && windowEnd <= size)
        scan.traceEndX = float(int(float(frame.x0) + pps * float(seconds)));
    return scan;
}

QVector<TagMark> tagStripMarks(const CursorFrame &frame, const QVector<qint64> &timeIndex,
                               const QVector<qint64> &tagTimes, int halfEntryTicks)
{
    QVector<TagMark> marks;
    const qsizetype size = timeIndex.size();
    const qsizetype tags = tagTimes.size();
    if (frame.start < 0 || frame.start >= size || tags == 0)
        return marks;
    qsizetype k = std::lower_bound(tagTimes.cbegin(), tagTimes.cend(), timeIndex[frame.start]) - tagTimes.cbegin();

    const int seconds = std::max(1, frame.secondsOnScreen);
    const int e = std::max(1, frame.entriesPerSecond);
    const float pps = pixelsPerSecond(frame.width, seconds);
    const float step = pps / float(e);
    const qint64 half = halfEntryTicks;

    for (qint64 s = 0; s < seconds && k < tags;) {
        const qint64 a = frame.start + s * e;
        if (a >= size)
            break;
        // A second that cannot reach the next tag is passed over, up to the second of the
        // first entry that can.
        const qint64 b = std::min<qint64>(a + e, size) - 1;
        if (earlierBeyond(timeIndex[b], tagTimes[k], half)) {
            const qint64 lowest = std::numeric_limits<qint64>::min();
            const qint64 target = tagTimes[k] >= lowest + half ? tagTimes[k] - half : lowest;
            const qint64 next = std::lower_bound(timeIndex.cbegin() + a, timeIndex.cend(), target) - timeIndex.cbegin();
            if (next >= size)
                break;
            s = std::max(s + 1, (next - frame.start) / e);
            continue;
        }
        float X = float(int(float(frame.x0) + pps * float(s)));
        for (int j = 0; j < e; ++j) {
            const qint64 i = a + j;
            if (i >= size)
                return marks;
            // A tag that lies before this entry by more than half an entry falls in a gap:
            // no later entry comes closer, so it is passed over.
            while (k < tags && earlierBeyond(tagTimes[k], timeIndex[i], half))
                ++k;
            int dy = 0;
            while (k < tags && withinTicks(tagTimes[k], timeIndex[i], half)) {
                marks.append({int(k), X, dy});
                ++k;
                dy += kTagStackStep;
            }
            if (k >= tags)
                return marks;
            X += step;
        }
        ++s;
    }
    return marks;
}
