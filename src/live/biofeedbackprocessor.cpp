#include "live/biofeedbackprocessor.h"

#include "files/rawfile.h"
#include "files/sensordatapayload.h"
#include "signal/rpeaks.h"

#include <algorithm>
#include <array>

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
// The earliest next beat the detector's tracking takes behind a search's beat: the interval
// beyond 0.7 times the one it expects.
constexpr int kFirstNextBeat = int(0.7 * kSearchWindows) + 1;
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
    m_searchProminence = 0;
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
    for (int k = 0; k < p.sampleCount; ++k) {
        const qint16 s = invert ? negated(p.adc[k]) : p.adc[k];
        m_beatBuffer[m_beatFill] = s;
        m_frame[m_frameFill] = s;
        if (paths.beats)
            ++m_beatFill;
        if (paths.bands)
            ++m_frameFill;
        if (m_beatFill >= kBeatBufferSize)
            beatStep();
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
        m_firstSearch = false;
        m_peaks = detectRPeaks(m_beatBuffer, kSampleRate, kBeatSearchSeconds, m_rrInvalidFlags, m_firstSegment,
                               false, &m_peakAmplitude, &m_expectedRr, &m_lastRr);
        // A saturated stretch where the beat was due may have hidden it. What the tracking
        // then finds within the refractory period behind the stretch is the rest of that
        // beat (its flank or its T wave), not the next one: it starts no rhythm, a search
        // does.
        if (!m_peaks.isEmpty() && !(tracking && saturatedNear(m_peaks.first(), due))) {
            takeBeat(m_peaks.first());
            return;
        }
        // The rhythm is lost (or the run's first search found nothing). These samples, from
        // the last beat and the gap on, were never searched: the new search starts on them.
        m_firstSegment = true;
        m_searchProminence = tracking ? m_beatProminence : 0;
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
    // A beat for the detector, and not weak beside the beats tracked before the rhythm was
    // lost: the detector's own rule for a weak beat, below half their height, judged on the
    // height over the wave's surroundings, since a baseline wander moves the sums of beats
    // alike in height by a good part of it.
    constexpr int minimumSum = 8 * kBeatAverage;
    const int minimumProminence = m_searchProminence / 2;

    int best = 0;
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
        for (int q = first; q <= last; ++q) {
            const int s = sums[size_t(q)];
            if (s < minimumSum || (best > 0 && s < sums[size_t(best)]) || prominence(q) < minimumProminence ||
                spike(q))
                continue;
            best = q;  // ties go to the later window, as in the detector's search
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

    // The strongest window need not be the first beat: two R waves a slow beat apart fit in
    // the stretch, and the earlier may be the weaker by a sample's noise or the baseline
    // wander. The first R wave is the first window of the stretch (only one that long fits in
    // the buffer) at least half as high over its surroundings as the strongest, T waves and
    // wander crests being far less; its top is the strongest window of the R wave's span
    // behind it.
    const int rWave = std::max(prominence(best) / 2, minimumProminence);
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
    // The tracking that follows the search's beat takes the strongest window behind it, once
    // past the earliest interval it accepts, that is not weak beside it (half its sum):
    // nothing from there up to the next R wave (or the stretch's end) may be that strong, or
    // the rhythm would go on from a wander crest or noise.
    auto standsOut = [&](int q) {
        int strong = bestLast + 1;  // the first window that strong
        int r = q + kFirstNextBeat;
        for (; r <= bestLast && !isRWave(r); ++r)
            if (strong > bestLast && 2 * qint64(sums[size_t(r)]) >= sums[size_t(q)])
                strong = r;
        // The next R wave's own rising flank is part of it.
        return strong > bestLast || strong >= (r > bestLast ? bestLast + kWaveEdge : r) - kWaveEdge;
    };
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
    // No R wave the tracking could go on from: the search goes on behind the strongest.
    *keepFrom = best + 1;
    return -1;
}

void BiofeedbackProcessor::takeBeat(int i)
{
    m_firstSegment = false;
    m_packetBeats.append(m_beatBufferStart + i);
    // Its height, for a search after a lost rhythm to judge weak beats by.
    const qint16 *x = m_beatBuffer.constData();
    auto windowSum = [x](int p) {
        int s = 0;
        for (int k = 0; k < 8; ++k)
            s += x[p + k];
        return s;
    };
    m_beatProminence =
        std::max(0, prominenceOf(std::clamp(i - 4, 0, kBeatBufferSize - 8), kBeatBufferSize - 7, windowSum));

    // Only an interval the detector judged valid is shown: never the first beat of a
    // search, whose previous beat is unknown, nor one that broke the rhythm.
    const int rrSamples = i + m_rrCarry;
    const bool valid = !m_rrInvalidFlags.isEmpty() && m_rrInvalidFlags.first() == 0;
    if (valid && double(rrSamples) >= 0.75 * m_expectedRr && double(rrSamples) <= 1.5 * m_expectedRr) {
        m_rrValue = qint16(std::min<qint64>(32767, qint64(rrSamples) * 10000 / kSampleRate));
        m_rPeakValue = m_beatBuffer[i];
    }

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

void BiofeedbackProcessor::dropBeatSamples(int count)
{
    count = std::min(count, m_beatFill);
    std::copy(m_beatBuffer.cbegin() + count, m_beatBuffer.cbegin() + m_beatFill, m_beatBuffer.begin());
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
