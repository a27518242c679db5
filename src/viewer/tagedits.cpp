/*
 * Edits a tag list held as two parallel vectors: ascending times and the label at the same index.
 * A new tag goes in front of any tags that already share its time. Range tags are unique per
 * label. Range start and end marks are snapped to whole seconds of device time, and a range end is
 * also cut to a whole number of 32768-tick lengths from the start.
 */
#include "viewer/tagedits.h"

#include "convert/convertoptions.h"
#include "device/devicetime.h"

#include <algorithm>

const char kNewTagLabel[] = "New Tag";

namespace {

constexpr qint64 kRangeLengthTicks = 32768;  // the range is a whole number of 8-s lengths
constexpr qint64 kSecondMs = 1000;

RangeMark rangeMarkAt(const QDateTime &moment)
{
    return {ticksFromDateTime(moment), moment};
}

// The device time of `ticks` cut down to its whole second.
QDateTime cutDownToSecond(qint64 ticks)
{
    const qint64 ms = dateTimeFromTicks(ticks).toMSecsSinceEpoch();
    // Rounds toward minus infinity for times before the epoch as well: ms = -1500 gives -1000, and
    // the negative remainder lowers it to -2000.
    const qint64 whole = ms / kSecondMs * kSecondMs - (ms % kSecondMs < 0 ? kSecondMs : 0);
    return QDateTime::fromMSecsSinceEpoch(whole);
}

}

int tagInsertIndex(const QVector<qint64> &times, qint64 t)
{
    // This is the first index not before t, ahead of equal times: with times {10, 20, 20} and t =
    // 20 it gives 1.
    return int(std::lower_bound(times.cbegin(), times.cend(), t) - times.cbegin());
}

int tagsAtTime(const QVector<qint64> &times, qint64 t)
{
    const auto range = std::equal_range(times.cbegin(), times.cend(), t);
    return int(range.second - range.first);
}

void insertTag(QVector<qint64> *times, QVector<QString> *labels, qint64 t, const QString &label)
{
    const int i = tagInsertIndex(*times, t);
    times->insert(i, t);
    // The index is clamped so that a label vector shorter than the times still takes the label.
    labels->insert(std::min<qsizetype>(i, labels->size()), label);
}

TagAddition addCursorTag(QVector<qint64> *times, QVector<QString> *labels, qint64 t, const QString &firstText,
                         const QString &secondText)
{
    TagAddition result;
    const int atTime = tagsAtTime(*times, t);
    auto add = [&](const QString &label) {
        insertTag(times, labels, t, label);
        ++result.added;
    };
    if (firstText.isEmpty() && secondText.isEmpty()) {
        result.firstText = QString::fromLatin1(kNewTagLabel);
        add(*result.firstText);
    } else if (firstText.isEmpty()) {
        add(secondText);
        result.firstText = secondText;
        result.secondText = QString();
    } else if (secondText.isEmpty()) {
        add(firstText);
        // If one tag already stood at t, the first text is also proposed as the second.
        if (atTime == 1)
            result.secondText = firstText;
    } else if (atTime == 0) {
        add(firstText);
        add(secondText);  // goes before the first: both have the same time
    } else if (atTime == 1) {
        add(secondText);
    }
    return result;
}

void removeTags(QVector<qint64> *times, QVector<QString> *labels, QVector<int> indexes)
{
    // Removing in descending order keeps the indexes still pending valid. Sorting brings
    // duplicates together so unique can drop them, and out-of-range indexes are skipped.
    std::sort(indexes.begin(), indexes.end(), std::greater<int>());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (int i : indexes) {
        if (i < 0 || i >= times->size())
            continue;
        times->removeAt(i);
        if (i < labels->size())
            labels->removeAt(i);
    }
}

bool renameTag(QVector<QString> *labels, int index, const QString &label)
{
    if (index < 0 || index >= labels->size())
        return false;
    (*labels)[index] = label;
    return true;
}

void placeRangeTag(QVector<qint64> *times, QVector<QString> *labels, const QString &label, qint64 t)
{
    QVector<int> marks;
    for (int i = 0; i < labels->size() && i < times->size(); ++i) {
        if ((*labels)[i] == label)
            marks.append(i);
    }
    // Dropping every earlier tag with this label leaves one mark per label.
    removeTags(times, labels, marks);
    insertTag(times, labels, t, label);
}

QDateTime rangeTimeShown(qint64 ticks)
{
    return roundUpToSecond(dateTimeFromTicks(ticks));
}

std::optional<RangeMark> rangeStartAt(qint64 cursorTicks, qint64 endTicks)
{
    if (!(cursorTicks < endTicks))
        return std::nullopt;
    // The start is rounded up to a whole second and must still lie before the end after rounding.
    const RangeMark start = rangeMarkAt(rangeTimeShown(cursorTicks));
    if (!(start.ticks < endTicks))
        return std::nullopt;
    return start;
}

std::optional<RangeMark> rangeEndAt(qint64 cursorTicks, qint64 startTicks)
{
    qint64 length = 0;
    // The cursor must be after the start, and a difference too large for qint64 is refused.
    if (!(cursorTicks > startTicks) || __builtin_sub_overflow(cursorTicks, startTicks, &length))
        return std::nullopt;
    // The length is cut down to whole 32768-tick lengths: with start 0 and cursor 70000, the cut
    // is 65536. Cutting to the second may then fall to the start or before it, which is refused.
    const qint64 cut = startTicks + length / kRangeLengthTicks * kRangeLengthTicks;
    const RangeMark end = rangeMarkAt(cutDownToSecond(cut));
    if (!(end.ticks > startTicks))
        return std::nullopt;
    return end;
}
