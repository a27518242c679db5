// The three EDF+ data readers (generic, band-power, HRV), and our writers over what they
// read, as the EDF+-to-EDF+ conversions do.
//
// Input: a whole EDF+ file (it starts with the version field "0" and seven blanks), read
// with its own header; or byte 0 choosing the kind (bits 0-1: generic, band-power, HRV)
// and the annotation signal (bit 2: 64 samples instead of 30), the rest being data
// records read with that kind's table and a fixed start.
//
// Properties: a reader that refuses the table appends nothing; one that reads r records
// gives every series r records' worth of entries, times one entry step apart and tags in
// time order; the records written back from the series read back to the same samples
// and times (band-power: the per-second level, as the writer takes it), and every tag
// the writer placed reads back at its own tick with its label as stored.

#include "fuzzcheck.h"

#include "device/devicetime.h"
#include "files/edfannotations.h"
#include "files/edffields.h"
#include "files/edfheader.h"
#include "files/edfreader.h"
#include "files/edfwriter.h"
#include "files/signalsets.h"
#include "files/taglist.h"
#include "signal/powerband.h"

#include <QBuffer>
#include <QDataStream>

#include <functional>
#include <memory>

namespace {

const QDateTime &fixedStart()
{
    static const QDateTime start(QDate(2014, 1, 5), QTime(10, 0, 0));
    return start;
}

QVector<int> tableOf(EdfFileKind kind, int annotationSamples)
{
    QVector<int> table;
    for (const EdfSignalSpec &s : edfSignalTable(kind))
        table.append(s.samplesPerRecord);
    table.last() = annotationSamples;
    return table;
}

struct Opened {
    QBuffer buffer;
    QDataStream stream;
    explicit Opened(const QByteArray &bytes)
    {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        stream.setDevice(&buffer);
        stream.setByteOrder(QDataStream::LittleEndian);
    }
};

void checkTags(const TagList &tags)
{
    FUZZ_CHECK(tags.times.size() == tags.labels.size());
    for (int i = 1; i < tags.size(); ++i)
        FUZZ_CHECK(tags.times.at(i - 1) <= tags.times.at(i));
}

void checkTimes(const QVector<qint64> &times, qint64 step)
{
    for (qsizetype i = 1; i < times.size(); ++i)
        FUZZ_CHECK(times.at(i) - times.at(i - 1) == step);
}

// The tags the writer consumed (the first ones of `before`) come back at their ticks,
// with their labels as the annotation area stores them (possibly cut at the end).
void checkTagsBack(const TagList &before, int remaining, const TagList &back)
{
    const int placed = before.size() - remaining;
    FUZZ_CHECK(placed >= 0);
    FUZZ_CHECK(back.size() == placed);
    for (int i = 0; i < placed; ++i) {
        FUZZ_CHECK(back.times.at(i) == before.times.at(i));
        const QString stored = QString::fromUtf8(edfLabelBytes(before.labels.at(i)));
        FUZZ_CHECK(!back.labels.at(i).isEmpty() && stored.startsWith(back.labels.at(i)));
    }
}

// A file of ours: the header, then the records `writeRecords` writes, opened for reading
// with the header read.
struct WrittenBack {
    QByteArray file;
    int records = 0;
    EdfHeader header;
    std::unique_ptr<Opened> opened;
    QDataStream &stream() { return opened->stream; }

    WrittenBack(EdfFileKind kind, const QDateTime &start, const std::function<int(QDataStream &)> &writeRecords)
        : file(buildEdfHeader(kind, QString::fromLatin1(EdfAnonymousPatient), edfRecordingField(start, 42), start, -1))
    {
        {
            QBuffer out(&file);
            out.open(QIODevice::WriteOnly | QIODevice::Append);
            QDataStream stream(&out);
            stream.setByteOrder(QDataStream::LittleEndian);
            records = writeRecords(stream);
        }
        opened = std::make_unique<Opened>(file);
        FUZZ_CHECK(readEdfHeader(opened->stream, &header) == 0);
    }
};

// Where the data read begin after the header's start (the first record's onset): the
// writer puts it back into every record.
qint64 recordOffset(const QVector<qint64> &times, const QDateTime &start)
{
    return times.isEmpty() ? 0 : times.first() - ticksFromDateTime(start);
}

void generic(QDataStream &stream, const QDateTime &start, const QVector<int> &table)
{
    GenericSignalSet set;
    TagList tags;
    const int r = readGenericEdfData(stream, start, table, &set, &tags);
    if (r < 0) {
        FUZZ_CHECK(set.packetCount(0) == 0 && tags.isEmpty());
        return;
    }
    const qsizetype packets = qsizetype(r) * 32;
    FUZZ_CHECK(set.times[0]->size() == packets && set.adc[0]->size() == packets * 64
               && set.accelZ[0]->size() == packets * 4 && set.temperature[0]->size() == packets
               && set.accelX[0]->size() == packets && set.accelY[0]->size() == packets
               && set.activity[0]->size() == packets && set.shortFlags[0]->size() == packets
               && set.fillFlags[0]->size() == packets && set.rfValues[0]->size() == packets);
    checkTimes(*set.times[0], 1024);
    checkTags(tags);

    TagList pending = tags;
    WrittenBack back(EdfFileKind::Generic, start, [&](QDataStream &out) {
        return writeGenericEdfRecords(out, *set.adc[0], *set.temperature[0], *set.accelX[0], *set.accelY[0],
                                      *set.accelZ[0], *set.activity[0], 0, ticksFromDateTime(start),
                                      *set.times[0], &pending.times, &pending.labels, nullptr,
                                      recordOffset(*set.times[0], start));
    });
    FUZZ_CHECK(back.records == r);
    const EdfHeader &header = back.header;
    GenericSignalSet again;
    TagList tagsBack;
    FUZZ_CHECK(readGenericEdfData(back.stream(), header.start, header.samplesPerRecord, &again, &tagsBack) == r);
    FUZZ_CHECK(*again.times[0] == *set.times[0] && *again.adc[0] == *set.adc[0]
               && *again.accelX[0] == *set.accelX[0] && *again.accelY[0] == *set.accelY[0]
               && *again.accelZ[0] == *set.accelZ[0] && *again.temperature[0] == *set.temperature[0]
               && *again.activity[0] == *set.activity[0]);
    checkTagsBack(tags, pending.size(), tagsBack);
}

void bandPower(QDataStream &stream, const QDateTime &start, const QVector<int> &table)
{
    BandPowerSignalSet set;
    TagList tags;
    const int r = readBandPowerEdfData(stream, start, table, &set, &tags);
    if (r < 0) {
        FUZZ_CHECK(set.entryCount(0) == 0 && tags.isEmpty());
        return;
    }
    const qsizetype entries = qsizetype(r) * 64;
    FUZZ_CHECK(set.times[0]->size() == entries && set.shortFlags[0]->size() == entries
               && set.fillFlags[0]->size() == entries && set.rfValues[0]->size() == entries);
    for (int b = 0; b < BandPowerSignalSet::kBands; ++b)
        FUZZ_CHECK(set.band(b)[0]->size() == entries);
    checkTimes(*set.times[0], 512);
    checkTags(tags);

    // The writer takes one level a second and writes it eight times.
    std::array<QVector<qint16>, PowerBandCount> levels;
    BandLevelInputs inputs;
    for (int b = 0; b < PowerBandCount; ++b) {
        const QVector<qint16> &series = *set.band(b)[0];
        for (qsizetype i = 0; i < series.size(); i += 8)
            levels[size_t(b)].append(series.at(i));
        inputs[size_t(b)] = &levels[size_t(b)];
    }
    TagList pending = tags;
    WrittenBack back(EdfFileKind::BandPower, start, [&](QDataStream &out) {
        return writeBandPowerEdfRecords(out, inputs, r, ticksFromDateTime(start), &pending.times, &pending.labels,
                                        nullptr, recordOffset(*set.times[0], start));
    });
    FUZZ_CHECK(back.records == r);
    const EdfHeader &header = back.header;
    BandPowerSignalSet again;
    TagList tagsBack;
    FUZZ_CHECK(readBandPowerEdfData(back.stream(), header.start, header.samplesPerRecord, &again, &tagsBack) == r);
    FUZZ_CHECK(*again.times[0] == *set.times[0]);
    for (int b = 0; b < PowerBandCount; ++b) {
        const QVector<qint16> &series = *again.band(b)[0];
        for (qsizetype i = 0; i < series.size(); ++i)
            FUZZ_CHECK(series.at(i) == levels[size_t(b)].at(i / 8));
    }
    checkTagsBack(tags, pending.size(), tagsBack);
}

void hrv(QDataStream &stream, const QDateTime &start, const QVector<int> &table)
{
    HrvSignalSet set;
    TagList tags;
    const int r = readHrvEdfData(stream, start, table, &set, &tags);
    if (r < 0) {
        FUZZ_CHECK(set.entryCount(0) == 0 && tags.isEmpty());
        return;
    }
    const qsizetype entries = qsizetype(r) * 256;
    for (const auto *field : {set.rr[0].get(), set.rPeak[0].get(), set.sdnn[0].get(), set.hfPower[0].get(),
                              set.lhRatio[0].get()})
        FUZZ_CHECK(field->size() == entries);
    FUZZ_CHECK(set.times[0]->size() == entries && set.rfValues[0]->size() == entries);
    checkTimes(*set.times[0], 128);
    checkTags(tags);

    TagList pending = tags;
    WrittenBack back(EdfFileKind::Hrv, start, [&](QDataStream &out) {
        return writeHrvEdfRecords(out, *set.rr[0], *set.rPeak[0], *set.sdnn[0], *set.hfPower[0], *set.lhRatio[0],
                                  r, ticksFromDateTime(start), &pending.times, &pending.labels, nullptr,
                                  recordOffset(*set.times[0], start));
    });
    FUZZ_CHECK(back.records == r);
    const EdfHeader &header = back.header;
    HrvSignalSet again;
    TagList tagsBack;
    FUZZ_CHECK(readHrvEdfData(back.stream(), header.start, header.samplesPerRecord, &again, &tagsBack) == r);
    FUZZ_CHECK(*again.times[0] == *set.times[0] && *again.rr[0] == *set.rr[0] && *again.rPeak[0] == *set.rPeak[0]
               && *again.sdnn[0] == *set.sdnn[0] && *again.hfPower[0] == *set.hfPower[0]
               && *again.lhRatio[0] == *set.lhRatio[0]);
    checkTagsBack(tags, pending.size(), tagsBack);
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzInitEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray input = fuzzBytes(data, size);

    if (input.startsWith("0       ")) {
        Opened file(input);
        EdfHeader header;
        if (readEdfHeader(file.stream, &header) != 0)
            return 0;
        if (edfTableMatches(EdfFileKind::BandPower, header.samplesPerRecord))
            bandPower(file.stream, header.start, header.samplesPerRecord);
        else if (edfTableMatches(EdfFileKind::Hrv, header.samplesPerRecord))
            hrv(file.stream, header.start, header.samplesPerRecord);
        else
            generic(file.stream, header.start, header.samplesPerRecord);  // refuses other tables
        return 0;
    }

    const int annotations = (data[0] & 0x04) ? Edf::WideAnnotationSamples : Edf::AnnotationSamples;
    Opened records(input.mid(1));
    switch (data[0] & 0x03) {
    case 1: bandPower(records.stream, fixedStart(), tableOf(EdfFileKind::BandPower, annotations)); break;
    case 2: hrv(records.stream, fixedStart(), tableOf(EdfFileKind::Hrv, annotations)); break;
    default: generic(records.stream, fixedStart(), tableOf(EdfFileKind::Generic, annotations)); break;
    }
    return 0;
}
