#include "viewer/spectrogramcolumns.h"

#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr int SamplesPerPacket = 64;
constexpr int FrameSize = DisplaySpectrum::FrameSize;
constexpr int HalfFrame = FrameSize / 2;
// A computation is split into at most this many parts, each of at least MinPartColumns
// columns: fewer are not worth a thread.
constexpr int MaxParts = 4;
constexpr int MinPartColumns = 64;
constexpr qsizetype ChunkColumns = 32;

}

namespace {

// The first index in [from, times.size()) whose time passes the predicate's bound, by
// halving: times are ascending, as every packet time index is. Stays within the vector
// whatever the times hold.
template <class Before>
qsizetype firstNotBefore(const QVector<qint64> &times, qsizetype from, Before before)
{
    qsizetype lo = from;
    qsizetype hi = times.size();
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (before(times[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}

SpectrogramSpan spectrogramSpan(const QVector<short> &series, const QVector<qint64> &times, qint64 start,
                                qint64 end)
{
    SpectrogramSpan span;
    const qsizetype p = firstNotBefore(times, 0, [start](qint64 t) { return t < start; });
    // A start after every packet, an empty index or a first packet past the end: nothing.
    if (p >= times.size() || times[p] > end)
        return span;
    const qsizetype first = qsizetype(SamplesPerPacket) * p;
    if (first >= series.size())
        return span;

    // The samples run on packet by packet while the packets stay within end; samples past
    // 64 per time entry have no time and are never used.
    const qsizetype q = firstNotBefore(times, p + 1, [end](qint64 t) { return t <= end; });
    span.first = first;
    span.count = std::min(series.size(), qsizetype(SamplesPerPacket) * q) - first;
    return span;
}

float spectrogramHop(qsizetype n)
{
    const qsizetype seconds = n / 256;
    const float g = float(seconds - 1) / 720.0f;
    return g < 1.0f ? 1.0f : g;
}

std::vector<qsizetype> spectrogramFrameStarts(qsizetype n, int maxColumns)
{
    std::vector<qsizetype> starts;
    const float g = spectrogramHop(n);
    // (g - 2) * 256 as the frame step past the end of the previous frame, in single
    // precision; the sum is taken in double so that long spans keep whole-sample indices.
    const double skip = double((g - 2.0f) * 256.0f);
    qsizetype frame = 0;
    while (int(starts.size()) < maxColumns) {
        if (frame + FrameSize >= n) // no sample of the span follows this frame
            break;
        starts.push_back(frame);
        if (g > 1.0f) {
            const qsizetype next = qsizetype(double(frame + FrameSize) + skip);
            if (next >= n)
                break;
            frame = next;
        } else {
            frame += HalfFrame;
        }
    }
    return starts;
}

std::vector<int> spectrogramRowBins(int binCount, int height)
{
    std::vector<int> rows(size_t(std::max(height, 0)), 0);
    binCount = std::min(binCount, SpectrogramColumns::BinCount - 1);
    if (binCount < 2 || height <= 0)
        return rows;
    const double *binLog = DisplaySpectrum::binLogTable();
    const double pixelsPerDb = double(height) / (binLog[binCount] - binLog[1]);
    // Cells are stacked bottom to top, each drawn over the one below: a row shows the
    // highest bin whose cell reaches into it, the one at the row's upper edge. Bin i's cell
    // spans binLog[i - 1] .. binLog[i], measured up from binLog[1] at the bottom edge.
    int bin = 2;
    for (int y = height - 1; y >= 0; --y) {
        const double upperEdge = double(height - y) / pixelsPerDb + binLog[1];
        while (bin < binCount && binLog[bin] < upperEdge - 1e-9)
            ++bin;
        rows[size_t(y)] = bin;
    }
    return rows;
}

SpectrogramColumns::SpectrogramColumns() : m_values(size_t(MaxColumns) * BinCount, 0.0) {}

int SpectrogramColumns::compute(const QVector<short> &series, const QVector<qint64> &times, qint64 start,
                                qint64 end, float gain, float offset, int maxColumns, DisplaySpectrum &spectrum)
{
    return computeBins(series, times, start, end, gain, offset, maxColumns, spectrum, nullptr, BinCount, {});
}

int SpectrogramColumns::compute(const QVector<short> &series, const QVector<qint64> &times, qint64 start,
                                qint64 end, float gain, float offset, int maxColumns, DisplaySpectrum &spectrum,
                                const std::vector<int> &bins)
{
    return compute(series, times, start, end, gain, offset, maxColumns, spectrum, bins, {});
}

int SpectrogramColumns::compute(const QVector<short> &series, const QVector<qint64> &times, qint64 start,
                                qint64 end, float gain, float offset, int maxColumns, DisplaySpectrum &spectrum,
                                const std::vector<int> &bins, const ComputedColumns &computed)
{
    bool listed[BinCount] = {};
    for (int b : bins)
        if (b >= 1 && b < BinCount)
            listed[b] = true;
    int distinct[BinCount];
    int count = 0;
    for (int b = 1; b < BinCount; ++b)
        if (listed[b])
            distinct[count++] = b;
    return computeBins(series, times, start, end, gain, offset, maxColumns, spectrum, distinct, count, computed);
}

// bins null: every bin; otherwise count distinct bins.
int SpectrogramColumns::computeBins(const QVector<short> &series, const QVector<qint64> &times, qint64 start,
                                    qint64 end, float gain, float offset, int maxColumns,
                                    DisplaySpectrum &spectrum, const int *bins, int count,
                                    const ComputedColumns &computed)
{
    m_count = 0;
    const SpectrogramSpan span = spectrogramSpan(series, times, start, end);
    const std::vector<qsizetype> starts =
        spectrogramFrameStarts(span.count, std::clamp(maxColumns, 0, int(MaxColumns)));
    const short *samples = series.constData() + span.first;
    // The columns are independent: a long span's are computed in parts side by side, each
    // part with a spectrum of its own, into columns of its own.
    WorkerPool *pool = &WorkerPool::shared();
    const int parts = partsFor(pool, qsizetype(starts.size()), MinPartColumns, MaxParts);
    while (int(m_partSpectra.size()) < parts - 1)
        m_partSpectra.push_back(std::make_unique<DisplaySpectrum>());
    const size_t total = starts.size();
    // The parts take their columns a few at a time as they get to them, so a thread that
    // starts late leaves its share to those already running.
    std::atomic<qsizetype> next{0};
    runInParts(pool, parts, [&](int part) {
        DisplaySpectrum &own = part == 0 ? spectrum : *m_partSpectra[size_t(part - 1)];
        for (;;) {
            const qsizetype from = next.fetch_add(ChunkColumns, std::memory_order_relaxed);
            if (from >= qsizetype(total))
                break;
            const qsizetype to = std::min(qsizetype(total), from + ChunkColumns);
            for (qsizetype u = from; u < to; ++u) {
                double *column = m_values.data() + size_t(u) * BinCount;
                if (bins)
                    own.compute(samples + starts[size_t(u)], double(offset), double(gain), bins, count, column);
                else
                    own.compute(samples + starts[size_t(u)], double(offset), double(gain), column);
            }
            if (computed)
                computed(int(from), int(to));
        }
    });
    m_count = int(total);
    return m_count;
}
