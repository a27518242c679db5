// Writing and reading a 24-hour generic EDF+ file against writing and reading the same
// number of bytes through the same file class: in record-sized pieces from one buffer,
// and (reading) whole into fresh memory, which a reader that keeps the data must touch.
#include "device/devicetime.h"
#include "edffixtures.h"
#include "files/edfheader.h"
#include "files/edfreader.h"
#include "files/signalsets.h"
#include "files/taglist.h"

#include <benchmark/benchmark.h>

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The file holds 10800 records of 8 s each.
constexpr int Records = 24 * 3600 / 8;
constexpr int RecordBytes = 4668;
constexpr int HeaderBytes = 2048;
// The file is 2048 + 10800 * 4668 = 50416448 bytes. Every benchmark here reports this size, so
// their byte rates compare.
constexpr qint64 FileBytes = HeaderBytes + qint64(Records) * RecordBytes;

QDateTime startTime()
{
    return QDateTime(QDate(2014, 1, 5), QTime(12, 30, 45));
}

struct Fixture {
    QTemporaryDir dir;
    // The slot has 32 * 10800 = 345600 packets, starting at the tick of startTime.
    GenericSlotData data = makeGenericSlot(32 * Records, ticksFromDateTime(startTime()));
    QVector<qint64> tagTimes;
    QVector<QString> tagLabels;
    // The directory is declared before both paths, so it exists when they are formed.
    QString edfPath = dir.filePath("E20140105_123045_42.edf");
    QString barePath = dir.filePath("bare.bin");
    Fixture()
    {
        // A tag every 10 minutes.
        for (qint64 t = 0; t < 24 * 3600; t += 600) {
            // There are 144 tags, one every 600 s, each 77 ticks past the whole second and counted
            // from the first packet's time at 4096 ticks a second.
            tagTimes.append(data.times.first() + t * 4096 + 77);
            tagLabels.append(QStringLiteral("NEG"));
        }
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_BareWrite(benchmark::State &state)
{
    Fixture &f = fixture();
    const QByteArray header(HeaderBytes, ' ');
    const QByteArray record(RecordBytes, '\1');
    for (auto _ : state) {
        QFile file(f.barePath);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(header);
        for (int k = 0; k < Records; ++k)
            file.write(record);
        // After the records, the header is written again at offset 0, so the bare run also pays
        // for a seek and a header rewrite.
        file.seek(0);
        file.write(header);
        file.close();
    }
    state.SetBytesProcessed(state.iterations() * FileBytes);
}
BENCHMARK(BM_BareWrite)->Unit(benchmark::kMillisecond);

void BM_GenericEdfWrite(benchmark::State &state)
{
    Fixture &f = fixture();
    int records = 0;
    for (auto _ : state)
        records = writeGenericEdfFile(f.edfPath, f.data, startTime(), f.tagTimes, f.tagLabels);
    // Only the record count from the last iteration is checked.
    if (records != Records)
        state.SkipWithError("wrong record count");
    state.SetBytesProcessed(state.iterations() * FileBytes);
}
BENCHMARK(BM_GenericEdfWrite)->Unit(benchmark::kMillisecond);

void BM_BareRead(benchmark::State &state)
{
    Fixture &f = fixture();
    {
        QFile file(f.barePath);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The bare file is filled once with FileBytes bytes before timing.
        file.write(QByteArray(int(FileBytes), '\1'));
    }
    QByteArray buffer(RecordBytes, '\0');
    for (auto _ : state) {
        QFile file(f.barePath);
        file.open(QIODevice::ReadOnly);
        // The header is skipped by reading it into the record buffer, which is large enough
        // because 2048 is less than 4668.
        file.read(buffer.data(), HeaderBytes);
        qint64 total = 0;
        // The loop stops at the first short read, so only whole records are counted.
        while (file.read(buffer.data(), RecordBytes) == RecordBytes)
            total += RecordBytes;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * FileBytes);
}
BENCHMARK(BM_BareRead)->Unit(benchmark::kMillisecond);

// The same bytes read whole into fresh memory, as a reader must hold them.
void BM_BareReadAll(benchmark::State &state)
{
    Fixture &f = fixture();
    {
        QFile file(f.barePath);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QByteArray(int(FileBytes), '\1'));
    }
    for (auto _ : state) {
        QFile file(f.barePath);
        file.open(QIODevice::ReadOnly);
        // readAll allocates a fresh array for the whole file on every iteration.
        const QByteArray all = file.readAll();
        benchmark::DoNotOptimize(all.constData());
    }
    state.SetBytesProcessed(state.iterations() * FileBytes);
}
BENCHMARK(BM_BareReadAll)->Unit(benchmark::kMillisecond);

void BM_GenericEdfRead(benchmark::State &state)
{
    Fixture &f = fixture();
    // The EDF file is written before timing, so this read does not depend on the write benchmark
    // having run first.
    writeGenericEdfFile(f.edfPath, f.data, startTime(), f.tagTimes, f.tagLabels);
    int records = 0;
    for (auto _ : state) {
        QFile file(f.edfPath);
        file.open(QIODevice::ReadOnly);
        QDataStream stream(&file);
        stream.setByteOrder(QDataStream::LittleEndian);
        EdfHeader header;
        readEdfHeader(stream, &header);
        GenericSignalSet set;
        TagList tags;
        // Records are counted by the reader, and the count from the last iteration is checked
        // below.
        records = readGenericEdfData(stream, header.start, header.samplesPerRecord, &set, &tags);
        benchmark::DoNotOptimize(set.adc[0]->data());
    }
    if (records != Records)
        state.SkipWithError("wrong record count");
    state.SetBytesProcessed(state.iterations() * FileBytes);
}
BENCHMARK(BM_GenericEdfRead)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
