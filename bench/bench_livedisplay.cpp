// Four live display windows bound to four sensors, fed one hour of packets (16 a second
// in all), each packet followed by the repaint Qt would do before the next one. Baselines
// in the same run: parsing the same payloads alone, the display model alone (everything
// but the drawing), the four windows with every trace button up, and the four windows
// drawing into their scenes without painting them.
#include "files/sensordatapayload.h"
#include "live/livedisplaymodel.h"
#include "live/showdatawindow.h"
#include "livesignal.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kSensors = 4;
constexpr int kPacketsPerSecond = 4 * kSensors;
constexpr int kHour = 3600 * kPacketsPerSecond;
constexpr int kTenMinutes = 600 * kPacketsPerSecond;
// The synthetic signals repeat after 800 packets of a sensor (200 s).
constexpr int kCycle = 800;

const char *const kToggles[] = {"checkADC", "checkTemp", "checkAccx", "checkAccy", "checkAccz", "checkSpectrogram"};
const char *const kViews[] = {"drawTemp", "drawAccx", "drawAccy", "drawAccz", "drawADC", "drawfft"};

// The packets of the four sensors, in the order the chooser would hand them over.
const std::vector<UcPacket> &packets()
{
    static const std::vector<UcPacket> all = [] {
        std::vector<UcPacket> v;
        v.reserve(kCycle * kSensors);
        for (int n = 0; n < kCycle; ++n)
            for (int s = 0; s < kSensors; ++s)
                v.push_back(SyntheticSensor(quint8(10 + s)).record(n));
        return v;
    }();
    return all;
}

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double residentMiB()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double heapMiB()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

void setCpuCounters(benchmark::State &state, double cpu, int packetCount)
{
    const double perPacket = cpu / double(packetCount);
    state.counters["cpu_us_per_packet"] = perPacket * 1e6;
    state.counters["core_pct_realtime"] = perPacket * kPacketsPerSecond * 100.0;
}

struct Windows {
    explicit Windows(bool tracesOn)
    {
        for (int s = 0; s < kSensors; ++s) {
            auto w = std::make_unique<showdatawindow>(&count);
            w->move(20 + 60 * s, 20 + 40 * s);
            w->attachDevice(10 + s);
            w->show();
            if (tracesOn)
                for (const char *name : kToggles)
                    w->findChild<QPushButton *>(QLatin1String(name))->setChecked(true);
            windows.push_back(std::move(w));
        }
        QCoreApplication::processEvents();
    }
    ~Windows()
    {
        for (auto &w : windows)
            w->close();
        windows.clear();
        QCoreApplication::processEvents();
    }
    int largestScene() const
    {
        int most = 0;
        for (const auto &w : windows)
            for (const char *name : kViews)
                most = qMax(most, int(w->findChild<QGraphicsView *>(QLatin1String(name))->scene()->items().size()));
        return most;
    }
    int count = 0;
    std::vector<std::unique_ptr<showdatawindow>> windows;
};

// One hour through the four windows; `tracesOn` presses every trace button. With
// `repaint` false the windows draw into their scenes but paint only every 1000 packets.
void runWindows(benchmark::State &state, bool tracesOn, bool repaint = true)
{
    const std::vector<UcPacket> &all = packets();
    for (auto _ : state) {
        Windows rig(tracesOn);
        double rssTen = 0.0, heapTen = 0.0, rssFirstSweep = 0.0;
        int largest = 0;
        const double start = cpuSeconds();
        for (int i = 0; i < kHour; ++i) {
            const UcPacket &p = all[size_t(i % int(all.size()))];
            benchmark::DoNotOptimize(rig.windows[size_t(i % kSensors)]->receivePacket(&p));
            if (repaint || i % 1000 == 0)
                QCoreApplication::processEvents();
            if (i + 1 == 200 * kPacketsPerSecond)
                rssFirstSweep = residentMiB();  // every sweep, the spectrogram's included, has run once
            if (i + 1 == kTenMinutes) {
                rssTen = residentMiB();
                heapTen = heapMiB();
            }
            if (i % 997 == 0)
                largest = qMax(largest, rig.largestScene());
        }
        const double cpu = cpuSeconds() - start;
        setCpuCounters(state, cpu, kHour);
        state.counters["items_largest_scene_end"] = rig.largestScene();
        state.counters["items_largest_scene_seen"] = qMax(largest, rig.largestScene());
        state.counters["rss_MiB_200s"] = rssFirstSweep;
        state.counters["rss_MiB_10min"] = rssTen;
        state.counters["rss_MiB_60min"] = residentMiB();
        state.counters["heap_MiB_10min"] = heapTen;
        state.counters["heap_MiB_60min"] = heapMiB();
    }
}

}

// Baseline: the payload parser over the same hour of packets.
static void BM_ParsePayloadsOnly(benchmark::State &state)
{
    const std::vector<UcPacket> &all = packets();
    for (auto _ : state) {
        const double start = cpuSeconds();
        for (int i = 0; i < kHour; ++i) {
            const UcPacket &p = all[size_t(i % int(all.size()))];
            SensorDataPayload payload;
            benchmark::DoNotOptimize(SensorDataPayload::decode(p.payload, p.length, &payload));
            benchmark::DoNotOptimize(payload);
        }
        setCpuCounters(state, cpuSeconds() - start, kHour);
    }
}
BENCHMARK(BM_ParsePayloadsOnly)->Iterations(1)->Unit(benchmark::kMillisecond);

// Baseline: four display models doing all but the drawing.
static void BM_DisplayModelsOnly(benchmark::State &state)
{
    const std::vector<UcPacket> &all = packets();
    const QRect temperature(445, 339, 141, 81), accelX(445, 30, 141, 101), accelY(445, 133, 141, 101),
        accelZ(445, 236, 141, 101), signal(30, 30, 401, 141), spectrogram(30, 200, 402, 226);
    LiveDisplayModel::Switches on;
    on.temperature = on.x = on.y = on.z = on.spectrogram = true;
    for (auto _ : state) {
        std::vector<std::unique_ptr<LiveDisplayModel>> models;
        for (int s = 0; s < kSensors; ++s) {
            models.push_back(std::make_unique<LiveDisplayModel>());
            models.back()->setSpectrogramColumns(400);
        }
        const double start = cpuSeconds();
        for (int i = 0; i < kHour; ++i) {
            const UcPacket &p = all[size_t(i % int(all.size()))];
            LiveDisplayModel &m = *models[size_t(i % kSensors)];
            m.decodePacket(p.payload, p.length);
            m.updateBuffers(on);
            m.scaleSamples(false);
            benchmark::DoNotOptimize(m.traceStep(LiveDisplayModel::TemperatureTrace, temperature).segments.size());
            benchmark::DoNotOptimize(m.traceStep(LiveDisplayModel::XTrace, accelX).segments.size());
            benchmark::DoNotOptimize(m.traceStep(LiveDisplayModel::YTrace, accelY).segments.size());
            benchmark::DoNotOptimize(m.traceStep(LiveDisplayModel::ZTrace, accelZ).segments.size());
            benchmark::DoNotOptimize(m.traceStep(LiveDisplayModel::SignalTrace, signal).segments.size());
            benchmark::DoNotOptimize(m.takeSpectrogramColumn(spectrogram).size());
        }
        setCpuCounters(state, cpuSeconds() - start, kHour);
    }
}
BENCHMARK(BM_DisplayModelsOnly)->Iterations(1)->Unit(benchmark::kMillisecond);

// Baseline: the four windows shown and fed, every trace button up (the radio value only).
static void BM_FourWindowsTracesOff(benchmark::State &state)
{
    runWindows(state, false);
}
BENCHMARK(BM_FourWindowsTracesOff)->Iterations(1)->Unit(benchmark::kMillisecond);

// What the windows spend on their scenes, without the painting.
static void BM_FourWindowsAllTracesScenesOnly(benchmark::State &state)
{
    runWindows(state, true, false);
}
BENCHMARK(BM_FourWindowsAllTracesScenesOnly)->Iterations(1)->Unit(benchmark::kMillisecond);

// The measured case: every trace and the spectrogram on, repainted after every packet.
static void BM_FourWindowsAllTraces(benchmark::State &state)
{
    runWindows(state, true);
}
BENCHMARK(BM_FourWindowsAllTraces)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
