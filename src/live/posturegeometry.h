#pragma once

#include <QPointF>
#include <QRect>
#include <QVector>
#include <QtGlobal>

// Where the posture viewer draws: the posture view maps X + Y to the right and the Z
// mean upwards from its centre; the Z view draws the Z means over time. Rectangles and
// points are in window coordinates.

// Counts per pixel of a posture view of the given height: 70000 / h for X + Y, 50000 / h
// for Z.
struct PostureScale {
    float x = 0;
    float y = 0;
};
PostureScale postureScale(int viewHeight);

// A posture sample as a point of `view`, clamped to the view including its right and
// bottom edges (x + width, y + height). Single precision, as the drawing always had.
// Inline: the live view maps its whole window on every drawing.
inline QPointF posturePoint(const QRect &view, PostureScale scale, int x, int y, int z)
{
    const int gx = view.x(), gy = view.y(), gw = view.width(), gh = view.height();
    float px = float(gx + gw / 2) + float(x + y) / scale.x;
    float py = float(gy + gh / 2) - float(z) / scale.y;
    px = px < float(gx) ? float(gx) : (px > float(gx + gw) ? float(gx + gw) : px);
    py = py < float(gy) ? float(gy) : (py > float(gy + gh) ? float(gy + gh) : py);
    return QPointF(px, py);
}

// Where the "end" label of a path ending at p goes: 50 pixels left of a point on the
// right edge, and then 50 pixels up as well when the point is also on the bottom edge.
QPointF endLabelPosition(const QRect &view, QPointF p);

// Where the "end" label (its rectangle where it would go) is drawn beside the "start"
// label: where it would go when the two do not meet, else right below the start label,
// or right above it where the view has no room below. A path that ends where it began
// (a still head) so shows both words.
QPointF endLabelClearOf(const QRect &view, const QRectF &startLabel, const QRectF &endLabel);

// y of a Z value in the Z view: 1/640 pixel per count above or below its middle; not
// clamped.
int zTraceY(const QRect &zView, int z);

// Offline drawing and replay take every packet up to 9999 packets, and every
// (packets / 5000)-th beyond (about 5000 points).
int traceDecimation(int packets);

// The whole-series Z trace: for each pixel column from the left, the index of the
// sample it shows, while the index stays at or below `limit`. Empty for no samples.
QVector<int> zTraceColumns(int samples, int width, qint64 limit);

// The live Z trace: the column of the i-th packet of the live window (a full window of
// 4800 packets spans the width).
int liveZColumn(int i, int width);

// The points of the live Z trace of `zMeans` (oldest first): packet i at
// (x + liveZColumn(i), zTraceY(z)). Where several packets share a pixel column only the
// first, the lowest, the highest and the last point of the column are kept, in their
// order: a line through them covers the same pixels as one through all of them.
QVector<QPoint> liveZTrace(const QRect &zView, const QVector<qint16> &zMeans);

// One step of the offline drawing or the replay: what to do with the k-th sampled packet
// of a loaded range.
struct TraceStep {
    enum Kind {
        Finished,  // past the last sampled packet
        Skip,      // nothing to draw
        Draw,      // a segment to the packet; `placeStart` first, `end` after
        EndOnly,   // only the end step, at this packet: the range ended before it, or
                   // it is the range's last packet, which the sampling passed over
    };
    Kind kind = Finished;
    int index = -1;           // the packet
    bool placeStart = false;  // the path starts here: the "start" label goes here first
    bool end = false;         // the path ends here: the "end" label goes here after the segment
};
// Past the last sampled packet an open path still ends at the range's last packet.
TraceStep traceStepAt(const QVector<qint64> &times, qint64 start, qint64 end, int k, bool startPending);
