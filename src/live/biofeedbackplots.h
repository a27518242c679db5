#pragma once

#include "signal/powerband.h"

#include <QLineF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>

// What the biofeedback window draws, without the drawing: the signals its five traces
// can show, the selector rule that shows each signal at most once, and the sweep of each
// signal's trace across its view.

// The signals of the traces: the RR interval, the R-peak value and the ten band levels
// in band order (Band + b).
namespace BiofeedbackSignal {
enum : int { RR = 0, RPeak = 1, Band = 2, Count = 2 + PowerBandCount, None = -1 };
}

namespace BiofeedbackText {
extern const char kFinding[];  // "finding": a selector that shows nothing
extern const char kStop[];     // "Stop"
extern const char kNoSignal[]; // "--": items 1 and 2 of selectors C, D and E
}

// The five selectors A..E. Item 0 is "Stop", items 1 and 2 "RR" and "RPeak" (A and B) or
// "--" (C, D, E), items 3..12 the bands in band order. Two selectors never stand on the
// same item other than "Stop": choosing an item stops the selector that showed it.
class SelectorGroup {
public:
    static constexpr int kSelectors = 5;
    static constexpr int kItems = 3 + PowerBandCount;
    static constexpr int kStopItem = 0;

    // What a choice does to the window: scenes to clear, labels that read "finding",
    // selectors the rule moved to "Stop", and the signal whose trace starts again at the
    // left edge (None if none).
    struct Effects {
        std::array<bool, kSelectors> clearScene{};
        std::array<bool, kSelectors> showFinding{};
        std::array<bool, kSelectors> setToStop{};
        int restartSignal = BiofeedbackSignal::None;
    };

    static QStringList items(int selector);

    // Selector `selector` (0..4 for A..E) now stands on `item`.
    Effects select(int selector, int item);
    int item(int selector) const { return m_items[size_t(selector)]; }
    // All selectors on "Stop", as the form starts.
    void clear() { m_items.fill(kStopItem); }

    // The signal a selector shows on an item; None for "Stop" and "--".
    static int signalOf(int selector, int item);

private:
    void apply(int selector, int item, Effects &effects);

    std::array<int, kSelectors> m_items{};
};

// Which analyses selector A asks for. "Stop" leaves them as they were.
struct AnalysisChoice {
    bool beats = false;
    bool bands = false;
    // The choice after selector A stands on `item`.
    AnalysisChoice after(int item) const;
};

// One packet's step of a trace: the segment to add (none at the first two points of a
// sweep) and whether the scene is wiped after it (the sweep reached the right edge).
struct SweepStep {
    bool hasSegment = false;
    QLineF segment;
    bool clearAfter = false;
};

// The sweeping traces of the twelve signals: one point per packet, the last value drawn
// and the position belong to the signal, not to the selector that shows it.
class SweepTraces {
public:
    // Points per sweep for one step of the time slider: 480 packets, 120 s.
    static constexpr int kPointsPerStep = 480;
    static constexpr double kSecondsPerPoint = 0.25;
    // The last values a new run starts from.
    static constexpr qint16 kStartRr = 8000;
    static constexpr qint16 kStartRPeak = 5000;
    static constexpr qint16 kStartLevel = 100;

    struct Range {
        int bottom;
        int top;
    };
    static Range range(int signal);

    SweepTraces() { reset(); }
    // Every trace at the left edge, last values at their start values.
    void reset();
    void restart(int signal) { m_x[size_t(signal)] = 0; }
    void restartAll() { m_x.fill(0); }

    // The signal's next point in a view (its geometry in the window; the scene's width is
    // the view's), with the sweep width in points, the gain and, for the bands, the
    // offset in dB subtracted from the level.
    SweepStep step(int signal, const QRect &view, int sweepPoints, qint16 value, float gain, float dbOffset);

    int position(int signal) const { return m_x[size_t(signal)]; }
    qint16 lastValue(int signal) const { return m_previous[size_t(signal)]; }

    // The value label of a signal: "RR: 800ms; 75 bpm", "1234.5 uV", "99.9908 dB".
    static QString label(int signal, qint16 value);
    // The sweep length of a time-slider value: "%1s".
    static QString sweepLengthText(int sliderValue);

private:
    std::array<int, BiofeedbackSignal::Count> m_x{};
    std::array<qint16, BiofeedbackSignal::Count> m_previous{};
};
