/*
 * Reads the records of the program's continuous EDF+ files back into per-signal series, appending
 * to vectors the caller owns. Each reader first checks the start and the signal table
 * (edfTableMatches). readRecords then reserves room for all the records the device's remaining
 * bytes hold and calls a per-record lambda for each whole record. That lambda fixes the data start
 * from record 0's time-keeping onset, then appends times, flag values, samples and annotation
 * tags. Tags are sorted once at the end, and the set-based overloads forward slot 0's vectors to
 * the pointer-based readers.
 */
#include "files/edfreader.h"

#include "device/devicetime.h"
#include "files/edfannotations.h"
#include "platform/largepages.h"

#include <QIODevice>
#include <QtEndian>

#include <functional>

namespace {

// 32768 ticks a record, 4096 a second over the 8 seconds; it spaces consecutive records' first
// entries.
constexpr qint64 RecordTicks = Edf::RecordSeconds * 4096;

// Appends `count` int16 LE samples.
void appendSamples(QVector<qint16> *series, const char *data, int count)
{
    // One resize, then an in-place conversion; `data` must hold 2 x count bytes.
    const qsizetype old = series->size();
    series->resize(old + count);
    qFromLittleEndian<qint16>(data, count, series->data() + old);
}

template <typename T>
void appendRepeated(QVector<T> *series, T value, int count)
{
    // Appends count copies of value at the end.
    series->insert(series->size(), count, value);
}

// Entries are `step` apart and each kind fills one record: Generic 32 x 1024, HRV 256 x 128, band
// power 64 x 512, all 32768 ticks.
void appendTimes(QVector<qint64> *times, qint64 first, int count, qint64 step)
{
    for (int i = 0; i < count; ++i)
        times->append(first + i * step);
}

// Where the data begin: the header's start plus the first record's time-keeping onset
// (a file that starts inside a second, "+0.25"). The file is continuous, so record k
// begins k records later. Without a readable onset the data begin at the start.
qint64 dataStartTicks(qint64 startTicks, const char *annotations, int annotationBytes)
{
    // onset is used only when edfTimeKeepingOnset reports success.
    qint64 onset = 0;
    return edfTimeKeepingOnset(annotations, annotationBytes, &onset) ? startTicks + onset : startTicks;
}

// Room for `more` entries after what the series holds; false when it cannot be had.
template <typename T>
bool reserveMore(QVector<T> *v, qint64 more)
{
    // Caps the total at 2^40 entries, compared as a difference so that size + more is never formed
    // when it could overflow.
    if (more > (qint64(1) << 40) - v->size())
        return false;
    const qsizetype n = v->size() + qsizetype(more);
    // Enough capacity already, so nothing is reallocated.
    if (n <= v->capacity())
        return true;
    // Builds the larger vector with reserveSeries, copies the entries and swaps; on failure *v is
    // untouched.
    QVector<T> room;
    if (!reserveSeries(room, n))
        return false;
    room.append(*v);
    v->swap(room);
    return true;
}

// Reads whole records until the stream ends; perRecord(k, data, annotations, size).
// reserve(records) makes room for that many records, false when it cannot; then the
// result is kEdfNotEnoughMemory.
template <typename PerRecord>
int readRecords(QDataStream &stream, EdfFileKind kind, const QVector<int> &samplesPerRecord,
                PerRecord &&perRecord, const std::function<bool(qint64)> &reserve)
{
    // The annotation signal is the table's last; 30 or 64 samples give 60 or 128 bytes.
    const int annotationBytes = 2 * samplesPerRecord.last();
    // edfRecordBytes counts a 30-sample annotation signal, so its 60 bytes come off to leave the
    // data bytes. Generic: 2304 samples, 4608 bytes, a record of 4736 bytes with 64 annotation
    // samples.
    const int dataBytes = edfRecordBytes(kind) - 2 * Edf::AnnotationSamples;
    const int recordBytes = dataBytes + annotationBytes;
    // With no device, or a sequential one, nothing is reserved ahead and the series grow as
    // records arrive.
    QIODevice *device = stream.device();
    // The records are the file's bytes, so its size is what their series will hold.
    if (device && !device->isSequential() && !reserve(qMax<qint64>(0, (device->size() - device->pos()) / recordBytes)))
        return kEdfNotEnoughMemory;
    // One buffer, reused for every record.
    QByteArray buffer(recordBytes, '\0');
    int records = 0;
    // Stops at the first short read, so a partial last record is dropped.
    while (stream.readRawData(buffer.data(), recordBytes) == recordBytes) {
        // The annotation area follows the data signals in each record.
        perRecord(records, buffer.constData(), buffer.constData() + dataBytes, annotationBytes);
        ++records;
    }
    return records;
}

} // namespace

// Compares every data signal's count with the kind's table but skips its last row, the annotation
// signal, which may have 30 or 64 samples. A table of the wrong length fails before last() is
// read.
bool edfTableMatches(EdfFileKind kind, const QVector<int> &samplesPerRecord)
{
    const std::vector<EdfSignalSpec> &table = edfSignalTable(kind);
    if (samplesPerRecord.size() != qsizetype(table.size()))
        return false;
    for (size_t i = 0; i + 1 < table.size(); ++i)
        if (samplesPerRecord.at(qsizetype(i)) != table[i].samplesPerRecord)
            return false;
    const int annotations = samplesPerRecord.last();
    return annotations == Edf::AnnotationSamples || annotations == Edf::WideAnnotationSamples;
}

int readGenericEdfData(QDataStream &stream, const QDateTime &start, const QVector<int> &samplesPerRecord,
                       QVector<qint64> *times, QVector<quint8> *shortFlags, QVector<quint8> *fillFlags,
                       QVector<qint16> *adc, QVector<qint16> *temperature, QVector<qint16> *accelX,
                       QVector<qint16> *accelY, QVector<qint16> *accelZ, QVector<qint16> *activity,
                       QVector<quint8> *rfValues, QVector<qint64> *tagTimes, QVector<QString> *tagLabels)
{
    // Checked before anything is appended, so -1 leaves every output as it was.
    if (!start.isValid() || !edfTableMatches(EdfFileKind::Generic, samplesPerRecord))
        return -1;
    // 32 packets a record, 1024 ticks apart.
    constexpr int Packets = 32;
    const qint64 startTicks = ticksFromDateTime(start);
    qint64 dataStart = startTicks;
    // Per packet: 64 ADC samples, 4 Z samples and one of each other series. On any failure every
    // series is emptied, reserved ones too, so the result is kEdfNotEnoughMemory with empty
    // series.
    auto reserve = [&](qint64 records) {
        const qint64 packets = records * Packets;
        bool ok = true;
        for (QVector<quint8> *v : {shortFlags, fillFlags, rfValues})
            ok = ok && reserveMore(v, packets);
        for (QVector<qint16> *v : {temperature, accelX, accelY, activity})
            ok = ok && reserveMore(v, packets);
        ok = ok && reserveMore(times, packets) && reserveMore(adc, packets * 64) && reserveMore(accelZ, packets * 4);
        if (!ok) {
            for (QVector<quint8> *v : {shortFlags, fillFlags, rfValues})
                *v = {};
            for (QVector<qint16> *v : {temperature, accelX, accelY, activity, adc, accelZ})
                *v = {};
            *times = {};
        }
        return ok;
    };
    const int records = readRecords(
        stream, EdfFileKind::Generic, samplesPerRecord,
        [&](int k, const char *data, const char *annotations, int annotationBytes) {
            // Signal order: ADC 2048, X 32, Y 32, Z 128, temperature 32, activity 32.
            if (k == 0)
                dataStart = dataStartTicks(startTicks, annotations, annotationBytes);
            // Record 2, for example, starts at dataStart + 65536.
            appendTimes(times, dataStart + RecordTicks * k, Packets, 1024);
            // Each packet gets shortFlags 0, fillFlags 1 and (below) rfValues 0.
            appendRepeated<quint8>(shortFlags, 0, Packets);
            appendRepeated<quint8>(fillFlags, 1, Packets);
            // Byte offsets follow the signal order: 2048 ADC samples take 4096 bytes. X sits at
            // 4096, Y at 4160 and Z (128 samples) at 4224. Temperature follows at 4480 and
            // activity at 4544.
            appendSamples(adc, data, 2048);
            appendSamples(accelX, data + 4096, Packets);
            appendSamples(accelY, data + 4160, Packets);
            appendSamples(accelZ, data + 4224, 128);
            appendSamples(temperature, data + 4480, Packets);
            appendSamples(activity, data + 4544, Packets);
            appendRepeated<quint8>(rfValues, 0, Packets);
            // Tag onsets count from the header's start, not from dataStart.
            parseEdfAnnotations(annotations, annotationBytes, startTicks, tagTimes, tagLabels);
        },
        reserve);
    // Sorted once after all records rather than per record.
    sortEdfTags(tagTimes, tagLabels);
    return records;
}

namespace {

// Band-power and HRV records: `signals` series of `entries` samples each, then annotations.
int readSeriesRecords(QDataStream &stream, EdfFileKind kind, const QDateTime &start,
                      const QVector<int> &samplesPerRecord, const QVector<QVector<qint16> *> &series,
                      int entries, qint64 step, QVector<qint64> *tagTimes, QVector<QString> *tagLabels,
                      QVector<qint64> *times, QVector<quint8> *shortFlags, QVector<quint8> *fillFlags,
                      QVector<quint8> *rfValues)
{
    // Same checks as the Generic reader, before anything is appended.
    if (!start.isValid() || !edfTableMatches(kind, samplesPerRecord))
        return -1;
    const qint64 startTicks = ticksFromDateTime(start);
    qint64 dataStart = startTicks;
    auto reserve = [&](qint64 records) {
        // Every series, flag vector and times grows by `entries` per record.
        const qint64 n = records * entries;
        bool ok = true;
        for (QVector<quint8> *v : {shortFlags, fillFlags, rfValues})
            ok = ok && reserveMore(v, n);
        for (QVector<qint16> *v : series)
            ok = ok && reserveMore(v, n);
        ok = ok && reserveMore(times, n);
        if (!ok) {
            for (QVector<quint8> *v : {shortFlags, fillFlags, rfValues})
                *v = {};
            for (QVector<qint16> *v : series)
                *v = {};
            *times = {};
        }
        return ok;
    };
    const int records = readRecords(
        stream, kind, samplesPerRecord,
        [&](int k, const char *data, const char *annotations, int annotationBytes) {
            if (k == 0)
                dataStart = dataStartTicks(startTicks, annotations, annotationBytes);
            // Entries step ticks apart from the record's start.
            appendTimes(times, dataStart + RecordTicks * k, entries, step);
            appendRepeated<quint8>(shortFlags, 0, entries);
            appendRepeated<quint8>(fillFlags, 1, entries);
            appendRepeated<quint8>(rfValues, 0, entries);
            for (int j = 0; j < series.size(); ++j)
                appendSamples(series.at(j), data + 2 * entries * j, entries);
            parseEdfAnnotations(annotations, annotationBytes, startTicks, tagTimes, tagLabels);
        },
        reserve);
    sortEdfTags(tagTimes, tagLabels);
    return records;
}

} // namespace

int readBandPowerEdfData(QDataStream &stream, const QDateTime &start, const QVector<int> &samplesPerRecord,
                         const BandLevelOutputs &bands, QVector<qint64> *tagTimes,
                         QVector<QString> *tagLabels, QVector<qint64> *times, QVector<quint8> *shortFlags,
                         QVector<quint8> *fillFlags, QVector<quint8> *rfValues)
{
    // 64 entries 512 ticks apart: 8 a second over the 8-second record.
    return readSeriesRecords(stream, EdfFileKind::BandPower, start, samplesPerRecord,
                             QVector<QVector<qint16> *>(bands.begin(), bands.end()), 64, 512,
                             tagTimes, tagLabels, times, shortFlags, fillFlags, rfValues);
}

int readHrvEdfData(QDataStream &stream, const QDateTime &start, const QVector<int> &samplesPerRecord,
                   QVector<qint16> *rr, QVector<qint16> *rPeak, QVector<qint16> *sdnn,
                   QVector<qint16> *hfPower, QVector<qint16> *lhRatio, QVector<qint64> *tagTimes,
                   QVector<QString> *tagLabels, QVector<qint64> *times, QVector<quint8> *shortFlags,
                   QVector<quint8> *fillFlags, QVector<quint8> *rfValues)
{
    // 256 entries 128 ticks apart: 32 a second.
    return readSeriesRecords(stream, EdfFileKind::Hrv, start, samplesPerRecord,
                             {rr, rPeak, sdnn, hfPower, lhRatio}, 256, 128, tagTimes, tagLabels, times,
                             shortFlags, fillFlags, rfValues);
}

int readGenericEdfData(QDataStream &stream, const QDateTime &start, const QVector<int> &samplesPerRecord,
                       GenericSignalSet *set, TagList *tags)
{
    // Slot 0 is allocated first, so the get() calls below reach vectors that exist.
    set->allocateSlot(0);
    return readGenericEdfData(stream, start, samplesPerRecord, set->times[0].get(), set->shortFlags[0].get(),
                              set->fillFlags[0].get(), set->adc[0].get(), set->temperature[0].get(),
                              set->accelX[0].get(), set->accelY[0].get(), set->accelZ[0].get(),
                              set->activity[0].get(), set->rfValues[0].get(), &tags->times, &tags->labels);
}

int readBandPowerEdfData(QDataStream &stream, const QDateTime &start, const QVector<int> &samplesPerRecord,
                         BandPowerSignalSet *set, TagList *tags)
{
    set->allocateSlot(0);
    BandLevelOutputs bands;
    // The fixed array takes slot 0 of each band, in band order.
    for (int b = 0; b < PowerBandCount; ++b)
        bands[size_t(b)] = set->band(b)[0].get();
    return readBandPowerEdfData(stream, start, samplesPerRecord, bands, &tags->times, &tags->labels,
                                set->times[0].get(), set->shortFlags[0].get(), set->fillFlags[0].get(),
                                set->rfValues[0].get());
}

int readHrvEdfData(QDataStream &stream, const QDateTime &start, const QVector<int> &samplesPerRecord,
                   HrvSignalSet *set, TagList *tags)
{
    set->allocateSlot(0);
    return readHrvEdfData(stream, start, samplesPerRecord, set->rr[0].get(), set->rPeak[0].get(),
                          set->sdnn[0].get(), set->hfPower[0].get(), set->lhRatio[0].get(), &tags->times,
                          &tags->labels, set->times[0].get(), set->shortFlags[0].get(), set->fillFlags[0].get(),
                          set->rfValues[0].get());
}
