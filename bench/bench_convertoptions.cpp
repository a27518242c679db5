// The options dialog's OK on a day of four sensors (range cut, gap filling of 1 % lost
// packets, temperature averaging, ADC inversion, tags cut to the range), and the cut of a
// day of HRV series, each against a deep copy of the same sets.
#include "convert/convertoptions.h"
#include "signalsetfixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A day has 24 * 3600 * 4 = 345600 packets at four a second.
constexpr int kPacketsPerDay = 24 * 3600 * 4;
constexpr int kSensors = 4;
// Packets lie 1024 ticks apart, so a second is 4096 ticks.
constexpr qint64 kTicksPerSecond = 4096;

// Four sensors of a day; every hundredth packet lost, at a different place per sensor.
const GenericSignalSet &daySet()
{
    // The set is built once, on the first call, and then shared read-only by every benchmark.
    static const std::unique_ptr<GenericSignalSet> set = [] {
        auto s = std::make_unique<GenericSignalSet>();
        for (int slot = 0; slot < kSensors; ++slot) {
            s->allocateSlot(slot);
            const GenericSlotData d = makeGenericSlot(kPacketsPerDay, 0, slot + 1);
            for (int i = 0; i < kPacketsPerDay; ++i) {
                // Each slot skips the packets where i % 100 equals 17 * slot + 3, which is 3, 20,
                // 37 or 54. This loses 1 % of the packets (3456 per slot) at an offset that
                // differs per sensor.
                if (i % 100 == 17 * slot + 3)
                    continue;
                s->times[slot]->append(d.times[i]);
                s->shortFlags[slot]->append(d.shortFlags[i]);
                s->fillFlags[slot]->append(d.fillFlags[i]);
                // Each packet contributes 64 ADC samples and four Z samples, taken from the
                // matching offsets of the full slot.
                s->adc[slot]->append(d.adc.sliced(64 * i, 64));
                s->temperature[slot]->append(d.temperature[i]);
                s->accelX[slot]->append(d.accelX[i]);
                s->accelY[slot]->append(d.accelY[i]);
                s->accelZ[slot]->append(d.accelZ.sliced(4 * i, 4));
                s->activity[slot]->append(d.activity[i]);
                s->rfValues[slot]->append(d.rfValues[i]);
            }
        }
        return s;
    }();
    return *set;
}

// A tag every 30 s over the day.
TagList dayTags()
{
    TagList tags;
    // Tags are placed every 30 * 4096 ticks from tick 0 up to the day's 345600 * 1024 ticks, which
    // makes 2880 tags.
    for (qint64 t = 0; t < qint64(kPacketsPerDay) * 1024; t += 30 * kTicksPerSecond)
        tags.insert(t, QStringLiteral("tag"));
    return tags;
}

const HrvSignalSet &dayHrv()
{
    static const std::unique_ptr<HrvSignalSet> set = [] {
        auto s = std::make_unique<HrvSignalSet>();
        // The HRV slot is filled with 24 * 3600 * 32 = 2764800 entries.
        putHrvSlot(*s, 0, 24 * 3600 * 32, 0);
        return s;
    }();
    return *set;
}

qint64 bytesOf(const GenericSignalSet &s)
{
    qint64 bytes = 0;
    // Each packet counts a fixed 8 + 1 + 1 + 2 * 4 + 1 = 19 bytes, plus 2 bytes per ADC sample and
    // per Z sample. The result is only used for the reported byte rate.
    for (int slot = 0; slot < kSensors; ++slot)
        bytes += s.times[slot]->size() * (8 + 1 + 1 + 2 * 4 + 1) + s.adc[slot]->size() * 2 + s.accelZ[slot]->size() * 2;
    return bytes;
}

void BM_DeepCopy_4Sensors(benchmark::State &state)
{
    const GenericSignalSet &source = daySet();
    const TagList tags = dayTags();
    for (auto _ : state) {
        GenericSignalSet copy;
        deepCopy(source, copy);
        TagList t = tags;
        // Detaching forces the shared tag vectors to be copied here, so the baseline pays for the
        // same tag copy as the options run.
        t.times.detach();
        t.labels.detach();
        benchmark::DoNotOptimize(copy.adc[0]->data());
    }
    state.SetBytesProcessed(state.iterations() * bytesOf(source));
}

void BM_OptionsAccept_4Sensors(benchmark::State &state)
{
    // The temporary directory becomes the current directory while the benchmark runs, and the
    // directory it replaces is restored at the end.
    QTemporaryDir dir;  // no settings file
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const GenericSignalSet &source = daySet();
    const TagList tags = dayTags();
    for (auto _ : state) {
        // Timing is paused while the copy and the model are built, so only accept is measured.
        state.PauseTiming();
        GenericSignalSet set;
        deepCopy(source, set);
        ConvertOptions options;
        options.tags = tags;
        options.tags.times.detach();
        options.tags.labels.detach();
        float alpha = DefaultAlphaHz, sigma = DefaultSigmaHz;
        ConvertOptionsModel model(options.bind(ConvertMode::RawToEdf, &alpha, &sigma, &set));
        ConvertOptionsChoices choices = model.initialChoices();
        choices.start = choices.start.addSecs(60);  // a minute off both ends
        choices.end = choices.end.addSecs(-60);
        choices.invertAdc = true;
        state.ResumeTiming();
        model.accept(choices);
        benchmark::DoNotOptimize(set.adc[0]->data());
        // Accept must leave the full day minus one minute at each end, 345600 - 480 = 345120
        // packets, which is only reached if the 1 % lost packets were filled in.
        if (set.packetCount(0) != kPacketsPerDay - 2 * 60 * 4)
            state.SkipWithError("range or gap filling wrong");
    }
    state.SetBytesProcessed(state.iterations() * bytesOf(source));
    QDir::setCurrent(cwd);
}

void BM_DeepCopy_Hrv(benchmark::State &state)
{
    const HrvSignalSet &source = dayHrv();
    for (auto _ : state) {
        HrvSignalSet copy;
        deepCopy(source, copy);
        benchmark::DoNotOptimize(copy.rr[0]->data());
    }
    // Items are the entries of the source slot, the same measure used by the options run on the
    // HRV series.
    state.SetItemsProcessed(state.iterations() * source.entryCount(0));
}

void BM_OptionsAccept_Hrv(benchmark::State &state)
{
    const HrvSignalSet &source = dayHrv();
    for (auto _ : state) {
        // As in the four-sensor case, only accept is timed. The copy and model setup are excluded.
        state.PauseTiming();
        HrvSignalSet set;
        deepCopy(source, set);
        ConvertOptions options;
        float alpha = DefaultAlphaHz, sigma = DefaultSigmaHz;
        ConvertOptionsModel model(options.bind(ConvertMode::HrvEdfToEdf, &alpha, &sigma, &set));
        ConvertOptionsChoices choices = model.initialChoices();
        choices.start = choices.start.addSecs(60);
        choices.end = choices.end.addSecs(-60);
        state.ResumeTiming();
        model.accept(choices);
        benchmark::DoNotOptimize(set.rr[0]->data());
    }
    state.SetItemsProcessed(state.iterations() * source.entryCount(0));
}

}

BENCHMARK(BM_DeepCopy_4Sensors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptionsAccept_4Sensors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepCopy_Hrv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptionsAccept_Hrv)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
