/*
 * Turns decoded sensor packets into what a live display window draws: line segments for the
 * temperature, X, Y, Z and signal traces, and coloured cells for one spectrogram column.
 * decodePacket fills the model's state from one payload. updateBuffers then appends that state to
 * the rolling trace buffers and feeds the ADC samples into a half-overlapping FFT frame. The
 * signal trace draws m_adc, which only scaleSamples fills, so scaleSamples must follow
 * decodePacket for each packet. traceStep and takeSpectrogramColumn return references to reused
 * members, valid until the next call of the same method.
 */
#include "live/livedisplaymodel.h"

#include "files/rawfile.h"
#include "files/sensordatapayload.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFrameSize = DisplaySpectrum::FrameSize;
constexpr int kHop = kFrameSize / 2;

// Where a trace's values land in its view: x by steps from the view's left edge, y around
// the middle of the view with the middle of the range there.
struct TraceGeometry {
    // Example: a view at y 0, 102 high, with the temperature range 1500..4500, gives midY 50, midV
    // 3000 and yScale 100/3000, so 4500 maps to y 0 and 1500 to y 100. qMax keeps xStep finite
    // when the time span is 0.
    TraceGeometry(const QRect &view, const LiveDisplayModel::TraceRange &range)
        : x0(view.x()),
          midY(view.y() + (view.height() - 2) / 2),
          midV((range.max + range.min) / 2),
          xStep(float(view.width() - 2) / float(qMax(1, range.divisions))),
          yScale(float(view.height() - 2) / float(range.max - range.min)),
          max(range.max),
          min(range.min)
    {
    }
    // Out-of-range values are pinned to the range's edge, so a segment never leaves the view
    // vertically.
    int clamp(int v) const { return v > max ? max : (v < min ? min : v); }
    // Negative steps are allowed: step -1 lies one xStep left of the view, where a sweep's first
    // segment starts.
    double x(int steps) const { return x0 + double(xStep * float(steps)); }
    double y(int v) const { return double(midY) - double(yScale * float(v - midV)); }

    double x0;
    int midY;
    int midV;
    float xStep;
    float yScale;
    int max;
    int min;
};

}

// The viewer arrays are sized for what decodePacket writes: one X, one Y and kAccelZCount Z
// values.
LiveDisplayModel::LiveDisplayModel() : m_viewerX(1), m_viewerY(1), m_viewerZ(SensorDataPayload::kAccelZCount)
{
    // Sized for the longest step, one segment per sample of a full packet, so the usual appends
    // don't reallocate.
    m_update.segments.reserve(SensorDataPayload::kFullSamples);
    m_cells.reserve(kMaxShownBins);
}

// When the payload does not decode, false is returned and no state of the model changes.
bool LiveDisplayModel::decodePacket(const quint8 *payload, int length)
{
    SensorDataPayload p;
    if (!SensorDataPayload::decode(payload, length, &p))
        return false;

    // b = 0 is -46.80 degrees, each step 1.13 degrees; the display follows it slowly.
    const int byteTemperature = 113 * int(p.temperature) - 4680;
    // An exponential average with weight 1/8 for the new reading. From 0 with a steady 2100, the
    // first packet gives 262.5, and the value nears 2100 only over dozens of packets.
    m_temperature = float(0.875 * double(m_temperature) + 0.125 * double(byteTemperature));

    m_accelX = p.accelX;
    m_accelY = p.accelY;
    for (int j = 0; j < SensorDataPayload::kAccelZCount; ++j) {
        m_accelZ[j] = p.accelZ[j];
        m_viewerZ[j] = accelByteToRaw(p.accelZ[j]);
    }
    m_viewerX[0] = accelByteToRaw(p.accelX);
    m_viewerY[0] = accelByteToRaw(p.accelY);

    // Sample 0 keeps its marker bits: they are two LSBs of a 16-bit signal.
    m_sampleCount = p.sampleCount;
    // Only the first sampleCount entries are current; every loop that reads the samples stops at
    // m_sampleCount.
    for (int i = 0; i < p.sampleCount; ++i)
        m_rawAdc[i] = p.adc[i];
    m_rfValue = p.rfValue;
    return true;
}

void LiveDisplayModel::updateBuffers(const Switches &on)
{
    // Truncated to whole hundredths for the trace buffer.
    if (on.temperature)
        m_temperatureTrace.append(int(m_temperature));
    if (on.x)
        m_xTrace.append(m_accelX);
    if (on.y)
        m_yTrace.append(m_accelY);
    if (on.z) {
        for (int j = 0; j < SensorDataPayload::kAccelZCount; ++j)
            m_zTrace.append(m_accelZ[j]);
    }
    if (on.spectrogram) {
        for (int i = 0; i < m_sampleCount; ++i) {
            // The full frame is transformed only when the next sample arrives, not when it fills.
            // With a 512 frame the 513th sample triggers spectrumStep, which keeps samples
            // 256..511, and the new sample goes to index 256.
            if (m_fftFill >= kFrameSize)
                spectrumStep();
            m_fftFrame[m_fftFill++] = float(m_rawAdc[i]);
        }
    }
}

void LiveDisplayModel::spectrumStep()
{
    m_spectrumReady = true;
    // The column runs from 0 up to m_spectrogramColumns inclusive, then wraps to 0. A start value
    // of -1 also begins at 0.
    if (m_spectrogramColumn < 0 || m_spectrogramColumn >= m_spectrogramColumns)
        m_spectrogramColumn = 0;
    else
        ++m_spectrogramColumn;
    // Overwrites m_spectrum, which takeSpectrogramColumn reads once m_spectrumReady is set.
    m_spectrumKit.compute(m_fftFrame, double(m_fftOffset), double(m_fftScale), m_spectrum);
    // Half a frame of overlap: one spectrum every 256 samples.
    std::copy(m_fftFrame + kHop, m_fftFrame + kFrameSize, m_fftFrame);
    m_fftFill = kHop;
}

void LiveDisplayModel::scaleSamples(bool invert)
{
    for (int i = 0; i < m_sampleCount; ++i) {
        const float scaled = float(m_rawAdc[i]) * m_zoomFactor;
        // Truncated toward zero after scaling. Example: raw 1000 at zoom 2.5 gives 2500, or -2500
        // inverted.
        m_adc[i] = int(invert ? -scaled : scaled);
    }
}

LiveDisplayModel::TraceRange LiveDisplayModel::traceRange(Trace trace, int timeSpan)
{
    switch (trace) {
    case TemperatureTrace:
        // Fields are max, min and divisions: 15.00 to 45.00 degrees across the slow trace's slots.
        return {4500, 1500, kSlowTraceSlots};
    case XTrace:
    case YTrace:
        return {120, -120, kSlowTraceSlots};
    case ZTrace:
        return {120, -120, kZTraceSlots};
    case SignalTrace:
        break;
    }
    // The signal trace spreads one sample per division across the chosen time span.
    return {8000, -8000, timeSpan};
}

const TraceUpdate &LiveDisplayModel::traceStep(Trace trace, const QRect &view)
{
    m_update.clear = false;
    m_update.segments.clear();
    const TraceGeometry g(view, traceRange(trace, m_timeSpan));
    // Each trace keeps its own pair of values between calls, so the first segment of a packet or
    // sweep continues from the last one drawn.
    Pair &pair = m_pairs[trace];
    // Each segment joins pair.previous at fromStep to pair.last at toStep.
    auto addSegment = [&](int fromStep, int toStep) {
        m_update.segments.append(QLineF(g.x(fromStep), g.y(pair.previous), g.x(toStep), g.y(pair.last)));
    };
    // clear tells the window to empty the view before drawing the segments; segments added after a
    // wipe belong to the new sweep.
    auto wipe = [&] {
        m_update.clear = true;
        m_update.segments.clear();
    };

    switch (trace) {
    case TemperatureTrace:
    case XTrace:
    case YTrace: {
        const RollingBuffer<kSlowTraceSlots> &buffer =
            trace == TemperatureTrace ? m_temperatureTrace : trace == XTrace ? m_xTrace : m_yTrace;
        const int index = buffer.count();
        const int *values = buffer.values();
        // index is the buffer's fill count after the latest append.
        if (index >= 2) {
            pair.previous = g.clamp(values[index - 2]);
            pair.last = g.clamp(values[index - 1]);
            // The sweep's last segment goes with the wipe: each sweep starts on an empty view.
            if (index == kSlowTraceSlots)
                wipe();
            else
                addSegment(index - 2, index - 1);
        } else if (index == 1) {
            // Starts left of the view, from where this trace's last sweep ended.
            pair.last = values[0];
            addSegment(-1, 0);
        }
        break;
    }
    case ZTrace: {
        const int index = m_zTrace.count();
        const int *values = m_zTrace.values();
        // Only the values appended by the latest packet are drawn, at most kAccelZCount of them.
        for (int p = qMax(0, index - SensorDataPayload::kAccelZCount); p < index; ++p) {
            // The x position counts separately from the buffer index, and restarts at the sweep's
            // end.
            ++m_zXCounter;
            if (p == kZTraceSlots - 1) {
                m_zXCounter = 0;
                wipe();
            }
            // At p 0 the pair from the previous call is kept.
            if (p >= 1) {
                pair.previous = g.clamp(values[p - 1]);
                pair.last = g.clamp(values[p]);
            }
            // Slot 0 repeats this trace's own last segment; slot 359 is not joined to it.
            addSegment(m_zXCounter - 1, m_zXCounter);
        }
        break;
    }
    case SignalTrace: {
        const float sceneWidth = float(view.width());
        for (int i = 0; i < m_sampleCount; ++i) {
            ++m_adcXCounter;
            // Example: a view 362 wide over 360 samples gives xStep 1.0, so the sweep wraps when
            // the counter reaches 363.
            if (float(m_adcXCounter) * g.xStep > sceneWidth) {
                m_adcXCounter = 0;
                wipe();
            }
            if (i >= 1) {
                pair.previous = g.clamp(m_adc[i - 1]);
                pair.last = g.clamp(m_adc[i]);
                // Kept unclamped, so the next packet's first segment clamps it with that call's
                // geometry.
                m_lastAdcSample = m_adc[i];
            } else {
                // Each packet joins the last sample drawn before it.
                pair.previous = g.clamp(m_lastAdcSample);
                pair.last = g.clamp(m_adc[0]);
            }
            addSegment(m_adcXCounter - 1, m_adcXCounter);
        }
        break;
    }
    }
    return m_update;
}

const QVector<SpectrogramCell> &LiveDisplayModel::takeSpectrogramColumn(const QRect &view)
{
    m_cells.clear();
    // Each spectrum is drawn once: no new spectrum gives an empty list.
    if (!m_spectrumReady)
        return m_cells;
    const double *binLog = DisplaySpectrum::binLogTable();
    const int bins = m_shownBins;
    // Logarithmic in (bin + 1): bin 1 at the bottom edge, the highest shown bin at the top.
    const float yScale = float(view.height()) / float(binLog[bins] - binLog[1]);
    const double yBottom = view.y() + view.height();
    const double left = view.x() + 2.0 * m_spectrogramColumn - 2.0;
    double previousTop = yBottom;
    // Bin 1 gives the bottom edge and is never a cell, so bins 2..m_shownBins each give one cell,
    // 2 pixels wide.
    for (int i = 2; i <= bins; ++i) {
        // The colour follows the spectrum value scaled by the gain slider.
        const double level = double(m_gainFactor) * m_spectrum[i];
        const double top = yBottom - (binLog[i] - binLog[1]) * double(yScale);
        m_cells.append({QRectF(left, top, 2.0, previousTop - top), levelColour(level, kColourUpperBound)});
        previousTop = std::trunc(top);
    }
    m_spectrumReady = false;
    return m_cells;
}

void LiveDisplayModel::setSpectrogramColumns(int sceneWidth)
{
    // Half the width, as each column is 2 pixels wide. Example: width 401 gives 200 columns.
    m_spectrogramColumns = int(0.5 * sceneWidth);
}

void LiveDisplayModel::setZoomRange(int minimum, int maximum)
{
    // The current m_zoomFactor stays as it was until setZoom is called with a slider value.
    m_zoom = SliderGain(kZoomBelowOne, kZoomAboveOne, minimum, maximum);
}

void LiveDisplayModel::setZoom(int sliderValue)
{
    m_zoomFactor = m_zoom.gain(sliderValue);
}

void LiveDisplayModel::setGainRange(int minimum, int maximum)
{
    // The current m_gainFactor stays as it was until setGain is called.
    m_gain = SliderGain(kGainBelowOne, kGainAboveOne, minimum, maximum);
}

void LiveDisplayModel::setGain(int sliderValue)
{
    m_gainFactor = m_gain.gain(sliderValue);
}

void LiveDisplayModel::setSpectrumScaling(float scale, float offset)
{
    m_fftScale = scale;
    m_fftOffset = offset;
}

void LiveDisplayModel::setTimeSpan(int samples)
{
    m_timeSpan = samples;
    // A new span changes xStep, so the signal sweep restarts at the left edge.
    m_adcXCounter = 0;
}

void LiveDisplayModel::restartSignalSweep()
{
    m_adcXCounter = 0;
}

void LiveDisplayModel::setShownBins(int bins)
{
    // At least 2 keeps one cell in each column and a nonzero height range in
    // takeSpectrogramColumn. Example: 0 becomes 2.
    m_shownBins = qBound(2, bins, kMaxShownBins);
}

QString LiveDisplayModel::timeSpanText(int samples)
{
    // Integer division: 640 samples read "2s", and 200 read "0s".
    return QStringLiteral("%1s").arg(samples / 256);
}

QString LiveDisplayModel::shownBinsText(int bins)
{
    // Integer division: 301 bins read "150Hz".
    return QString::number(bins / 2) + QStringLiteral("Hz");
}

QString LiveDisplayModel::rfText() const
{
    return QString::number(uint(m_rfValue));
}
