#include "live/biofeedbackprocessor.h"

#include "convert/rpeaks.h"
#include "files/rawfile.h"
#include "files/sensordatapayload.h"

#include <algorithm>

namespace {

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
    m_peaks = detectRPeaks(m_beatBuffer, kSampleRate, kBeatSearchSeconds, m_rrInvalidFlags, m_firstSegment, false,
                           &m_peakAmplitude, &m_expectedRr, &m_lastRr);
    if (m_peaks.isEmpty()) {
        // No beat in the whole buffer: the next one starts a new search.
        m_firstSegment = true;
        m_beatBuffer.fill(0);
        m_beatFill = 0;
        m_beatBufferStart += kBeatBufferSize;
        return;
    }
    const int i = m_peaks.first();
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

void BiofeedbackProcessor::frameStep()
{
    m_levels = m_analyzer->frameLevels(m_frame.constData(), kFrameSize);
    // Half a frame of overlap: new levels every 256 samples.
    std::copy(m_frame.cbegin() + kFrameStep, m_frame.cend(), m_frame.begin());
    m_frameFill = kFrameSize - kFrameStep;
}
