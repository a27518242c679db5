/*
 * Converts between QDateTime and device tick counts by way of milliseconds since deviceEpoch(),
 * which is parsed again on every call.
 */
#include "device/devicetime.h"

const char kFileMomentFormat[] = "yyyyMMdd_hhmmss";

QDateTime deviceEpoch()
{
    return QDateTime::fromString(QStringLiteral("20120928080000000"),
                                 QStringLiteral("yyyyMMddhhmmsszzz"));
}

qint64 msSinceDeviceEpoch(const QDateTime &moment)
{
    return moment.toMSecsSinceEpoch() - deviceEpoch().toMSecsSinceEpoch();
}

qint64 ticksFromDateTime(const QDateTime &moment)
{
    return ticksFromMs(msSinceDeviceEpoch(moment));
}

QDateTime dateTimeFromTicks(qint64 ticks)
{
    return deviceEpoch().addMSecs(msFromTicks(ticks));
}

QDateTime dateTimeFromTicksRoundedUp(qint64 ticks)
{
    const qint64 ms = dateTimeFromTicks(ticks).toMSecsSinceEpoch();
    // Rounds up to the next whole second, e.g. 1500 ms gives 2000, while 2000 stays 2000.
    return QDateTime::fromMSecsSinceEpoch((ms + 999) / 1000 * 1000);
}

QDateTime dateTimeFromSensorTicks(qint64 sensorTicks)
{
    return deviceEpoch().addMSecs(msFromSensorTicks(sensorTicks));
}
