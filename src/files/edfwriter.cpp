#include "files/edfwriter.h"

#include "files/edfannotations.h"
#include "files/edfheader.h"
#include "platform/progress.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

namespace {

const char *const kWritingEdf = "Writing EDF file";
const char *const kWritingEegEdf = "Writing EEG EDF file";
constexpr int PacketsPerRecord = 32;
constexpr int AdcPerRecord = 2048;
constexpr int ZPerRecord = 128;
constexpr qint64 RecordTicks = Edf::RecordSeconds * 4096;
constexpr int ProgressEvery = 10;
constexpr int kGenericProgressDelayMs = 3000;
constexpr int kBandPowerProgressDelayMs = 2000;

// Appends `count` samples of `series` from `first` on as int16 LE; 0 past the end.
char *putSamples(char *out, const QVector<qint16> &series, qint64 first, int count)
{
    const qint64 available = std::clamp<qint64>(series.size() - first, 0, count);
    if (available > 0)
        qToLittleEndian<qint16>(series.constData() + first, available, out);
    if (available < count)
        std::memset(out + 2 * available, 0, size_t(2 * (count - available)));
    return out + 2 * count;
}

void putArea(char *out, const QByteArray &area)
{
    std::memcpy(out, area.constData(), EdfAnnotation::AreaBytes);
}

bool writeRecord(QDataStream &stream, const QByteArray &record)
{
    return stream.writeRawData(record.constData(), int(record.size())) == record.size()
           && stream.status() == QDataStream::Ok;
}

bool holds(const QVector<qint16> &series, qint64 lastIndex)
{
    return lastIndex < series.size();
}

// Shown only when the writing lasts: a writer called for a record or two at a time (the
// memory-module upload) must not flash a window each time.
std::unique_ptr<Progress> noCancelProgress(const char *label, int maximum, int minimumDurationMs)
{
    Progress::Spec spec;
    spec.label = QString::fromLatin1(label);
    spec.maximum = maximum;
    spec.minimumDurationMs = minimumDurationMs;
    return Progress::create(spec);
}

} // namespace

int writeGenericEdfRecords(QDataStream &stream, const QVector<qint16> &adc,
                           const QVector<qint16> &temperature, const QVector<qint16> &accelX,
                           const QVector<qint16> &accelY, const QVector<qint16> &accelZ,
                           const QVector<qint16> &activity, int firstRecord, qint64 startTicks,
                           const QVector<qint64> &times, QVector<qint64> *tagTimes,
                           QVector<QString> *tagLabels, LogSink *log, qint64 recordOffsetTicks)
{
    const auto progress = noCancelProgress(kWritingEdf, int(accelZ.size() / ZPerRecord), kGenericProgressDelayMs);
    QByteArray record(edfRecordBytes(EdfFileKind::Generic), '\0');
    int next = 0;
    int written = 0;
    const qint64 records = temperature.size() / PacketsPerRecord;
    for (qint64 k = 0; k < records; ++k) {
        if (k % ProgressEvery == 0) {
            progress->setValue(int(k));
            progress->processEvents();
        }
        const qint64 p = PacketsPerRecord * k;
        const qint64 lastPacket = p + PacketsPerRecord - 1;
        if (!holds(adc, AdcPerRecord * k + AdcPerRecord - 1) || !holds(accelZ, ZPerRecord * k + ZPerRecord - 1)
            || !holds(temperature, lastPacket) || !holds(accelX, lastPacket) || !holds(accelY, lastPacket)
            || !holds(activity, lastPacket) || lastPacket >= times.size())
            break;

        char *out = record.data();
        out = putSamples(out, adc, AdcPerRecord * k, AdcPerRecord);
        out = putSamples(out, accelX, p, PacketsPerRecord);
        out = putSamples(out, accelY, p, PacketsPerRecord);
        out = putSamples(out, accelZ, ZPerRecord * k, ZPerRecord);
        out = putSamples(out, temperature, p, PacketsPerRecord);
        out = putSamples(out, activity, p, PacketsPerRecord);
        const qint64 first = times.at(p);
        const qint64 dueUntil = first > std::numeric_limits<qint64>::max() - RecordTicks
                                    ? std::numeric_limits<qint64>::max()
                                    : first + RecordTicks;
        int after = next;
        QVector<int> leftOut;
        putArea(out, buildEdfAnnotationArea(qint64(Edf::RecordSeconds) * (firstRecord + k), startTicks,
                                            *tagTimes, *tagLabels, &after, dueUntil, &leftOut, recordOffsetTicks));
        if (!writeRecord(stream, record))
            break;
        next = after;  // a refused record's tags stay pending
        logLeftOutEdfTags(log, *tagLabels, leftOut);
        ++written;
    }
    dropEdfTags(tagTimes, tagLabels, next);
    return written;
}

int writeEdfRecordsWithTagsInOrder(QDataStream &stream, EdfFileKind kind, int recordCount, qint64 startTicks,
                                   QVector<qint64> *tagTimes, QVector<QString> *tagLabels,
                                   const std::function<void(int, char *)> &fillSamples, Progress *progress,
                                   LogSink *log, qint64 recordOffsetTicks)
{
    QByteArray record(edfRecordBytes(kind), '\0');
    char *const area = record.data() + record.size() - EdfAnnotation::AreaBytes;
    int next = 0;
    int written = 0;
    for (int k = 0; k < recordCount; ++k) {
        if (progress && k % ProgressEvery == 0) {
            progress->setValue(k);
            progress->processEvents();
        }
        fillSamples(k, record.data());
        int after = next;
        QVector<int> leftOut;
        putArea(area, buildEdfAnnotationArea(qint64(Edf::RecordSeconds) * k, startTicks, *tagTimes, *tagLabels,
                                             &after, EdfAnnotation::AlwaysDue, &leftOut, recordOffsetTicks));
        if (!writeRecord(stream, record))
            break;
        next = after;
        logLeftOutEdfTags(log, *tagLabels, leftOut);
        ++written;
    }
    dropEdfTags(tagTimes, tagLabels, next);
    return written;
}

int writeHrvEdfRecords(QDataStream &stream, const QVector<qint16> &rr, const QVector<qint16> &rPeak,
                       const QVector<qint16> &sdnn, const QVector<qint16> &hfPower,
                       const QVector<qint16> &lhRatio, int recordCount, qint64 startTicks,
                       QVector<qint64> *tagTimes, QVector<QString> *tagLabels, LogSink *log,
                       qint64 recordOffsetTicks)
{
    constexpr int Entries = 256;
    const QVector<qint16> *const all[] = {&rr, &rPeak, &sdnn, &hfPower, &lhRatio};
    return writeEdfRecordsWithTagsInOrder(stream, EdfFileKind::Hrv, recordCount, startTicks, tagTimes, tagLabels,
                                          [&](int k, char *out) {
                                              for (const QVector<qint16> *series : all)
                                                  out = putSamples(out, *series, qint64(Entries) * k, Entries);
                                          },
                                          nullptr, log, recordOffsetTicks);
}

int writeBandPowerEdfRecords(QDataStream &stream, const BandLevelInputs &levels,
                             int recordCount, qint64 startTicks, QVector<qint64> *tagTimes,
                             QVector<QString> *tagLabels, LogSink *log, qint64 recordOffsetTicks)
{
    constexpr int Repeat = 8;  // 8 samples a second, each the level of its whole second
    const auto progress = noCancelProgress(kWritingEegEdf, recordCount, kBandPowerProgressDelayMs);
    return writeEdfRecordsWithTagsInOrder(
        stream, EdfFileKind::BandPower, recordCount, startTicks, tagTimes, tagLabels,
        [&](int k, char *out) {
            for (const QVector<qint16> *band : levels) {
                for (int s = 0; s < Edf::RecordSeconds; ++s) {
                    const qint64 second = qint64(Edf::RecordSeconds) * k + s;
                    const qint16 level = band && second < band->size() ? band->at(second) : 0;
                    for (int r = 0; r < Repeat; ++r, out += 2)
                        qToLittleEndian<qint16>(level, out);
                }
            }
        },
        progress.get(), log, recordOffsetTicks);
}
