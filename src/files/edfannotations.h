#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

class LogSink;

// The annotation area ("EDF Annotations" signal) of one data record: the record's
// time-keeping entry, then the user's tags, zero-filled to a fixed size. Encoded and
// decoded here only.

namespace EdfAnnotation {
constexpr int AreaBytes = 60;
constexpr int MaxTagsPerRecord = 2;
constexpr int MaxLabelChars = 14;
// The furthest onset a reader accepts: the longest recording a header can announce
// (99999999 records of 8 s), before or after the start. Writers leave out tags further
// away, so that every tag written reads back.
constexpr double MaxOnsetSeconds = 99999999.0 * 8.0;
constexpr qint64 MaxOnsetTicks = Q_INT64_C(99999999) * 8 * 4096;
// Most decimals of an onset: 0.0001 s is less than half a tick, so four always suffice.
constexpr int MaxOnsetDecimals = 4;
// Tag placement of derived files: every pending tag is due.
constexpr qint64 AlwaysDue = Q_INT64_C(0x7FFFFFFFFFFFFFFF);
}

// The log line of a tag a writer leaves out because no reader would take its onset.
extern const char kEdfTagLeftOutLine[];  // "Tag \"%1\" left out: its time lies too far from the start of the file"

// The onset of a time `ticks` (1/4096 s) after the origin in plain decimal seconds: the
// shortest text, of at most MaxOnsetDecimals decimals, that gives back `ticks` when read
// and rounded to the nearest tick: "+1", "+1.5", "+0.0002" (one tick), "+10.5999" (43417
// ticks), "-0.0002"; never exponent form.
QByteArray edfOnsetText(qint64 ticks);

// The tick nearest to an onset of `seconds` after the origin (half a tick rounds away
// from zero); false when the onset is not a finite number within MaxOnsetSeconds.
bool edfOnsetTicks(double seconds, qint64 *ticks);

// The label as it is stored: control characters (below 0x20, DEL and U+0080..U+009F)
// blanked, cut to its first MaxLabelChars characters, UTF-8.
QByteArray edfLabelBytes(const QString &label);

// Builds the area of one record: the time-keeping entry "+<onset>" 0x14 0x14 0x00, then
// up to MaxTagsPerRecord tags from tagTimes/tagLabels[*next] on whose time is at most
// dueUntil. A tag enters only when its whole entry (its own closing 0x00 included) fits
// in the area, else it waits for the next record; a label that does not fit even behind the
// time-keeping entry alone is cut at a character boundary. *next is advanced past the
// tags written and past the tags left out because their onset lies more than
// MaxOnsetTicks from startTicks; the indices of those are appended to *leftOut.
// recordOffsetTicks (0 .. 4095) is how far the record begins after its whole second: a
// file whose data begin inside the header's start second has records at "+0.25",
// "+8.25", ...
QByteArray buildEdfAnnotationArea(qint64 recordOnsetSeconds, qint64 startTicks,
                                  const QVector<qint64> &tagTimes, const QVector<QString> &tagLabels,
                                  int *next, qint64 dueUntil, QVector<int> *leftOut = nullptr,
                                  qint64 recordOffsetTicks = 0);

// The onset of a record's time-keeping entry (the area's first entry) in ticks after the
// header's start; false when the area does not begin with one that reads.
bool edfTimeKeepingOnset(const char *data, int size, qint64 *ticks);

// Logs kEdfTagLeftOutLine for each of the tags at `indices`; `log` may be null.
void logLeftOutEdfTags(LogSink *log, const QVector<QString> &tagLabels, const QVector<int> &indices);

// Removes the first `count` tags (the ones a writer has consumed).
void dropEdfTags(QVector<qint64> *tagTimes, QVector<QString> *tagLabels, int count);

// Appends the tags found in one record's annotation bytes: each annotation text becomes
// a tag at startTicks + onset x 4096 ticks, rounded to the nearest tick. An onset may be
// written "-0.5" or "+-0.5". Time-keeping entries, onsets that are not finite numbers
// within MaxOnsetSeconds, and empty texts are skipped. Texts are UTF-8.
void parseEdfAnnotations(const char *data, int size, qint64 startTicks,
                         QVector<qint64> *tagTimes, QVector<QString> *tagLabels);

// Puts tags in time order, keeping the order of equal times.
void sortEdfTags(QVector<qint64> *tagTimes, QVector<QString> *tagLabels);
