#include "viewer/signalmodel.h"

#include "files/sensordatapayload.h"
#include "platform/largepages.h"
#include "viewer/bandmix.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSamples = SensorDataPayload::kFullSamples;
constexpr int kShortSamples = SensorDataPayload::kShortSamples;
constexpr int kZPerEntry = SensorDataPayload::kAccelZCount;

const QVector<short> &orEmpty(const QVector<short> *v)
{
    static const QVector<short> none;
    return v ? *v : none;
}

const QVector<qint64> &orEmpty(const QVector<qint64> *v)
{
    static const QVector<qint64> none;
    return v ? *v : none;
}

// The first n elements of v into `to` (all of them when n reaches the size: then the data
// is shared); false when the memory for a copy cannot be had.
template <typename T>
bool takePrefix(QVector<T> &to, const QVector<T> &v, qsizetype n)
{
    if (n >= v.size()) {
        to = v;
        return true;
    }
    return copySeries(to, v, 0, std::max<qsizetype>(0, n));
}

SignalCopies noMemory()
{
    SignalCopies out;
    out.outOfMemory = true;
    return out;
}

// Whole chunks of `chunk` entries that the count series allows and every series holds:
// series s needs perEntry[s] elements per entry.
struct Extent {
    qsizetype size;
    int perEntry;
};
qsizetype wholeChunks(qsizetype countSize, int chunk, std::initializer_list<Extent> series)
{
    qsizetype chunks = countSize / chunk;
    for (const Extent &e : series)
        chunks = std::min(chunks, e.size / (qsizetype(chunk) * e.perEntry));
    return chunks;
}

// The ADC samples of one packet: its own count, by its short flag.
int packetSamples(const QVector<quint8> *shortFlags, qsizetype packet)
{
    if (shortFlags && packet < shortFlags->size() && (*shortFlags)[packet] == 1)
        return kShortSamples;
    return kSamples;
}

bool hasShortPacket(const QVector<quint8> *shortFlags, qsizetype packets)
{
    if (!shortFlags)
        return false;
    const auto end = shortFlags->cbegin() + std::min(packets, shortFlags->size());
    return std::find(shortFlags->cbegin(), end, quint8(1)) != end;
}

// The packets of `from` (their own counts, from packet 0 on, at most `packets`) whose
// samples are all there, and the source offset where they end.
struct WholePackets {
    qsizetype packets;
    qsizetype offset;
};
WholePackets wholePackets(const QVector<short> &from, const QVector<quint8> *shortFlags, qsizetype packets)
{
    qsizetype offset = 0;
    qsizetype p = 0;
    for (; p < packets; ++p) {
        const int n = packetSamples(shortFlags, p);
        if (offset + n > from.size())
            break;
        offset += n;
    }
    return {p, offset};
}

// The ADC samples of `whole` packets of `from`, each completed to 64 samples with its last
// one, and then the `tail` samples that follow them as they are, in a series of their own;
// false when its memory cannot be had.
bool completePackets(QVector<short> &to, const QVector<short> &from, const QVector<quint8> *shortFlags,
                     WholePackets whole, qsizetype tail = 0)
{
    QVector<short> out;
    if (!reserveSeriesRoom(out, whole.packets * kSamples + tail))
        return false;
    out.resize(whole.packets * kSamples);
    short *dst = out.data();
    const short *src = from.constData();
    for (qsizetype p = 0; p < whole.packets; ++p) {
        const int n = packetSamples(shortFlags, p);
        dst = std::copy(src, src + n, dst);
        dst = std::fill_n(dst, kSamples - n, src[n - 1]);
        src += n;
    }
    out.append(from.cbegin() + whole.offset, from.cbegin() + whole.offset + tail);
    to.swap(out);
    return true;
}
}

SignalKind signalKindForMode(char mode)
{
    if (mode <= 4)
        return SignalKind::Generic;
    if (mode <= 6)
        return SignalKind::Hrv;
    return SignalKind::Band;
}

SignalKindConstants signalKindConstants(SignalKind kind)
{
    switch (kind) {
    case SignalKind::Generic:
        return {4, 1024, 512};
    case SignalKind::Hrv:
        return {32, 128, 64};
    case SignalKind::Band:
        break;
    }
    return {8, 512, 256};
}

SignalCopies copyGenericChunks(const GenericSources &in)
{
    const QVector<short> &adc = orEmpty(in.adc);
    const QVector<short> &x = orEmpty(in.accelX);
    const QVector<short> &y = orEmpty(in.accelY);
    const QVector<short> &z = orEmpty(in.accelZ);
    const QVector<short> &temperature = orEmpty(in.temperature);
    const QVector<qint64> &times = orEmpty(in.times);

    SignalCopies out;
    if (temperature.size() < kGenericChunkEntries) {
        out.seriesB = x;
        out.seriesC = y;
        out.seriesD = z;
        out.seriesE = temperature;
        out.timeIndex = times;
        if (!in.shortFlags) {
            out.seriesA = adc;
            return out;
        }
        // Whole packets completed to 64 samples; whatever follows them as it is.
        const WholePackets whole = wholePackets(adc, in.shortFlags, in.shortFlags->size());
        if (!completePackets(out.seriesA, adc, in.shortFlags, whole, adc.size() - whole.offset))
            return noMemory();
        return out;
    }

    qsizetype chunks = wholeChunks(temperature.size(), kGenericChunkEntries,
                                   {{times.size(), 1}, {x.size(), 1}, {y.size(), 1}, {z.size(), kZPerEntry}});
    // The ADC samples of a chunk are those of its packets, counted packet by packet.
    qsizetype adcChunks = 0;
    for (qsizetype offset = 0, p = 0; adcChunks < chunks; ++adcChunks) {
        for (const qsizetype end = p + kGenericChunkEntries; p < end; ++p)
            offset += packetSamples(in.shortFlags, p);
        if (offset > adc.size())
            break;
    }
    chunks = adcChunks;

    const qsizetype entries = chunks * kGenericChunkEntries;
    // Without a short packet among them the samples are the series' first ones as they are.
    const bool copied = takePrefix(out.timeIndex, times, entries) && takePrefix(out.seriesB, x, entries)
                        && takePrefix(out.seriesC, y, entries) && takePrefix(out.seriesD, z, entries * kZPerEntry)
                        && takePrefix(out.seriesE, temperature, entries)
                        && (hasShortPacket(in.shortFlags, entries)
                                ? completePackets(out.seriesA, adc, in.shortFlags, wholePackets(adc, in.shortFlags, entries))
                                : takePrefix(out.seriesA, adc, entries * kSamples));
    return copied ? out : noMemory();
}

SignalCopies copyHrvChunks(const HrvSources &in)
{
    const std::array<const QVector<short> *, 5> series = {
        &orEmpty(in.rr), &orEmpty(in.rPeak), &orEmpty(in.sdnn), &orEmpty(in.hfPower), &orEmpty(in.lhRatio)};
    const QVector<qint64> &times = orEmpty(in.times);
    const qsizetype count = series[4]->size();

    qsizetype entries = 0;
    bool whole = count < kHrvChunkEntries;
    if (!whole) {
        qsizetype chunks = wholeChunks(count, kHrvChunkEntries, {{times.size(), 1}});
        for (const QVector<short> *s : series)
            chunks = std::min(chunks, s->size() / kHrvChunkEntries);
        entries = chunks * kHrvChunkEntries;
    }

    SignalCopies out;
    QVector<short> *to[5] = {&out.seriesA, &out.seriesB, &out.seriesC, &out.seriesD, &out.seriesE};
    if (whole) {
        for (int s = 0; s < 5; ++s)
            *to[s] = *series[size_t(s)];
        out.timeIndex = times;
        return out;
    }
    for (int s = 0; s < 5; ++s) {
        if (!takePrefix(*to[s], *series[size_t(s)], entries))
            return noMemory();
    }
    return takePrefix(out.timeIndex, times, entries) ? out : noMemory();
}

SignalCopies copyBandChunks(const BandSources &in)
{
    SignalCopies out;
    const QVector<qint64> &times = orEmpty(in.times);
    if (orEmpty(in.bands[0]).size() < kBandChunkEntries) {
        out.bandSeries = copyBandBlocks(in.bands);
        out.timeIndex = times;
        return out;
    }
    // The bands hold whole seconds; the time index must hold them too.
    const qsizetype entries =
        std::min(wholeBandBlockEntries(in.bands), times.size() / kBandChunkEntries * kBandChunkEntries);
    for (int b = 0; b < PowerBandCount; ++b) {
        if (!takePrefix(out.bandSeries[size_t(b)], orEmpty(in.bands[size_t(b)]), entries))
            return noMemory();
    }
    return takePrefix(out.timeIndex, times, entries) ? out : noMemory();
}

int signalEntryCount(SignalKind kind, const QVector<short> &seriesB, const QVector<qint64> &timeIndex,
                     const QVector<short> &m2)
{
    switch (kind) {
    case SignalKind::Generic:
        return int(seriesB.size());
    case SignalKind::Hrv:
        return int(timeIndex.size());
    case SignalKind::Band:
        break;
    }
    return int(m2.size());
}

int signalSliderSeriesSize(SignalKind kind, const QVector<short> &seriesB, const QVector<short> &m2)
{
    return kind == SignalKind::Band ? int(m2.size()) : int(seriesB.size());
}

int timeSliderMaximum(int size, int entriesPerSecond)
{
    const int seconds = entriesPerSecond > 0 ? size / entriesPerSecond : 0;
    return std::clamp(seconds - 1, 1, kMaxSecondsOnScreen);
}

int secondsOnScreenFor(int sliderValue)
{
    return std::max(1, sliderValue);
}

ZoomSteps zoomSteps(int sliderMinimum, int sliderMaximum)
{
    // 29/30 as a single-precision constant: the lowest position gives a gain of 1/30.
    const float downRange = 0.9666666f;
    return {sliderMaximum != 0 ? 20.0f / float(sliderMaximum) : 0.0f,
            sliderMinimum != 0 ? downRange / float(sliderMinimum) : 0.0f};
}

float zoomGain(int v, const ZoomSteps &steps)
{
    if (v > 0)
        return 1.0f + float(v) * steps.up;
    if (v < 0)
        return 1.0f - float(v) * steps.down;
    return 1.0f;
}

bool negateSamples(QVector<short> &series)
{
    if (!series.isDetached() && !copySeries(series, series, 0, series.size()))
        return false;
    for (short &v : series)
        v = v == -32768 ? short(-32768) : short(-v);
    return true;
}
