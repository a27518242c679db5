// Reading 24-hour raw files against reading their bytes, and gap filling at two lengths
// against copying the same signal set.
#include "files/rawreader.h"
#include "files/signalrange.h"
#include "rawfixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

constexpr int kPacketsPerDay = 24 * 3600 * 4;

// A raw file of `sensors` sensors (PDN 1..sensors) interleaved, `packets` packets each.
QString rawFile(int sensors, int packets)
{
    // The directory and the cache live for the whole process, so each (sensors, packets) file is
    // written once and reused by every benchmark and repetition that asks for it; the directory
    // goes away, with its files, when the program ends.
    static QTemporaryDir dir;
    static std::map<std::pair<int, int>, QString> made;
    const auto key = std::make_pair(sensors, packets);
    if (made.count(key))
        return made[key];
    // Both numbers are in the name, so files of different shapes never overwrite each other.
    const QString path = dir.filePath(QString("E_%1_%2.yrv").arg(sensors).arg(packets));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The header is written once, at the start; every packet after it is appended as a bare frame.
    RawFileBuilder header({1, 2, 3, 4});
    f.write(header.bytes());
    QByteArray block;
    for (int i = 0; i < packets; ++i) {
        for (int s = 1; s <= sensors; ++s) {
            // Packet i of every sensor carries the same time, 1024 * i, and the sensors follow one
            // another within each i, so the file interleaves them in arrival order with no gaps.
            SensorDataPayload p = RawFileBuilder::packet(quint8(s), 1024 * qint64(i));
            // The acceleration values vary with i and the sensor and stay well inside qint8: X in
            // -30 .. 29, Y in -25 .. 24, and each Z in 44 .. 83, since 64 + (0 .. 39) - 20.
            p.accelX = qint8((i * 7 + s) % 60 - 30);
            p.accelY = qint8((i * 13) % 50 - 25);
            for (int z = 0; z < 4; ++z)
                p.accelZ[z] = qint8(64 + (i * 3 + z * 5) % 40 - 20);
            RawFileBuilder frame;
            // A fresh builder per packet yields the header followed by one frame; mid() drops the
            // header bytes, so only the frame is appended.
            block += frame.add(p).bytes().mid(RawFileHeader::kSize);
        }
        // Flushing once the block passes 4 MiB keeps the memory bounded; the write after the loop
        // stores the rest, which may be empty.
        if (block.size() > (1 << 22)) {
            f.write(block);
            block.clear();
        }
    }
    f.write(block);
    made[key] = path;
    return path;
}

// The cost of the file's bytes alone: 1 MiB reads into one reused buffer, with no parsing. total
// sums every iteration's bytes, so it is handed to SetBytesProcessed as it is.
void bareRead(benchmark::State &state, int sensors)
{
    const QString path = rawFile(sensors, kPacketsPerDay);
    QByteArray buffer(1 << 20, '\0');
    qint64 total = 0;
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        qint64 got = 0;
        while ((got = f.read(buffer.data(), buffer.size())) > 0) {
            total += got;
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(total);
}

// The file's bytes into memory, as a reader that parses from one buffer would have them.
void readAllBytes(benchmark::State &state, int sensors)
{
    // Unlike bareRead, each iteration allocates and fills one buffer the size of the whole file.
    const QString path = rawFile(sensors, kPacketsPerDay);
    qint64 total = 0;
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        benchmark::DoNotOptimize(bytes.constData());
        total += bytes.size();
    }
    state.SetBytesProcessed(total);
}

void BM_BareRead_1Sensor(benchmark::State &state) { bareRead(state, 1); }
void BM_ReadAll_1Sensor(benchmark::State &state) { readAllBytes(state, 1); }
void BM_ReadAll_4Sensors(benchmark::State &state) { readAllBytes(state, 4); }
void BM_BareRead_4Sensors(benchmark::State &state) { bareRead(state, 4); }

void BM_ReadRawChannels_1Sensor(benchmark::State &state)
{
    const QString path = rawFile(1, kPacketsPerDay);
    qint64 total = 0;
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        GenericSignalSet set;
        set.allocateSlot(0);
        const int n = readRawChannels(f, 1, set, 0, nullptr);
        // The generated file has no gaps, so a count other than the packets written per sensor
        // means the read went wrong.
        if (n != kPacketsPerDay)
            state.SkipWithError("wrong packet count");
        total += f.size();
    }
    state.SetBytesProcessed(total);
}

void BM_ReadRawSlots_4Sensors(benchmark::State &state)
{
    const QString path = rawFile(4, kPacketsPerDay);
    qint64 total = 0;
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        GenericSignalSet set;
        // Of the eight slots only the fourth count is checked against the packets written per
        // sensor.
        const auto counts = readRawSlots(f, {1, 2, 3, 4, 255, 255, 255, 255}, set, nullptr);
        if (counts[3] != kPacketsPerDay)
            state.SkipWithError("wrong packet count");
        total += f.size();
    }
    state.SetBytesProcessed(total);
}

// A slot of `packets` packets with every hundredth one missing.
std::unique_ptr<GenericSignalSet> gappySet(int packets)
{
    auto set = std::make_unique<GenericSignalSet>();
    set->allocateSlot(0);
    // Packets 50, 150, 250 … are dropped: 144 of 14400, or 1152 of 115200. Their times are skipped
    // too, so each gap shows as a step of 2048 instead of 1024.
    for (int i = 0; i < packets; ++i) {
        if (i % 100 == 50)
            continue;
        set->times[0]->append(1024 * qint64(i));
        set->shortFlags[0]->append(0);
        set->fillFlags[0]->append(0);
        set->adc[0]->append(QVector<qint16>(64, qint16(i)));
        set->temperature[0]->append(1600);
        set->accelX[0]->append(qint16(i));
        set->accelY[0]->append(qint16(-i));
        set->accelZ[0]->append({16384, 16384, 16384, 16384});
        set->activity[0]->append(0);
        set->rfValues[0]->append(200);
    }
    return set;
}

void copySlot(const GenericSignalSet &from, GenericSignalSet &to)
{
    to.allocateSlot(0);
    *to.times[0] = *from.times[0];
    *to.shortFlags[0] = *from.shortFlags[0];
    *to.fillFlags[0] = *from.fillFlags[0];
    *to.adc[0] = *from.adc[0];
    *to.temperature[0] = *from.temperature[0];
    *to.accelX[0] = *from.accelX[0];
    *to.accelY[0] = *from.accelY[0];
    *to.accelZ[0] = *from.accelZ[0];
    *to.activity[0] = *from.activity[0];
    *to.rfValues[0] = *from.rfValues[0];
    // Detach now, so that the copy costs what a deep copy costs.
    to.times[0]->detach();
    to.shortFlags[0]->detach();
    to.fillFlags[0]->detach();
    to.adc[0]->detach();
    to.temperature[0]->detach();
    to.accelX[0]->detach();
    to.accelY[0]->detach();
    to.accelZ[0]->detach();
    to.activity[0]->detach();
    to.rfValues[0]->detach();
}

// The baseline for BM_AlignRawSignals: a deep copy of the same slot. Items are counted as
// range(0), the missing packets included.
void BM_CopySet(benchmark::State &state)
{
    const auto source = gappySet(int(state.range(0)));
    for (auto _ : state) {
        GenericSignalSet copy;
        copySlot(*source, copy);
        benchmark::DoNotOptimize(copy.adc[0]->data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AlignRawSignals(benchmark::State &state)
{
    const auto source = gappySet(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        GenericSignalSet set;
        // Because copySlot detaches every vector, no copy-on-write is left over to be paid inside
        // the timed alignment.
        copySlot(*source, set);
        state.ResumeTiming();
        // The range from 0 to 2^47 covers every time here: the last packet of 115200 lies at 1024
        // * 115199, about 1.2e8.
        alignRawSignals(0, qint64(1) << 47, set);
        // Once the gaps are filled the slot holds every packet again, for example 14256 read back
        // as 14400.
        if (set.packetCount(0) != state.range(0))
            state.SkipWithError("gaps not filled");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}

BENCHMARK(BM_BareRead_1Sensor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAll_1Sensor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRawChannels_1Sensor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRead_4Sensors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAll_4Sensors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRawSlots_4Sensors)->Unit(benchmark::kMillisecond);
// 1 hour and 8 hours of packets, 1 % of them missing.
BENCHMARK(BM_CopySet)->Arg(14400)->Arg(115200)->Unit(benchmark::kMillisecond);
// The same two lengths as BM_CopySet, so that each alignment can be set against a plain copy of
// its set.
BENCHMARK(BM_AlignRawSignals)->Arg(14400)->Arg(115200)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
