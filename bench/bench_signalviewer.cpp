// The signal viewer on a day of generic data: opening it (copy, show and the first
// drawing of all six plots with the whole day on screen) and one pan step, against copying
// the same series once, measured in the same run; and a redraw of eight hours at the
// widest span, where every pixel column of plot A covers some ten thousand samples.
#include "viewer/signalviewer.h"

#include "edffixtures.h"

#include <QApplication>
#include <QImage>
#include <QSlider>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kDayPackets = 24 * 3600 * 4;

struct Day {
    GenericSlotData data = makeGenericSlot(kDayPackets, 4096 * 3600);
    QVector<qint64> tagTimes;
    QVector<QString> tagLabels;
    qint64 start = 0;
    qint64 end = 0;

    Day()
    {
        // A tag every quarter of an hour.
        for (int p = 0; p < kDayPackets; p += 3600) {
            tagTimes.append(data.times[p]);
            tagLabels.append(QStringLiteral("tag %1").arg(p));
        }
        start = data.times.first();
    }

    std::unique_ptr<signalviewer> open()
    {
        GenericSlotData &d = data;
        auto v = std::make_unique<signalviewer>(&d.adc, &d.accelX, &d.accelY, &d.accelZ, &d.temperature, &d.times,
                                                &start, &end, &tagTimes, &tagLabels, uchar(3), char(3), nullptr,
                                                &d.shortFlags);
        v->setTagEditVisible(true);
        v->show();
        return v;
    }
};

Day &day()
{
    static Day d;
    return d;
}

// Eight hours of generic data, without tags.
struct EightHours {
    GenericSlotData data = makeGenericSlot(8 * 3600 * 4, 4096 * 3600, 2);
    QVector<qint64> tagTimes;
    QVector<QString> tagLabels;
    qint64 start = data.times.first();
    qint64 end = 0;

    std::unique_ptr<signalviewer> open()
    {
        GenericSlotData &d = data;
        auto v = std::make_unique<signalviewer>(&d.adc, &d.accelX, &d.accelY, &d.accelZ, &d.temperature, &d.times,
                                                &start, &end, &tagTimes, &tagLabels, uchar(3), char(3), nullptr,
                                                &d.shortFlags);
        v->show();
        return v;
    }
};

template <typename T>
QVector<T> deepCopy(const QVector<T> &v)
{
    return QVector<T>(v.cbegin(), v.cend());
}

}

// The baseline: the six series the viewer copies, copied once.
static void BM_CopyTheSeriesOnce(benchmark::State &state)
{
    const GenericSlotData &d = day().data;
    for (auto _ : state) {
        QVector<short> adc = deepCopy(d.adc);
        QVector<short> x = deepCopy(d.accelX);
        QVector<short> y = deepCopy(d.accelY);
        QVector<short> z = deepCopy(d.accelZ);
        QVector<short> temperature = deepCopy(d.temperature);
        QVector<qint64> times = deepCopy(d.times);
        benchmark::DoNotOptimize(adc.data());
        benchmark::DoNotOptimize(times.data());
        benchmark::ClobberMemory();
        state.PauseTiming();
        adc = {};
        x = y = z = temperature = {};
        times = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CopyTheSeriesOnce)->Unit(benchmark::kMillisecond);

// Construction (the copy), the show (reset and drawing) and painting the dialog once.
static void BM_OpenAndFirstDraw(benchmark::State &state)
{
    Day &d = day();
    QImage target(QSize(773, 556), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        std::unique_ptr<signalviewer> v = d.open();
        v->render(&target);
        benchmark::DoNotOptimize(target.constBits());
        state.PauseTiming();
        v.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAndFirstDraw)->Unit(benchmark::kMillisecond);

// One step of the ShiftSlider with the whole day on screen: both cursor scans, the five
// traces and the tag strip rebuilt; with argument 1 also the events that follow it, in
// which the dialog paints what changed.
static void BM_PanStep(benchmark::State &state)
{
    const bool paint = state.range(0) == 1;
    std::unique_ptr<signalviewer> v = day().open();
    auto *shift = v->findChild<QSlider *>(QStringLiteral("ShiftSlider"));
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        shift->setValue(++step % 2 ? 1000 : 0);
        if (paint)
            QCoreApplication::processEvents();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PanStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Eight hours at the widest span (the viewer opens on it): one step of the ShiftSlider
// redraws the five traces, with the events that paint them.
static void BM_RedrawEightHoursWidest(benchmark::State &state)
{
    static EightHours hours;
    std::unique_ptr<signalviewer> v = hours.open();
    auto *shift = v->findChild<QSlider *>(QStringLiteral("ShiftSlider"));
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        shift->setValue(++step % 2);
        QCoreApplication::processEvents();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RedrawEightHoursWidest)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    day();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
