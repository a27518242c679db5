// The EDF+ annotation codec: the parser of a record's annotation bytes and the builder of
// the annotation area our writers put into every record.
//
// Input: bytes 0-7 give the start (a tick count within the years a header can name);
// the rest is parsed as one record's annotation bytes, and is also cut into tags for
// the builder: per tag a flag byte (bit 0: an 8-byte offset from the start, else a
// 4-byte one), the offset, a length byte (0-31) and that many label bytes (UTF-8 as it
// comes).
//
// Properties: the parser yields tags and labels in pairs, never a time-keeping entry as a
// tag, and only onsets a reader accepts; the builder's area is exactly 60 bytes with a
// 0x00 at its end, starts with the record's time-keeping entry (at a whole second or
// inside one), whose onset reads back, and parses back to exactly the tags it took
// (decode of encode), at their own ticks, each label as stored.

#include "fuzzcheck.h"

#include "files/edfannotations.h"

#include <QVector>

#include <cmath>
#include <cstring>

namespace {

// Device ticks of the starts a header can hold (1985 .. 2084) lie well within this.
constexpr qint64 kStartSpan = Q_INT64_C(1) << 54;

qint64 readInt(const uint8_t *p, int n)
{
    quint64 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    if (n < 8 && (v >> (8 * n - 1)) & 1)
        v |= ~quint64(0) << (8 * n);  // sign-extend
    return qint64(v);
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzInitEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    const qint64 startTicks = qint64(quint64(readInt(data, 8)) % quint64(kStartSpan)) - kStartSpan / 2;
    const uint8_t *body = data + 8;
    const size_t bodySize = size - 8;

    // Parsing what another program wrote.
    {
        QVector<qint64> times;
        QVector<QString> labels;
        parseEdfAnnotations(reinterpret_cast<const char *>(body), int(bodySize), startTicks, &times, &labels);
        FUZZ_CHECK(times.size() == labels.size());
        const double reach = EdfAnnotation::MaxOnsetSeconds * 4096.0 + 1.0;
        for (int i = 0; i < times.size(); ++i) {
            FUZZ_CHECK(std::fabs(double(times.at(i)) - double(startTicks)) <= reach);
            FUZZ_CHECK(!labels.at(i).isEmpty());
            FUZZ_CHECK(!labels.at(i).contains(QChar(0x14)) && !labels.at(i).contains(QChar(0)));
        }
        qint64 onset = 0;
        if (edfTimeKeepingOnset(reinterpret_cast<const char *>(body), int(bodySize), &onset))
            FUZZ_CHECK(onset >= -EdfAnnotation::MaxOnsetTicks && onset <= EdfAnnotation::MaxOnsetTicks);
    }

    // Building an area from tags and reading it back.
    QVector<qint64> tagTimes;
    QVector<QString> tagLabels;
    size_t pos = 0;
    while (pos < bodySize) {
        const bool wide = body[pos++] & 1;
        const int width = wide ? 8 : 4;
        if (pos + size_t(width) + 1 > bodySize)
            break;
        const qint64 offset = readInt(body + pos, width);
        pos += size_t(width);
        const size_t wanted = body[pos++] & 31;
        const size_t length = qMin<size_t>(wanted, bodySize - pos);
        QString label = QString::fromUtf8(reinterpret_cast<const char *>(body + pos), qsizetype(length));
        pos += length;
        if (label.isEmpty())
            label = QStringLiteral("T");
        qint64 time = 0;
        if (__builtin_add_overflow(startTicks, offset, &time))
            continue;
        tagTimes.append(time);
        tagLabels.append(label);
    }
    const qint64 recordOnset = qint64(data[7]) * 8;
    // A record inside its second in one case of two (bytes 6 and 7 serve the start too).
    const qint64 recordOffset = data[6] & 1 ? qint64(data[6]) * 16 : 0;

    int next = 0;
    QVector<int> leftOut;
    const QByteArray area = buildEdfAnnotationArea(recordOnset, startTicks, tagTimes, tagLabels, &next,
                                                   EdfAnnotation::AlwaysDue, &leftOut, recordOffset);
    FUZZ_CHECK(area.size() == EdfAnnotation::AreaBytes);
    FUZZ_CHECK(area.endsWith('\0'));
    FUZZ_CHECK(next >= 0 && next <= tagTimes.size());
    const QByteArray timeKeeping = edfOnsetText(recordOnset * 4096 + recordOffset) + "\x14\x14";
    FUZZ_CHECK(area.startsWith(timeKeeping + '\0'));
    qint64 onset = 0;
    FUZZ_CHECK(edfTimeKeepingOnset(area.constData(), int(area.size()), &onset)
               && onset == recordOnset * 4096 + recordOffset);

    QVector<qint64> times;
    QVector<QString> labels;
    parseEdfAnnotations(area.constData(), int(area.size()), startTicks, &times, &labels);
    // Every tag taken is in the area, in order, at its own tick, except those no reader
    // would take, which are left out.
    FUZZ_CHECK(times.size() == labels.size());
    FUZZ_CHECK(times.size() <= EdfAnnotation::MaxTagsPerRecord);
    FUZZ_CHECK(times.size() + leftOut.size() == next);
    int read = 0;
    for (int i = 0; i < next; ++i) {
        const qint64 offset = tagTimes.at(i) - startTicks;
        const bool reachable = offset >= -EdfAnnotation::MaxOnsetTicks && offset <= EdfAnnotation::MaxOnsetTicks;
        FUZZ_CHECK(leftOut.contains(i) == !reachable);
        if (!reachable)
            continue;
        FUZZ_CHECK(times.at(read) == tagTimes.at(i));
        const QString stored = QString::fromUtf8(edfLabelBytes(tagLabels.at(i)));
        FUZZ_CHECK(!labels.at(read).isEmpty() && stored.startsWith(labels.at(read)));
        ++read;
    }
    return 0;
}
