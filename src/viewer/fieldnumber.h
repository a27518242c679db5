#pragma once

#include <QString>

#include <cmath>

// The number a coefficient field (gain, offset, mix coefficient) holds: its whole plain
// text read as a float; 0 when the text is no number, NaN included.
inline float fieldNumber(const QString &text)
{
    bool ok = false;
    const float value = text.toFloat(&ok);
    return ok && !std::isnan(value) ? value : 0.0f;
}
