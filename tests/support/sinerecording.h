#pragma once

#include "edffixtures.h"

#include <QList>

// Recordings of one sensor with a known spectrum, for the analyses.

// A stretch of `seconds` with an ADC sine of `hz` (amplitude 4000) and every Z sample
// `z` (16384 = 1 g: lying on the back; 0: upright); X, Y, temperature and activity 0.
struct SineStretch {
    double hz;
    int seconds;
    qint16 z = 16384;
};

// The stretches one after the other, packets 1024 ticks apart from firstTicks on.
GenericSlotData sineRecording(const QList<SineStretch> &stretches, qint64 firstTicks);
