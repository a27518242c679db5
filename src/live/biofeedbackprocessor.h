#pragma once

#include "live/beatbaseline.h"
#include "signal/powerband.h"

#include <QVector>
#include <QtGlobal>

#include <memory>

// What a biofeedback window computes from the packets of one sensor: the RR interval
// and R-peak value of the heart beat, tracked beat by beat by the R-peak detector, and
// the ten band levels of a 512-sample frame renewed every 256 samples. The window says
// per packet which of the two analyses takes the samples.
class BiofeedbackProcessor {
public:
    static constexpr int kSampleRate = 256;
    // The beat buffer: the detector examines its first two seconds and reads up to 16
    // samples past them. Its first sample lies 16 samples after the last beat, so the
    // next beat is in sight up to the detector's loss limit (2.1 x 0.7 s, about 40 bpm):
    // a slow heart at rest is tracked as on a whole recording. When the rhythm is lost, or
    // the tracking lands off an R wave, the same samples are searched again from their first
    // R wave, so the search that follows starts on an R wave rather than a T or P wave and
    // skips no beat.
    static constexpr int kBeatSearchSeconds = 2;
    static constexpr int kBeatBufferSize = kBeatSearchSeconds * kSampleRate + 16;
    // Samples between a beat and the first sample of the next buffer.
    static constexpr int kBeatGap = 16;
    static constexpr int kFrameSize = BandFrameSize;
    static constexpr int kFrameStep = BandFrameStep;
    // RR and R-peak values at the start of a run: 0.8 s (75 bpm) and 5000.
    static constexpr qint16 kStartRr = 8000;
    static constexpr qint16 kStartRPeak = 5000;

    // Which analysis takes the samples of a packet. A sample no path takes is
    // overwritten by the next one.
    struct Paths {
        bool beats = false;
        bool bands = false;
    };

    BiofeedbackProcessor();
    ~BiofeedbackProcessor();
    BiofeedbackProcessor(const BiofeedbackProcessor &) = delete;
    BiofeedbackProcessor &operator=(const BiofeedbackProcessor &) = delete;

    // A new run: empty buffers, a fresh beat search, RR 8000 and R-peak 5000, the
    // default band centres. The band levels keep their values until the first frame.
    void reset();

    // One sensor data payload (the full or the short form), its samples negated in 16
    // bits when invert is set. False for any other payload: then nothing changes.
    bool decodePacket(const quint8 *payload, int length, bool invert, Paths paths);

    // Centres of the Alpha and Sigma bands from the next frame on.
    void setBandCentres(float alphaHz, float sigmaHz);
    float alphaHz() const { return m_alphaHz; }
    float sigmaHz() const { return m_sigmaHz; }

    // The last decoded packet.
    float accelX() const { return m_accelX; }
    float accelY() const { return m_accelY; }
    float accelZMean() const { return m_accelZMean; }
    quint8 rfValue() const { return m_rfValue; }
    // Its accelerometer for a posture viewer: one X, one Y and four Z values.
    const QVector<short> &viewerX() const { return m_viewerX; }
    const QVector<short> &viewerY() const { return m_viewerY; }
    const QVector<short> &viewerZ() const { return m_viewerZ; }

    // Latest valid beat: its interval in 0.1 ms and its sample value.
    qint16 rrValue() const { return m_rrValue; }
    qint16 rPeakValue() const { return m_rPeakValue; }
    // Latest levels, in band order.
    const BandLevels &bandLevels() const { return m_levels; }
    // The last packet completed a frame.
    bool newLevels() const { return m_newLevels; }

    // Beats found while decoding the last packet, as indices of the samples the beat
    // analysis took since the last reset, whether or not their interval was valid.
    const QVector<qint64> &packetBeats() const { return m_packetBeats; }

    // Analysis state.
    int beatFill() const { return m_beatFill; }
    int frameFill() const { return m_frameFill; }
    bool searching() const { return m_firstSegment; }
    int expectedRr() const { return m_expectedRr; }

private:
    void beatStep();
    // A saturated window from the due sample (but within the refractory period) up to a
    // tracked beat at buffer index beat.
    bool saturatedNear(int beat, int due) const;
    // A tracked beat at buffer index beat lies off an R wave: its wave is less than half as
    // high over its surroundings as the level of the last beats, or, while the tracking
    // settles after a search, a wave more than twice as high lies within the refractory
    // period before or behind it (the beat is its P or T wave), or its wave stands well above
    // the level and one within the refractory period is nearer it (the beat is an artefact
    // beside the R wave).
    bool offRWave(int beat, bool settling) const;
    // A wave of the given height beside a beat of another is nearer the level of the beats
    // before, and high enough to be a beat.
    bool nearerTheLevel(int beside, int height) const;
    // Between the last beat and a tracked beat at buffer index beat, each beyond the other's
    // refractory period, lies a wave as strong as a beat the tracking would take: an R wave
    // it passed over as too early, since the rhythm has become faster than it expects.
    // Halfway: as strong as the beat give or take an eighth, and halfway between the two.
    enum class PassedOver { None, Elsewhere, Halfway };
    PassedOver passedOver(int beat) const;
    // How far the window of a beat at buffer index i rises above its surroundings, as a sum.
    int heightAt(int i) const;
    // Where the detector's search begins in the buffer, -1 for no search; keepFrom gets the
    // first sample to keep when the search finds no beat.
    int searchStart(int *keepFrom);
    void takeBeat(int i);
    // The next buffer starts with a search; after tracked beats it judges heights by theirs.
    void loseRhythm(bool tracking);
    void dropBeatSamples(int count);
    void frameStep();

    // Packet.
    float m_accelX = 0.0f;
    float m_accelY = 0.0f;
    float m_accelZMean = 0.0f;
    quint8 m_rfValue = 0;
    QVector<short> m_viewerX;
    QVector<short> m_viewerY;
    QVector<short> m_viewerZ;

    // Beats, found on a copy of the samples without their baseline.
    BeatBaseline m_baseline;
    QVector<qint16> m_beatBuffer;
    int m_beatFill = 0;
    qint64 m_beatBufferStart = 0;  // index of m_beatBuffer[0] among the beat samples
    static constexpr qint64 kNoBeat = -(qint64(1) << 40);
    qint64 m_lastBeat = kNoBeat;  // index of the last beat found among the beat samples
    QVector<int> m_peaks;
    QVector<quint8> m_rrInvalidFlags;
    bool m_firstSegment = true;
    bool m_firstSearch = true;  // the run's first search is the detector's own
    int m_irregularRun = 0;     // irregular beats in a row since the last regular one
    int m_passedOverRun = 0;    // tracked beats in a row behind an R wave passed over
    int m_beatProminence = 0;  // height of the last beat over its surroundings, as a window sum
    int m_beatLevel = 0;       // the lower of the last two beats' heights
    int m_searchProminence = 0;  // the level before the rhythm was lost
    QVector<qint16> m_searchBuffer;
    int m_peakAmplitude = 0;
    int m_expectedRr = 0;
    int m_lastRr = 0;
    int m_rrCarry = kBeatGap;  // samples from the last beat to m_beatBuffer[0]
    qint16 m_rrValue = kStartRr;
    qint16 m_rPeakValue = kStartRPeak;
    QVector<qint64> m_packetBeats;

    // Bands.
    QVector<qint16> m_frame;
    int m_frameFill = 0;
    BandLevels m_levels{};
    bool m_newLevels = false;
    float m_alphaHz = DefaultAlphaHz;
    float m_sigmaHz = DefaultSigmaHz;
    std::unique_ptr<BandPowerAnalyzer> m_analyzer;
};
