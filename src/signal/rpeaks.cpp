#include "signal/rpeaks.h"

#include <QtGlobal>

#include <climits>

namespace {

// Truncation toward zero that cannot overflow: the state comes from the caller and
// may hold anything.
int truncToInt(double v)
{
    if (!(v > double(INT_MIN)))
        return INT_MIN;
    if (!(v < double(INT_MAX)))
        return INT_MAX;
    return int(v);
}

} // namespace

QVector<int> detectRPeaks(const QVector<qint16> &ecg, int fs, int seconds,
                          QVector<quint8> &rrInvalidFlags, bool firstSegment,
                          bool allPeaks, int *amplitude, int *expectedRr, int *lastRr)
{
    // 1. Empty results; n samples are examined, window starts stay below E.
    rrInvalidFlags.clear();
    QVector<int> peaks;
    if (fs <= 0 || seconds <= 0 || !amplitude || !expectedRr || !lastRr)
        return peaks;
    const int n = int(qMin<qint64>(qint64(fs) * seconds, ecg.size()));
    const int E = n - 8;
    const int refractory = int(0.3 * fs);
    const double lossLimit = 0.7 * fs * 2.1;
    const int initialRr = int(0.7 * fs);
    const double newRrWeight = 1.0 - 0.7;

    const qint16 *x = ecg.constData();
    // Running 8-sample sum; the average is sum * 0.125, so sums compare like averages.
    int sumStart = INT_MIN;
    int sum = 0;
    auto windowSum = [&](int p) {
        if (p == sumStart + 1) {
            sum += int(x[p + 7]) - int(x[p - 1]);
        } else {
            sum = 0;
            for (int k = 0; k < 8; ++k)
                sum += x[p + k];
        }
        sumStart = p;
        return sum;
    };
    // The window sums of starts [from, end), from < end, the first from windowSum and the
    // rest running on in a loop of their own; visit(p, s) sees each. The running state is
    // left at the last start, as windowSum would leave it.
    auto scanWindows = [&](int from, int end, auto &&visit) {
        int s = windowSum(from);
        visit(from, s);
        for (int q = from + 1; q < end; ++q) {
            s += int(x[q + 7]) - int(x[q - 1]);
            visit(q, s);
        }
        sum = s;
        sumStart = end - 1;
    };
    // Rejects a candidate whose neighbours two samples away fall off too steeply.
    auto isSpike = [&](int c) {
        const int a = int(x[c + 1]) + int(x[c - 1]);
        const int b = int(x[c + 2]) + int(x[c - 2]);
        return double(a - b) > 0.45 * a;
    };

    // Positions are whole samples: every candidate is a window start + 4.
    int i = 0;
    int lastPeak = -16;
    int candidate = 0;
    bool haveCandidate = false;

    // 2. A search first, unless the caller continues its tracking.
    bool searching = allPeaks || firstSegment;
    for (;;) {
        if (searching) {
            // 3.1 Reset the caller's state.
            *expectedRr = initialRr;
            *lastRr = initialRr;
            *amplitude = 3000;
            for (;;) {
                if (i >= E)
                    return peaks;
                // 3.2 The strongest and weakest window of the next expectedRr windows;
                // ties go to the later window.
                int maxSum = 0;
                int minSum = 0;
                int p = i + 1;
                const int count = qMax(1, *expectedRr);
                int examined = 0;
                if (p < E) {
                    const int end = int(qMin<qint64>(qint64(p) + count, E));
                    int best = -1;
                    scanWindows(p, end, [&](int q, int s) {
                        if (s >= maxSum) {
                            maxSum = s;
                            best = q;
                        }
                        minSum = qMin(minSum, s);
                    });
                    if (best >= 0) {
                        candidate = best + 4;
                        haveCandidate = true;
                    }
                    examined = end - p;
                    p = end;
                }
                // A window cut short by the end of the samples holds only part of an
                // interval: its strongest stretch may be a T wave whose R wave lies beyond
                // the end. Only whole windows are judged.
                if (examined < count)
                    return peaks;
                i = p < E ? p - 1 : p;
                const double maxAvg = maxSum * 0.125;
                const double minAvg = minSum * 0.125;
                // 3.3 Saturated stretch.
                if (maxAvg > 18000 || minAvg < -18000)
                    continue;
                // 3.4 No beat.
                if (maxAvg < 500)
                    continue;
                // 3.5 Spike: search again behind it.
                if (isSpike(candidate)) {
                    i = candidate + 16;
                    break;
                }
                // 3.6 Accept the first beat of the search.
                peaks.append(candidate);
                rrInvalidFlags.append(1);
                *amplitude = int(maxAvg);
                if (!allPeaks)
                    return peaks;
                lastPeak = candidate;
                i = candidate + refractory;
                searching = false;
                break;
            }
            continue;
        }

        // 4. Tracking. Anchored: the window starts at the last peak.
        bool anchored = true;
        for (;;) {
            if (i >= E)
                return peaks;
            // 4.1 Window length.
            const double wanted = 1.3 * *expectedRr;
            qint64 L = wanted >= 2.0 * n ? 2LL * n : qint64(wanted);
            if (!allPeaks) {
                if (L >= n - 7)
                    L = n - 8;
            } else if (anchored && L > refractory) {
                L -= refractory;
            }
            // A caller's state of 0 or less must not stall the walk.
            L = qMax<qint64>(1, L);
            // 4.2 The strongest window; ties keep the earlier one.
            int maxSum = 0;
            int p = i + 1;
            if (p < E) {
                const int end = int(qMin<qint64>(p + L, E));
                int best = -1;
                scanWindows(p, end, [&](int q, int s) {
                    if (s > maxSum) {
                        maxSum = s;
                        best = q;
                    }
                });
                if (best >= 0) {
                    candidate = best + 4;
                    haveCandidate = true;
                }
                p = end;
            }
            const bool reachedEnd = p >= E;
            i = reachedEnd ? p : p - 1;
            const double maxAvg = maxSum * 0.125;
            // 4.3 Without a candidate the window is weak and cannot restart the search.
            if (!haveCandidate) {
                anchored = false;
                continue;
            }
            const int rr = candidate - lastPeak;
            // 4.4 Weak beat.
            if (maxAvg < 0.5 * *amplitude || maxAvg <= 500) {
                if (rr > lossLimit)
                    break;
                anchored = false;
                continue;
            }
            // 4.5 Too strong.
            if (maxAvg > 2.0 * *amplitude || maxAvg > 18000) {
                if (rr > lossLimit)
                    break;
                anchored = false;
                i = candidate + 16;
                continue;
            }
            // 4.6 Spike, refractory or too early.
            if (isSpike(candidate) || rr <= refractory || rr <= 0.7 * *expectedRr) {
                anchored = false;
                i = candidate + 16;
                continue;
            }
            // 4.7 Rhythm lost.
            if (rr > lossLimit)
                break;
            // 4.8 Accept. Until the first regular beat after a search (lastRr still at its
            // search value) every accepted interval also moves expectedRr; otherwise a
            // rhythm slower than expectedRr / 0.7 could never become regular.
            const bool irregular = rr > *expectedRr / 0.7;
            const bool noRegularBeatYet = *lastRr == initialRr;
            *amplitude = truncToInt(0.5 * *amplitude + 0.5 * int(maxAvg));
            peaks.append(candidate);
            rrInvalidFlags.append(irregular ? 1 : 0);
            if (!irregular || noRegularBeatYet)
                *expectedRr = truncToInt(0.7 * *expectedRr + newRrWeight * rr);
            if (!irregular)
                *lastRr = rr;
            // 4.9
            if (!allPeaks || reachedEnd)
                return peaks;
            lastPeak = candidate;
            i = candidate + refractory;
        }
        // The rhythm was lost: restart the search at i.
        searching = true;
    }
}
