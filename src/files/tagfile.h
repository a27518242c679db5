#pragma once

#include "device/ucrecords.h"
#include "files/taglist.h"
#include "platform/serialport.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// Tag files: "E<yyyyMMdd_hhmmss>_TAG.txt", one "<seconds>.<ms>\t<label>" line per tag
// (CR LF line ends). The date-time of the name is the whole second of the first valid
// event; every line's time counts from that second. The first line is
// "0.000\tS<date-time>", the last "<time>\tEND" with the last valid event's time.

extern const char kTagUploadTitle[];           // "TAG Upload"
extern const char kTagDirectoryCaption[];      // "Tag File Out Directory"
extern const char kTagFileExists[];            // "Out file already exists in selected directory."
extern const char kTagOverwriteQuestion[];     // "Do you want to overwrite?"
extern const char kTagUploadFailed[];          // "Error reading out Events to file"
QString tagsDiscardedMessage(int count);       // "%1 invalid tags discarded"

// Events further than this from the present (in ticks, either way) are invalid.
constexpr qint64 kTagValidityWindow = 360000000;

// The tag file made from a list of controller events, before it is written.
struct TagFileContent {
    int firstValid = -1;   // index of the first valid event; -1 when none is valid
    QString dateTime;      // "yyyyMMdd_hhmmss" of the first valid event (local time)
    QByteArray bytes;      // the whole file, CR LF line ends
    int invalidCount = 0;  // events discarded (all of them when none is valid)
    QString fileName() const;  // "E" + dateTime + "_TAG.txt"
};

// Formats the events into the tag file; nowTicks is the present in device ticks.
TagFileContent formatTagFile(const QVector<UcEventRecord> &events, qint64 nowTicks);

// "<seconds>.<ms>" with three millisecond digits, for a non-negative count of ms.
QString formatTagSeconds(qint64 ms);

// Results of uploadEventsToTagFile besides the number of events.
namespace TagUploadResult {
enum : int {
    NoFile = 0,      // no event, or none valid
    Failed = -1,     // the controller failed, the user declined to overwrite, or the
                     // file could not be written
    Cancelled = -2,  // the user cancelled the directory chooser: nothing was written
};
}

// Why a tag file was not written: the file and the system's reason (its error text).
struct TagFileProblem {
    QString path;
    QString reason;
};

// Reads the controller's events and saves them as a tag file in a directory the user
// chooses. Returns the number of event records the controller held when the file was
// written, or a TagUploadResult. A file that could not be written whole is Failed, the
// file that was there left as it was; then *problem (when given) says which and why,
// and it stays empty for every other outcome.
int uploadEventsToTagFile(PortHandle *port, TagFileProblem *problem = nullptr);

// Merges the tags of a tag file into the list (in time order, after existing tags of
// equal time). Returns the number added, or -1 when the name, the file or its first
// line is not acceptable (the list is left unchanged then).
int readTagFile(const QString &path, QVector<qint64> *tagTimes, QVector<QString> *tagLabels);
inline int readTagFile(const QString &path, TagList *tags)
{
    return readTagFile(path, &tags->times, &tags->labels);
}

// Removes the tags earlier than *start - 4 from the front and later than *end from
// the back of a list in time order.
void trimTagsToRange(qint64 *start, qint64 *end, QVector<qint64> *tagTimes, QVector<QString> *tagLabels);
inline void trimTagsToRange(qint64 *start, qint64 *end, TagList *tags)
{
    trimTagsToRange(start, end, &tags->times, &tags->labels);
}
