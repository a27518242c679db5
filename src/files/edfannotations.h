#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// The annotation area ("EDF Annotations" signal) of one data record: the record's
// time-keeping entry, then the user's tags, zero-filled to a fixed size. Encoded and
// decoded here only.

namespace EdfAnnotation {
constexpr int AreaBytes = 60;
constexpr int MaxTagsPerRecord = 2;
constexpr int MaxLabelChars = 14;
// The furthest onset a reader accepts: the longest recording a header can announce
// (99999999 records of 8 s), before or after the start.
constexpr double MaxOnsetSeconds = 99999999.0 * 8.0;
// Tag placement of derived files: every pending tag is due.
constexpr qint64 AlwaysDue = Q_INT64_C(0x7FFFFFFFFFFFFFFF);
}

// The onset of a time `ticks` (1/4096 s) after the origin in exact plain decimal seconds:
// "+1", "+1.5", "+0.000244140625", "-0.000244140625"; never exponent form.
QByteArray edfOnsetText(qint64 ticks);

// The label as it is stored: characters below 0x20 blanked, cut to its first
// MaxLabelChars characters, UTF-8.
QByteArray edfLabelBytes(const QString &label);

// Builds the area of one record: the time-keeping entry "+<onset>" 0x14 0x14 0x00, then
// up to MaxTagsPerRecord tags from tagTimes/tagLabels[*next] on whose time is at most
// dueUntil. A tag enters only when its whole entry fits with at least one 0x00 left at
// the end, else it waits for the next record; a label that does not fit even behind the
// time-keeping entry alone is cut at a character boundary. *next is advanced past the
// tags written (and past a tag whose onset cannot be expressed).
QByteArray buildEdfAnnotationArea(qint64 recordOnsetSeconds, qint64 startTicks,
                                  const QVector<qint64> &tagTimes, const QVector<QString> &tagLabels,
                                  int *next, qint64 dueUntil);

// Removes the first `count` tags (the ones a writer has consumed).
void dropEdfTags(QVector<qint64> *tagTimes, QVector<QString> *tagLabels, int count);

// Appends the tags found in one record's annotation bytes: each annotation text becomes
// a tag at startTicks + onset x 4096 ticks. Time-keeping entries, onsets that are not
// finite numbers within MaxOnsetSeconds, and empty texts are skipped. Texts are UTF-8.
void parseEdfAnnotations(const char *data, int size, qint64 startTicks,
                         QVector<qint64> *tagTimes, QVector<QString> *tagLabels);

// Puts tags in time order, keeping the order of equal times.
void sortEdfTags(QVector<qint64> *tagTimes, QVector<QString> *tagLabels);
