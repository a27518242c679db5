#pragma once

#include <QVector>

// R-peak detector over 16-bit ECG samples.
//
// Examines the first fs * seconds samples of ecg (fewer when the buffer is shorter) with a
// running 8-sample average; a peak is reported at the centre (+4) of the strongest window of
// its R wave. rrInvalidFlags is emptied and receives one flag per returned peak: 1 when the
// interval from the previous peak must not be used as an RR interval (first peak of a search,
// or a peak later than expectedRr / 0.7), else 0.
//
// firstSegment or allPeaks starts with a search, which resets the caller's state (amplitude
// 3000, expectedRr and lastRr trunc(0.7 * fs)). A search judges only whole windows of
// expectedRr window starts: one that the end of the samples cuts short ends the call. With both false the call continues tracking
// from the caller's state, the previous beat taken to lie 16 samples before ecg[0]. allPeaks
// false returns after the first accepted peak. The three state integers belong to the caller
// and are updated in place; the detector keeps nothing between calls.
QVector<int> detectRPeaks(const QVector<qint16> &ecg, int fs, int seconds,
                          QVector<quint8> &rrInvalidFlags, bool firstSegment,
                          bool allPeaks, int *amplitude, int *expectedRr, int *lastRr);
