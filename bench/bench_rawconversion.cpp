// A day of four sensors in a raw file (1 % of the packets lost) converted to EDF+ with the
// ECG outputs (HRV file and RR text) and with the EEG output (band-power file), each against
// an I/O floor in the same run: reading the input file and writing as many bytes as the
// conversion writes. The peak memory of a conversion is measured in a child process and
// set against the size of the signal sets it holds.
#include "convert/conversionengine.h"
#include "scriptedconversionhost.h"
#include "sensorrecordings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

namespace {

constexpr int kPacketsPerDay = 24 * 3600 * 4;
constexpr int kSensors = 4;

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString outDir()
{
    const QString path = workDir().filePath(QStringLiteral("out"));
    QDir().mkpath(path);
    return path + QLatin1Char('/');
}

void clearOutputs()
{
    QDir dir(outDir());
    for (const QString &name : dir.entryList(QDir::Files))
        dir.remove(name);
}

qint64 outputBytes()
{
    qint64 total = 0;
    for (const QFileInfo &info : QDir(outDir()).entryInfoList(QDir::Files))
        total += info.size();
    return total;
}

// Sensors 1 .. 4 interleaved as they arrive, each a synthetic ECG; every hundredth packet of
// each sensor is lost, at a place of its own.
const QString &rawFile()
{
    static const QString path = [] {
        const QString p = workDir().filePath(QStringLiteral("day.yrv"));
        writeInterleavedEcgRecording(p, kSensors, kPacketsPerDay);
        return p;
    }();
    return path;
}

// One whole conversion, as the converter runs it.
bool convert(DataType type)
{
    ScriptedConversionHost host;
    host.input = rawFile();
    ScriptedConversionHost::OptionsAnswer ok;
    ok.edit = [type](ConvertOptionsChoices &f) {
        f.dataType = type;
        f.rrFile = type == DataType::Ecg;
        f.outDir = outDir();
    };
    host.optionsAnswers = {ok};
    ConversionEngine engine(&host);
    return engine.convertRawToEdf() && host.log.filter(QStringLiteral("Created metadata")).size() == kSensors;
}

// What one conversion writes, learnt from a conversion outside the timing.
qint64 bytesWritten(DataType type)
{
    static std::map<DataType, qint64> bytes;
    if (!bytes.count(type)) {
        clearOutputs();
        convert(type);
        bytes[type] = outputBytes();
        clearOutputs();
    }
    return bytes[type];
}

// Reading the input and writing the same number of bytes, in blocks of 1 MiB.
void ioFloor(benchmark::State &state, DataType type)
{
    const qint64 toWrite = bytesWritten(type);
    QByteArray buffer(1 << 20, '\x5a');
    for (auto _ : state) {
        QFile in(rawFile());
        in.open(QIODevice::ReadOnly);
        while (in.read(buffer.data(), buffer.size()) > 0)
            benchmark::DoNotOptimize(buffer.data());
        QFile out(outDir() + QStringLiteral("floor.bin"));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (qint64 left = toWrite; left > 0; left -= buffer.size())
            out.write(buffer.constData(), qMin<qint64>(left, buffer.size()));
        out.close();
        state.PauseTiming();
        clearOutputs();
        state.ResumeTiming();
    }
    state.counters["MB_written"] = double(toWrite) / 1e6;
    state.SetBytesProcessed(state.iterations() * QFileInfo(rawFile()).size());
}

void conversion(benchmark::State &state, DataType type)
{
    const qint64 toWrite = bytesWritten(type);
    for (auto _ : state) {
        if (!convert(type))
            state.SkipWithError("conversion incomplete");
        state.PauseTiming();
        clearOutputs();
        state.ResumeTiming();
    }
    state.counters["MB_written"] = double(toWrite) / 1e6;
    state.SetBytesProcessed(state.iterations() * QFileInfo(rawFile()).size());
}

void BM_IoFloor_Ecg(benchmark::State &state) { ioFloor(state, DataType::Ecg); }
void BM_RawToEdf_Ecg(benchmark::State &state) { conversion(state, DataType::Ecg); }
void BM_IoFloor_Eeg(benchmark::State &state) { ioFloor(state, DataType::Eeg); }
void BM_RawToEdf_Eeg(benchmark::State &state) { conversion(state, DataType::Eeg); }

// The signal sets of the file as the reader holds them: per packet its time, three byte
// flags, five 16-bit values, 64 ADC samples and 4 Z values.
double signalSetBytes()
{
    const double packets = double(kSensors) * kPacketsPerDay * 0.99;
    return packets * (8 + 3 + 2 * 5 + 2 * 64 + 2 * 4);
}

// Peak resident memory of one conversion, in a child process that starts from this one's.
void BM_PeakMemory(benchmark::State &state)
{
    const DataType type = state.range(0) ? DataType::Ecg : DataType::Eeg;
    rawFile();
    double peak = 0;
    double before = 0;
    for (auto _ : state) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const pid_t child = fork();
        if (child == 0) {
            rusage start{};
            getrusage(RUSAGE_SELF, &start);
            const bool ok = convert(type);
            rusage end{};
            getrusage(RUSAGE_SELF, &end);
            const long values[3] = {start.ru_maxrss, end.ru_maxrss, ok ? 1 : 0};
            (void)!write(pipeEnds[1], values, sizeof values);
            _exit(0);
        }
        close(pipeEnds[1]);
        long values[3] = {0, 0, 0};
        (void)!read(pipeEnds[0], values, sizeof values);
        close(pipeEnds[0]);
        waitpid(child, nullptr, 0);
        if (!values[2])
            state.SkipWithError("conversion incomplete");
        before = double(values[0]) * 1024;
        peak = double(values[1]) * 1024;
        clearOutputs();
    }
    state.counters["MB_sets"] = signalSetBytes() / 1e6;
    state.counters["MB_peak_growth"] = (peak - before) / 1e6;
    state.counters["peak_per_set"] = (peak - before) / signalSetBytes();
}

}

BENCHMARK(BM_IoFloor_Ecg)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_RawToEdf_Ecg)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_IoFloor_Eeg)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_RawToEdf_Eeg)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PeakMemory)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
