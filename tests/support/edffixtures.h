#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

// Synthetic sensor data for EDF+ tests and benchmarks.

// One slot of a GenericSignalSet, packet by packet, with distinct values in range
// (ADC -20480..20480, temperature a multiple of 16 in 0..4080, accelerometer a
// multiple of 256, activity 0..32767).
struct GenericSlotData {
    QVector<qint64> times;
    QVector<quint8> shortFlags;
    QVector<quint8> fillFlags;
    QVector<qint16> adc;
    QVector<qint16> temperature;
    QVector<qint16> accelX;
    QVector<qint16> accelY;
    QVector<qint16> accelZ;
    QVector<qint16> activity;
    QVector<quint8> rfValues;
};

// `packets` packets 1024 ticks apart from firstTicks on; `seed` varies the values.
GenericSlotData makeGenericSlot(int packets, qint64 firstTicks, int seed = 1);

// Writes a whole generic file the way the program does: header with record count -1,
// the records, then (unless leaveCountOpen) the header again with the real count.
// Returns the number of records, or -1 when the file cannot be created. With
// recordOffsetTicks the data begin that far after the header's start (tag onsets count
// from the start), as files of other writers may have them.
int writeGenericEdfFile(const QString &path, const GenericSlotData &data, const QDateTime &start,
                        QVector<qint64> tagTimes, QVector<QString> tagLabels,
                        bool leaveCountOpen = false, qint64 recordOffsetTicks = 0);
