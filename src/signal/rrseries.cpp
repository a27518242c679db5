#include "signal/rrseries.h"

#include "platform/largepages.h"

#include <algorithm>

namespace {

// The entries of interval i (from peaks[i - 1] to peaks[i]) when `filled` entries stand
// before it: rounded to whole entries, then pulled back onto the peak so that the series
// never drifts more than one entry from the peak positions.
int intervalEntries(const QVector<int> &peaks, int i, int filled, int step, int half)
{
    const int d = peaks[i] - peaks[i - 1];
    int count = (d + half) / step;
    const qint64 target = qint64(count + filled) * step;
    const int at = peaks[i];
    if (at > target)
        ++count;
    else if (at < target && count > 0)
        --count;
    return count;
}

}

void resampleRrSeries(const QVector<int> &peaks, const QVector<qint16> &ecg,
                      const QVector<quint8> &rrInvalidFlags, QVector<qint16> &rr,
                      QVector<qint16> &rPeak, int step)
{
    if (peaks.isEmpty() || step < 1)
        return;
    const int half = step / 2;
    // Lead-in up to the first peak.
    const int leadIn = std::max(0, (half + peaks[0]) / step);

    // The series is sized once: the entries are counted first, as the filling counts them.
    qint64 total = leadIn;
    int filled = leadIn;
    for (int i = 1; i < peaks.size(); ++i) {
        const int count = intervalEntries(peaks, i, filled, step, half);
        if (count > 0) {
            filled += count;
            total += count;
        }
    }
    const qsizetype rrBase = rr.size();
    const qsizetype peakBase = rPeak.size();
    // A day's series are fresh buffers of megabytes: most of their cost is faulting
    // their pages in, far less in large ones.
    reserveWholeLargePages(rr, rrBase + total);
    reserveWholeLargePages(rPeak, peakBase + total);
    rr.resize(rrBase + total);
    rPeak.resize(peakBase + total);
    qint16 *rrOut = rr.data() + rrBase;
    qint16 *peakOut = rPeak.data() + peakBase;
    rrOut = std::fill_n(rrOut, leadIn, qint16(0));
    peakOut = std::fill_n(peakOut, leadIn, qint16(0));

    qint16 held = 0;
    filled = leadIn;
    const qint16 *const samples = ecg.constData();
    const qsizetype sampleCount = ecg.size();
    // The peaks lie a second apart in a series of tens of MiB: each height is a miss of
    // the caches, so it is asked for a few peaks ahead while the entries are written.
    constexpr int kAhead = 16;
    for (int i = 1; i < peaks.size(); ++i) {
        if (i + kAhead < peaks.size()) {
            const int ahead = peaks[i + kAhead];
            if (ahead >= 0 && ahead < sampleCount)
                __builtin_prefetch(samples + ahead);
        }
        const int d = peaks[i] - peaks[i - 1];
        // A missing flag counts as invalid: such an interval is never taken.
        const bool valid = i < rrInvalidFlags.size() && rrInvalidFlags[i] == 0;
        if (valid)
            held = qint16(qint64(d) * 10000 / 256);
        const int at = peaks[i];
        const qint16 height = at >= 0 && at < sampleCount ? samples[at] : qint16(0);
        const int count = intervalEntries(peaks, i, filled, step, half);
        if (count > 0) {
            rrOut = std::fill_n(rrOut, count, held);
            peakOut = std::fill_n(peakOut, count, height);
            filled += count;
        }
    }
}
