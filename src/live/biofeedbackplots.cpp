/*
 * Implements the biofeedback window's rules without drawing anything. SelectorGroup keeps the item
 * each of the five selectors stands on and turns a choice into Effects the window applies.
 * AnalysisChoice derives from selector A's item whether beats or bands are analysed. SweepTraces
 * keeps each signal's sweep position and last value, and turns each packet's value into one line
 * segment in view coordinates.
 */
#include "live/biofeedbackplots.h"

namespace BiofeedbackText {
const char kFinding[] = "finding";
const char kStop[] = "Stop";
const char kNoSignal[] = "--";
}

namespace {

// Counts of a band level per dB, as the labels and the offset read them.
constexpr double kLevelPerDb = 327.7;

}

QStringList SelectorGroup::items(int selector)
{
    QStringList list{QString::fromLatin1(BiofeedbackText::kStop)};
    // Only A and B offer RR and RPeak; C, D and E fill those two places with "--", so every
    // selector has kItems entries and the same item index always means the same band.
    if (selector < 2) {
        list << QStringLiteral("RR") << QStringLiteral("RPeak");
    } else {
        list << QString::fromLatin1(BiofeedbackText::kNoSignal) << QString::fromLatin1(BiofeedbackText::kNoSignal);
    }
    for (int b = 0; b < PowerBandCount; ++b)
        list << powerBandLabel(PowerBand(b));
    return list;
}

int SelectorGroup::signalOf(int selector, int item)
{
    if (item <= kStopItem || item >= kItems)
        return BiofeedbackSignal::None;
    if (item < 3 && selector >= 2)
        return BiofeedbackSignal::None;
    // Item 1 gives RR (0), item 2 RPeak (1), item 3 Band (2), so each item maps to one signal with
    // no table.
    return item - 1;  // RR, RPeak, then the bands
}

SelectorGroup::Effects SelectorGroup::select(int selector, int item)
{
    Effects effects;
    apply(selector, item, effects);
    // "Stop" restarts nothing.
    if (item > kStopItem)
        effects.restartSignal = item - 1;  // also "--": it restarts RR or RPeak
    return effects;
}

void SelectorGroup::apply(int selector, int item, Effects &effects)
{
    m_items[size_t(selector)] = item;
    effects.clearScene[size_t(selector)] = true;
    if (item == kStopItem)
        effects.showFinding[size_t(selector)] = true;
    // The recursion goes one level deep at most, because the inner call is made with kStopItem and
    // never moves another selector. Choosing "Stop" also marks every other selector already on
    // "Stop" as "finding".
    for (int other = 0; other < kSelectors; ++other) {
        if (other == selector || m_items[size_t(other)] != item)
            continue;
        effects.showFinding[size_t(other)] = true;
        if (item != kStopItem) {
            // The other selector moves to "Stop", as if it had been chosen there.
            effects.setToStop[size_t(other)] = true;
            apply(other, kStopItem, effects);
        }
    }
}

AnalysisChoice AnalysisChoice::after(int item) const
{
    // Items 1 and 2 turn on the beat analysis alone, band items turn on the band analysis alone;
    // "Stop" and out-of-range items keep the current choice.
    if (item == 1 || item == 2)
        return {true, false};
    if (item >= 3 && item < SelectorGroup::kItems)
        return {false, true};
    return *this;
}

SweepTraces::Range SweepTraces::range(int signal)
{
    switch (signal) {
    case BiofeedbackSignal::RR:
        return {4000, 12000};
    case BiofeedbackSignal::RPeak:
        return {0, 10000};
    default:
        break;
    }
    // Bands map by their offset from Band, so signal 2 is band 0.
    switch (PowerBand(signal - BiofeedbackSignal::Band)) {
    case PowerBand::UP:
        return {1000, 13000};
    case PowerBand::Beta:
    case PowerBand::Theta:
        return {1000, 11000};
    case PowerBand::Delta:
        return {3000, 13000};
    default:
        return {0, 10000};
    }
}

void SweepTraces::reset()
{
    m_x.fill(0);
    m_previous.fill(kStartLevel);
    m_previous[BiofeedbackSignal::RR] = kStartRr;
    m_previous[BiofeedbackSignal::RPeak] = kStartRPeak;
}

SweepStep SweepTraces::step(int signal, const QRect &view, int sweepPoints, qint16 value, float gain, float dbOffset)
{
    const Range r = range(signal);
    const int centreY = view.y() + (view.height() - 2) / 2;
    const int mid = (r.top + r.bottom) / 2;
    const float left = float(view.x());
    const float xScale = float(view.width() - 2) / float(qMax(1, sweepPoints));
    const float yScale = float(view.height() - 2) / float(r.top - r.bottom);
    // The bands are drawn below their level by the offset; the label is not.
    const float shift = signal >= BiofeedbackSignal::Band ? float(kLevelPerDb) * dbOffset : 0.0f;
    // The range's midpoint is drawn at the view's centre, and gain scales around zero before the
    // midpoint is taken off.
    auto y = [&](qint16 u) { return double(float(centreY) - yScale * (gain * (float(u) - shift) - float(mid))); };

    int &x = m_x[size_t(signal)];
    qint16 &previous = m_previous[size_t(signal)];
    SweepStep s;
    ++x;
    // With 480 sweep points, x runs 1..481 and then wraps to 0. A segment is drawn from point x-2
    // to x-1, so x=2 draws the first one and x=0 and x=1 draw none.
    if (x > sweepPoints + 1)
        x = 0;
    if (x > 1) {
        s.hasSegment = true;
        s.segment = QLineF(double(left + xScale * float(x - 2)), y(previous), double(left + xScale * float(x - 1)),
                           y(value));
        // The segment that reaches the right edge goes with the wipe.
        s.clearAfter = float(x - 1) * xScale >= float(view.width() - 3);
    }
    // The value is kept even when no segment is drawn, so the first segment after a wrap starts
    // from the last value of the previous sweep.
    previous = value;
    return s;
}

QString SweepTraces::label(int signal, qint16 value)
{
    if (signal == BiofeedbackSignal::RR) {
        // The value is in tenths of a millisecond, so 8000 gives 800 ms and 600000/8000 = 75 bpm.
        // A value of zero or below shows 0 bpm rather than dividing by zero.
        const int bpm = value > 0 ? 600000 / value : 0;
        return QStringLiteral("RR: %1ms; %2 bpm").arg(value / 10).arg(bpm);
    }
    if (signal == BiofeedbackSignal::RPeak)
        return QStringLiteral("%1 uV").arg(double(value) * 800.0 / 32767.0);
    return QStringLiteral("%1 dB").arg(double(value) / kLevelPerDb);
}

QString SweepTraces::sweepLengthText(int sliderValue)
{
    // A slider value of 2 gives 2 × 480 × 0.25 = 240, shown as "240s".
    return QStringLiteral("%1s").arg(double(sliderValue) * kPointsPerStep * kSecondsPerPoint);
}
