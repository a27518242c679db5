#include "viewer/tagedits.h"

#include "device/devicetime.h"

#include <algorithm>

const char kNewTagLabel[] = "New Tag";

namespace {

constexpr qint64 kRangeLengthTicks = 32768;  // the range is a whole number of 8-s lengths
constexpr qint64 kSecondMs = 1000;

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

qint64 ceilDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// The device time of `ticks` in milliseconds since 1970 (the division truncating toward
// zero), and back to ticks from a time given so.
qint64 epochMs()
{
    return deviceEpoch().toMSecsSinceEpoch();
}

qint64 unixMsOfTicks(qint64 ticks)
{
    return epochMs() + msFromTicks(ticks);
}

RangeMark rangeMarkAt(qint64 unixMs)
{
    const qint64 ms = unixMs - epochMs();
    return {ticksFromMs(ms), deviceEpoch().addMSecs(ms)};
}

}

int tagInsertIndex(const QVector<qint64> &times, qint64 t)
{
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
    removeTags(times, labels, marks);
    insertTag(times, labels, t, label);
}

QDateTime rangeTimeShown(qint64 ticks)
{
    return rangeMarkAt(ceilDiv(unixMsOfTicks(ticks), kSecondMs) * kSecondMs).shown;
}

std::optional<RangeMark> rangeStartAt(qint64 cursorTicks, qint64 endTicks)
{
    if (!(cursorTicks < endTicks))
        return std::nullopt;
    const RangeMark start = rangeMarkAt(ceilDiv(unixMsOfTicks(cursorTicks), kSecondMs) * kSecondMs);
    if (!(start.ticks < endTicks))
        return std::nullopt;
    return start;
}

std::optional<RangeMark> rangeEndAt(qint64 cursorTicks, qint64 startTicks)
{
    qint64 length = 0;
    if (!(cursorTicks > startTicks) || __builtin_sub_overflow(cursorTicks, startTicks, &length))
        return std::nullopt;
    const qint64 cut = startTicks + length / kRangeLengthTicks * kRangeLengthTicks;
    const RangeMark end = rangeMarkAt(floorDiv(unixMsOfTicks(cut), kSecondMs) * kSecondMs);
    if (!(end.ticks > startTicks))
        return std::nullopt;
    return end;
}
