#include "files/edfwriter.h"

#include "files/edfannotations.h"
#include "files/edfheader.h"
#include "platform/largepages.h"
#include "platform/progress.h"

#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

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

// The annotation area of record `recordOnsetSeconds`, in place. Most records take no tag:
// their area is the time-keeping entry "+<seconds>" 0x14 0x14 0x00 alone, written here
// as buildEdfAnnotationArea writes it, without the allocations of its general form.
void putRecordArea(char *out, qint64 recordOnsetSeconds, qint64 startTicks, const QVector<qint64> &tagTimes,
                   const QVector<QString> &tagLabels, int *next, qint64 dueUntil, QVector<int> *leftOut,
                   qint64 recordOffsetTicks)
{
    const qsizetype pending = std::min(tagTimes.size(), tagLabels.size());
    const bool tagDue = *next < pending && tagTimes.at(*next) <= dueUntil;
    if (recordOffsetTicks != 0 || tagDue) {
        putArea(out, buildEdfAnnotationArea(recordOnsetSeconds, startTicks, tagTimes, tagLabels, next, dueUntil,
                                            leftOut, recordOffsetTicks));
        return;
    }
    std::memset(out, 0, EdfAnnotation::AreaBytes);
    out[0] = '+';
    // 20 characters at most: the entry takes 24 of the area's 60 bytes.
    char *const end = std::to_chars(out + 1, out + EdfAnnotation::AreaBytes, recordOnsetSeconds).ptr;
    end[0] = 0x14;
    end[1] = 0x14;
}

bool holds(const QVector<qint16> &series, qint64 lastIndex)
{
    return lastIndex < series.size();
}

// Records gathered and written with one writeRawData a batch: a write per record costs a
// system call each, several times the copy of its few KiB. A batch that the stream takes
// only in part counts its whole records up to where the stream stopped, as record-by-record
// writes would have, and one that it refuses whole goes again record by record; the tags
// of the records not written stay pending, and only the written records' left-out tags
// are logged, in record order.
class RecordBatch {
public:
    RecordBatch(QDataStream &stream, int recordBytes, int recordCount, LogSink *log,
                const QVector<QString> &tagLabels)
        : m_stream(stream), m_recordBytes(std::max(recordBytes, 1)), m_log(log), m_tagLabels(tagLabels)
    {
        // A few records (the memory-module upload writes one or two a call) take a small
        // buffer; a file's worth takes batches of about 2 MiB, past which a larger write
        // gains nothing, in a buffer of large pages.
        const qint64 wanted = qint64(std::max(recordCount, 1)) * m_recordBytes;
        if (wanted >= kLargeBatchBytes)
            m_large = std::make_unique<LargePageBuffer>(kLargeBatchBytes);
        if (m_large && m_large->data()) {
            m_data = m_large->data();
            m_capacity = int(m_large->size() / m_recordBytes);
        } else {
            m_capacity = int(std::clamp<qint64>(wanted, m_recordBytes, kLargeBatchBytes) / m_recordBytes);
            m_small.resize(size_t(m_capacity) * size_t(m_recordBytes));
            m_data = m_small.data();
        }
        m_after.resize(size_t(m_capacity));
    }

    // Room for the next record's bytes, after writing a full batch; null when that was refused.
    char *room()
    {
        if (m_held == m_capacity && !flush())
            return nullptr;
        return m_data + qsizetype(m_held) * m_recordBytes;
    }
    // The tag index the next record starts from: past the tags of the records held.
    int cursor() const { return m_held > 0 ? m_after[size_t(m_held - 1)] : m_next; }
    // The record just put into room(): the tag index after its tags, and the tags it left out.
    void add(int after, QVector<int> &&leftOut)
    {
        m_after[size_t(m_held)] = after;
        if (!leftOut.isEmpty())
            m_leftOut.emplace_back(m_held, std::move(leftOut));
        ++m_held;
    }
    // Writes the records held; false when the stream refused any of them.
    bool flush()
    {
        if (m_held == 0)
            return true;
        const qint64 bytes = qint64(m_held) * m_recordBytes;
        const bool wasOk = m_stream.status() == QDataStream::Ok;
        const qint64 taken = m_stream.writeRawData(m_data, int(bytes));
        bool all = taken == bytes && m_stream.status() == QDataStream::Ok;
        int whole = all ? m_held : int(std::clamp<qint64>(taken, 0, bytes) / m_recordBytes);
        if (!all && wasOk && taken <= 0) {
            // A device that refuses a write whole may still take a shorter one: the records
            // go again one by one, as far as it takes them.
            m_stream.resetStatus();
            for (whole = 0; whole < m_held; ++whole) {
                const char *record = m_data + qsizetype(whole) * m_recordBytes;
                if (m_stream.writeRawData(record, m_recordBytes) != m_recordBytes
                    || m_stream.status() != QDataStream::Ok)
                    break;
            }
            all = whole == m_held;
        }
        if (whole > 0)
            m_next = m_after[size_t(whole - 1)];
        m_written += whole;
        for (const auto &[record, indices] : m_leftOut) {
            if (record < whole)
                logLeftOutEdfTags(m_log, m_tagLabels, indices);
        }
        m_leftOut.clear();
        m_held = 0;
        return all;
    }
    // Records written and tags consumed by them, as of the last flush.
    int written() const { return m_written; }
    int next() const { return m_next; }

private:
    static constexpr qint64 kLargeBatchBytes = qint64(2) << 20;

    QDataStream &m_stream;
    const int m_recordBytes;
    LogSink *const m_log;
    const QVector<QString> &m_tagLabels;
    std::unique_ptr<LargePageBuffer> m_large;
    std::vector<char> m_small;
    char *m_data = nullptr;
    int m_capacity = 0;
    std::vector<int> m_after;
    std::vector<std::pair<int, QVector<int>>> m_leftOut;
    int m_held = 0;
    int m_next = 0;
    int m_written = 0;
};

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
    RecordBatch batch(stream, edfRecordBytes(EdfFileKind::Generic), int(std::min<qint64>(
                                                                         temperature.size() / PacketsPerRecord,
                                                                         std::numeric_limits<int>::max())),
                      log, *tagLabels);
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

        char *out = batch.room();
        if (!out)
            break;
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
        int after = batch.cursor();
        QVector<int> leftOut;
        putRecordArea(out, qint64(Edf::RecordSeconds) * (firstRecord + k), startTicks, *tagTimes, *tagLabels,
                      &after, dueUntil, &leftOut, recordOffsetTicks);
        batch.add(after, std::move(leftOut));
    }
    batch.flush();
    dropEdfTags(tagTimes, tagLabels, batch.next());  // a refused record's tags stay pending
    return batch.written();
}

int writeEdfRecordsWithTagsInOrder(QDataStream &stream, EdfFileKind kind, int recordCount, qint64 startTicks,
                                   QVector<qint64> *tagTimes, QVector<QString> *tagLabels,
                                   const std::function<void(int, char *)> &fillSamples, Progress *progress,
                                   LogSink *log, qint64 recordOffsetTicks)
{
    const int recordBytes = edfRecordBytes(kind);
    RecordBatch batch(stream, recordBytes, recordCount, log, *tagLabels);
    for (int k = 0; k < recordCount; ++k) {
        if (progress && k % ProgressEvery == 0) {
            progress->setValue(k);
            progress->processEvents();
        }
        char *const record = batch.room();
        if (!record)
            break;
        fillSamples(k, record);
        int after = batch.cursor();
        QVector<int> leftOut;
        putRecordArea(record + recordBytes - EdfAnnotation::AreaBytes, qint64(Edf::RecordSeconds) * k, startTicks,
                      *tagTimes, *tagLabels, &after, EdfAnnotation::AlwaysDue, &leftOut, recordOffsetTicks);
        batch.add(after, std::move(leftOut));
    }
    batch.flush();
    dropEdfTags(tagTimes, tagLabels, batch.next());
    return batch.written();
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
                const qint16 *const data = band ? band->constData() : nullptr;
                const qint64 size = band ? band->size() : 0;
                for (int s = 0; s < Edf::RecordSeconds; ++s) {
                    const qint64 second = qint64(Edf::RecordSeconds) * k + s;
                    const qint16 level = second < size ? data[second] : qint16(0);
                    qint16 repeated[Repeat];
                    std::fill_n(repeated, Repeat, qToLittleEndian(level));
                    std::memcpy(out, repeated, sizeof repeated);
                    out += sizeof repeated;
                }
            }
        },
        progress.get(), log, recordOffsetTicks);
}
