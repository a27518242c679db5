/*
 * Encodes and decodes the EDF+ annotation area of one data record, with times held as ticks of
 * 1/4096 s. On the writing side, each tag goes through edfLabelBytes and edfOnsetText into
 * tagEntry. buildEdfAnnotationArea then packs the entries behind the record's time-keeping entry
 * and advances a caller-held index, so tags it does not write wait for later records until
 * dropEdfTags removes the consumed ones. On the reading side, the area is split into entries, each
 * onset is turned into ticks through parseOnset, and sortEdfTags puts the result in time order.
 */
#include "files/edfannotations.h"

#include "platform/progress.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

const char TalSeparator = 0x14;
const char DurationMark = 0x15;

// The entry is the onset, a separator, the label, a separator and a closing 0x00, so its size is
// always the onset and label sizes plus three, as reserved.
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
    // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut falls before the lead byte
    // of a split character; a negative size gives an empty result.
    while (n > 0 && (quint8(text.at(n)) & 0xC0) == 0x80)
        --n;
    return text.left(n);
}

// A plain decimal onset ("+12.5", "-0.0002", "+-0.5") to the nearest tick, exactly:
// whole seconds and up to 15 decimals in integers. False for any other form.
bool parsePlainOnset(const QByteArray &text, qint64 *ticks)
{
    constexpr int MaxWholeDigits = 10;     // beyond MaxOnsetSeconds anyway
    constexpr int MaxFractionDigits = 15;  // 10^15 x 4096 fits 64 bits; later digits cannot matter
    const char *p = text.constData();
    const char *const end = p + text.size();
    bool negative = false;
    if (text.startsWith("+-")) {
        negative = true;
        p += 2;
    } else if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const char *const wholeStart = p;
    quint64 whole = 0;
    int wholeDigits = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        // Leading zeros are not counted, so a long zero prefix cannot trip the ten-digit limit;
        // hasWhole still sees them through the pointer, so "0" alone is a valid onset.
        if (whole == 0 && *p == '0')
            continue;  // leading zeros
        if (++wholeDigits > MaxWholeDigits)
            return false;
        whole = whole * 10 + quint64(*p - '0');
    }
    const bool hasWhole = p != wholeStart;
    quint64 fraction = 0;
    quint64 scale = 1;
    int fractionDigits = 0;
    bool hasFraction = false;
    if (p != end && *p == '.') {
        ++p;
        for (; p != end && *p >= '0' && *p <= '9'; ++p) {
            hasFraction = true;
            // Digits past the fifteenth must still be digits, but they leave fraction and scale
            // unchanged.
            if (fractionDigits < MaxFractionDigits) {
                fraction = fraction * 10 + quint64(*p - '0');
                scale *= 10;
                ++fractionDigits;
            }
        }
    }
    if (p != end || !(hasWhole || hasFraction))
        return false;
    // Round half away from zero: floor(fraction x 4096 / scale + 1/2).
    const quint64 fractionTicks = (fraction * 4096 * 2 + scale) / (2 * scale);
    // Worked: "+12.5" gives whole 12, fraction 5, scale 10 and fractionTicks (40960 + 10) / 20 =
    // 2048, so the magnitude is 12 x 4096 + 2048 = 51200.
    const quint64 magnitude = whole * 4096 + fractionTicks;
    if (magnitude > quint64(EdfAnnotation::MaxOnsetTicks))
        return false;
    *ticks = negative ? -qint64(magnitude) : qint64(magnitude);
    return true;
}

// The onset part of a TAL ("+12.5" or "+12.5" 0x15 "3") in ticks, if it is usable.
bool parseOnset(const QByteArray &part, qint64 *ticks)
{
    // Any duration after the mark is cut off and never read; only the onset decides the tick.
    const int mark = part.indexOf(DurationMark);
    const QByteArray onset = mark < 0 ? part : part.left(mark);
    if (parsePlainOnset(onset, ticks))
        return true;
    // Other number forms (an exponent, blanks) as a foreign writer may use them.
    const QByteArray number = onset.startsWith("+-") ? onset.mid(1) : onset;
    // Only the '+' of "+-" is dropped, leaving "-0.5"; the double then takes the same range check
    // and rounding that edfOnsetTicks applies to any onset.
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok && edfOnsetTicks(value, ticks);
}

} // namespace

const char kEdfTagLeftOutLine[] = "Tag \"%1\" left out: its time lies too far from the start of the file";

QByteArray edfOnsetText(qint64 ticks)
{
    const bool negative = ticks < 0;
    // Magnitude without overflow for the most negative value.
    const quint64 magnitude = negative ? quint64(-(ticks + 1)) + 1 : quint64(ticks);
    QByteArray text(negative ? "-" : "+");
    text.append(QByteArray::number(magnitude / 4096));
    const quint64 r = magnitude % 4096;
    if (r == 0)
        return text;
    // The fewest decimals whose nearest value to r / 4096 rounds back to r. No decimal
    // value lies exactly half-way between two ticks, so the rounding has no ties.
    quint64 scale = 1;
    for (int decimals = 1; decimals <= EdfAnnotation::MaxOnsetDecimals; ++decimals) {
        scale *= 10;
        // Worked: 43417 ticks give "+10" and r = 2457; with one to three decimals the nearest
        // digits (6, 60, 600) read back as 2458, but four decimals give 5999, and (5999 x 8192 +
        // 10000) / 20000 = 2457, so the text is "+10.5999".
        const quint64 digits = (r * scale * 2 + 4096) / (2 * 4096);
        if ((digits * 4096 * 2 + scale) / (2 * scale) != r)
            continue;
        QByteArray fraction = QByteArray::number(digits);
        // Restores the leading zeros the number lost: one tick gives digits 2 at four decimals,
        // padded to "0002".
        fraction.prepend(QByteArray(decimals - fraction.size(), '0'));
        text.append('.');
        text.append(fraction);
        return text;
    }
    Q_UNREACHABLE();
    return text;
}

bool edfOnsetTicks(double seconds, qint64 *ticks)
{
    // Non-finite and too distant values fail before the multiplication, so llround only sees
    // values well within 64 bits.
    if (!std::isfinite(seconds) || std::fabs(seconds) > EdfAnnotation::MaxOnsetSeconds)
        return false;
    const qint64 t = std::llround(seconds * 4096.0);
    if (t > EdfAnnotation::MaxOnsetTicks || t < -EdfAnnotation::MaxOnsetTicks)
        return false;
    *ticks = t;
    return true;
}

QByteArray edfLabelBytes(const QString &label)
{
    QString text;
    text.reserve(label.size());
    int chars = 0;
    // chars counts characters, not UTF-16 units: a surrogate pair is copied as one character, and
    // a blanked control character still takes a place.
    for (int i = 0; i < label.size() && chars < EdfAnnotation::MaxLabelChars; ++i, ++chars) {
        const QChar c = label.at(i);
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            // 0x00, 0x14 and 0x15 would break the annotation list; no control character
            // belongs in a label.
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
                                  int *next, qint64 dueUntil, QVector<int> *leftOut, qint64 recordOffsetTicks)
{
    QByteArray area;
    area.reserve(EdfAnnotation::AreaBytes);
    qint64 onsetTicks = 0;
    // The fractional onset is written only for an offset record whose seconds x 4096 plus offset
    // fit 64 bits; otherwise the whole seconds are written as an integer and the offset is not
    // shown.
    if (recordOffsetTicks != 0 && !__builtin_mul_overflow(recordOnsetSeconds, qint64(4096), &onsetTicks)
        && !__builtin_add_overflow(onsetTicks, recordOffsetTicks, &onsetTicks)) {
        area.append(edfOnsetText(onsetTicks));
    } else {
        area.append('+');
        area.append(QByteArray::number(recordOnsetSeconds));
    }
    area.append(TalSeparator);
    area.append(TalSeparator);
    area.append('\0');
    const int timeKeepingBytes = int(area.size());
    // Every entry ends with its own 0x00, so an entry may fill the area to its last byte.
    const int room = EdfAnnotation::AreaBytes;
    const int pending = int(std::min(tagTimes.size(), tagLabels.size()));

    int written = 0;
    // Stops at the first tag later than dueUntil, so tags behind it wait even if they are earlier;
    // tags left out below do not count towards MaxTagsPerRecord.
    while (written < EdfAnnotation::MaxTagsPerRecord && *next < pending
           && tagTimes.at(*next) <= dueUntil) {
        qint64 offset = 0;
        if (__builtin_sub_overflow(tagTimes.at(*next), startTicks, &offset)
            || offset > EdfAnnotation::MaxOnsetTicks || offset < -EdfAnnotation::MaxOnsetTicks) {
            // No reader would take its onset.
            if (leftOut)
                leftOut->append(*next);
            ++*next;
            continue;
        }
        const QByteArray onset = edfOnsetText(offset);
        QByteArray label = edfLabelBytes(tagLabels.at(*next));
        QByteArray entry = tagEntry(onset, label);
        // Worked: behind the 5 bytes of "+8" 0x14 0x14 0x00, a tag "+12.5" with a 42-byte label
        // needs 5 + 42 + 3 = 50 bytes and fits (55 of 60); a second such tag would need 105 and
        // waits for the next record.
        if (area.size() + entry.size() > room) {
            if (area.size() > timeKeepingBytes)
                break;  // waits for the next record
            // Only a tag standing alone behind the time-keeping entry is cut: a 56-byte label
            // there gets 60 - 5 - 8 = 47 bytes, then steps back to a character boundary, so an
            // oversized label is shortened instead of waiting for every later record.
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

void logLeftOutEdfTags(LogSink *log, const QVector<QString> &tagLabels, const QVector<int> &indices)
{
    if (!log)
        return;
    for (int i : indices)
        log->appendLine(QString::fromLatin1(kEdfTagLeftOutLine).arg(i < tagLabels.size() ? tagLabels.at(i) : QString()));
}

void dropEdfTags(QVector<qint64> *tagTimes, QVector<QString> *tagLabels, int count)
{
    tagTimes->remove(0, std::min<qsizetype>(count, tagTimes->size()));
    tagLabels->remove(0, std::min<qsizetype>(count, tagLabels->size()));
}

bool edfTimeKeepingOnset(const char *data, int size, qint64 *ticks)
{
    const QByteArray bytes = QByteArray::fromRawData(data, size);
    // end is -1 without a separator and 0 for an empty onset; both fail below, as does a first
    // separator not followed at once by a second.
    const int end = bytes.indexOf(TalSeparator);
    // "+<onset>" 0x14 0x14: an onset with an empty annotation.
    if (end <= 0 || end + 1 >= bytes.size() || bytes.at(end + 1) != TalSeparator)
        return false;
    return parseOnset(bytes.left(end), ticks);
}

void parseEdfAnnotations(const char *data, int size, qint64 startTicks,
                         QVector<qint64> *tagTimes, QVector<QString> *tagLabels)
{
    const QByteArray bytes = QByteArray::fromRawData(data, size);
    for (const QByteArray &tal : bytes.split('\0')) {
        if (tal.isEmpty())
            continue;
        QList<QByteArray> parts = tal.split(TalSeparator);
        // Empty parts come from the paired and trailing separators. Once they are removed, a
        // time-keeping entry keeps only its onset and is skipped, while each label after an onset
        // becomes its own tag at the same time.
        parts.removeAll(QByteArray());
        if (parts.size() < 2)
            continue;  // time-keeping entry
        qint64 onset = 0;
        if (!parseOnset(parts.first(), &onset))
            continue;
        const qint64 time = startTicks + onset;
        for (int i = 1; i < parts.size(); ++i) {
            tagTimes->append(time);
            tagLabels->append(QString::fromUtf8(parts.at(i)));
        }
    }
}

void sortEdfTags(QVector<qint64> *tagTimes, QVector<QString> *tagLabels)
{
    // Only the first n entries, n being the shorter length, are sorted and copied, so both vectors
    // come out equally long.
    const qsizetype n = std::min(tagTimes->size(), tagLabels->size());
    std::vector<qsizetype> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // Sorting indices keeps equal times in read order and keeps each time with its label.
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
