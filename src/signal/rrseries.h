#pragma once

#include <QVector>

// Turns R peaks into two series with one entry per `step` ECG samples: rr, the RR interval
// that contains the entry in 0.1 ms (39.0625 per sample at 256 Hz; 0 before the first
// usable interval, held across intervals flagged invalid), and rPeak, the ECG sample at the
// peak that closes the interval. Both are appended to; the series ends at the last peak.
// No peaks (or a step below 1) append nothing.
void resampleRrSeries(const QVector<int> &peaks, const QVector<qint16> &ecg,
                      const QVector<quint8> &rrInvalidFlags, QVector<qint16> &rr,
                      QVector<qint16> &rPeak, int step);
