#pragma once

#include <QLineF>
#include <QPointF>
#include <QVector>
#include <QtGlobal>

// Where the signal viewer draws: the points of a trace over the time window, the entry
// under the cursor line and the marks of the tag strip. Coordinates are those of the
// dialog, in which every plot's scene lies.

// The decimation step of a series of `rate` samples a second drawn at pixelsPerSample:
// a power of two, about a quarter of the samples that share a pixel, capped by the rate
// (256 at 256 a second and more, 32 from 32, 8 from 8, 1 below 8).
int traceDecimation(float pixelsPerSample, int rate);

struct TraceRequest {
    int x0 = 0;               // the view's x
    int width = 0;            // the view's width and height
    int height = 0;
    int secondsOnScreen = 1;
    int maximum = 0;          // the values drawn at the top and bottom edge at gain 1
    int minimum = 0;
    float gain = 1.0f;
    qint64 start = 0;         // the first sample drawn
    int baseline = 0;         // y of the middle of the value range
    int rate = 1;             // samples per second
    float traceEndX = 0.0f;   // nothing is drawn beyond this x
};

// A trace: its joins, each drawn as a subpath of its own, then the closing segment from
// the last point. Not drawn when the start lies beyond the series: the plot then keeps
// what it showed.
struct TracePoints {
    bool drawn = false;
    QVector<QLineF> joins;
    QPointF closingStart;
    QPointF closingEnd;
};

enum class TraceDetail {
    // Per pixel column the join from the column before, and one segment from the lowest
    // to the highest point of the column: the same picture with a one-pixel pen as every
    // join, with two segments a column.
    PixelColumns,
    // Every point joined to the one before; the first point is joined to itself.
    EveryPoint,
};

TracePoints tracePoints(const TraceRequest &request, const QVector<short> &series,
                        TraceDetail detail = TraceDetail::PixelColumns);

// The cursor line over the time index: each second of the window starts at a whole pixel,
// its entries follow one step (pixels per second / entries per second) apart.
struct CursorFrame {
    int x0 = 0;
    int width = 0;
    int secondsOnScreen = 1;
    int entriesPerSecond = 1;
    qint64 start = 0;   // first entry of the window
};

struct CursorScan {
    float traceEndX = 0.0f;   // x of the last entry in the window, or its right end when full
    bool snapped = false;     // an entry lies strictly within half a step of the line
    int lineX = 0;            // then the line goes to the whole pixel of that entry
    qint64 cursorTicks = 0;   // the time of that entry; kept when it lies past the index
};

// Where the window's traces end: at the last entry of the index inside it, or at its
// right end when the index fills it; traceEndX when the window starts past the index.
float windowTraceEndX(const CursorFrame &frame, const QVector<qint64> &timeIndex, float traceEndX);

// Scans the window for the entry under the line at lineX; the last entry within half a
// step of it wins. traceEndX and cursorTicks are what the scan starts from, and stay as
// they are where the scan finds nothing to change them.
CursorScan scanCursor(const CursorFrame &frame, const QVector<qint64> &timeIndex, int lineX, float traceEndX,
                      qint64 cursorTicks);

// The scan, and where it finds no entry within half a step of the line, the entry of the
// index nearest the line within a step and a pixel: each second's entries start at a whole
// pixel, so the gap at a second's start (and the one from the last entry to the right end
// of a full window) can be up to a pixel wider than a step, and a line in it would keep a
// time from before. So every line over the data shows the time of the entry it stands
// on, whatever put it there.
CursorScan placeCursor(const CursorFrame &frame, const QVector<qint64> &timeIndex, int lineX, float traceEndX,
                       qint64 cursorTicks);

// One tag drawn in the strip: the tag's index, the x of its entry and its place below
// the strip's top (tags on one entry stack 15 pixels apart).
struct TagMark {
    int tag;
    float x;
    int dy;
};
constexpr int kTagStackStep = 15;

// The tags of the window, matched in time order against its entries: a tag is drawn at
// the first entry within halfEntryTicks of it. A tag that no entry comes that close to
// (it lies in a gap of the index) is left out, and the tags after it are still drawn.
QVector<TagMark> tagStripMarks(const CursorFrame &frame, const QVector<qint64> &timeIndex,
                               const QVector<qint64> &tagTimes, int halfEntryTicks);

// A tag label in the strip: where its text would begin, beside its line, and its width.
struct TagLabelWish {
    float x;
    float width;
};
// Where it goes: its text's left edge and its row (rows stand kTagStackStep apart from the
// strip's top), or not shown where the strip has no room left for it.
struct TagLabelPlace {
    bool shown = false;
    float x = 0.0f;
    int row = 0;
};
constexpr float kTagLabelGap = 2.0f;  // pixels kept free between two labels of a row

// Places the labels in their order so that none covers another, whatever their tags and
// entries: each at its wish in the first row where it is free there (so tags on one entry
// stack), else shifted along a row to the nearest place where it is free (the least shift,
// to the right before the left, then the upper row), within left .. right. A label that finds no such place in any of
// the rows is not shown; its line still is.
QVector<TagLabelPlace> placeTagLabels(const QVector<TagLabelWish> &wishes, float left, float right, int rows);
