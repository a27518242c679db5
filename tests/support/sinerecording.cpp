/*
 * Builds one sensor's slot data: each second of a stretch gives four packets of 64 ADC samples,
 * packets 1024 ticks apart.
 */
#include "sinerecording.h"

#include <cmath>

GenericSlotData sineRecording(const QList<SineStretch> &stretches, qint64 firstTicks)
{
    GenericSlotData d;
    // Runs across stretches, so the sine's time base continues from one stretch to the next.
    qint64 sample = 0;
    for (const SineStretch &s : stretches) {
        for (int p = 0; p < 4 * s.seconds; ++p) {
            d.times.append(firstTicks + qint64(d.times.size()) * 1024);
            d.shortFlags.append(0);
            d.fillFlags.append(1);
            d.rfValues.append(0);
            for (int i = 0; i < 64; ++i, ++sample)
                d.adc.append(qint16(std::lround(4000.0 * std::sin(2.0 * M_PI * s.hz * double(sample) / 256.0))));
            d.temperature.append(0);
            d.accelX.append(0);
            d.accelY.append(0);
            d.activity.append(0);
            for (int q = 0; q < 4; ++q)
                d.accelZ.append(s.z);
        }
    }
    return d;
}
