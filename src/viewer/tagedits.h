#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <optional>

// The signal viewer's edits of the caller's tags (two parallel vectors, times ascending)
// and of its range. Every edit goes straight into the vectors it is given.

extern const char kNewTagLabel[];  // "New Tag"

// Where a tag at time t goes: before the first tag whose time is not below t, so a new
// tag comes before the tags of the same time.
int tagInsertIndex(const QVector<qint64> &times, qint64 t);
// Number of tags at exactly time t.
int tagsAtTime(const QVector<qint64> &times, qint64 t);
void insertTag(QVector<qint64> *times, QVector<QString> *labels, qint64 t, const QString &label);

// T+ at time t with the plain texts of the two tag fields. With both empty it adds
// "New Tag"; with one filled, that text; with both filled, both (the second text first)
// when no tag has that time yet, the second text when one has, nothing when two have.
// Besides the tags, it says what the fields show afterwards.
struct TagAddition {
    int added = 0;
    std::optional<QString> firstText;    // new text of the first field, if it changes
    std::optional<QString> secondText;   // new text of the second field, if it changes
};
TagAddition addCursorTag(QVector<qint64> *times, QVector<QString> *labels, qint64 t, const QString &firstText,
                         const QString &secondText);

// Removes the tags at the given indexes from both vectors (each once; indexes outside the
// list are passed over).
void removeTags(QVector<qint64> *times, QVector<QString> *labels, QVector<int> indexes);
// Renames tag `index`; false when there is no such tag.
bool renameTag(QVector<QString> *labels, int index, const QString &label);

// Removes every tag labelled `label` and puts one there at time t.
void placeRangeTag(QVector<qint64> *times, QVector<QString> *labels, const QString &label, qint64 t);

// A device time in ticks as shown in the range fields: rounded up to a whole second.
QDateTime rangeTimeShown(qint64 ticks);

// A new end of range: the tick value and the moment the end field shows.
struct RangeMark {
    qint64 ticks;
    QDateTime shown;
};
// Set Start at the cursor time: the next whole second of device time (a time on a whole
// second stays). Refused (none) unless the cursor lies before the end and the rounded
// start still does.
std::optional<RangeMark> rangeStartAt(qint64 cursorTicks, qint64 endTicks);
// Set End at the cursor time: the range cut down to whole lengths of 8 s (32768 ticks)
// from the start, then down to the whole second. Refused (none) unless the cursor lies
// after the start and the cut end still does.
std::optional<RangeMark> rangeEndAt(qint64 cursorTicks, qint64 startTicks);
