/*
 * Replays the same 16-bit samples through four beat-tracking analyses and reports where each takes
 * beats and the RR value it shows after every packet. Each analysis is a BeatPath: samples fill a
 * 528-sample buffer, and every time it is full the subclass's beatStep runs detectRPeaks on it and
 * either takes a beat, which moves the buffer to 16 samples past that beat, or drops samples it
 * has judged. StrongestWave, FirstWave and TrackedWave differ only in how, once the rhythm is
 * lost, they choose where in the buffer a fresh detector search begins. All their state lives in
 * the path object, so one run needs one fresh object.
 */
#include "earlierbeatsearch.h"

#include "signal/rpeaks.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

namespace {

constexpr int kSampleRate = 256;
constexpr int kBeatSearchSeconds = 2;
// 2 s at 256 Hz plus one beat gap: 528 samples.
constexpr int kBeatBufferSize = kBeatSearchSeconds * kSampleRate + 16;
constexpr int kBeatGap = 16;
// Compared against 8-sample sums, so a window is saturated once its sum passes ±144000.
constexpr int kSaturatedAverage = 18000;
constexpr int kBeatAverage = 500;
// 504 windows of 8 samples; the last, window 503, ends at sample 510, inside the buffer.
constexpr int kBeatWindowEnd = kBeatSearchSeconds * kSampleRate - 8;
// These derive to 76, 179, 126 and 376; the last three are counted in windows.
constexpr int kRefractory = int(0.3 * kSampleRate);
constexpr int kSearchWindows = int(0.7 * kSampleRate);
constexpr int kFirstNextBeat = int(0.7 * kSearchWindows) + 1;
constexpr int kSearchSpan = int(0.7 * 2.1 * kSampleRate);
constexpr int kWaveEdge = 16;

// True when the 8-sample sum lies beyond 8 times the saturated average on either side.
bool saturatedSum(int sum)
{
    return sum > 8 * kSaturatedAverage || sum < -8 * kSaturatedAverage;
}

// The height of window p over its local baseline: its sum less the larger sum 16 windows away on
// each side, or less the only side that exists within the first or last 16 windows. count is the
// number of windows sum may be asked for.
template <typename Sum>
inline int prominenceOf(int p, int count, const Sum &sum)
{
    if (p < kWaveEdge)
        return sum(p) - sum(p + kWaveEdge);
    if (p + kWaveEdge >= count)
        return sum(p) - sum(p - kWaveEdge);
    return sum(p) - std::max(sum(p - kWaveEdge), sum(p + kWaveEdge));
}

// What the three analyses share: the buffer, the detector's state, the RR shown and the
// buffer's move behind a beat.
class BeatPath {
public:
    virtual ~BeatPath() = default;

    // beatStep must leave m_beatFill below kBeatBufferSize, or the next add writes past the
    // buffer.
    void add(short s)
    {
        m_beatBuffer[m_beatFill++] = s;
        if (m_beatFill >= kBeatBufferSize)
            beatStep();
    }

    QVector<qint64> beats;
    // In units of 1/10000 s, as takeBeat computes it; stays at this value until a beat passes its
    // checks.
    qint16 rrValue = 8000;

protected:
    virtual void beatStep() = 0;

    // i is the beat's sample index in the buffer; the beat is kept at its absolute position, and
    // taking one ends the search for a lost rhythm.
    void takeBeat(int i)
    {
        m_firstSegment = false;
        beats.append(m_beatBufferStart + i);
        // Samples since the previous beat: the buffer starts m_rrCarry samples after it.
        const int rrSamples = i + m_rrCarry;
        const bool valid = !m_rrInvalidFlags.isEmpty() && m_rrInvalidFlags.first() == 0;
        // The shown RR moves only when the first invalid flag is 0 and the interval lies within
        // 0.75 to 1.5 of the expected RR; 256 samples give 10000.
        if (valid && double(rrSamples) >= 0.75 * m_expectedRr && double(rrSamples) <= 1.5 * m_expectedRr)
            rrValue = qint16(std::min<qint64>(32767, qint64(rrSamples) * 10000 / kSampleRate));
        // Normally the samples from 16 past the beat are kept at the front, so the next interval
        // starts counting at 16. A beat among the last 16 samples leaves nothing to keep: the
        // buffer empties and the carry becomes the distance from the beat to the buffer's end.
        if (i + kBeatGap < kBeatBufferSize) {
            std::copy(m_beatBuffer.cbegin() + i + kBeatGap, m_beatBuffer.cend(), m_beatBuffer.begin());
            m_beatFill = kBeatBufferSize - kBeatGap - i;
            m_rrCarry = kBeatGap;
            m_beatBufferStart += i + kBeatGap;
        } else {
            m_beatFill = 0;
            m_rrCarry = kBeatBufferSize - i;
            m_beatBufferStart += kBeatBufferSize;
        }
    }

    // Shifts the first count samples out, at most as many as are filled, keeping the absolute
    // start in step.
    void dropBeatSamples(int count)
    {
        count = std::min(count, m_beatFill);
        std::copy(m_beatBuffer.cbegin() + count, m_beatBuffer.cbegin() + m_beatFill, m_beatBuffer.begin());
        m_beatFill -= count;
        m_beatBufferStart += count;
    }

    // True when any window from the refractory period before the beat, or from 7 windows before
    // the due index if later, up to the beat's window (beat - 4 centres it), is saturated. due is
    // a buffer index, where the expected RR would put the next beat less a tenth.
    bool saturatedNear(int beat, int due) const
    {
        const int first = std::max({1, beat - 4 - kRefractory, due - 7});
        const int end = std::min(beat + 5, kBeatWindowEnd);
        if (first >= end)
            return false;
        const qint16 *x = m_beatBuffer.constData();
        int sum = 0;
        // Rolling sum: each later window adds its new last sample and drops the previous first
        // one.
        for (int k = first; k < first + 8; ++k)
            sum += x[k];
        for (int p = first; p < end; ++p) {
            if (p > first)
                sum += int(x[p + 7]) - int(x[p - 1]);
            if (saturatedSum(sum))
                return true;
        }
        return false;
    }

    // The lost rhythm's samples searched again, as the two later analyses do; searchStart
    // is theirs.
    void searchAgain(bool tracking, int trackedAmplitude)
    {
        // While a rhythm is tracked, and on the very first buffer, the detector gets the whole
        // buffer first; its first peak is taken unless, when tracking, saturation lies near it.
        if (!m_firstSegment || m_firstSearch) {
            const int due = m_expectedRr - m_rrCarry - m_expectedRr / 10;
            m_firstSearch = false;
            // The amplitude, expected RR and last RR are passed by pointer, so they carry from
            // buffer to buffer.
            m_peaks = detectRPeaks(m_beatBuffer, kSampleRate, kBeatSearchSeconds, m_rrInvalidFlags, m_firstSegment,
                                   false, &m_peakAmplitude, &m_expectedRr, &m_lastRr);
            if (!m_peaks.isEmpty() && !(tracking && saturatedNear(m_peaks.first(), due))) {
                onBeat(m_peaks.first());
                return;
            }
            // Rhythm lost: the subclass sets the threshold its search will start from.
            m_firstSegment = true;
            lostRhythm(tracking, trackedAmplitude);
        }
        int keepFrom = 0;
        // A start of 0 searches the buffer as it is; a later start hands the detector only the
        // tail from there, so its peak index is offset back by start.
        const int start = searchStart(&keepFrom);
        if (start >= 0) {
            const QVector<qint16> *samples = &m_beatBuffer;
            if (start > 0) {
                m_searchBuffer.resize(kBeatBufferSize - start);
                std::copy(m_beatBuffer.cbegin() + start, m_beatBuffer.cend(), m_searchBuffer.begin());
                samples = &m_searchBuffer;
            }
            m_peaks = detectRPeaks(*samples, kSampleRate, kBeatSearchSeconds, m_rrInvalidFlags, true, false,
                                   &m_peakAmplitude, &m_expectedRr, &m_lastRr);
            if (!m_peaks.isEmpty()) {
                onBeat(start + m_peaks.first());
                return;
            }
        }
        // Nothing found: keepFrom samples are dropped and the rest wait for more samples.
        dropBeatSamples(keepFrom);
    }
    // Window starts 0 .. kBeatWindowEnd - 1, each the sum of its 8 samples.
    using Sums = std::array<int, kBeatWindowEnd>;
    // Sums for windows 0 .. 503, with the same rolling update as saturatedNear.
    Sums windowSums() const
    {
        const qint16 *x = m_beatBuffer.constData();
        Sums sums;
        int sum = 0;
        for (int k = 0; k < 8; ++k)
            sum += x[k];
        sums[0] = sum;
        for (int p = 1; p < kBeatWindowEnd; ++p) {
            sum += int(x[p + 7]) - int(x[p - 1]);
            sums[size_t(p)] = sum;
        }
        return sums;
    }
    // The detector's spike test on the centre of window p.
    bool spike(int p) const
    {
        const qint16 *x = m_beatBuffer.constData();
        const int c = p + 4;
        const int a = int(x[c + 1]) + int(x[c - 1]);
        const int b = int(x[c + 2]) + int(x[c - 2]);
        return double(a - b) > 0.45 * a;
    }
    // Both searches walk the clean stretches of at least kSearchSpan windows alike: visit(first,
    // last) sees the windows of each, clipped edges left out. keepFrom gets the first sample
    // to keep when no beat is found; false when no stretch was long enough to judge.
    template <typename Visit>
    static bool forEachStretch(const Sums &sums, int *keepFrom, Visit &&visit)
    {
        // Window 0 is never visited; it only tells whether the buffer starts clipped.
        constexpr int end = kBeatWindowEnd;
        auto saturated = [&](int p) { return saturatedSum(sums[size_t(p)]); };
        bool judged = false;
        *keepFrom = end - 1;
        for (int p = 1; p < end;) {
            if (saturated(p)) {
                ++p;
                continue;
            }
            const int runStart = p;
            while (p < end && !saturated(p))
                ++p;
            // A stretch after a saturated window loses its first 8 windows, and one that stops
            // before a saturated window loses its last 8, so windows holding clipped samples are
            // left out.
            const bool clippedBefore = runStart > 1 || saturated(0);
            const int first = clippedBefore ? runStart + 8 : runStart;
            const int last = p < end ? p - 1 - 8 : p - 1;
            // Too short to judge. One reaching the buffer's end is kept from its first window, to
            // be judged with the samples still to come; otherwise keepFrom stays 503.
            if (p - runStart < kSearchSpan) {
                if (p == end)
                    *keepFrom = first - 1;
                continue;
            }
            judged = true;
            visit(first, last);
        }
        return judged;
    }
    // The defaults make NextSamples-style searching find nothing; subclasses that use searchAgain
    // override these.
    virtual int searchStart(int *) { return -1; }
    virtual void lostRhythm(bool, int) {}
    virtual void onBeat(int i) { takeBeat(i); }

    // Zero-filled to full size; add and takeBeat index it directly.
    QVector<qint16> m_beatBuffer = QVector<qint16>(kBeatBufferSize, 0);
    int m_beatFill = 0;
    qint64 m_beatBufferStart = 0;
    QVector<int> m_peaks;
    QVector<quint8> m_rrInvalidFlags;
    bool m_firstSegment = true;
    bool m_firstSearch = true;
    QVector<qint16> m_searchBuffer;
    int m_peakAmplitude = 0;
    int m_expectedRr = 0;
    int m_lastRr = 0;
    // Starts at kBeatGap, as if a beat lay 16 samples before the first sample.
    int m_rrCarry = kBeatGap;
};

class NextSamples : public BeatPath {
    // Without the search: a buffer with no peak is discarded whole, zeroed, and the detector is
    // told a new first segment begins.
    void beatStep() override
    {
        m_peaks = detectRPeaks(m_beatBuffer, kSampleRate, kBeatSearchSeconds, m_rrInvalidFlags, m_firstSegment, false,
                               &m_peakAmplitude, &m_expectedRr, &m_lastRr);
        if (m_peaks.isEmpty()) {
            m_firstSegment = true;
            m_beatBuffer.fill(0);
            m_beatFill = 0;
            m_beatBufferStart += kBeatBufferSize;
            return;
        }
        takeBeat(m_peaks.first());
    }
};

class StrongestWave : public BeatPath {
    void beatStep() override
    {
        const bool tracking = !m_firstSegment;
        // While tracking, the detector's own peak amplitude becomes the search threshold if the
        // rhythm is lost.
        searchAgain(tracking, tracking ? m_peakAmplitude : 0);
    }
    void lostRhythm(bool, int trackedAmplitude) override { m_searchAmplitude = trackedAmplitude; }

    int searchStart(int *keepFrom) override
    {
        const Sums sums = windowSums();
        // Windows must reach 4000 or four times the tracked amplitude, capped at 32767 first.
        const int minimumSum = std::max(8 * kBeatAverage, 4 * std::min(m_searchAmplitude, 32767));

        int best = 0;
        int bestFirst = 0;
        const bool judged = forEachStretch(sums, keepFrom, [&](int first, int last) {
            for (int q = first; q <= last; ++q) {
                const int s = sums[size_t(q)];
                // The highest unspiked window wins; equal sums go to the later one. best stays 0
                // as "none" because stretches start at window 1 or later.
                if (s < minimumSum || (best > 0 && s < sums[size_t(best)]) || spike(q))
                    continue;
                best = q;
                bestFirst = first;
            }
        });
        if (best == 0) {
            // Each judged buffer without a candidate halves the threshold, so the search loosens
            // while the signal stays weak.
            if (judged)
                m_searchAmplitude /= 2;
            return -1;
        }
        *keepFrom = best + 1;
        // The detector starts one sample before the span of up to 179 windows ending at the best
        // window, not before its stretch.
        return std::max(bestFirst, best - kSearchWindows + 1) - 1;
    }

    int m_searchAmplitude = 0;
};

class FirstWave : public BeatPath {
    void beatStep() override { searchAgain(!m_firstSegment, 0); }
    void lostRhythm(bool tracking, int) override { m_searchProminence = tracking ? m_beatProminence : 0; }
    // Keeps the height of the beat's window over its baseline, floored at 0, to set the next
    // search's threshold.
    void onBeat(int i) override
    {
        const qint16 *x = m_beatBuffer.constData();
        auto windowSum = [x](int p) {
            int s = 0;
            for (int k = 0; k < 8; ++k)
                s += x[p + k];
            return s;
        };
        m_beatProminence =
            std::max(0, prominenceOf(std::clamp(i - 4, 0, kBeatBufferSize - 8), kBeatBufferSize - 7, windowSum));
        takeBeat(i);
    }

    int searchStart(int *keepFrom) override
    {
        const Sums sums = windowSums();
        auto sumAt = [&sums](int p) { return sums[size_t(p)]; };
        auto prominence = [&](int p) { return prominenceOf(p, kBeatWindowEnd, sumAt); };
        constexpr int minimumSum = 8 * kBeatAverage;
        // Half the last tracked beat's height, or 0 when the rhythm was lost before tracking
        // began.
        const int minimumProminence = m_searchProminence / 2;

        int best = 0;
        int bestFirst = 0;
        int bestLast = 0;
        const bool judged = forEachStretch(sums, keepFrom, [&](int first, int last) {
            for (int q = first; q <= last; ++q) {
                const int s = sums[size_t(q)];
                // Like StrongestWave's choice, but a window must also stand half the search
                // prominence over its baseline.
                if (s < minimumSum || (best > 0 && s < sums[size_t(best)]) || prominence(q) < minimumProminence ||
                    spike(q))
                    continue;
                best = q;
                bestFirst = first;
                bestLast = last;
            }
        });
        if (best == 0) {
            if (judged)
                m_searchProminence /= 2;
            return -1;
        }

        // The best window only proves a beat exists; the search starts at the earliest R wave
        // before it that passes the checks below, an R wave being at least half as prominent as
        // the best.
        const int rWave = std::max(prominence(best) / 2, minimumProminence);
        auto isRWave = [&](int q) { return sums[size_t(q)] >= minimumSum && prominence(q) >= rWave; };
        // Returns where a 179-window span starts that holds q as its highest window: the start
        // moves past any earlier, higher window, and the span must fit in the stretch with every
        // later window lower. -1 otherwise.
        auto judgedFrom = [&](int q) {
            int from = std::max(bestFirst, q - kSearchWindows + 1);
            for (int r = q - 1; r >= from; --r) {
                if (sums[size_t(r)] > sums[size_t(q)]) {
                    from = r + 1;
                    break;
                }
            }
            if (from + kSearchWindows - 1 > bestLast)
                return -1;
            for (int r = q + 1; r < from + kSearchWindows; ++r)
                if (sums[size_t(r)] >= sums[size_t(q)])
                    return -1;
            return from;
        };
        // Looks for the next R wave from 126 windows on; the first window before it with at least
        // half q's sum must lie within 16 windows of that R wave. Without one, q stands out; with
        // no R wave, only a window at the stretch's last does.
        auto standsOut = [&](int q) {
            int strong = bestLast + 1;
            int r = q + kFirstNextBeat;
            for (; r <= bestLast && !isRWave(r); ++r)
                if (strong > bestLast && 2 * qint64(sums[size_t(r)]) >= sums[size_t(q)])
                    strong = r;
            return strong > bestLast || strong >= (r > bestLast ? bestLast + kWaveEdge : r) - kWaveEdge;
        };
        // Each R wave is lifted to the highest window in the next 16, up to best, ties to the
        // later; a rejected one resumes the scan after that top.
        for (int q = bestFirst; q <= best; ++q) {
            if (!isRWave(q))
                continue;
            int top = q;
            for (int r = q + 1; r <= std::min(q + kWaveEdge, best); ++r)
                if (sums[size_t(r)] >= sums[size_t(top)])
                    top = r;
            const int from = spike(top) ? -1 : judgedFrom(top);
            if (from >= 0 && standsOut(top)) {
                *keepFrom = top + 1;
                return from - 1;
            }
            q = top;
        }
        *keepFrom = best + 1;
        return -1;
    }

    int m_beatProminence = 0;
    int m_searchProminence = 0;
};

// Commit 0557e60: the search judges heights over the local baseline and starts only where
// the tracking goes on to the next R wave; a tracked beat off an R wave starts a search, and
// no beat follows the last one within the refractory period.
class TrackedWave : public BeatPath {
    // 232 windows per tracking step; kLossLimit is 376.32 samples.
    static constexpr int kTrackWindows = int(1.3 * kSearchWindows);
    static constexpr double kLossLimit = 0.7 * kSampleRate * 2.1;
    // Far enough back that firstAllowed clamps to 0 before the first beat.
    static constexpr qint64 kNoBeat = -(qint64(1) << 40);

    void beatStep() override
    {
        if (!m_firstSegment || m_firstSearch) {
            const bool tracking = !m_firstSegment;
            const int due = m_expectedRr - m_rrCarry - m_expectedRr / 10;
            // Checks stricter in offRWave when the detector's last RR equals kSearchWindows.
            const bool settling = tracking && m_lastRr == kSearchWindows;
            m_firstSearch = false;
            m_peaks = detectRPeaks(m_beatBuffer, kSampleRate, kBeatSearchSeconds, m_rrInvalidFlags, m_firstSegment,
                                   false, &m_peakAmplitude, &m_expectedRr, &m_lastRr);
            if (!m_peaks.isEmpty() &&
                !(tracking && (saturatedNear(m_peaks.first(), due) || offRWave(m_peaks.first(), settling)))) {
                onBeat(m_peaks.first());
                return;
            }
            m_firstSegment = true;
            m_searchProminence = tracking ? m_beatProminence : 0;
        }
        int keepFrom = 0;
        int amplitude = 0;
        const int start = searchStart(&keepFrom, &amplitude);
        if (start >= 0) {
            const QVector<qint16> *samples = &m_beatBuffer;
            if (start > 0) {
                m_searchBuffer.resize(kBeatBufferSize - start);
                std::copy(m_beatBuffer.cbegin() + start, m_beatBuffer.cend(), m_searchBuffer.begin());
                samples = &m_searchBuffer;
            }
            m_peaks = detectRPeaks(*samples, kSampleRate, kBeatSearchSeconds, m_rrInvalidFlags, true, false,
                                   &m_peakAmplitude, &m_expectedRr, &m_lastRr);
            if (!m_peaks.isEmpty()) {
                // After a search, the amplitude of the wave chosen replaces what the detector
                // left.
                m_peakAmplitude = amplitude;
                onBeat(start + m_peaks.first());
                return;
            }
        }
        dropBeatSamples(keepFrom);
    }

    void onBeat(int i) override
    {
        m_lastBeat = m_beatBufferStart + i;
        m_beatProminence = std::max(0, heightAt(i));
        takeBeat(i);
    }

    // The same height FirstWave keeps, for the window centred on sample i.
    int heightAt(int i) const
    {
        const qint16 *x = m_beatBuffer.constData();
        auto windowSum = [x](int p) {
            int s = 0;
            for (int k = 0; k < 8; ++k)
                s += x[p + k];
            return s;
        };
        return prominenceOf(std::clamp(i - 4, 0, kBeatBufferSize - 8), kBeatBufferSize - 7, windowSum);
    }

    // A beat at least half as high as the last tracked one is on an R wave unless settling.
    // Otherwise rolling sums cover 32 windows around it, 92 when settling, and it is off when the
    // highest wave within 16 windows stays under half the tracked height. When settling, it is
    // also off when a wave more than 16 windows away is over twice that height.
    bool offRWave(int beat, bool settling) const
    {
        if (!settling && 2 * qint64(heightAt(beat)) >= m_beatProminence)
            return false;
        constexpr int count = kBeatBufferSize - 7;
        constexpr int reach = kRefractory + kWaveEdge;
        const int w = std::clamp(beat - 4, 0, count - 1);
        const int lo = std::max(0, w - (settling ? reach : 2 * kWaveEdge));
        const int hi = std::min(count - 1, w + (settling ? reach : 2 * kWaveEdge));
        const qint16 *x = m_beatBuffer.constData();
        // Holds at most 2 * 92 + 1 windows, the settling reach on both sides.
        std::array<int, 2 * reach + 1> sums;
        int sum = 0;
        for (int k = lo; k < lo + 8; ++k)
            sum += x[k];
        sums[0] = sum;
        for (int p = lo + 1; p <= hi; ++p) {
            sum += int(x[p + 7]) - int(x[p - 1]);
            sums[size_t(p - lo)] = sum;
        }
        auto sumAt = [&sums, lo](int p) { return sums[size_t(p - lo)]; };
        int height = std::numeric_limits<int>::min();
        for (int v = std::max(0, w - kWaveEdge); v <= std::min(count - 1, w + kWaveEdge); ++v)
            height = std::max(height, prominenceOf(v, count, sumAt));
        if (2 * qint64(height) < m_beatProminence)
            return true;
        if (!settling)
            return false;
        for (int v = lo + kWaveEdge; v <= hi - kWaveEdge; ++v)
            if (std::abs(v - w) > kWaveEdge && prominenceOf(v, count, sumAt) > 2 * qint64(height))
                return true;
        return false;
    }

    int searchStart(int *keepFrom, int *amplitude)
    {
        constexpr int end = kBeatWindowEnd;
        const Sums sums = windowSums();
        auto sumAt = [&sums](int p) { return sums[size_t(p)]; };
        auto prominence = [&](int p) { return prominenceOf(p, end, sumAt); };
        constexpr int minimumSum = 8 * kBeatAverage;
        // At least 4000, or half the height of the last tracked beat.
        const int minimumProminence = std::max(minimumSum, m_searchProminence / 2);
        // The first window whose centre lies past the refractory period after the last beat: with
        // the last beat at 1000 and the buffer at 1016, 1000 + 77 - 4 - 1016 gives 57.
        const int firstAllowed =
            int(std::clamp<qint64>(m_lastBeat + kRefractory + 1 - 4 - m_beatBufferStart, 0, end));

        int best = 0;
        int bestProminence = 0;
        int bestFirst = 0;
        int bestLast = 0;
        const bool judged = forEachStretch(sums, keepFrom, [&](int first, int last) {
            for (int q = std::max(first, firstAllowed); q <= last; ++q) {
                if (sums[size_t(q)] < minimumSum)
                    continue;
                const int height = prominence(q);
                // Unlike the other searches, the best window is the most prominent one, ties to
                // the later, not the largest sum.
                if (height < minimumProminence || (best > 0 && height < bestProminence) || spike(q))
                    continue;
                best = q;
                bestProminence = height;
                bestFirst = first;
                bestLast = last;
            }
        });
        if (best == 0) {
            if (judged)
                m_searchProminence /= 2;
            return -1;
        }

        const int rWave = std::max(bestProminence / 2, minimumProminence);
        auto isRWave = [&](int q) { return sums[size_t(q)] >= minimumSum && prominence(q) >= rWave; };
        auto judgedFrom = [&](int q) {
            int from = std::max(bestFirst, q - kSearchWindows + 1);
            for (int r = q - 1; r >= from; --r) {
                if (sums[size_t(r)] > sums[size_t(q)]) {
                    from = r + 1;
                    break;
                }
            }
            if (from + kSearchWindows - 1 > bestLast)
                return -1;
            for (int r = q + 1; r < from + kSearchWindows; ++r)
                if (sums[size_t(r)] >= sums[size_t(q)])
                    return -1;
            return from;
        };
        // An eighth of the larger of sum and height, so 4 and 16 times it stand near half and
        // twice the wave's sum.
        auto amplitudeAt = [&](int q) { return std::max(sums[size_t(q)], prominence(q)) / 8; };
        // Tracks on from q's beat, 16 samples later, in steps of 232 windows, each taking its
        // highest window. Too weak (sum 4000 or less, or under 4 levels) moves to the next step;
        // too strong or saturated, a spike, or closer than 126 restarts just past it. A candidate
        // beyond 376.32 samples, or a step past the stretch, gives -1.
        auto trackedAfter = [&](int q) {
            const int beat = q + 4;
            const int base = beat + kBeatGap;
            const qint64 level = amplitudeAt(q);
            int i = 0;
            int candidate = -1;
            for (;;) {
                const int to = base + i + kTrackWindows;
                if (to > bestLast)
                    return -1;
                int maxSum = 0;
                for (int w = base + i + 1; w <= to; ++w) {
                    if (sums[size_t(w)] > maxSum) {
                        maxSum = sums[size_t(w)];
                        candidate = w;
                    }
                }
                i = to - base;
                if (candidate < 0)
                    continue;
                const int rr = candidate + 4 - beat;
                // With q's sum 8000, the level is 1000 and sums 4001 to 16000 pass.
                if (maxSum < 4 * level || maxSum <= minimumSum) {
                    if (rr > kLossLimit)
                        return -1;
                    continue;
                }
                if (maxSum > 16 * level || saturatedSum(maxSum)) {
                    if (rr > kLossLimit)
                        return -1;
                    i = candidate + 4 + kBeatGap - base;
                    continue;
                }
                if (spike(candidate) || rr < kFirstNextBeat) {
                    i = candidate + 4 + kBeatGap - base;
                    continue;
                }
                return rr > kLossLimit ? -1 : candidate;
            }
        };
        // q stands out when tracking finds no next beat within the stretch, or the one it finds is
        // itself an R wave.
        auto standsOut = [&](int q) {
            const int next = trackedAfter(q);
            return next < 0 || isRWave(next);
        };
        for (int q = std::max(bestFirst, firstAllowed); q <= best; ++q) {
            if (!isRWave(q))
                continue;
            int top = q;
            // Unlike FirstWave, the top may lie past best, up to the stretch's last window.
            for (int r = q + 1; r <= std::min(q + kWaveEdge, bestLast); ++r)
                if (sums[size_t(r)] >= sums[size_t(top)])
                    top = r;
            const int from = spike(top) ? -1 : judgedFrom(top);
            if (from >= 0 && standsOut(top)) {
                *keepFrom = top + 1;
                *amplitude = amplitudeAt(top);
                return from - 1;
            }
            q = top;
        }
        *keepFrom = best + 1;
        return -1;
    }

    qint64 m_lastBeat = kNoBeat;
    int m_beatProminence = 0;
    int m_searchProminence = 0;
};

} // namespace

// packetSamples must not be 0; an RR value is appended after each full packet only, so a partial
// last packet adds none.
EarlierBeatRun earlierBeatRun(EarlierBeatSearch search, const QVector<short> &samples, int packetSamples)
{
    std::unique_ptr<BeatPath> path;
    switch (search) {
    case EarlierBeatSearch::NextSamples:
        path = std::make_unique<NextSamples>();
        break;
    case EarlierBeatSearch::StrongestWave:
        path = std::make_unique<StrongestWave>();
        break;
    case EarlierBeatSearch::FirstWave:
        path = std::make_unique<FirstWave>();
        break;
    case EarlierBeatSearch::TrackedWave:
        path = std::make_unique<TrackedWave>();
        break;
    }
    EarlierBeatRun run;
    for (qsizetype k = 0; k < samples.size(); ++k) {
        path->add(samples[k]);
        if ((k + 1) % packetSamples == 0)
            run.rrAfterPacket.append(path->rrValue);
    }
    run.beats = path->beats;
    return run;
}
