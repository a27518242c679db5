/*
 * Computes each half's step once from the slider's range. For example, a minimum of -100 and
 * belowOne of 0.8 give a down step of -0.008, so gain(-100) = 0.2.
 */
#include "live/slidermapping.h"

SliderGain::SliderGain(float belowOne, float aboveOne, int minimum, int maximum)
    : m_downStep(minimum < 0 ? belowOne / float(minimum) : 0.0f),
      m_upStep(maximum > 0 ? aboveOne / float(maximum) : 0.0f)
{
}

float SliderGain::gain(int value) const
{
    if (value > 0)
        return 1.0f + float(value) * m_upStep;
    if (value < 0)
        return 1.0f - float(value) * m_downStep;
    return 1.0f;
}
