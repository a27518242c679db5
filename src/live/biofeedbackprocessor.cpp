#include "live/biofeedbackprocessor.h"

#include "files/rawfile.h"
#include "files/sensordatapayload.h"
#include "signal/rpeaks.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

// The detector's limits on an 8-sample average: beyond 18000 a saturated stretch, below
// 500 no beat.
constexpr int kSaturatedAverage = 18000;
constexpr int kBeatAverage = 500;
// Window starts of the examined samples stay below this, as in the detector.
constexpr int kBeatWindowEnd = BiofeedbackProcessor::kBeatSearchSeconds * BiofeedbackProcessor::kSampleRate - 8;
// The detector's refractory period: no beat follows another closer than 0.3 s.
constexpr int kRefractory = int(0.3 * BiofeedbackProcessor::kSampleRate);
// Window starts a search of the detector judges at once: its expected interval after a
// reset, 0.7 s.
constexpr int kSearchWindows = int(0.7 * BiofeedbackProcessor::kSampleRate);
// The detector's tracking behind a search's beat: its windows (1.3 times the interval it
// expects after a search), its earliest next beat (beyond 0.7 times that interval) and its
// loss limit.
constexpr int kTrackWindows = int(1.3 * kSearchWindows);
constexpr int kFirstNextBeat = int(0.7 * kSearchWindows) + 1;
constexpr double kLossLimit = 0.7 * BiofeedbackProcessor::kSampleRate * 2.1;
// A stretch that holds an R wave at every rate down to the detector's loss limit
// (2.1 x 0.7 s, about 40 bpm), in window starts.
constexpr int kSearchSpan = int(0.7 * 2.1 * BiofeedbackProcessor::kSampleRate);
// Samples from a wave's top to where its height is judged: past an R wave's flanks (62 ms),
// still on a T wave's or a baseline wander's.
constexpr int kWaveEdge = 16;

// How far the window at p rises above the windows kWaveEdge samples before and after it
// (those of window starts 0 .. count - 1; a buffer holds at least one), given the window
// sums: an R wave's full height whatever the baseline under it; a fraction of theirs for a
// T wave or a wander crest.
template <typename Sum>
inline int prominenceOf(int p, int count, const Sum &sum)
{
    if (p < kWaveEdge)
        return sum(p) - sum(p + kWaveEdge);
    if (p + kWaveEdge >= count)
        return sum(p) - sum(p - kWaveEdge);
    return sum(p) - std::max(sum(p - kWaveEdge), sum(p + kWaveEdge));
}

bool saturatedSum(int sum)
{
    return sum > 8 * kSaturatedAverage || sum < -8 * kSaturatedAverage;
}

// Negation in 16 bits: -32768 has no opposite and stays.
qint16 negated(qint16 s)
{
    return s == -32768 ? s : qint16(-s);
}

}

static_assert(BiofeedbackProcessor::kBeatBufferSize + BeatBaseline::kDelay <= BeatBaseline::kHistory,
              "a beat's sample as taken is still at hand when the beat is found");

BiofeedbackProcessor::BiofeedbackProcessor()
    : m_viewerX(1), m_viewerY(1), m_viewerZ(SensorDataPayload::kAccelZCount), m_beatBuffer(kBeatBufferSize, 0),
      m_frame(kFrameSize, 0), m_analyzer(std::make_unique<BandPowerAnalyzer>(m_sigmaHz, m_alphaHz))
{
    reset();
}

BiofeedbackProcessor::~BiofeedbackProcessor() = default;

void BiofeedbackProcessor::reset()
{
    m_beatFill = 0;
    m_frameFill = 0;
    m_beatBufferStart = 0;
    m_rrValue = kStartRr;
    m_rPeakValue = kStartRPeak;
    m_rrCarry = kBeatGap;
    m_firstSegment = true;  // the detector resets its running state on the next call
    m_firstSearch = true;
    m_beatProminence = 0;
    m_beatLevel = 0;
    m_searchProminence = 0;
    m_lastBeat = kNoBeat;
    m_irregularRun = 0;
    m_passedOverRun = 0;
    m_baseline.reset();
    m_newLevels = false;
    m_packetBeats.clear();
    setBandCentres(DefaultAlphaHz, DefaultSigmaHz);
}

void BiofeedbackProcessor::setBandCentres(float alphaHz, float sigmaHz)
{
    if (alphaHz == m_alphaHz && sigmaHz == m_sigmaHz)
        return;
    m_alphaHz = alphaHz;
    m_sigmaHz = sigmaHz;
    m_analyzer = std::make_unique<BandPowerAnalyzer>(m_sigmaHz, m_alphaHz);
}

bool BiofeedbackProcessor::decodePacket(const quint8 *payload, int length, bool invert, Paths paths)
{
    SensorDataPayload p;
    if (!SensorDataPayload::decode(payload, length, &p))
        return false;

    m_accelX = float(p.accelX);
    m_accelY = float(p.accelY);
    int zSum = 0;
    for (int j = 0; j < SensorDataPayload::kAccelZCount; ++j) {
        zSum += p.accelZ[j];
        m_viewerZ[j] = accelByteToRaw(p.accelZ[j]);
    }
    m_accelZMean = float(zSum) * 0.25f;
    m_viewerX[0] = accelByteToRaw(p.accelX);
    m_viewerY[0] = accelByteToRaw(p.accelY);
    m_rfValue = p.rfValue;

    m_packetBeats.clear();
    m_newLevels = false;
    std::array<qint16, SensorDataPayload::kFullSamples> samples;
    for (int k = 0; k < p.sampleCount; ++k)
        samples[size_t(k)] = invert ? negated(p.adc[k]) : p.adc[k];

    if (paths.beats) {
        std::array<qint16, SensorDataPayload::kFullSamples> copies;
        const int ready = m_baseline.take(samples.data(), p.sampleCount, copies.data());
        for (int k = 0; k < ready;) {
            const int n = std::min(ready - k, kBeatBufferSize - m_beatFill);
            std::copy(copies.data() + k, copies.data() + k + n, m_beatBuffer.data() + m_beatFill);
            m_beatFill += n;
            k += n;
            if (m_beatFill >= kBeatBufferSize)
                beatStep();
        }
    }

    qint16 *frame = m_frame.data();
    for (int k = 0; k < p.sampleCount; ++k) {
        frame[m_frameFill] = samples[size_t(k)];
        if (paths.bands)
            ++m_frameFill;
        if (m_frameFill >= kFrameSize) {
            frameStep();
            m_newLevels = true;
        }
    }
    return true;
}

void BiofeedbackProcessor::beatStep()
{
    if (!m_firstSegment || m_firstSearch) {
        const bool tracking = !m_firstSegment;
        // Where the next beat is due, a tenth of the expected interval early.
        const int due = m_expectedRr - m_rrCarry - m_expectedRr / 10;
        // No regular interval since the last search: the detector still expects the
        // interval of its search.
        const bool settling = tracking && m_lastRr == kSearchWindows;
        m_firstSearch = false;
        m_peaks = detectRPeaks(m_beatBuffer, kSampleRate, kBeatSearchSeconds, m_rrInvalidFlags, m_firstSegment,
                               false, &m_peakAmplitude, &m_expectedRr, &m_lastRr);
        // A saturated stretch where the beat was due may have hidden it. What the tracking
        // then finds within the refractory period behind the stretch is the rest of that
        // beat (its flank or its T wave), not the next one: it starts no rhythm, a search
        // does. So does a beat off an R wave.
        // And so does a tracked beat that for the second time in a row came behind an R wave
        // the tracking passed over: the rhythm has become faster than the detector expects
        // (once may be an artefact between two beats).
        const PassedOver passed = tracking && !m_peaks.isEmpty() ? passedOver(m_peaks.first()) : PassedOver::None;
        m_passedOverRun = passed != PassedOver::None ? m_passedOverRun + 1 : 0;
        const bool faster = passed == PassedOver::Halfway || m_passedOverRun >= 2;
        if (!m_peaks.isEmpty() && !(tracking && (saturatedNear(m_peaks.first(), due) ||
                                                 offRWave(m_peaks.first(), settling) || faster))) {
            takeBeat(m_peaks.first());
            // A rhythm that has slowed by more than the detector's limit for a regular
            // interval stays irregular to it, and its expected interval (with the RR shown)
            // stays that of the faster one. Two irregular beats in a row after a regular one:
            // the samples behind the beat are searched, which starts the expectation afresh.
            const bool irregular = tracking && !settling && m_rrInvalidFlags.first() != 0;
            m_irregularRun = irregular ? m_irregularRun + 1 : 0;
            if (m_irregularRun >= 2) {
                m_irregularRun = 0;
                loseRhythm(true);
            }
            return;
        }
        // The rhythm is lost (or the run's first search found nothing). These samples, from
        // the last beat and the gap on, were never searched: the new search starts on them.
        loseRhythm(tracking);
    }

    int keepFrom = 0;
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
            takeBeat(start + m_peaks.first());
            return;
        }
    }
    dropBeatSamples(keepFrom);
}

void BiofeedbackProcessor::loseRhythm(bool tracking)
{
    m_firstSegment = true;
    m_irregularRun = 0;
    m_passedOverRun = 0;
    m_searchProminence = tracking ? m_beatLevel : 0;
}

bool BiofeedbackProcessor::saturatedNear(int beat, int due) const
{
    // The windows from the one holding the due sample, but no earlier than the refractory
    // period before the beat's own, to the last one holding the beat's sample.
    const int first = std::max({1, beat - 4 - kRefractory, due - 7});
    const int end = std::min(beat + 5, kBeatWindowEnd);
    if (first >= end)
        return false;
    // A saturated window holds a sample beyond the limit: without one (nearly always) no
    // window sums are needed. The samples are looked at in one block of fixed length, which
    // the compiler turns into a few vector steps.
    constexpr int block = 96;
    static_assert(block >= 4 + kRefractory + 12, "the block holds every sample of those windows");
    const qint16 *x = m_beatBuffer.constData();
    const qint16 *b = x + std::clamp(beat - 4 - kRefractory, 0, kBeatBufferSize - block);
    qint16 low = 0;
    qint16 high = 0;
    for (int k = 0; k < block; ++k) {
        low = std::min(low, b[k]);
        high = std::max(high, b[k]);
    }
    if (high <= kSaturatedAverage && low >= -kSaturatedAverage)
        return false;
    int sum = 0;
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

int BiofeedbackProcessor::heightAt(int i) const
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

bool BiofeedbackProcessor::offRWave(int beat, bool settling) const
{
    // The window sums the heights below look at: within the refractory period and a wave's
    // edge of the beat's window. Those within two edges first: nearly always the beat's wave
    // is as high as the level, give or take a quarter, and nothing else needs a look.
    constexpr int count = kBeatBufferSize - 7;
    constexpr int reach = kRefractory + kWaveEdge;
    const int w = std::clamp(beat - 4, 0, count - 1);
    const int lo = std::max(0, w - reach);
    const int hi = std::min(count - 1, w + reach);
    const qint16 *x = m_beatBuffer.constData();
    std::array<int, 2 * reach + 1> sums;
    auto fill = [&](int from, int to) {
        if (from > to)
            return;
        int sum = 0;
        for (int k = from; k < from + 8; ++k)
            sum += x[k];
        sums[size_t(from - lo)] = sum;
        for (int p = from + 1; p <= to; ++p) {
            sum += int(x[p + 7]) - int(x[p - 1]);
            sums[size_t(p - lo)] = sum;
        }
    };
    const int nearLo = std::max(lo, w - 2 * kWaveEdge);
    const int nearHi = std::min(hi, w + 2 * kWaveEdge);
    fill(nearLo, nearHi);
    auto sumAt = [&sums, lo](int p) { return sums[size_t(p - lo)]; };
    // The beat's window may lie on its wave's flank: the wave's height is that of its top.
    int height = std::numeric_limits<int>::min();
    for (int v = std::max(0, w - kWaveEdge); v <= std::min(count - 1, w + kWaveEdge); ++v)
        height = std::max(height, prominenceOf(v, count, sumAt));
    if (2 * qint64(height) < m_beatLevel)
        return true;
    const bool tall = m_beatLevel > 0 && 4 * qint64(height) > 5 * qint64(m_beatLevel);
    if (!settling && !tall)
        return false;
    fill(lo, nearLo - 1);
    fill(nearHi + 1, hi);
    for (int v = lo + kWaveEdge; v <= hi - kWaveEdge; ++v) {
        if (std::abs(v - w) <= kWaveEdge)
            continue;
        const int beside = prominenceOf(v, count, sumAt);
        if ((settling && beside > 2 * qint64(height)) || (tall && nearerTheLevel(beside, height)))
            return true;
    }
    return false;
}

bool BiofeedbackProcessor::nearerTheLevel(int beside, int height) const
{
    // Both as ratios of the level, folded to at least 1.
    const qint64 level = m_beatLevel;
    if (level <= 0 || 2 * qint64(beside) < level || beside > 2 * level)
        return false;
    auto away = [level](qint64 h) { return h >= level ? double(h) / double(level) : double(level) / double(h); };
    return away(beside) < away(std::max(1, height));
}

BiofeedbackProcessor::PassedOver BiofeedbackProcessor::passedOver(int beat) const
{
    // Window starts whose centre lies beyond the refractory period of both beats.
    const int first = std::max(1, kRefractory + 1 - m_rrCarry - 4);
    const int end = std::min(beat - kRefractory - 4, kBeatWindowEnd);
    if (first >= end)
        return PassedOver::None;
    constexpr int count = kBeatWindowEnd;
    const int lo = std::max(0, first - kWaveEdge);
    const int hi = std::min(count - 1, end - 1 + kWaveEdge);
    const qint16 *x = m_beatBuffer.constData();
    const int w = std::clamp(beat - 4, 0, count - 1);
    int beatSum = 0;
    for (int k = w; k < w + 8; ++k)
        beatSum += x[k];
    // Nearly always no sample there is high enough for a window that strong: a look at the
    // samples alone, a few vector steps, and no window sums.
    qint16 highest = std::numeric_limits<qint16>::min();
    for (int k = first; k < end + 7; ++k)
        highest = std::max(highest, x[k]);
    if (4 * 8 * qint64(highest) < 3 * qint64(beatSum))
        return PassedOver::None;
    std::array<int, count> sums;
    int sum = 0;
    for (int k = lo; k < lo + 8; ++k)
        sum += x[k];
    sums[size_t(lo)] = sum;
    int strongest = first;
    for (int p = lo + 1; p <= hi; ++p) {
        sum += int(x[p + 7]) - int(x[p - 1]);
        sums[size_t(p)] = sum;
        if (p >= first && p < end && sum > sums[size_t(strongest)])
            strongest = p;
    }
    // As strong as the beat by three quarters, not too strong beside it (an artefact the
    // tracking rightly passed over), and the top of its wave.
    auto beatLike = [&](int p) {
        const int s = sums[size_t(p)];
        if (4 * qint64(s) < 3 * qint64(beatSum) || s > 2 * qint64(beatSum))
            return false;
        for (int r = std::max(lo, p - kWaveEdge); r <= std::min(hi, p + kWaveEdge); ++r)
            if (sums[size_t(r)] > s)
                return false;
        const int c = p + 4;
        const int a = int(x[c + 1]) + int(x[c - 1]);
        const int b = int(x[c + 2]) + int(x[c - 2]);
        return !(double(a - b) > 0.45 * a);
    };
    // Nearly always nothing there is that strong.
    if (4 * qint64(sums[size_t(strongest)]) < 3 * qint64(beatSum))
        return PassedOver::None;
    // A faster steady rhythm puts the R wave passed over halfway between the two beats, and
    // as high as the beat give or take a little.
    const int previous = -m_rrCarry;
    PassedOver passed = PassedOver::None;
    for (int p = first; p < end; ++p) {
        if (!beatLike(p))
            continue;
        const int c = p + 4;
        const qint64 s = sums[size_t(p)];
        if (8 * std::abs((c - previous) - (beat - c)) <= beat - previous && 8 * s >= 7 * qint64(beatSum) &&
            7 * s <= 8 * qint64(beatSum))
            return PassedOver::Halfway;
        passed = PassedOver::Elsewhere;
    }
    return passed;
}

int BiofeedbackProcessor::searchStart(int *keepFrom)
{
    // The detector's search judges only its first kSearchWindows window starts: below about
    // 86 bpm they need not hold an R wave, and a search started behind one takes its T wave.
    // So the first R wave is found here, over every clean stretch of the buffer of at least
    // kSearchSpan windows, and the detector's search is started on the samples where that
    // window is among the ones it judges and is the strongest of them.
    constexpr int end = kBeatWindowEnd;
    const qint16 *x = m_beatBuffer.constData();
    // Window starts 0 .. end - 1, each the sum of its 8 samples (sums compare like the
    // detector's averages); the detector judges from 1 on.
    std::array<int, end> sums;
    int sum = 0;
    for (int k = 0; k < 8; ++k)
        sum += x[k];
    sums[0] = sum;
    for (int p = 1; p < end; ++p) {
        sum += int(x[p + 7]) - int(x[p - 1]);
        sums[size_t(p)] = sum;
    }
    auto saturated = [&](int p) { return saturatedSum(sums[size_t(p)]); };
    auto sumAt = [&sums](int p) { return sums[size_t(p)]; };
    auto prominence = [&](int p) { return prominenceOf(p, end, sumAt); };
    // The detector's spike test on a window's centre.
    auto spike = [&](int p) {
        const int c = p + 4;
        const int a = int(x[c + 1]) + int(x[c - 1]);
        const int b = int(x[c + 2]) + int(x[c - 2]);
        return double(a - b) > 0.45 * a;
    };
    // A beat for the detector, rising above its surroundings at least as far as the
    // detector's weakest beat does above zero, and not weak beside the beats tracked before
    // the rhythm was lost: the detector's own rule for a weak beat, below half their height.
    constexpr int minimumSum = 8 * kBeatAverage;
    const int minimumProminence = std::max(minimumSum, m_searchProminence / 2);
    // No beat within the refractory period of the last one, in this buffer or before it.
    const int firstAllowed =
        int(std::clamp<qint64>(m_lastBeat + kRefractory + 1 - 4 - m_beatBufferStart, 0, end));

    int best = 0;
    int bestProminence = 0;
    int bestFirst = 0;
    int bestLast = 0;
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
        // Next to a saturated window the windows still hold clipped samples: a stretch's
        // edge is no beat.
        const bool clippedBefore = runStart > 1 || saturated(0);
        const int first = clippedBefore ? runStart + 8 : runStart;
        const int last = p < end ? p - 1 - 8 : p - 1;
        if (p - runStart < kSearchSpan) {
            // Too short to judge; at the end of the buffer it may go on in the samples to come.
            if (p == end)
                *keepFrom = first - 1;
            continue;
        }
        judged = true;
        for (int q = std::max(first, firstAllowed); q <= last; ++q) {
            if (sums[size_t(q)] < minimumSum)
                continue;
            const int height = prominence(q);
            if (height < minimumProminence || (best > 0 && height < bestProminence) || spike(q))
                continue;
            best = q;  // ties go to the later window, as in the detector's search
            bestProminence = height;
            bestFirst = first;
            bestLast = last;
        }
    }
    if (best == 0) {
        // A clean stretch without a beat: every such search halves what counts as weak,
        // so a heart whose signal has really become weaker is found again within seconds.
        if (judged)
            m_searchProminence /= 2;
        return -1;
    }

    // The highest wave need not be the first beat: two R waves a slow beat apart fit in the
    // stretch, and the earlier may be the lower by a sample's noise. The first R wave is the
    // first window of the stretch (only one that long fits in the buffer) at least half as
    // high over its surroundings as the highest, T waves and wander crests being far less;
    // its top is the strongest window of the R wave's span behind it.
    const int rWave = std::max(bestProminence / 2, minimumProminence);
    auto isRWave = [&](int q) { return sums[size_t(q)] >= minimumSum && prominence(q) >= rWave; };
    // The first of the kSearchWindows windows the detector would judge so that the one at q
    // is the strongest of them (ties going to the later), -1 for none within the stretch.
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
    // The window the detector's tracking takes as the next beat behind a search's beat at
    // window q, its windows starting on the beat's sample + kBeatGap as in the next buffer and
    // judged by its rules: -1 when it loses the rhythm first, or when the stretch ends before
    // it decides.
    auto trackedAfter = [&](int q) {
        const int beat = q + 4;
        const int base = beat + kBeatGap;
        // The detector's amplitude after its search: the beat's own average.
        const qint64 level = sums[size_t(q)] / 8;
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
    // Two waves within the refractory period: the beat is the one whose height is nearer
    // that of the beats before, the other an artefact beside it (or its P or T wave).
    auto besideNearer = [&](int q) {
        const int height = prominence(q);
        if (m_beatLevel <= 0 || 4 * qint64(height) <= 5 * qint64(m_beatLevel))
            return false;
        const int from = std::max(kWaveEdge, q - kRefractory);
        const int to = std::min(end - 1 - kWaveEdge, q + kRefractory);
        for (int v = from; v <= to; ++v)
            if (std::abs(v - q) > kWaveEdge && nearerTheLevel(prominence(v), height))
                return true;
        return false;
    };
    // The tracking must go on from the search's beat on the next R wave (or lose the rhythm,
    // a pause, which a search behind it mends), not on a T or P wave or a wander crest.
    auto standsOut = [&](int q) {
        const int next = trackedAfter(q);
        return next < 0 || isRWave(next);
    };
    for (int q = std::max(bestFirst, firstAllowed); q <= best; ++q) {
        if (!isRWave(q))
            continue;
        int top = q;
        for (int r = q + 1; r <= std::min(q + kWaveEdge, bestLast); ++r)
            if (sums[size_t(r)] >= sums[size_t(top)])
                top = r;
        const int from = spike(top) || besideNearer(top) ? -1 : judgedFrom(top);
        if (from >= 0 && standsOut(top)) {
            *keepFrom = top + 1;
            return from - 1;
        }
        q = top;
    }
    // No R wave the tracking could go on from: the search goes on behind the highest.
    *keepFrom = best + 1;
    return -1;
}

void BiofeedbackProcessor::takeBeat(int i)
{
    m_firstSegment = false;
    m_lastBeat = m_beatBufferStart + i;
    m_packetBeats.append(m_lastBeat);
    // Its height, and the level a search after a lost rhythm and the tracking judge beats by:
    // the lower of the last two beats' heights, so that one artefact taken for a beat never
    // sets it.
    const int height = std::max(0, heightAt(i));
    m_beatLevel = std::min(height, m_beatProminence);
    m_beatProminence = height;

    // Only an interval the detector judged valid is shown: never the first beat of a
    // search, whose previous beat is unknown, nor one that broke the rhythm.
    const int rrSamples = i + m_rrCarry;
    const bool valid = !m_rrInvalidFlags.isEmpty() && m_rrInvalidFlags.first() == 0;
    if (valid && double(rrSamples) >= 0.75 * m_expectedRr && double(rrSamples) <= 1.5 * m_expectedRr) {
        m_rrValue = qint16(std::min<qint64>(32767, qint64(rrSamples) * 10000 / kSampleRate));
        m_rPeakValue = m_baseline.taken(m_lastBeat);
    }

    if (i + kBeatGap < kBeatBufferSize) {
        qint16 *x = m_beatBuffer.data();
        std::copy(x + i + kBeatGap, x + kBeatBufferSize, x);
        m_beatFill = kBeatBufferSize - kBeatGap - i;
        m_rrCarry = kBeatGap;
        m_beatBufferStart += i + kBeatGap;
    } else {
        m_beatFill = 0;
        m_rrCarry = kBeatBufferSize - i;
        m_beatBufferStart += kBeatBufferSize;
    }
}

void BiofeedbackProcessor::dropBeatSamples(int count)
{
    count = std::min(count, m_beatFill);
    qint16 *x = m_beatBuffer.data();
    std::copy(x + count, x + m_beatFill, x);
    m_beatFill -= count;
    m_beatBufferStart += count;
}

void BiofeedbackProcessor::frameStep()
{
    m_levels = m_analyzer->frameLevels(m_frame.constData(), kFrameSize);
    // Half a frame of overlap: new levels every 256 samples.
    std::copy(m_frame.cbegin() + kFrameStep, m_frame.cend(), m_frame.begin());
    m_frameFill = kFrameSize - kFrameStep;
}
