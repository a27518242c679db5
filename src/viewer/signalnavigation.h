#pragma once

#include "viewer/signalmodel.h"

#include <QPoint>
#include <QRect>
#include <QVector>
#include <QtGlobal>

#include <array>
#include <optional>

// How the signal viewer moves: the mouse over its plots, panning and shifting in time,
// moving a trace up or down, the jump to a tag and the span on screen.

// What a left press holds: the cursor line, or a drag that began on plot A .. E (1 .. 5)
// or on the tag strip (6); none while nothing is held.
constexpr int kDragNone = -1;
constexpr int kDragLine = -2;
constexpr int kDragTagStrip = 6;
// The line is taken within this many pixels of it.
constexpr int kLineGrabReach = 19;

// The six views A .. F top to bottom, in dialog coordinates.
using PlotViews = std::array<QRect, 6>;

// The drag a left press at p starts; none outside the plots (then nothing changes).
std::optional<int> pressDragState(const PlotViews &views, int lineX, QPoint p);
// Where the line goes while it is dragged to mouse x px: not past the last entry drawn,
// and only within plot A; none when it stays.
std::optional<int> draggedLineX(int px, float traceEndX, const QRect &viewA);

// The first entry after a horizontal drag of dragDx pixels (press x - release x) with
// the TimeSlider at sliderValue: 0.011 entries per pixel and second, in decimal
// arithmetic; none for less than one entry.
std::optional<int> pannedViewStart(int viewStart, int dragDx, int sliderValue);
// The baseline after a vertical drag of dragDy pixels (press y - release y): the trace
// follows at 1.5 pixels per pixel; none for less than 8 pixels.
std::optional<int> movedBaseline(int baseline, int dragDy);
// The first entry for a ShiftSlider value: never below 0, and six entries before the end
// when the value reaches the end.
int viewStartForShift(int value, int entryCount);

// The entry a tag jump lands on: the first entry equal to the tag time plus an offset,
// trying -200 .. 199 ticks first, then -800 .. -201, then 200 .. 799; -1 when none is.
// The time index ascends.
int tagJumpEntry(const QVector<qint64> &timeIndex, qint64 tagTime);
// The first entry at exactly `ticks`, or -1.
int firstEntryAt(const QVector<qint64> &timeIndex, qint64 ticks);
// The first entry shown after the jump: moved so that entry j comes where entry c (under
// the line) was; in HRV mode one entry further. Never below 0.
int jumpedViewStart(int viewStart, int j, int c, SignalKind kind);

// The span on screen in device ticks, for the spectrogram and posture windows: from the
// first entry shown to the last generic entry (four a second) of the window that exists.
struct ShownSpan {
    qint64 start;
    qint64 end;
};
std::optional<ShownSpan> shownSpan(const QVector<qint64> &timeIndex, int viewStart, int secondsOnScreen);
