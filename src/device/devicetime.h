#pragma once

#include <QDateTime>

// The device clock: ticks of 1/4096 s (controller, packets, events) or 1/256 s (sensor
// clock) since deviceEpoch, the local time 2012-09-28 08:00:00.000. All conversions
// truncate toward zero in signed 64-bit arithmetic.
QDateTime deviceEpoch();

// The moment in the names of the files we write: "E%1_..." with %1 in this form.
extern const char kFileMomentFormat[];  // "yyyyMMdd_hhmmss"
qint64 msSinceDeviceEpoch(const QDateTime &moment);

inline qint64 ticksFromMs(qint64 ms) { return ms * 4096 / 1000; }
inline qint64 msFromTicks(qint64 ticks) { return ticks * 1000 / 4096; }
inline qint64 sensorTicksFromMs(qint64 ms) { return ms * 256 / 1000; }
inline qint64 msFromSensorTicks(qint64 ticks) { return ticks * 1000 / 256; }

qint64 ticksFromDateTime(const QDateTime &moment);
QDateTime dateTimeFromTicks(qint64 ticks);
// The moment of a tick count as date-time fields show it: rounded up to the whole second.
QDateTime dateTimeFromTicksRoundedUp(qint64 ticks);
QDateTime dateTimeFromSensorTicks(qint64 sensorTicks);
