#include "convert/bandcentre.h"

#include <cmath>

namespace {
constexpr double kLowestCentre = 0.0;
constexpr double kHighestCentre = 40.0;
}

float roundBandCentre(double hz, float defaultHz)
{
    // Anything that cannot round into 0 .. 40 is refused before it becomes an integer:
    // a huge or non-finite value must never be converted.
    if (!(hz > kLowestCentre - 1.0 && hz < kHighestCentre + 1.0))
        return defaultHz;
    const int hundredths = int(std::trunc(hz * 100.0));
    const int rest = hundredths % 100;  // takes the sign of hundredths
    double centre = hundredths / 100;
    if (rest >= 75)
        centre += 1.0;
    else if (rest >= 25)
        centre += 0.5;
    if (centre < kLowestCentre || centre > kHighestCentre)
        return defaultHz;
    return float(centre);
}

float bandCentreFromText(const QString &text, float defaultHz)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return roundBandCentre(ok ? value : 0.0, defaultHz);
}

QString bandCentreText(float hz)
{
    return QStringLiteral("%1").arg(double(hz));
}
