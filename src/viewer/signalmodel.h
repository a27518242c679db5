#pragma once

#include "signal/powerband.h"

#include <QVector>
#include <QtGlobal>

#include <array>

// The data behind the signal viewer: its own copies of one sensor's series, the per-kind
// entry constants and the few numbers its sliders derive from them.

// What the viewer shows, chosen by the conversion mode: 1-4 generic sensor packets, 5-6
// HRV series, 7-8 band levels.
enum class SignalKind { Generic, Hrv, Band };
SignalKind signalKindForMode(char mode);

struct SignalKindConstants {
    int entriesPerSecond;
    int ticksPerEntry;
    int halfEntryTicks;
};
SignalKindConstants signalKindConstants(SignalKind kind);

// The viewer's copies. Generic: A adc (64 samples per entry), B accelX, C accelY, D accelZ
// (4 per entry), E temperature; HRV: A rr, B rPeak, C sdnn, D hfPower, E lhRatio; band:
// the ten band series in PowerBand order. timeIndex holds one device time per entry.
struct SignalCopies {
    QVector<short> seriesA, seriesB, seriesC, seriesD, seriesE;
    std::array<QVector<short>, PowerBandCount> bandSeries;
    QVector<qint64> timeIndex;
    // The memory for a copy could not be had: every series is empty.
    bool outOfMemory = false;
};

// The source vectors of one slot; a null pointer counts as an empty series.
struct GenericSources {
    const QVector<short> *adc = nullptr;
    const QVector<short> *accelX = nullptr;
    const QVector<short> *accelY = nullptr;
    const QVector<short> *accelZ = nullptr;
    const QVector<short> *temperature = nullptr;
    const QVector<qint64> *times = nullptr;
    // Per packet 1 for a short packet (62 ADC samples); null: every packet holds 64.
    const QVector<quint8> *shortFlags = nullptr;
};
struct HrvSources {
    const QVector<short> *rr = nullptr;
    const QVector<short> *rPeak = nullptr;
    const QVector<short> *sdnn = nullptr;
    const QVector<short> *hfPower = nullptr;
    const QVector<short> *lhRatio = nullptr;
    const QVector<qint64> *times = nullptr;
};
struct BandSources {
    std::array<const QVector<short> *, PowerBandCount> bands{};
    const QVector<qint64> *times = nullptr;
};

// Entries per copied chunk: 8 s of generic packets or HRV entries, 1 s of band entries.
constexpr int kGenericChunkEntries = 32;
constexpr int kHrvChunkEntries = 256;
constexpr int kBandChunkEntries = 8;

// The copies in whole chunks aligned across every series and the time index, from the
// start, as long as every one of them holds the next chunk completely; the tail after the
// last whole chunk is left out. A recording shorter than one chunk (counted on the
// temperature, lhRatio or M2 series) is copied whole as it is.
// Generic: each packet's ADC samples are taken by its own count, and a short packet is
// completed to 64 samples by repeating its last one, so entry k of the time index always
// owns samples 64k .. 64k+63 of seriesA.
// A series taken whole shares the source's data; one cut or completed is copied, and when
// the memory for that cannot be had the copies are empty and say so (outOfMemory).
SignalCopies copyGenericChunks(const GenericSources &in);
SignalCopies copyHrvChunks(const HrvSources &in);
SignalCopies copyBandChunks(const BandSources &in);

// The number of entries the view scrolls over: accelX (generic), the time index (HRV), M2
// (band).
int signalEntryCount(SignalKind kind, const QVector<short> &seriesB, const QVector<qint64> &timeIndex,
                     const QVector<short> &m2);
// The length of the series that bounds the seconds on screen: accelX, rPeak or M2.
int signalSliderSeriesSize(SignalKind kind, const QVector<short> &seriesB, const QVector<short> &m2);

// Largest number of seconds on screen.
constexpr int kMaxSecondsOnScreen = 86400;
// The TimeSlider's maximum for a series of `size` entries: whole seconds less one, at most
// a day and at least 1.
int timeSliderMaximum(int size, int entriesPerSecond);
// Seconds on screen for a TimeSlider value: at least 1.
int secondsOnScreenFor(int sliderValue);

// Zoom steps of a gain slider with range minimum .. maximum: up per positive step, down
// per negative one, so that the ends give 21 and 1/30.
struct ZoomSteps {
    float up;
    float down;
};
ZoomSteps zoomSteps(int sliderMinimum, int sliderMaximum);
// The gain of a zoom slider value v: 1 + v x up above 0, 1 - v x down below, 1 at 0.
float zoomGain(int v, const ZoomSteps &steps);

// Every sample negated as a 16-bit value; -32768 stays -32768, so negating twice restores
// the series. A series that shares its data gets its own first; false, the series as it
// was, when the memory for that cannot be had.
bool negateSamples(QVector<short> &series);
