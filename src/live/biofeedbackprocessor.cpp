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
// A stretch that holds an R wave at every rate down to the detector's loss limit
// (2.1 x 0.7 s, about 40 bpm), in window starts.
constexpr int kSearchSpan = int(0.7 * 2.1 * BiofeedbackProcessor::kSampleRate);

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
    m_searchAmplitude = 0;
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
        const int trackedAmplitude = tracking ? m_peakAmplitude : 0;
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
        m_searchAmplitude = trackedAmplitude;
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
    // So the strongest window is found here, over every clean stretch of the buffer of at
    // least kSearchSpan windows, and the detector's search is started on the samples where
    // that window is among the ones it judges and is the strongest of them.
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
    // The detector's spike test on a window's centre.
    auto spike = [&](int p) {
        const int c = p + 4;
        const int a = int(x[c + 1]) + int(x[c - 1]);
        const int b = int(x[c + 2]) + int(x[c - 2]);
        return double(a - b) > 0.45 * a;
    };
    // Not weak beside the beats tracked before the rhythm was lost: the detector's own rule
    // for a weak beat, below half their amplitude.
    const int minimumSum = std::max(8 * kBeatAverage, 4 * std::min(m_searchAmplitude, 32767));

    int best = 0;
    int bestFirst = 0;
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
            if (s < minimumSum || (best > 0 && s < sums[size_t(best)]) || spike(q))
                continue;
            best = q;  // ties go to the later window, as in the detector's search
            bestFirst = first;
        }
    }
    if (best == 0) {
        // A clean stretch without a beat: every such search halves what counts as weak,
        // so a heart whose signal has really become weaker is found again within seconds.
        if (judged)
            m_searchAmplitude /= 2;
        return -1;
    }
    *keepFrom = best + 1;
    // The detector judges window starts 1 .. kSearchWindows of what it is given: those end
    // at the strongest window, or start at its stretch's first window when that is closer.
    // The stretch is long enough for them all.
    return std::max(bestFirst, best - kSearchWindows + 1) - 1;
}

void BiofeedbackProcessor::takeBeat(int i)
{
    m_firstSegment = false;
    m_packetBeats.append(m_beatBufferStart + i);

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
