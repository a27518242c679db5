#include "files/edfannotations.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

const char TalSeparator = 0x14;
const char DurationMark = 0x15;

QByteArray tagEntry(const QByteArray &onset, const QByteArray &label)
{
    QByteArray entry;
    entry.reserve(onset.size() + label.size() + 3);
    entry.append(onset);
    entry.append(TalSeparator);
    entry.append(label);
    entry.append(TalSeparator);
    entry.append('\0');
    return entry;
}

// The first `size` bytes of UTF-8 text, moved back to a character boundary.
QByteArray cutUtf8(const QByteArray &text, int size)
{
    if (size >= text.size())
        return text;
    int n = std::max(size, 0);
    while (n > 0 && (quint8(text.at(n)) & 0xC0) == 0x80)
        --n;
    return text.left(n);
}

// The onset part of a TAL ("+12.5" or "+12.5" 0x15 "3") in seconds, if it is usable.
bool parseOnset(const QByteArray &part, double *seconds)
{
    const int mark = part.indexOf(DurationMark);
    const QByteArray onset = mark < 0 ? part : part.left(mark);
    bool ok = false;
    const double value = onset.toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) > EdfAnnotation::MaxOnsetSeconds)
        return false;
    *seconds = value;
    return true;
}

} // namespace

QByteArray edfOnsetText(qint64 ticks)
{
    const bool negative = ticks < 0;
    // Magnitude without overflow for the most negative value.
    const quint64 magnitude = negative ? quint64(-(ticks + 1)) + 1 : quint64(ticks);
    QByteArray text(negative ? "-" : "+");
    text.append(QByteArray::number(magnitude / 4096));
    const quint64 fraction = magnitude % 4096;
    if (fraction != 0) {
        // 1/4096 s = 0.000244140625 s: twelve decimals hold every tick exactly.
        QByteArray digits = QByteArray::number(fraction * Q_UINT64_C(244140625));
        digits.prepend(QByteArray(12 - digits.size(), '0'));
        while (digits.endsWith('0'))
            digits.chop(1);
        text.append('.');
        text.append(digits);
    }
    return text;
}

QByteArray edfLabelBytes(const QString &label)
{
    QString text;
    text.reserve(label.size());
    int chars = 0;
    for (int i = 0; i < label.size() && chars < EdfAnnotation::MaxLabelChars; ++i, ++chars) {
        const QChar c = label.at(i);
        if (c.unicode() < 0x20) {
            // 0x00, 0x14 and 0x15 would break the annotation list.
            text.append(QLatin1Char(' '));
            continue;
        }
        text.append(c);
        if (c.isHighSurrogate() && i + 1 < label.size() && label.at(i + 1).isLowSurrogate())
            text.append(label.at(++i));
    }
    return text.toUtf8();
}

QByteArray buildEdfAnnotationArea(qint64 recordOnsetSeconds, qint64 startTicks,
                                  const QVector<qint64> &tagTimes, const QVector<QString> &tagLabels,
                                  int *next, qint64 dueUntil)
{
    QByteArray area;
    area.reserve(EdfAnnotation::AreaBytes);
    area.append('+');
    area.append(QByteArray::number(recordOnsetSeconds));
    area.append(TalSeparator);
    area.append(TalSeparator);
    area.append('\0');
    const int timeKeepingBytes = int(area.size());
    // At least one 0x00 must stay at the end of the area.
    const int room = EdfAnnotation::AreaBytes - 1;
    const int pending = int(std::min(tagTimes.size(), tagLabels.size()));

    int written = 0;
    while (written < EdfAnnotation::MaxTagsPerRecord && *next < pending
           && tagTimes.at(*next) <= dueUntil) {
        qint64 offset = 0;
        if (__builtin_sub_overflow(tagTimes.at(*next), startTicks, &offset)) {
            ++*next;  // no onset can express it
            continue;
        }
        const QByteArray onset = edfOnsetText(offset);
        QByteArray label = edfLabelBytes(tagLabels.at(*next));
        QByteArray entry = tagEntry(onset, label);
        if (area.size() + entry.size() > room) {
            if (area.size() > timeKeepingBytes)
                break;  // waits for the next record
            label = cutUtf8(label, int(room - area.size() - (entry.size() - label.size())));
            entry = tagEntry(onset, label);
        }
        area.append(entry);
        ++*next;
        ++written;
    }
    area.append(EdfAnnotation::AreaBytes - area.size(), '\0');
    return area;
}

void dropEdfTags(QVector<qint64> *tagTimes, QVector<QString> *tagLabels, int count)
{
    tagTimes->remove(0, std::min<qsizetype>(count, tagTimes->size()));
    tagLabels->remove(0, std::min<qsizetype>(count, tagLabels->size()));
}

void parseEdfAnnotations(const char *data, int size, qint64 startTicks,
                         QVector<qint64> *tagTimes, QVector<QString> *tagLabels)
{
    const QByteArray bytes = QByteArray::fromRawData(data, size);
    for (const QByteArray &tal : bytes.split('\0')) {
        if (tal.isEmpty())
            continue;
        QList<QByteArray> parts = tal.split(TalSeparator);
        parts.removeAll(QByteArray());
        if (parts.size() < 2)
            continue;  // time-keeping entry
        double onset = 0;
        if (!parseOnset(parts.first(), &onset))
            continue;
        const qint64 time = startTicks + qint64(std::trunc(onset * 4096.0));
        for (int i = 1; i < parts.size(); ++i) {
            tagTimes->append(time);
            tagLabels->append(QString::fromUtf8(parts.at(i)));
        }
    }
}

void sortEdfTags(QVector<qint64> *tagTimes, QVector<QString> *tagLabels)
{
    const qsizetype n = std::min(tagTimes->size(), tagLabels->size());
    std::vector<qsizetype> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return tagTimes->at(a) < tagTimes->at(b); });
    QVector<qint64> times;
    QVector<QString> labels;
    times.reserve(n);
    labels.reserve(n);
    for (qsizetype i : order) {
        times.append(tagTimes->at(i));
        labels.append(tagLabels->at(i));
    }
    *tagTimes = times;
    *tagLabels = labels;
}
