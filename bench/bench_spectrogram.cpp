// The offline spectrogram of a 24-hour span: its columns (every bin, and only the bins the
// image's rows show), and columns plus the rendered image as the window makes them, against
// the bare FFTs of the same frames measured in the same run; then the paint of an image
// already computed.
#include "viewer/qqwidget.h"
#include "viewer/spectrogramcolumns.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <random>

namespace {

struct Recording {
    QVector<short> series;
    QVector<qint64> times;
};

const Recording &day()
{
    static const Recording r = [] {
        Recording d;
        const qsizetype n = qsizetype(24) * 3600 * 256;
        d.series.resize(n);
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0.0, 300.0);
        for (qsizetype i = 0; i < n; ++i)
            d.series[i] = short(std::lround(noise(rng) + 2000.0 * std::sin(2 * 3.14159265358979 * 10.0 * double(i) / 256.0)));
        d.times.resize(n / 64);
        for (qsizetype p = 0; p < d.times.size(); ++p)
            d.times[p] = 1024 * p;
        return d;
    }();
    return r;
}

}

// The baseline: load each frame of the span into the FFT's input and transform it.
static void BM_BareFftsOfTheFrames(benchmark::State &state)
{
    const Recording &r = day();
    const std::vector<qsizetype> starts = spectrogramFrameStarts(r.series.size(), SpectrogramColumns::MaxColumns);
    float *in = fftwf_alloc_real(512);
    fftwf_complex *out = fftwf_alloc_complex(257);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(512, in, out, FFTW_ESTIMATE);
    for (auto _ : state) {
        for (qsizetype s : starts) {
            const short *frame = r.series.constData() + s;
            for (int j = 0; j < 512; ++j)
                in[j] = float(frame[j]);
            fftwf_execute(plan);
            benchmark::DoNotOptimize(out[s % 257][0]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * qint64(starts.size()));
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_BareFftsOfTheFrames)->Unit(benchmark::kMillisecond);

static void BM_ComputeColumns(benchmark::State &state)
{
    const Recording &r = day();
    SpectrogramColumns columns;
    DisplaySpectrum spectrum;
    for (auto _ : state) {
        benchmark::DoNotOptimize(columns.compute(r.series, r.times, 0, r.times.last(), 8.0f, 0.0f, 720, spectrum));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * columns.count());
}
BENCHMARK(BM_ComputeColumns)->Unit(benchmark::kMillisecond);

// The bins the rows of the full-height image show, as the window computes them.
static void BM_ComputeShownColumns(benchmark::State &state)
{
    const Recording &r = day();
    SpectrogramColumns columns;
    DisplaySpectrum spectrum;
    const std::vector<int> rowBins = spectrogramRowBins(256, qqwidget::ImageHeight);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            columns.compute(r.series, r.times, 0, r.times.last(), 8.0f, 0.0f, 720, spectrum, rowBins));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * columns.count());
}
BENCHMARK(BM_ComputeShownColumns)->Unit(benchmark::kMillisecond);

// As the window does it on "Set".
static void BM_ComputeAndRender(benchmark::State &state)
{
    const Recording &r = day();
    qqwidget widget;
    DisplaySpectrum spectrum;
    for (auto _ : state) {
        widget.showSpan(r.series, r.times, 0, r.times.last(), 8.0f, 0.0f, 720, 256, spectrum);
        benchmark::DoNotOptimize(widget.image().constBits());
    }
    state.SetItemsProcessed(state.iterations() * widget.columnCount());
}
BENCHMARK(BM_ComputeAndRender)->Unit(benchmark::kMillisecond);

// The rendering alone, of columns already computed.
static void BM_RenderComputedColumns(benchmark::State &state)
{
    const Recording &r = day();
    qqwidget widget;
    DisplaySpectrum spectrum;
    const int made = widget.columns().compute(r.series, r.times, 0, r.times.last(), 8.0f, 0.0f, 720, spectrum);
    for (auto _ : state) {
        widget.setColumn(256, made);
        benchmark::DoNotOptimize(widget.image().constBits());
    }
}
BENCHMARK(BM_RenderComputedColumns)->Unit(benchmark::kMillisecond);

// One paint event of the whole widget over a computed image.
static void BM_PaintComputedImage(benchmark::State &state)
{
    const Recording &r = day();
    qqwidget widget;
    DisplaySpectrum spectrum;
    widget.setColumn(256, widget.columns().compute(r.series, r.times, 0, r.times.last(), 8.0f, 0.0f, 720, spectrum));
    QImage target(widget.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        widget.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PaintComputedImage)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every rendering writes its timing line; keep the benchmark's output readable.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(msg));
    });
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
