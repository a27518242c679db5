// Band powers of a recording against the bare FFTs they need (one 512-point transform per
// second of signal), measured in the same run.
#include "signal/powerband.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <random>

namespace {

QVector<qint16> recording(int hours)
{
    // The recording has 256 samples a second: 921600 for one hour and 22118400 for 24.
    const qsizetype n = qsizetype(hours) * 3600 * 256;
    QVector<qint16> adc(n);
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 300.0);
    for (qsizetype i = 0; i < n; ++i)
        adc[i] = qint16(std::lround(noise(rng) + 2000.0 * std::sin(2 * 3.14159265358979 * 10.0 * double(i) / 256.0)));
    return adc;
}

}

static void BM_BareFfts(benchmark::State &state)
{
    // One 512-point transform per second of signal gives 3600 transforms per hour.
    const int frames = int(state.range(0)) * 3600;
    float *in = fftwf_alloc_real(512);
    // A real-to-complex transform of 512 points yields 512 / 2 + 1 = 257 bins.
    fftwf_complex *out = fftwf_alloc_complex(257);
    // FFTW_ESTIMATE plans without trial runs. The input is filled only after planning, so the plan
    // never meets uninitialised data.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(512, in, out, FFTW_ESTIMATE);
    for (int j = 0; j < 512; ++j)
        in[j] = float(j % 61) - 30.0f;
    for (auto _ : state) {
        for (int k = 0; k < frames; ++k) {
            fftwf_execute(plan);
            // Reading bin k % 257 varies the bin while staying within the 257 outputs.
            benchmark::DoNotOptimize(out[k % 257][0]);
        }
        benchmark::ClobberMemory();
    }
    // Items are counted as transforms, so the item rate compares directly with BM_KitFfts.
    state.SetItemsProcessed(state.iterations() * frames);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_BareFfts)->Arg(1)->Arg(24)->Unit(benchmark::kMillisecond);

// The same transforms through the program's FFT kit.
static void BM_KitFfts(benchmark::State &state)
{
    const int frames = int(state.range(0)) * 3600;
    RealFft fft(512);
    // The kit transforms in place on its own buffers, and this loop fills the same sawtooth as the
    // bare case.
    for (int j = 0; j < 512; ++j)
        fft.input()[j] = float(j % 61) - 30.0f;
    for (auto _ : state) {
        for (int k = 0; k < frames; ++k) {
            fft.transform();
            benchmark::DoNotOptimize(fft.output()[k % 257]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_KitFfts)->Arg(1)->Arg(24)->Unit(benchmark::kMillisecond);

static void BM_ComputeBandPowers(benchmark::State &state)
{
    // The recording is generated before timing starts, so only the band computation is measured.
    const QVector<qint16> adc = recording(int(state.range(0)));
    for (auto _ : state) {
        // The band vectors are recreated on every iteration, so each computation starts with empty
        // outputs.
        std::array<QVector<qint16>, PowerBandCount> bands;
        BandLevelOutputs outputs;
        for (int b = 0; b < PowerBandCount; ++b)
            outputs[size_t(b)] = &bands[size_t(b)];
        computeBandPowers(adc, outputs);
        benchmark::DoNotOptimize(bands[7].constData());
    }
    // Items are seconds of signal (samples / 256), which matches the transform count of the FFT
    // benchmarks.
    state.SetItemsProcessed(state.iterations() * (adc.size() / 256));
}
BENCHMARK(BM_ComputeBandPowers)->Arg(1)->Arg(24)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
