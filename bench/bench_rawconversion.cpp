// A day of four sensors in a raw file (1 % of the packets lost) converted to EDF+ with the
// ECG outputs (HRV file and RR text) and with the EEG output (band-power file), each against
// an I/O floor in the same run: reading the input file and writing as many bytes as the
// conversion writes. The peak memory of a conversion is measured in a child process and
// set against the size of the signal sets it holds.
#include "convert/conversionengine.h"
#include "convert/hrvoutputs.h"
#include "files/edfheader.h"
#include "files/edfwriter.h"
#include "files/rawreader.h"
#include "files/rrtext.h"
#include "files/signalrange.h"
#include "files/taglist.h"
#include "platform/fft.h"
#include "platform/largepages.h"
#include "signal/hrv.h"
#include "signal/powerband.h"
#include "signal/rpeaks.h"
#include "signal/rrseries.h"
#include "scriptedconversionhost.h"
#include "sensorrecordings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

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

// One whole conversion, as the converter runs it, on `threads` worker threads (0: one per core).
bool convert(DataType type, int threads = 0)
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
    engine.rawWorkerThreads = threads;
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
        if (!convert(type, int(state.range(0))))
            state.SkipWithError("conversion incomplete");
        state.PauseTiming();
        clearOutputs();
        state.ResumeTiming();
    }
    state.counters["MB_written"] = double(toWrite) / 1e6;
    state.counters["threads"] = double(state.range(0));
    state.SetBytesProcessed(state.iterations() * QFileInfo(rawFile()).size());
}

double smallest(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

void BM_IoFloor_Ecg(benchmark::State &state) { ioFloor(state, DataType::Ecg); }
void BM_RawToEdf_Ecg(benchmark::State &state) { conversion(state, DataType::Ecg); }
void BM_IoFloor_Eeg(benchmark::State &state) { ioFloor(state, DataType::Eeg); }
void BM_RawToEdf_Eeg(benchmark::State &state) { conversion(state, DataType::Eeg); }

// The stages of the conversion, each on its own: the read of all four sensors, then per
// sensor (the first one's day) the gap filling, R-peaks, RR series, HRV features, RR
// text, band powers and the three EDF+ writes. Each stage has a limit of its own in the
// same run (BM_Limit_*): the bare work no implementation of the stage can avoid. The gap
// filling has none: after the conversion's read it has nothing left to do.
GenericSignalSet &readSet()
{
    static GenericSignalSet set;
    static bool read = false;
    if (!read) {
        QFile in(rawFile());
        in.open(QIODevice::ReadOnly);
        readRawSlots(in, {1, 2, 3, 4, 255, 255, 255, 255}, set, nullptr);
        alignRawSignals(0, qint64(1) << 47, set);
        read = true;
    }
    return set;
}

struct EcgStages {
    QVector<quint8> invalid;
    QVector<int> peaks;
    QVector<qint16> rr;
    QVector<qint16> rPeak;
    QVector<qint16> sdnn;
    QVector<qint16> hfPower;
    QVector<qint16> lhRatio;
    BandLevelSeries bands;
};

EcgStages &ecgStages()
{
    static EcgStages s;
    if (s.peaks.isEmpty()) {
        const QVector<qint16> &adc = *readSet().adc[0];
        int a = 0, e = 0, l = 0;
        s.peaks = detectRPeaks(adc, 256, int(adc.size() / 256), s.invalid, true, true, &a, &e, &l);
        resampleRrSeries(s.peaks, adc, s.invalid, s.rr, s.rPeak, HrvEcgStep);
        computeHrvFeatureSeries(s.rr, s.rr.size(), &s.sdnn, &s.hfPower, &s.lhRatio);
        computeBandPowers(adc, s.bands.outputs(), DefaultSigmaHz, DefaultAlphaHz);
    }
    return s;
}

// Whole 8-s records of the first sensor's day, as the HRV and band-power files hold them.
int derivedRecords()
{
    return int(readSet().adc[0]->size() / 256 / Edf::RecordSeconds);
}

// A tag every hour, as a long recording may carry them.
TagList hourlyTags(qint64 startTicks)
{
    TagList tags;
    for (int h = 0; h < 24; ++h) {
        tags.times.append(startTicks + qint64(h) * 3600 * 4096 + 1234);
        tags.labels.append(QStringLiteral("Tag %1").arg(h));
    }
    return tags;
}

// A fresh output file for each repetition; opening and removing it lie outside the timing.
template <typename Write>
void timeFileWrites(benchmark::State &state, Write &&write)
{
    const QString path = outDir() + QStringLiteral("stage.edf");
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        QDataStream stream(&file);
        stream.setByteOrder(QDataStream::LittleEndian);
        state.ResumeTiming();
        write(stream);
        state.PauseTiming();
        bytes = file.size();
        file.close();
        QFile::remove(path);
        state.ResumeTiming();
    }
    state.counters["MB_written"] = double(bytes) / 1e6;
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The limit of a file write: the same bytes from a buffer made beforehand, in blocks of 1 MiB.
void writeBytesLimit(benchmark::State &state, qint64 bytes)
{
    QByteArray block(1 << 20, '\x5a');
    timeFileWrites(state, [&](QDataStream &stream) {
        for (qint64 left = bytes; left > 0; left -= block.size())
            stream.writeRawData(block.constData(), int(qMin<qint64>(left, block.size())));
    });
}

// `count` bare transforms of `size` points on FFTW's plan of the program's kind.
void bareTransforms(int size, qsizetype count)
{
    static std::map<int, std::pair<float *, fftwf_complex *>> buffers;
    static std::map<int, fftwf_plan> plans;
    if (!plans.count(size)) {
        float *in = fftwf_alloc_real(size_t(size));
        fftwf_complex *out = fftwf_alloc_complex(size_t(size / 2 + 1));
        for (int j = 0; j < size; ++j)
            in[j] = float(j % 61) - 30.0f;
        buffers[size] = {in, out};
        plans[size] = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    }
    const auto [in, out] = buffers[size];
    for (qsizetype k = 0; k < count; ++k) {
        fftwf_execute_dft_r2c(plans[size], in, out);
        benchmark::DoNotOptimize(out[k % (size / 2 + 1)][0]);
    }
    benchmark::ClobberMemory();
}

double signalSetBytes();

// The read as the conversion does it: the four sensors' packets taken on their workers,
// the gaps filled as they come; with 1, everything on the calling thread.
RawReadOptions conversionReading(int threads)
{
    RawReadOptions reading;
    reading.fillGaps = true;
    reading.threads = threads;
    return reading;
}

void BM_Stage_ReadFourSensors(benchmark::State &state)
{
    for (auto _ : state) {
        GenericSignalSet set;
        QFile in(rawFile());
        in.open(QIODevice::ReadOnly);
        readRawSlots(in, {1, 2, 3, 4, 255, 255, 255, 255}, set, nullptr, nullptr, conversionReading(int(state.range(0))));
        benchmark::DoNotOptimize(set.adc[0]->data());
    }
}

// Its limit: the file's bytes read into one buffer, and the signal sets' bytes written
// once into memory of their own (a fresh day's sets, as the read makes them).
void BM_Limit_ReadFourSensors(benchmark::State &state)
{
    QByteArray buffer(1 << 20, '\0');
    const qsizetype setBytes = qsizetype(signalSetBytes());
    for (auto _ : state) {
        QFile in(rawFile());
        in.open(QIODevice::ReadOnly);
        while (in.read(buffer.data(), buffer.size()) > 0)
            benchmark::DoNotOptimize(buffer.data());
        QVector<char> sets;
        reserveWholeLargePages(sets, setBytes);
        for (qsizetype done = 0; done < setBytes; done += buffer.size())
            sets.append(QVector<char>::const_iterator(buffer.constData()),
                        QVector<char>::const_iterator(buffer.constData() + qMin<qsizetype>(buffer.size(), setBytes - done)));
        benchmark::DoNotOptimize(sets.data());
    }
}

// The range of the whole recording after the conversion's read: nothing left to fill.
void BM_Stage_GapFill(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        GenericSignalSet set;
        {
            QFile in(rawFile());
            in.open(QIODevice::ReadOnly);
            readRawSlots(in, {1, 2, 3, 4, 255, 255, 255, 255}, set, nullptr, nullptr, conversionReading(0));
        }
        state.ResumeTiming();
        alignRawSignals(0, qint64(1) << 47, set);
        benchmark::DoNotOptimize(set.adc[0]->data());
    }
}

// The gap filling of one sensor read as it is, without filling: what the range costs
// where no reading filled the gaps before it (a memory-module upload, EDF+ input).
void BM_Stage_GapFillAfterAPlainRead(benchmark::State &state)
{
    GenericSignalSet read;
    {
        QFile in(rawFile());
        in.open(QIODevice::ReadOnly);
        readRawSlots(in, {1, 255, 255, 255, 255, 255, 255, 255}, read, nullptr);
    }
    for (auto _ : state) {
        state.PauseTiming();
        GenericSignalSet set;
        set.allocateSlot(0);
        *set.times[0] = *read.times[0]; *set.shortFlags[0] = *read.shortFlags[0];
        *set.fillFlags[0] = *read.fillFlags[0]; *set.adc[0] = *read.adc[0];
        *set.temperature[0] = *read.temperature[0]; *set.accelX[0] = *read.accelX[0];
        *set.accelY[0] = *read.accelY[0]; *set.accelZ[0] = *read.accelZ[0];
        *set.activity[0] = *read.activity[0]; *set.rfValues[0] = *read.rfValues[0];
        state.ResumeTiming();
        alignRawSignals(0, qint64(1) << 47, set, 0);
        benchmark::DoNotOptimize(set.adc[0]->data());
    }
}

void BM_Stage_RPeaks(benchmark::State &state)
{
    const QVector<qint16> &adc = *readSet().adc[0];
    for (auto _ : state) {
        QVector<quint8> invalid;
        int a = 0, e = 0, l = 0;
        benchmark::DoNotOptimize(detectRPeaks(adc, 256, int(adc.size() / 256), invalid, true, true, &a, &e, &l));
    }
}

// One pass of the running 8-sample sum and its maximum over the same samples.
void BM_Limit_RPeaks(benchmark::State &state)
{
    const QVector<qint16> &adc = *readSet().adc[0];
    for (auto _ : state) {
        const qint16 *x = adc.constData();
        int sum = 0;
        for (int k = 0; k < 8; ++k)
            sum += x[k];
        int best = sum;
        for (qsizetype p = 1; p + 8 <= adc.size(); ++p) {
            sum += int(x[p + 7]) - int(x[p - 1]);
            best = std::max(best, sum);
        }
        benchmark::DoNotOptimize(best);
    }
}

void BM_Stage_RrSeries(benchmark::State &state)
{
    const EcgStages &s = ecgStages();
    for (auto _ : state) {
        QVector<qint16> rr, rPeak;
        resampleRrSeries(s.peaks, *readSet().adc[0], s.invalid, rr, rPeak, HrvEcgStep);
        benchmark::DoNotOptimize(rr.data());
    }
}

// Two fresh series of the same length, in large pages, each written once, and the ECG
// sample at every peak read.
void BM_Limit_RrSeries(benchmark::State &state)
{
    const EcgStages &s = ecgStages();
    const qint16 *ecg = readSet().adc[0]->constData();
    const qsizetype n = s.rr.size();
    for (auto _ : state) {
        int heights = 0;
        for (int at : s.peaks)
            heights += ecg[at];
        QVector<qint16> rr, rPeak;
        reserveWholeLargePages(rr, n);
        reserveWholeLargePages(rPeak, n);
        rr.insert(0, n, qint16(1));
        rPeak.insert(0, n, qint16(heights));
        benchmark::DoNotOptimize(rr.data());
        benchmark::DoNotOptimize(rPeak.data());
    }
}

void BM_Stage_HrvFeatures(benchmark::State &state)
{
    const EcgStages &s = ecgStages();
    for (auto _ : state) {
        QVector<qint16> sdnn, hf, lh;
        computeHrvFeatureSeries(s.rr, s.rr.size(), &sdnn, &hf, &lh);
        benchmark::DoNotOptimize(sdnn.data());
    }
}

// The bare 4096-point transforms of its windows, one every 512 entries.
void BM_Limit_HrvFeatures(benchmark::State &state)
{
    const qsizetype windows = (ecgStages().rr.size() + HrvRecomputeEntries - 1) / HrvRecomputeEntries;
    for (auto _ : state)
        bareTransforms(HrvWindowEntries, windows);
}

void BM_Stage_RrText(benchmark::State &state)
{
    const EcgStages &s = ecgStages();
    for (auto _ : state)
        benchmark::DoNotOptimize(rrText(s.peaks, 256).size());
}

// A fresh text of the same size, written once.
void BM_Limit_RrText(benchmark::State &state)
{
    const qsizetype bytes = rrText(ecgStages().peaks, 256).size();
    for (auto _ : state) {
        QByteArray text(bytes, '0');
        benchmark::DoNotOptimize(text.data());
    }
}

void BM_Stage_BandPowers(benchmark::State &state)
{
    const QVector<qint16> &adc = *readSet().adc[0];
    for (auto _ : state) {
        BandLevelSeries bands;
        computeBandPowers(adc, bands.outputs(), DefaultSigmaHz, DefaultAlphaHz);
        benchmark::DoNotOptimize(bands.inputs());
    }
}

// The bare 512-point transforms, one a second.
void BM_Limit_BandPowers(benchmark::State &state)
{
    const qsizetype frames = readSet().adc[0]->size() / BandFrameStep;
    for (auto _ : state)
        bareTransforms(BandFrameSize, frames);
}

// The generic file's records of the first sensor, with a tag an hour.
void BM_Stage_GenericEdfWrite(benchmark::State &state)
{
    GenericSignalSet &set = readSet();
    const qint64 start = set.times[0]->first();
    timeFileWrites(state, [&](QDataStream &stream) {
        TagList tags = hourlyTags(start);
        benchmark::DoNotOptimize(writeGenericEdfRecords(stream, *set.adc[0], *set.temperature[0], *set.accelX[0],
                                                        *set.accelY[0], *set.accelZ[0], *set.activity[0], 0, start,
                                                        *set.times[0], &tags.times, &tags.labels));
    });
}

void BM_Limit_GenericEdfWrite(benchmark::State &state)
{
    writeBytesLimit(state, qint64(readSet().temperature[0]->size() / 32) * edfRecordBytes(EdfFileKind::Generic));
}

// The HRV file's records from the RR series, features included, as the conversion writes them.
void BM_Stage_HrvEdfFromRr(benchmark::State &state)
{
    const EcgStages &s = ecgStages();
    const int records = derivedRecords();
    timeFileWrites(state, [&](QDataStream &stream) {
        TagList tags = hourlyTags(0);
        benchmark::DoNotOptimize(writeHrvEdfFromRr(stream, s.rr, s.rPeak, HrvEcgStep, records, 0, &tags.times,
                                                   &tags.labels));
    });
}

// Its transforms and its bytes from a buffer.
void BM_Limit_HrvEdfFromRr(benchmark::State &state)
{
    const int records = derivedRecords();
    const qsizetype windows = (qsizetype(records) * HrvEntriesPerRecord + HrvRecomputeEntries - 1) / HrvRecomputeEntries;
    const qint64 bytes = qint64(records) * edfRecordBytes(EdfFileKind::Hrv);
    QByteArray block(1 << 20, '\x5a');
    timeFileWrites(state, [&](QDataStream &stream) {
        bareTransforms(HrvWindowEntries, windows);
        for (qint64 left = bytes; left > 0; left -= block.size())
            stream.writeRawData(block.constData(), int(qMin<qint64>(left, block.size())));
    });
}

// The HRV file's records alone, from the five series.
void BM_Stage_HrvEdfWrite(benchmark::State &state)
{
    const EcgStages &s = ecgStages();
    const int records = derivedRecords();
    timeFileWrites(state, [&](QDataStream &stream) {
        TagList tags = hourlyTags(0);
        benchmark::DoNotOptimize(writeHrvEdfRecords(stream, s.rr, s.rPeak, s.sdnn, s.hfPower, s.lhRatio, records, 0,
                                                    &tags.times, &tags.labels));
    });
}

void BM_Limit_HrvEdfWrite(benchmark::State &state)
{
    writeBytesLimit(state, qint64(derivedRecords()) * edfRecordBytes(EdfFileKind::Hrv));
}

void BM_Stage_BandPowerEdfWrite(benchmark::State &state)
{
    const EcgStages &s = ecgStages();
    const int records = derivedRecords();
    timeFileWrites(state, [&](QDataStream &stream) {
        TagList tags = hourlyTags(0);
        benchmark::DoNotOptimize(writeBandPowerEdfRecords(stream, s.bands.inputs(), records, 0, &tags.times,
                                                          &tags.labels));
    });
}

void BM_Limit_BandPowerEdfWrite(benchmark::State &state)
{
    writeBytesLimit(state, qint64(derivedRecords()) * edfRecordBytes(EdfFileKind::BandPower));
}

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

// The floor as the smallest of its repetitions (and the median); the conversions on all
// cores (0), on one and on two worker threads, in the same run.
BENCHMARK(BM_IoFloor_Ecg)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)
    ->ComputeStatistics("min", smallest);
BENCHMARK(BM_RawToEdf_Ecg)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)
    ->ComputeStatistics("min", smallest);
BENCHMARK(BM_IoFloor_Eeg)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)
    ->ComputeStatistics("min", smallest);
BENCHMARK(BM_RawToEdf_Eeg)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)
    ->ComputeStatistics("min", smallest);
BENCHMARK(BM_Stage_ReadFourSensors)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Limit_ReadFourSensors)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Stage_GapFill)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Stage_GapFillAfterAPlainRead)->Unit(benchmark::kMillisecond)->Repetitions(3);
// Each stage next to its limit, both as medians of their repetitions.
#define STAGE(name)                                                                             \
    BENCHMARK(BM_Stage_##name)->Unit(benchmark::kMillisecond)->Repetitions(7);                 \
    BENCHMARK(BM_Limit_##name)->Unit(benchmark::kMillisecond)->Repetitions(7)
STAGE(RPeaks);
STAGE(RrSeries);
STAGE(HrvFeatures);
STAGE(RrText);
STAGE(BandPowers);
STAGE(GenericEdfWrite);
STAGE(HrvEdfFromRr);
STAGE(HrvEdfWrite);
STAGE(BandPowerEdfWrite);
BENCHMARK(BM_PeakMemory)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
