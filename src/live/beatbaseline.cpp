#include "live/beatbaseline.h"

#include <algorithm>

namespace {

int medianOfThree(int a, int b, int c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

}

BeatBaseline::BeatBaseline()
{
    reset();
}

void BeatBaseline::reset()
{
    m_bins.fill(0);
    m_taken = 0;
    m_medianBin = 0;
    m_below = 0;
    m_median = 0;
    m_medianBefore = 0;
    m_previous = 0;
    m_beforePrevious = 0;
}

void BeatBaseline::enter(qint64 n, qint16 sample)
{
    if (n >= kLeaving) {
        const int out = binOf(taken(n - kLeaving));
        --m_bins[size_t(out)];
        m_below -= int(out < m_medianBin);
    }
    const int in = binOf(sample);
    if (n == 0)
        m_medianBin = in;
    ++m_bins[size_t(in)];
    m_below += int(in < m_medianBin);
    // The median's bin: as many samples of the window below it as its rank. It moves by a
    // bin or two, by more only once at a step.
    const int rank = n >= 2 * kHalfWindow ? kRank : int(n / 4);
    while (m_below > rank)
        m_below -= m_bins[size_t(--m_medianBin)];
    while (m_below + m_bins[size_t(m_medianBin)] <= rank)
        m_below += m_bins[size_t(m_medianBin++)];
    m_medianBefore = m_median;
    m_median = levelOf(m_medianBin);
    if (n == kHalfWindow)
        m_medianBefore = m_median;  // the first there is, for the samples before it
}

bool BeatBaseline::step(qint16 sample, qint16 *copy)
{
    const qint64 n = m_taken++;
    m_history[size_t(n & (kHistory - 1))] = sample;
    const bool even = n % 2 == 0;
    if (even)
        enter(n, sample);
    // Sample k less its baseline: the median of its own window (k even), or the mean of those
    // of the samples either side of it; then the copy of the sample before it.
    const qint64 k = n - kHalfWindow - 1;
    if (k < 0)
        return false;
    const int baseline = even ? (m_median + m_medianBefore) >> 1 : m_median;
    const int difference = std::clamp(int(taken(k)) - baseline, -32768, 32767);
    if (k == 0) {
        m_previous = m_beforePrevious = difference;
        return false;
    }
    *copy = qint16(medianOfThree(m_beforePrevious, m_previous, difference));
    m_beforePrevious = m_previous;
    m_previous = difference;
    return true;
}

int BeatBaseline::take(const qint16 *samples, int count, qint16 *copies)
{
    // Sample by sample while the window fills and up to an even sample; then two at a time,
    // the state in locals, as step() takes them.
    int j = 0;
    int ready = 0;
    for (; j < count && (m_taken < kLeaving || m_taken % 2 != 0); ++j)
        ready += int(step(samples[j], copies + ready));

    constexpr qint64 mask = kHistory - 1;
    quint8 *bins = m_bins.data();
    qint16 *history = m_history.data();
    qint64 n = m_taken;
    int medianBin = m_medianBin;
    int below = m_below;
    int median = m_median;
    int previous = m_previous;
    int beforePrevious = m_beforePrevious;
    for (; j + 1 < count; j += 2, n += 2) {
        history[n & mask] = samples[j];
        history[(n + 1) & mask] = samples[j + 1];
        const int out = binOf(history[(n - kLeaving) & mask]);
        --bins[out];
        below -= int(out < medianBin);
        const int in = binOf(samples[j]);
        ++bins[in];
        below += int(in < medianBin);
        while (below > kRank)
            below -= bins[--medianBin];
        while (below + bins[medianBin] <= kRank)
            below += bins[medianBin++];
        const int medianBefore = median;
        median = levelOf(medianBin);
        const int odd = std::clamp(int(history[(n - kHalfWindow - 1) & mask]) - ((median + medianBefore) >> 1), -32768, 32767);
        const int even = std::clamp(int(history[(n - kHalfWindow) & mask]) - median, -32768, 32767);
        copies[ready++] = qint16(medianOfThree(beforePrevious, previous, odd));
        copies[ready++] = qint16(medianOfThree(previous, odd, even));
        beforePrevious = odd;
        previous = even;
    }
    m_taken = n;
    m_medianBin = medianBin;
    m_below = below;
    m_medianBefore = m_median;
    m_median = median;
    m_previous = previous;
    m_beforePrevious = beforePrevious;
    for (; j < count; ++j)
        ready += int(step(samples[j], copies + ready));
    return ready;
}
