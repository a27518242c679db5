/*
 * Pure geometry for the posture viewer and the Z view: view scales, label placement, Z rows and
 * columns, and the per-packet steps of the offline drawing and replay. No function keeps state.
 * traceStepAt builds on traceDecimation, and liveZTrace builds on liveZColumn and zTraceY.
 */
#include "live/posturegeometry.h"

namespace {

constexpr float kPostureCountsX = 70000.0f;
constexpr float kPostureCountsY = 50000.0f;
constexpr int kZCountsPerPixel = 640;
constexpr int kFullDrawingLimit = 9999;
constexpr int kDecimatedPoints = 5000;
constexpr float kLiveWindowPackets = 4800.0f;
constexpr qreal kEndLabelShift = 50;

}

PostureScale postureScale(int viewHeight)
{
    const float h = float(viewHeight);
    // A view 500 pixels high gives 140 counts per pixel for X + Y and 100 for Z.
    return PostureScale{kPostureCountsX / h, kPostureCountsY / h};
}

QPointF endLabelPosition(const QRect &view, QPointF p)
{
    // The >= tests catch points that posturePoint clamped onto the right or bottom edge. A point
    // that is only on the bottom edge keeps its place.
    if (p.x() >= view.x() + view.width()) {
        p.rx() -= kEndLabelShift;
        if (p.y() >= view.y() + view.height())
            p.ry() -= kEndLabelShift;
    }
    return p;
}

QPointF endLabelClearOf(const QRect &view, const QRectF &startLabel, const QRectF &endLabel)
{
    if (!startLabel.intersects(endLabel))
        return endLabel.topLeft();
    const qreal below = startLabel.bottom();
    if (below + endLabel.height() <= view.y() + view.height())
        return QPointF(endLabel.x(), below);
    return QPointF(endLabel.x(), startLabel.top() - endLabel.height());
}

int zTraceY(const QRect &zView, int z)
{
    // Integer division truncates towards zero: z = 1000 lifts the point 1 pixel, and any z from
    // -639 to 639 stays on the middle row.
    return zView.y() + zView.height() / 2 - z / kZCountsPerPixel;
}

int traceDecimation(int packets)
{
    // 9999 packets give 1, 10000 give 2 and 15000 give 3.
    return packets > kFullDrawingLimit ? packets / kDecimatedPoints : 1;
}

QVector<int> zTraceColumns(int samples, int width, qint64 limit)
{
    QVector<int> columns;
    if (samples <= 0 || width <= 0)
        return columns;
    columns.reserve(width);
    columns.append(0);
    // With 1000 samples over 500 columns r is 2, so column i shows sample 2i. A limit of 100 stops
    // after column 50, since 2 * 51 = 102.
    const float r = float(samples) / float(width);
    for (int i = 1; i <= width - 1 && r * float(i) <= float(limit); ++i)
        columns.append(qMin(int(r * float(i)), samples - 1));
    return columns;
}

int liveZColumn(int i, int width)
{
    const float r = kLiveWindowPackets / float(width);
    return int(float(i) / r);
}

QVector<QPoint> liveZTrace(const QRect &zView, const QVector<qint16> &zMeans)
{
    QVector<QPoint> points;
    const int n = int(zMeans.size());
    points.reserve(qMin(n, 4 * (zView.width() + 1)));
    for (int i = 0; i < n;) {
        const int column = liveZColumn(i, zView.width());
        // The packets of this column: i .. j - 1.
        int j = i;
        // The strict comparisons keep the earliest of equal extremes. The inner loop always takes
        // packet i, so each pass moves i forward.
        int lowest = i, highest = i;
        for (; j < n && liveZColumn(j, zView.width()) == column; ++j) {
            if (zMeans[j] < zMeans[lowest])
                lowest = j;
            if (zMeans[j] > zMeans[highest])
                highest = j;
        }
        // These indices are in ascending order, so equal ones sit next to each other and the test
        // below drops the repeats.
        int kept[4] = {i, qMin(lowest, highest), qMax(lowest, highest), j - 1};
        const int x = zView.x() + column;
        for (int k = 0; k < 4; ++k)
            if (k == 0 || kept[k] != kept[k - 1])
                points.append(QPoint(x, zTraceY(zView, zMeans[kept[k]])));
        i = j;
    }
    return points;
}

TraceStep traceStepAt(const QVector<qint64> &times, qint64 start, qint64 end, int k, bool startPending)
{
    TraceStep step;
    const int n = int(times.size());
    const int every = traceDecimation(n);
    const int sampled = n / every;
    if (k == sampled && !startPending && n > 0) {
        // The last packet of the range, when the sampling passed it over.
        int last = n - 1;
        // The search looks back from the last packet only as far as the last sampled index,
        // (sampled - 1) * every, for a packet at or before `end`. With every = 1 there is no
        // candidate. For n = 10001 and every = 2, sampled is 5000 and the candidates are 10000 and
        // 9999.
        while (last > (sampled - 1) * every && times[last] > end)
            --last;
        if (last > (sampled - 1) * every && times[last] >= start) {
            step.kind = TraceStep::EndOnly;
            step.index = last;
            step.end = true;
        }
        return step;
    }
    if (k < 0 || k >= sampled)
        return step;
    step.index = k * every;
    const qint64 t = times[step.index];
    if (t < start) {
        step.kind = TraceStep::Skip;
    } else if (t <= end) {
        step.kind = TraceStep::Draw;
        step.placeStart = startPending;
        step.end = t == end;
    } else {
        // Past the range with the start still unplaced, nothing was drawn, so there is no path to
        // end.
        step.kind = startPending ? TraceStep::Skip : TraceStep::EndOnly;
        step.end = !startPending;
    }
    return step;
}
