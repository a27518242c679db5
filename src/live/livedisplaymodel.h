#pragma once

#include "live/levelcolour.h"
#include "live/slidermapping.h"
#include "signal/displayspectrum.h"

#include <QLineF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QVector>
#include <QtGlobal>

// A trace buffer of N slots that fills from slot 0 and, once full, starts again at slot 0
// with the next value. After an append the counter is 1..N and the newest value sits in
// slot counter - 1; the slots from the counter on still hold the previous sweep.
template <int N>
class RollingBuffer {
public:
    static constexpr int kSlots = N;
    void append(int value)
    {
        if (m_count > N - 1) {
            m_values[0] = value;
            m_count = 1;
        } else {
            m_values[m_count++] = value;
        }
    }
    int count() const { return m_count; }
    const int *values() const { return m_values; }

private:
    int m_values[N] = {};
    int m_count = 0;
};

// What one packet does to a trace's scene: wipe it first when a sweep ended during the
// packet, then add the segments (one line item for the slow traces, one path for Z and
// the signal). Segments are in the coordinates of the view's geometry in its window.
struct TraceUpdate {
    bool clear = false;
    QVector<QLineF> segments;
};

// One rectangle of a spectrogram column, with the colour of its level.
struct SpectrogramCell {
    QRectF rect;
    HsvColour colour;
};

// Everything a live display window shows, without the drawing: the decoded packet, the
// temperature filter, the rolling trace buffers and their sweeps, the spectrum frame with
// its spectrum once a second, the spectrogram columns and the settings of the controls.
//
// Per packet the window calls decodePacket, updateBuffers (with its buttons), scaleSamples
// and then traceStep for every trace whose button is down and takeSpectrogramColumn.
class LiveDisplayModel {
public:
    enum Trace { TemperatureTrace, XTrace, YTrace, ZTrace, SignalTrace };

    // The buffers that move with a packet: the window's trace and spectrogram buttons.
    struct Switches {
        bool temperature = false;
        bool x = false;
        bool y = false;
        bool z = false;
        bool spectrogram = false;
    };

    // Value range of a trace and the number of steps across its view.
    struct TraceRange {
        int max;
        int min;
        int divisions;
    };

    static constexpr int kSlowTraceSlots = 90;  // temperature, X, Y: one value a packet
    static constexpr int kZTraceSlots = 360;    // four values a packet
    static constexpr float kTemperatureStart = 4500.0f;  // hundredths of a degree
    static constexpr int kDefaultTimeSpan = 1024;
    static constexpr int kMaxShownBins = DisplaySpectrum::BinCount - 1;
    static constexpr float kDefaultSpectrumScale = 8.0f;
    // How far the slider ends take the signal zoom and the colour gain from 1.
    static constexpr float kZoomBelowOne = 0.8f;
    static constexpr float kZoomAboveOne = 25.0f;
    static constexpr float kGainBelowOne = 0.8f;
    static constexpr float kGainAboveOne = 5.0f;
    static constexpr int kColourUpperBound = 255;

    LiveDisplayModel();

    // Reads a sensor data payload in the layout its length gives (64 or 62 samples) and
    // runs the temperature filter. False for any other payload: then nothing changes.
    bool decodePacket(const quint8 *payload, int length);
    // Appends the packet to the buffers that are switched on and feeds the spectrum frame
    // with the raw samples; a full frame is transformed when the next sample comes.
    void updateBuffers(const Switches &on);
    // The samples the signal trace shows: raw × zoom (negated when inverted), truncated.
    void scaleSamples(bool invert);

    static TraceRange traceRange(Trace trace, int timeSpan);
    // The trace's segments for this packet, drawn in `view` (the view's geometry in its
    // window). Valid until the next call.
    const TraceUpdate &traceStep(Trace trace, const QRect &view);
    // The column of the spectrum waiting to be drawn, in `view` (the spectrogram view's
    // geometry); empty when none waits. Valid until the next call.
    const QVector<SpectrogramCell> &takeSpectrogramColumn(const QRect &view);

    // Controls.
    void setSpectrogramColumns(int sceneWidth);  // half the scene's width, truncated
    void setZoomRange(int minimum, int maximum);
    void setZoom(int sliderValue);
    void setGainRange(int minimum, int maximum);
    void setGain(int sliderValue);
    void setSpectrumScaling(float scale, float offset);
    void setTimeSpan(int samples);  // the signal's sweep starts again
    void restartSignalSweep();
    void setShownBins(int bins);

    // Texts of the labels.
    static QString timeSpanText(int samples);  // "%1s", whole seconds at 256 Hz
    static QString shownBinsText(int bins);     // "%1Hz", bins of 0.5 Hz
    QString rfText() const;

    // The decoded packet.
    float temperature() const { return m_temperature; }
    int accelX() const { return m_accelX; }
    int accelY() const { return m_accelY; }
    const int *accelZ() const { return m_accelZ; }
    quint8 rfValue() const { return m_rfValue; }
    int sampleCount() const { return m_sampleCount; }
    const int *rawSamples() const { return m_rawAdc; }
    const int *shownSamples() const { return m_adc; }
    // The packet's accelerometer for the posture viewer: one X, one Y and four Z values.
    const QVector<short> &viewerX() const { return m_viewerX; }
    const QVector<short> &viewerY() const { return m_viewerY; }
    const QVector<short> &viewerZ() const { return m_viewerZ; }

    // Buffers and sweeps.
    const RollingBuffer<kSlowTraceSlots> &temperatureTrace() const { return m_temperatureTrace; }
    const RollingBuffer<kSlowTraceSlots> &xTrace() const { return m_xTrace; }
    const RollingBuffer<kSlowTraceSlots> &yTrace() const { return m_yTrace; }
    const RollingBuffer<kZTraceSlots> &zTrace() const { return m_zTrace; }
    int fftFill() const { return m_fftFill; }
    const float *fftFrame() const { return m_fftFrame; }
    bool spectrumReady() const { return m_spectrumReady; }
    const double *spectrum() const { return m_spectrum; }
    int spectrogramColumn() const { return m_spectrogramColumn; }
    int spectrogramColumns() const { return m_spectrogramColumns; }
    int zXCounter() const { return m_zXCounter; }
    int adcXCounter() const { return m_adcXCounter; }

    // Settings.
    float zoomFactor() const { return m_zoomFactor; }
    float gainFactor() const { return m_gainFactor; }
    float fftScale() const { return m_fftScale; }
    float fftOffset() const { return m_fftOffset; }
    int timeSpan() const { return m_timeSpan; }
    int shownBins() const { return m_shownBins; }

private:
    // The two values of the segment a trace drew last.
    struct Pair {
        int previous = 0;
        int last = 0;
    };

    void spectrumStep();

    // Decoded packet.
    float m_temperature = kTemperatureStart;
    int m_accelX = 0;
    int m_accelY = 0;
    int m_accelZ[4] = {};
    quint8 m_rfValue = 0;
    int m_sampleCount = 0;
    int m_rawAdc[64] = {};
    int m_adc[64] = {};
    QVector<short> m_viewerX;
    QVector<short> m_viewerY;
    QVector<short> m_viewerZ;

    // Buffers and sweeps.
    RollingBuffer<kSlowTraceSlots> m_temperatureTrace;
    RollingBuffer<kSlowTraceSlots> m_xTrace;
    RollingBuffer<kSlowTraceSlots> m_yTrace;
    RollingBuffer<kZTraceSlots> m_zTrace;
    Pair m_pairs[5];
    int m_lastAdcSample = 0;
    int m_zXCounter = 0;
    int m_adcXCounter = 0;
    TraceUpdate m_update;

    // Spectrum and spectrogram.
    DisplaySpectrum m_spectrumKit;
    float m_fftFrame[DisplaySpectrum::FrameSize] = {};
    int m_fftFill = 0;
    double m_spectrum[DisplaySpectrum::BinCount] = {};
    bool m_spectrumReady = false;
    int m_spectrogramColumn = 0;
    int m_spectrogramColumns = 0;
    QVector<SpectrogramCell> m_cells;

    // Settings.
    SliderGain m_zoom;
    SliderGain m_gain;
    float m_zoomFactor = 1.0f;
    float m_gainFactor = 1.0f;
    float m_fftScale = kDefaultSpectrumScale;
    float m_fftOffset = 0.0f;
    int m_timeSpan = kDefaultTimeSpan;
    int m_shownBins = kMaxShownBins;
};
