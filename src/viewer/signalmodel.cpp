#include "viewer/signalmodel.h"

#include "files/sensordatapayload.h"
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

// The first n elements (all of them when n reaches the size: then the data is shared).
template <typename T>
QVector<T> prefix(const QVector<T> &v, qsizetype n)
{
    if (n >= v.size())
        return v;
    return QVector<T>(v.cbegin(), v.cbegin() + std::max<qsizetype>(0, n));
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

// Appends `packets` packets of ADC samples from `from` (their own counts, starting at
// packet 0), each completed to 64 samples with its last one. Returns the source offset
// reached. Stops early at a packet whose samples are not all there.
qsizetype appendPackets(QVector<short> &to, const QVector<short> &from, const QVector<quint8> *shortFlags,
                        qsizetype packets)
{
    const qsizetype base = to.size();
    to.resize(base + packets * kSamples);
    short *dst = to.data() + base;
    qsizetype offset = 0;
    qsizetype p = 0;
    for (; p < packets; ++p) {
        const int n = packetSamples(shortFlags, p);
        if (offset + n > from.size())
            break;
        const short *src = from.constData() + offset;
        dst = std::copy(src, src + n, dst);
        dst = std::fill_n(dst, kSamples - n, src[n - 1]);
        offset += n;
    }
    to.resize(base + p * kSamples);
    return offset;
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
        out.seriesA.reserve(adc.size() + 2 * in.shortFlags->size());
        const qsizetype used = appendPackets(out.seriesA, adc, in.shortFlags, in.shortFlags->size());
        out.seriesA.append(QVector<short>(adc.cbegin() + used, adc.cend()));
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
    out.timeIndex = prefix(times, entries);
    out.seriesB = prefix(x, entries);
    out.seriesC = prefix(y, entries);
    out.seriesD = prefix(z, entries * kZPerEntry);
    out.seriesE = prefix(temperature, entries);
    // Without a short packet among them the samples are the series' first ones as they are.
    if (!hasShortPacket(in.shortFlags, entries))
        out.seriesA = prefix(adc, entries * kSamples);
    else
        appendPackets(out.seriesA, adc, in.shortFlags, entries);
    return out;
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
    for (int s = 0; s < 5; ++s)
        *to[s] = whole ? *series[size_t(s)] : prefix(*series[size_t(s)], entries);
    out.timeIndex = whole ? times : prefix(times, entries);
    return out;
}

SignalCopies copyBandChunks(const BandSources &in)
{
    SignalCopies out;
    out.bandSeries = copyBandBlocks(in.bands);
    const QVector<qint64> &times = orEmpty(in.times);
    if (orEmpty(in.bands[0]).size() < kBandChunkEntries) {
        out.timeIndex = times;
        return out;
    }
    // The bands hold whole seconds; the time index must hold them too.
    const qsizetype entries =
        std::min(out.bandSeries[0].size(), times.size() / kBandChunkEntries * kBandChunkEntries);
    for (QVector<short> &band : out.bandSeries)
        band.resize(std::min(band.size(), entries));
    out.timeIndex = prefix(times, entries);
    return out;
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

void negateSamples(QVector<short> &series)
{
    for (short &v : series)
        v = v == -32768 ? short(-32768) : short(-v);
}
