#include "viewer/tracegeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A sample value at its place on the plot.
struct YMap {
    float baseline;
    float gain;
    float mid;
    float yscale;
    float operator()(short v) const { return baseline - (gain * float(v) - mid) * yscale; }
};

// Joins every point to the one before.
class EveryPointSink {
public:
    EveryPointSink(QVector<QLineF> &out, const YMap &y, const short *data) : out(out), y(y), data(data) {}
    void add(float x, qint64 i, qint64 /*blockEnd*/)
    {
        const QPointF p(x, y(data[i]));
        out.append(QLineF(out.isEmpty() ? p : previous, p));
        previous = p;
    }
    void flush() {}

private:
    QVector<QLineF> &out;
    YMap y;
    const short *data;
    QPointF previous;
};

// The lowest and the highest of n >= 1 samples. A long span hands every sample of the
// series through here: eight at a time where the processor has the instructions.
void sampleRange(const short *p, qint64 n, short *lowest, short *highest)
{
    qint64 j = 0;
    short lo = p[0], hi = p[0];
#if defined(__SSE2__)
    if (n >= 16) {
        __m128i vlo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i vhi = vlo;
        for (j = 8; j + 8 <= n; j += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j));
            vlo = _mm_min_epi16(vlo, v);
            vhi = _mm_max_epi16(vhi, v);
        }
        alignas(16) short l[8], h[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(l), vlo);
        _mm_store_si128(reinterpret_cast<__m128i *>(h), vhi);
        for (int k = 0; k < 8; ++k) {
            lo = std::min(lo, l[k]);
            hi = std::max(hi, h[k]);
        }
    }
#endif
    for (; j < n; ++j) {
        lo = std::min(lo, p[j]);
        hi = std::max(hi, p[j]);
    }
    *lowest = lo;
    *highest = hi;
}

int columnOf(float x)
{
    return x >= 0.0f ? int(x) : int(std::floor(x));
}

// Draws a pixel column as the join from the column before and one segment from its lowest
// to its highest sample. A point of the walk stands for its block of samples, up to the
// next point, which lie pixelsPerSample apart from it: a column takes the extremes of all
// the samples that fall in it, so a rhythm that the points always meet at the same phase
// still shows its swing. The y of a point falls or rises with its value, so the extremes
// are found on the values and mapped once per column.
class PixelColumnSink {
public:
    PixelColumnSink(QVector<QLineF> &out, const YMap &y, const short *data, float pixelsPerSample, float traceEndX)
        : out(out), y(y), data(data), pxs(pixelsPerSample), endX(traceEndX)
    {
    }

    // The point at x is sample i; its block runs to blockEnd. Samples past the trace's
    // end are left out.
    void add(float x, qint64 i, qint64 blockEnd)
    {
        if (blockEnd - i == 1) {
            addSample(x, data[i]);
            return;
        }
        const qint64 samples = blockEnd - i;
        auto xOf = [&](qint64 m) { return x + float(m) * pxs; };
        auto inColumn = [&](qint64 m, int col) { return columnOf(xOf(m)) == col && xOf(m) <= endX; };
        for (qint64 m = 0; m < samples;) {
            if (xOf(m) > endX)
                return;
            const int col = columnOf(xOf(m));
            // The first sample past this column: estimated, then made exact.
            const float room = (float(col + 1) - xOf(m)) / pxs;  // samples left in the column
            qint64 e = !(room < float(samples)) ? samples : std::min(samples, m + 1 + qint64(std::max(0.0f, room)));
            while (e > m + 1 && !inColumn(e - 1, col))
                --e;
            while (e < samples && inColumn(e, col))
                ++e;
            addRun(col, x, i, i + m, i + e);
            m = e;
        }
    }

    void flush()
    {
        if (count == 0)
            return;
        const QPointF start = at(first);
        out.append(QLineF(joined ? previousLast : start, start));
        if (count > 1)
            out.append(low.v != high.v ? QLineF(at(low), at(high)) : QLineF(start, at(last)));
        previousLast = at(last);
        joined = true;
        count = 0;
    }

    QPointF lastPoint() const { return previousLast; }

private:
    struct Point {
        float x;
        short v;
    };
    QPointF at(const Point &p) const { return QPointF(p.x, y(p.v)); }

    // One sample at x: where every sample is a point of the walk.
    void addSample(float x, short v)
    {
        const int col = columnOf(x);
        if (count == 0 || col != column) {
            flush();
            column = col;
            first = last = low = high = {x, v};
            count = 1;
            return;
        }
        last = {x, v};
        if (v < low.v)
            low = last;
        else if (v > high.v)
            high = last;
        ++count;
    }

    // Samples [a, b) of column col, of the block that starts with sample bi at bx. The
    // first lowest and the first highest sample of a column are its extremes.
    void addRun(int col, float bx, qint64 bi, qint64 a, qint64 b)
    {
        auto pointAt = [&](qint64 j) { return Point{bx + float(j - bi) * pxs, data[j]}; };
        short lo = 0, hi = 0;
        sampleRange(data + a, b - a, &lo, &hi);
        const bool newColumn = count == 0 || col != column;
        if (newColumn) {
            flush();
            column = col;
            first = pointAt(a);
        }
        if (newColumn || lo < low.v)
            low = pointAt(std::find(data + a, data + b, lo) - data);
        if (newColumn || hi > high.v)
            high = pointAt(std::find(data + a, data + b, hi) - data);
        last = pointAt(b - 1);
        count += int(b - a);
    }

    QVector<QLineF> &out;
    YMap y;
    const short *data;
    float pxs;
    float endX;
    int column = 0;
    int count = 0;
    Point first{}, last{}, low{}, high{};
    bool joined = false;
    QPointF previousLast;
};

// The walk over the window: each second from its own x, n points d samples apart.
struct Walk {
    float x0;
    float pps;
    float xstep;
    int seconds;
    int rate;
    int d;
    int n;
    float traceEndX;
};

// Hands the sink each point of the walk with the end of its block (the next point, or
// the series' end). Returns the x the walk stopped at.
template <typename Sink>
float walkTrace(const Walk &w, const QVector<short> &series, qint64 start, Sink &sink)
{
    const qsizetype size = series.size();
    float X = w.x0;
    for (int k = 0; k < w.seconds; ++k) {
        qint64 i = start + qint64(k) * w.rate;
        X = k == 0 ? w.x0 : w.x0 + w.pps * float(k);
        if (!(i + 1 < size && X <= w.traceEndX))
            break;
        sink.add(X, i, std::min<qint64>(i + w.d, size));
        for (int j = 1; j < w.n; ++j) {
            i += w.d;
            if (i >= size)
                return X;
            X += w.xstep;
            if (X > w.traceEndX)
                return X;
            sink.add(X, i, std::min<qint64>(i + w.d, size));
        }
    }
    return X;
}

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

TracePoints tracePoints(const TraceRequest &request, const QVector<short> &series, TraceDetail detail)
{
    TracePoints trace;
    const qsizetype size = series.size();
    if (request.start < 0 || request.start >= size || request.rate <= 0)
        return trace;
    trace.drawn = true;

    const int seconds = std::max(1, request.secondsOnScreen);
    const float pps = pixelsPerSecond(request.width, seconds);
    const float pxs = pps / float(request.rate);
    const int d = traceDecimation(pxs, request.rate);
    const float xstep = pxs * float(d);
    const int n = request.rate / d;
    const float yscale = float(request.height) / float(request.maximum - request.minimum);
    const float mid = float(request.maximum + request.minimum) * 0.5f;

    const YMap yOf{float(request.baseline), request.gain, mid, yscale};
    const Walk walk{float(request.x0), pps, xstep, seconds, request.rate, d, n, request.traceEndX};
    float X = 0.0f;
    QPointF lastPoint;
    if (detail == TraceDetail::EveryPoint) {
        EveryPointSink sink(trace.joins, yOf, series.constData());
        X = walkTrace(walk, series, request.start, sink);
        if (!trace.joins.isEmpty())
            lastPoint = trace.joins.last().p2();
    } else {
        PixelColumnSink sink(trace.joins, yOf, series.constData(), pxs, request.traceEndX);
        X = walkTrace(walk, series, request.start, sink);
        sink.flush();
        lastPoint = sink.lastPoint();
    }
    // The closing segment starts at the last point, or at the first sample when no point
    // was taken.
    const QPointF last = trace.joins.isEmpty() ? QPointF(float(request.x0), yOf(series[request.start])) : lastPoint;
    const qint64 after = request.start + qint64(seconds) * request.rate;
    trace.closingStart = last;
    trace.closingEnd = QPointF(X, after < size ? qreal(yOf(series[after])) : last.y());
    return trace;
}

namespace {

// Each second of the cursor's frame begins at a whole pixel; its entries follow a step apart.
float cursorSecondX(const CursorFrame &frame, float pps, qint64 k)
{
    return k == 0 ? float(frame.x0) : float(int(float(frame.x0) + pps * float(k)));
}

}

float windowTraceEndX(const CursorFrame &frame, const QVector<qint64> &timeIndex, float traceEndX)
{
    const int seconds = std::max(1, frame.secondsOnScreen);
    const int e = std::max(1, frame.entriesPerSecond);
    const float pps = pixelsPerSecond(frame.width, seconds);
    const float step = pps / float(e);
    const qsizetype size = timeIndex.size();
    const qint64 windowEnd = frame.start + qint64(seconds) * e;
    if (windowEnd <= size)
        return float(int(float(frame.x0) + pps * float(seconds)));
    // The last entry of the index inside the window.
    const qint64 lastEntry = std::min<qint64>(windowEnd, size) - 1;
    if (lastEntry < frame.start || lastEntry < 0)
        return traceEndX;
    const qint64 offset = lastEntry - frame.start;
    float X = cursorSecondX(frame, pps, offset / e);
    for (qint64 j = 0; j < offset % e; ++j)
        X += step;
    return X;
}

CursorScan scanCursor(const CursorFrame &frame, const QVector<qint64> &timeIndex, int lineX, float traceEndX,
                      qint64 cursorTicks)
{
    CursorScan scan;
    scan.traceEndX = windowTraceEndX(frame, timeIndex, traceEndX);
    scan.cursorTicks = cursorTicks;
    scan.lineX = lineX;

    const int seconds = std::max(1, frame.secondsOnScreen);
    const int e = std::max(1, frame.entriesPerSecond);
    const float pps = pixelsPerSecond(frame.width, seconds);
    const float step = pps / float(e);
    const qsizetype size = timeIndex.size();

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
        float X = cursorSecondX(frame, pps, k);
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
    return scan;
}

CursorScan placeCursor(const CursorFrame &frame, const QVector<qint64> &timeIndex, int lineX, float traceEndX,
                       qint64 cursorTicks)
{
    CursorScan scan = scanCursor(frame, timeIndex, lineX, traceEndX, cursorTicks);
    if (scan.snapped)
        return scan;
    const int seconds = std::max(1, frame.secondsOnScreen);
    const int e = std::max(1, frame.entriesPerSecond);
    const float pps = pixelsPerSecond(frame.width, seconds);
    const float step = pps / float(e);
    const float reach = step + 1.0f;
    const qsizetype size = timeIndex.size();
    const float L = float(lineX);
    const double at = double(lineX - frame.x0) / double(pps);
    const double span = (double(reach) + 1.0 + double(step)) / double(pps);
    const qint64 kLo = std::max<qint64>(0, qint64(std::floor(at - span)) - 2);
    const qint64 kHi = std::min<qint64>(seconds - 1, qint64(std::ceil(at + span)) + 2);
    float best = reach;
    for (qint64 k = kLo; k <= kHi; ++k) {
        float X = cursorSecondX(frame, pps, k);
        for (int j = 0; j < e; ++j) {
            const qint64 i = frame.start + k * e + j;
            if (i >= size)
                return scan;
            const float d = std::abs(X - L);
            if (i >= 0 && d <= best) {
                best = d;
                scan.snapped = true;
                scan.lineX = int(X);
                scan.cursorTicks = timeIndex[i];
            }
            X += step;
        }
    }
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

QVector<TagLabelPlace> placeTagLabels(const QVector<TagLabelWish> &wishes, float left, float right, int rows)
{
    QVector<TagLabelPlace> places(wishes.size());
    rows = std::max(1, rows);
    // Each row's labels as [begin, end) of their text, in the order of x.
    struct Taken {
        float begin;
        float end;
    };
    std::vector<std::vector<Taken>> taken(static_cast<size_t>(rows));
    for (qsizetype q = 0; q < wishes.size(); ++q) {
        const float w = std::max(0.0f, wishes[q].width);
        const float wish = wishes[q].x;
        bool found = false;
        float bestShift = 0.0f;
        float bestX = 0.0f;
        int bestRow = 0;
        size_t bestAt = 0;
        for (int r = 0; r < rows; ++r) {
            const std::vector<Taken> &row = taken[size_t(r)];
            // The free stretches of the row, from the left, each between two labels with
            // the gap kept on both sides.
            for (size_t at = 0; at <= row.size(); ++at) {
                const float from = at == 0 ? left : row[at - 1].end + kTagLabelGap;
                const float to = at == row.size() ? right : row[at].begin - kTagLabelGap;
                if (to - from < w)
                    continue;
                const float x = std::clamp(wish, from, to - w);
                const float shift = std::abs(x - wish);
                // A label reads as its line's when it stands right of it: of two shifts
                // alike, the one to the right.
                const bool better = !found || shift < bestShift || (shift == bestShift && x > wish && bestX < wish);
                if (better) {
                    found = true;
                    bestShift = shift;
                    bestX = x;
                    bestRow = r;
                    bestAt = at;
                }
            }
        }
        if (!found)
            continue;
        places[q] = {true, bestX, bestRow};
        std::vector<Taken> &row = taken[size_t(bestRow)];
        row.insert(row.begin() + std::ptrdiff_t(bestAt), Taken{bestX, bestX + w});
    }
    return places;
}
