// Four biofeedback windows bound to four sensors, fed one hour of ECG packets (16 a
// second in all), each packet followed by the repaint Qt would do before the next one.
// Baselines in the same run: parsing the same payloads alone, the four windows' analyses
// alone (beats and bands, without the windows), and their beat analyses alone, on the same
// ECG and on one whose rhythm is lost every few seconds.
#include "files/sensordatapayload.h"
#include "live/biofeedbackprocessor.h"
#include "live/biofeedbackwindow.h"
#include "livesignal.h"
#include "syntheticecg.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kSensors = 4;
constexpr int kPacketsPerSecond = 4 * kSensors;
constexpr int kHour = 3600 * kPacketsPerSecond;
constexpr int kCycleSeconds = 200;
constexpr int kCycle = kCycleSeconds * 4;  // packets of one sensor before the ECG repeats

const char *const kSelectors[] = {"checkSignalA", "checkSignalB", "checkSignalC", "checkSignalD", "checkSignalE"};
const char *const kViews[] = {"drawSignalA", "drawSignalB", "drawSignalC", "drawSignalD", "drawSignalE"};

// The packets of the four sensors, in the order the chooser would hand them over.
const std::vector<UcPacket> &packets()
{
    static const std::vector<UcPacket> all = [] {
        std::vector<QVector<short>> ecg;
        for (int s = 0; s < kSensors; ++s)
            ecg.push_back(makeSyntheticEcg(kCycleSeconds + 1, unsigned(20 + s), 150.0, 1500.0).samples);
        std::vector<UcPacket> v;
        v.reserve(kCycle * kSensors);
        for (int n = 0; n < kCycle; ++n)
            for (int s = 0; s < kSensors; ++s)
                v.push_back(SyntheticSensor(quint8(10 + s)).recordWith(n, ecg[size_t(s)]));
        return v;
    }();
    return all;
}

// The same hour from an ECG whose rhythm is lost every few seconds: 60 bpm with every 7th
// beat missing and the signal clipped, high and low in turn, for 0.4 to 1.6 s every 7 to
// 10 s.
const std::vector<UcPacket> &lostRhythmPackets()
{
    static const std::vector<UcPacket> all = [] {
        std::vector<QVector<short>> ecg;
        for (int s = 0; s < kSensors; ++s) {
            QVector<int> beats;
            for (int t = 150, k = 1; t < kCycleSeconds * 256; t += 256, ++k)
                if (k % 7 != 0)
                    beats.append(t);
            QVector<short> x = makeEcgOfBeats(kCycleSeconds + 1, beats, unsigned(30 + s)).samples;
            int length = 100;
            bool high = true;
            for (int at = 3 * 256 + 61 * s; at + 400 < x.size(); at += 7 * 256 + 37 * (at % 23)) {
                length = 100 + (length * 7 + 53) % 300;
                std::fill(x.begin() + at, x.begin() + at + length, short(high ? 32767 : -32768));
                high = !high;
            }
            ecg.push_back(x);
        }
        std::vector<UcPacket> v;
        v.reserve(kCycle * kSensors);
        for (int n = 0; n < kCycle; ++n)
            for (int s = 0; s < kSensors; ++s)
                v.push_back(SyntheticSensor(quint8(10 + s)).recordWith(n, ecg[size_t(s)]));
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

void setCpuCounters(benchmark::State &state, double cpu, int packetCount)
{
    const double perPacket = cpu / double(packetCount);
    state.counters["cpu_us_per_packet"] = perPacket * 1e6;
    state.counters["core_pct_realtime"] = perPacket * kPacketsPerSecond * 100.0;
}

// Selector items: 1 RR, 2 RPeak, 3 + band.
int band(PowerBand b)
{
    return 3 + int(b);
}

struct Windows {
    Windows(const std::array<int, 5> &items, int sweepSlider)
    {
        for (int s = 0; s < kSensors; ++s) {
            auto w = std::make_unique<biofeedback>(&count);
            w->move(20 + 60 * s, 20 + 40 * s);
            w->resetState(false);
            w->attachDevice(10 + s);
            w->show();
            for (int k = 0; k < 5; ++k)
                w->findChild<QComboBox *>(QLatin1String(kSelectors[k]))->setCurrentIndex(items[size_t(k)]);
            auto *slider = w->findChild<QSlider *>(QStringLiteral("timeSlider"));
            slider->setMaximum(qMax(slider->maximum(), sweepSlider));
            slider->setValue(sweepSlider);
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
    std::vector<std::unique_ptr<biofeedback>> windows;
};

void runWindows(benchmark::State &state, const std::array<int, 5> &items, int sweepSlider)
{
    const std::vector<UcPacket> &all = packets();
    for (auto _ : state) {
        Windows rig(items, sweepSlider);
        int largest = 0;
        const double start = cpuSeconds();
        for (int i = 0; i < kHour; ++i) {
            const UcPacket &p = all[size_t(i % int(all.size()))];
            benchmark::DoNotOptimize(rig.windows[size_t(i % kSensors)]->receivePacket(&p));
            QCoreApplication::processEvents();
            if (i % 997 == 0)
                largest = qMax(largest, rig.largestScene());
        }
        setCpuCounters(state, cpuSeconds() - start, kHour);
        state.counters["items_largest_scene_end"] = rig.largestScene();
        state.counters["items_largest_scene_seen"] = qMax(largest, rig.largestScene());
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

// Baseline: the four windows' analyses, both paths on, without any window.
static void BM_AnalysesOnly(benchmark::State &state)
{
    const std::vector<UcPacket> &all = packets();
    BiofeedbackProcessor::Paths both;
    both.beats = both.bands = true;
    for (auto _ : state) {
        std::vector<std::unique_ptr<BiofeedbackProcessor>> analyses;
        for (int s = 0; s < kSensors; ++s)
            analyses.push_back(std::make_unique<BiofeedbackProcessor>());
        const double start = cpuSeconds();
        for (int i = 0; i < kHour; ++i) {
            const UcPacket &p = all[size_t(i % int(all.size()))];
            BiofeedbackProcessor &a = *analyses[size_t(i % kSensors)];
            benchmark::DoNotOptimize(a.decodePacket(p.payload, p.length, false, both));
            benchmark::DoNotOptimize(a.rrValue());
        }
        setCpuCounters(state, cpuSeconds() - start, kHour);
    }
}
BENCHMARK(BM_AnalysesOnly)->Iterations(1)->Unit(benchmark::kMillisecond);

// Baseline: the four windows' beat analyses alone, on the ECG of the windows and on one
// whose rhythm is lost every few seconds.
static void runBeatsOnly(benchmark::State &state, const std::vector<UcPacket> &all)
{
    BiofeedbackProcessor::Paths beats;
    beats.beats = true;
    for (auto _ : state) {
        std::vector<std::unique_ptr<BiofeedbackProcessor>> analyses;
        for (int s = 0; s < kSensors; ++s)
            analyses.push_back(std::make_unique<BiofeedbackProcessor>());
        qint64 found = 0;
        const double start = cpuSeconds();
        for (int i = 0; i < kHour; ++i) {
            const UcPacket &p = all[size_t(i % int(all.size()))];
            BiofeedbackProcessor &a = *analyses[size_t(i % kSensors)];
            benchmark::DoNotOptimize(a.decodePacket(p.payload, p.length, false, beats));
            found += a.packetBeats().size();
        }
        setCpuCounters(state, cpuSeconds() - start, kHour);
        state.counters["beats"] = double(found);
    }
}

static void BM_BeatsOnly(benchmark::State &state)
{
    runBeatsOnly(state, packets());
}
BENCHMARK(BM_BeatsOnly)->Iterations(1)->Unit(benchmark::kMillisecond);

static void BM_BeatsOnlyLostRhythms(benchmark::State &state)
{
    runBeatsOnly(state, lostRhythmPackets());
}
BENCHMARK(BM_BeatsOnlyLostRhythms)->Iterations(1)->Unit(benchmark::kMillisecond);

// The measured cases: 1200-s sweeps (time slider 10), five traces per window.
static void BM_FourWindowsHeartTraces1200s(benchmark::State &state)
{
    runWindows(state, {1, 2, band(PowerBand::Alpha), band(PowerBand::Beta), band(PowerBand::Theta)}, 10);
}
BENCHMARK(BM_FourWindowsHeartTraces1200s)->Iterations(1)->Unit(benchmark::kMillisecond);

static void BM_FourWindowsBandTraces1200s(benchmark::State &state)
{
    runWindows(state,
               {band(PowerBand::Alpha), 1, band(PowerBand::Beta), band(PowerBand::Theta), band(PowerBand::Delta)}, 10);
}
BENCHMARK(BM_FourWindowsBandTraces1200s)->Iterations(1)->Unit(benchmark::kMillisecond);

// The slider's longest sweep (1200 steps of 120 s): the same cost, the same one picture.
static void BM_FourWindowsBandTracesLongest(benchmark::State &state)
{
    runWindows(state,
               {band(PowerBand::Alpha), 1, band(PowerBand::Beta), band(PowerBand::Theta), band(PowerBand::Delta)}, 1200);
}
BENCHMARK(BM_FourWindowsBandTracesLongest)->Iterations(1)->Unit(benchmark::kMillisecond);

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
