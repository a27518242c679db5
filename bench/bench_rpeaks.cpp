// R-peak detection over a day at 256 Hz against one pass of the 8-sample running sum over
// the same samples.
#include "signal/rpeaks.h"

#include <benchmark/benchmark.h>

#include <QVector>

#include <cmath>
#include <random>

namespace {

constexpr int Fs = 256;
// 24 * 3600 * 256 = 22118400 samples.
constexpr int DaySamples = 24 * 3600 * Fs;

const QVector<short> &dayOfEcg()
{
    // The day is built once, with a fixed seed, so every run and repetition sees the same samples
    // and finds the same peaks.
    static const QVector<short> ecg = [] {
        QVector<short> x(DaySamples);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> noise(-100, 100);
        for (int j = 0; j < DaySamples; ++j)
            x[j] = short(noise(rng));
        // 70 bpm with a slow swing of the interval.
        double t = 100;
        // Stopping 32 samples short of the end keeps c + 12 inside the vector.
        while (t < DaySamples - 32) {
            const int c = int(t);
            for (int k = -12; k <= 12; ++k)
                x[c + k] = short(x[c + k] + 9000 * std::exp(-0.5 * k * k / 12.0));
            // The interval is 219 ± 15 samples, about 0.86 s at 256 Hz. Its swing has a period of
            // 2π * 20 * 256, about 32000 samples or two minutes.
            t += 219.0 + 15.0 * std::sin(t / (20.0 * Fs));
        }
        return x;
    }();
    return ecg;
}

void BM_RunningSum(benchmark::State &state)
{
    const QVector<short> &ecg = dayOfEcg();
    for (auto _ : state) {
        const short *x = ecg.constData();
        int sum = 0;
        for (int k = 0; k < 8; ++k)
            sum += x[k];
        int best = sum;
        for (qsizetype p = 1; p + 8 <= ecg.size(); ++p) {
            // The sample leaving the window is dropped and the one entering it is added, so each
            // step costs two reads. A sum of eight shorts cannot overflow int.
            sum += int(x[p + 7]) - int(x[p - 1]);
            if (sum > best)
                best = sum;
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(state.iterations() * ecg.size());
}
BENCHMARK(BM_RunningSum)->Unit(benchmark::kMillisecond);

void BM_DetectRPeaksDay(benchmark::State &state)
{
    const QVector<short> &ecg = dayOfEcg();
    QVector<unsigned char> flags;
    qsizetype found = 0;
    for (auto _ : state) {
        // These three are reset on every iteration, so no repetition starts from what the one
        // before it found.
        int amplitude = 0, expectedRr = 0, lastRr = 0;
        QVector<int> peaks = detectRPeaks(ecg, Fs, int(ecg.size() / Fs), flags, true, true,
                                          &amplitude, &expectedRr, &lastRr);
        benchmark::DoNotOptimize(peaks.data());
        found = peaks.size();
    }
    // The peak count comes from the last iteration; all iterations see the same samples.
    state.counters["peaks"] = double(found);
    state.SetItemsProcessed(state.iterations() * ecg.size());
}
BENCHMARK(BM_DetectRPeaksDay)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
