#pragma once

// The gain behind a centred slider (the live display's zoom and colour gain, the
// biofeedback traces' gains): value 0 gives 1; a value v above 0 gives 1 + v * upStep and
// one below 0 gives 1 - v * downStep, the steps spreading the gains above and below 1
// evenly over the slider's two halves. With the live display's zoom slider (-100..100,
// 0.8 below and 25 above) the gain runs from 0.2 through 1 to 26.
class SliderGain {
public:
    SliderGain() = default;
    // belowOne: how far the slider's minimum takes the gain below 1; aboveOne: how far
    // its maximum takes it above 1. A half of the range that is empty (minimum >= 0 or
    // maximum <= 0) gets no step.
    SliderGain(float belowOne, float aboveOne, int minimum, int maximum);

    float gain(int value) const;
    float downStep() const { return m_downStep; }
    float upStep() const { return m_upStep; }

private:
    float m_downStep = 0.0f;
    float m_upStep = 0.0f;
};
