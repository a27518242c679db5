// A sleep analysis of 24 hours of generic EDF+ against its floor, measured in the same
// run: reading the file and computing its band levels, which every analysis must do.
#include "analysis/analysisrun.h"
#include "analysis/staging.h"
#include "device/devicetime.h"
#include "files/edffields.h"
#include "files/edfheader.h"
#include "files/edfreader.h"
#include "files/edfwriter.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

constexpr int Hours = 24;

QDateTime start()
{
    return QDateTime(QDate(2014, 1, 5), QTime(22, 0));
}

// A night: stretches of 45 Hz, 10 Hz and 2 Hz with noise, lying, a little movement.
QString writeNight(const QString &path)
{
    // At 24 hours this is 345600 packets, four a second, each holding 64 ADC samples, so the ADC
    // runs at 256 samples a second.
    const qsizetype packets = qsizetype(Hours) * 3600 * 4;
    QVector<qint64> times;
    QVector<qint16> adc, temperature, x, y, z, activity;
    times.reserve(packets);
    adc.reserve(packets * 64);
    z.reserve(packets * 4);
    // Fixed seeds make the file identical on every run, so timings from different runs compare the
    // same input.
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 200.0);
    const qint64 first = ticksFromDateTime(start());
    const double rates[] = {45.0, 10.0, 2.0, 6.0};
    for (qsizetype p = 0; p < packets; ++p) {
        // The rate changes every 4 * 1800 = 7200 packets (half an hour) and cycles through 45, 10,
        // 2 and 6 Hz. For example, packet 7200 falls in the 10 Hz stretch and packet 28800 starts
        // the 45 Hz stretch again.
        const double hz = rates[(p / (4 * 1800)) % 4];
        // Packets lie 1024 ticks apart, and four of them make a second, so a second is 4096 ticks.
        times.append(first + p * 1024);
        for (int i = 0; i < 64; ++i) {
            // This is the sample's time in seconds at 256 samples a second. For example, packet 4,
            // sample 0 gives 256 / 256 = 1.0 s.
            const double t = double(p * 64 + i) / 256.0;
            // An amplitude of 3000 plus noise with a standard deviation of 200 stays well inside
            // the qint16 range before the rounded value is narrowed.
            adc.append(qint16(std::lround(3000.0 * std::sin(2.0 * M_PI * hz * t) + noise(rng))));
        }
        temperature.append(qint16(36 * 16));
        // X ramps from 0 to 624 in steps of 16 and repeats every 40 packets. Y stays at 0.
        x.append(qint16((p % 40) * 16));
        y.append(0);
        // Activity is 20000 on every 997th packet and 0 otherwise.
        activity.append(p % 997 == 0 ? 20000 : 0);
        for (int q = 0; q < 4; ++q)
            z.append(qint16(16000 + (p + q) % 64));
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QDataStream stream(&file);
    stream.setByteOrder(QDataStream::LittleEndian);
    // Each record holds 32 packets (8 s), so a day gives 10800 records. The division is exact
    // because the packet count is a multiple of 32.
    const int records = int(packets / 32);
    writeGenericEdfHeader(stream, QStringLiteral("X X X X"), edfRecordingField(start(), 42), start(), records);
    // The two tags fall 1 h and 2 h after the start, because a second is 4096 ticks.
    QVector<qint64> tagTimes{first + 3600 * 4096LL, first + 7200 * 4096LL};
    QVector<QString> tagLabels{QStringLiteral("lights out"), QStringLiteral("awake")};
    writeGenericEdfRecords(stream, adc, temperature, x, y, z, activity, 0, first, times, &tagTimes, &tagLabels);
    return path;
}

struct Fixture {
    QTemporaryDir dir;
    QString input;
    // The directory is declared before input, so it exists when filePath is called. The file is
    // written once, in the constructor.
    Fixture() { input = writeNight(dir.filePath(QStringLiteral("night.edf"))); }
};

Fixture &fixture()
{
    // The fixture is built on the first call, and main makes that call before any benchmark runs,
    // so writing the file is never timed. It is shared by every benchmark and lasts until the
    // program exits.
    static Fixture f;
    return f;
}

class BenchHost : public AnalysisHost {
public:
    QString inputPath() const override { return fixture().input; }
    // Log lines from the analysis are dropped, so printing them costs nothing.
    void appendLine(const QString &) override {}
    // OK in the options dialog, through its own logic (the range applied to the set).
    bool runOptions(const ConvertOptionsBinding &binding) override
    {
        ConvertOptionsModel model(binding);
        ConvertOptionsChoices c = model.initialChoices();
        // The output goes into the fixture's temporary directory. The path needs the trailing
        // slash.
        c.outDir = fixture().dir.path() + QLatin1Char('/');
        c.useProfile = false;
        model.setRrFile(true);
        // Accept applies the chosen range to the bound set. Returning true tells the analysis the
        // dialog ended with OK.
        model.accept(c);
        return true;
    }
    // Touching the Z data keeps the posture hand-over from being optimised away.
    void showPosture(const PostureFeed &feed) override { benchmark::DoNotOptimize(feed.z->constData()); }
};

}

// The floor: the input read into a signal set and its band levels, once a second.
static void BM_ReadAndBandPowers(benchmark::State &state)
{
    const QString path = fixture().input;
    // Each iteration reopens and rereads the whole file, so reading is part of the floor.
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QDataStream stream(&file);
        stream.setByteOrder(QDataStream::LittleEndian);
        EdfHeader header;
        readEdfHeader(stream, &header);
        GenericSignalSet set;
        TagList tags;
        // Slot 0 is allocated before the read, and set.adc[0] is dereferenced after it.
        set.allocateSlot(0);
        readGenericEdfData(stream, header.start, header.samplesPerRecord, &set, &tags);
        std::array<QVector<qint16>, PowerBandCount> bands;
        BandLevelOutputs outputs;
        // Every output pointer targets a fresh vector that is local to this iteration.
        for (int b = 0; b < PowerBandCount; ++b)
            outputs[size_t(b)] = &bands[size_t(b)];
        computeBandPowers(*set.adc[0], outputs);
        benchmark::DoNotOptimize(bands[9].constData());
    }
}
// MinTime(3.0) makes the library keep repeating the function until at least 3 s have been
// measured.
BENCHMARK(BM_ReadAndBandPowers)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The whole sleep analysis: the same, the options dialog's range and gap filling, the
// staging, the posture hand-over and the three output files (summary, epoch scores,
// hypnogram).
static void BM_SleepAnalysis(benchmark::State &state)
{
    BenchHost host;
    // Alpha and sigma live outside the loop and are passed by pointer, so any value the analysis
    // writes to them carries into the next iteration.
    float alpha = DefaultAlphaHz;
    float sigma = DefaultSigmaHz;
    for (auto _ : state) {
        const AnalysisOutcome outcome = analyze(sleepVariant(), host, &alpha, &sigma);
        // An analysis that does not finish marks the benchmark as failed rather than reporting its
        // time.
        if (outcome != AnalysisOutcome::Finished)
            state.SkipWithError("the analysis did not finish");
    }
}
BENCHMARK(BM_SleepAnalysis)->Unit(benchmark::kMillisecond)->MinTime(3.0);

static void BM_MeditationAnalysis(benchmark::State &state)
{
    BenchHost host;
    float alpha = DefaultAlphaHz;
    float sigma = DefaultSigmaHz;
    // Unlike the sleep benchmark, this one does not check the outcome.
    for (auto _ : state)
        analyze(meditationVariant(), host, &alpha, &sigma);
}
BENCHMARK(BM_MeditationAnalysis)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The staging alone over a day of band levels.
static void BM_StagingOnly(benchmark::State &state)
{
    const qsizetype seconds = qsizetype(Hours) * 3600;
    std::array<QVector<qint16>, PowerBandCount> bands;
    // Every second of the day has one level per band, four X, Y and activity samples, and sixteen
    // Z samples at 16384.
    QVector<qint16> x(seconds * 4, 0), y(seconds * 4, 0), z(seconds * 16, 16384), activity(seconds * 4, 0);
    std::mt19937 rng(5);
    // Band levels are uniform random values between 0 and 12000, drawn once before timing.
    std::uniform_int_distribution<int> level(0, 12000);
    for (auto &band : bands)
        for (qsizetype k = 0; k < seconds; ++k)
            band.append(qint16(level(rng)));
    StagingInputs in;
    for (int b = 0; b < PowerBandCount; ++b)
        in.bands[size_t(b)] = &bands[size_t(b)];
    in.accelX = &x;
    in.accelY = &y;
    in.accelZ = &z;
    in.activity = &activity;
    // The thresholds are computed once, outside the timed loop.
    const AnalysisThresholds th = defaultAnalysisThresholds(sleepVariant());
    for (auto _ : state) {
        const StagingResult r = runStaging(sleepVariant(), th, in);
        benchmark::DoNotOptimize(r.stateSeries.constData());
    }
}
BENCHMARK(BM_StagingOnly)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The Qt application object exists before any benchmark runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Unknown command-line arguments end the program with status 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // This call writes the night file here, outside any timed region.
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
