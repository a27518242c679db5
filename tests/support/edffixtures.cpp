/*
 * Builds deterministic synthetic packets for one generic slot and writes them out as a complete
 * generic EDF+ file. The file is written in two passes: first the header with a record count of
 * -1, then the records, then the header again with the real count unless leaveCountOpen is set.
 */
#include "edffixtures.h"

#include "files/edffields.h"
#include "files/edfheader.h"
#include "files/edfwriter.h"

#include <QDataStream>
#include <QFile>

GenericSlotData makeGenericSlot(int packets, qint64 firstTicks, int seed)
{
    GenericSlotData d;
    d.times.reserve(packets);
    d.adc.reserve(qsizetype(packets) * 64);
    d.accelZ.reserve(qsizetype(packets) * 4);
    for (int i = 0; i < packets; ++i) {
        // Each seed shifts the packet index by 7919, so slots made with different seeds get
        // different values.
        const qint64 p = i + qint64(seed) * 7919;
        d.times.append(firstTicks + qint64(i) * 1024);
        d.shortFlags.append(0);
        d.fillFlags.append(1);
        d.rfValues.append(quint8(p % 200));
        for (int s = 0; s < 64; ++s)
            d.adc.append(qint16((p * 64 + s) * 37 % 40961 - 20480));
        d.temperature.append(qint16(((p * 3) % 256) * 16));
        d.accelX.append(qint16(((p % 256) - 128) * 256));
        d.accelY.append(qint16((((p * 5) % 256) - 128) * 256));
        for (int z = 0; z < 4; ++z)
            d.accelZ.append(qint16(((((p * 4 + z) * 11) % 256) - 128) * 256));
        d.activity.append(qint16((p * 113) % 32768));
    }
    return d;
}

int writeGenericEdfFile(const QString &path, const GenericSlotData &data, const QDateTime &start,
                        QVector<qint64> tagTimes, QVector<QString> tagLabels, bool leaveCountOpen,
                        qint64 recordOffsetTicks)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    QDataStream stream(&file);
    stream.setByteOrder(QDataStream::LittleEndian);
    const QString patient = QString::fromLatin1(EdfAnonymousPatient);
    const QString recording = edfRecordingField(start, 42);
    writeGenericEdfHeader(stream, patient, recording, start, -1);
    const qint64 first = data.times.isEmpty() ? 0 : data.times.first();
    // The start is moved back by recordOffsetTicks, which places the header's start that far
    // before the first packet.
    const int records = writeGenericEdfRecords(stream, data.adc, data.temperature, data.accelX, data.accelY,
                                               data.accelZ, data.activity, 0, first - recordOffsetTicks,
                                               data.times, &tagTimes, &tagLabels, nullptr, recordOffsetTicks);
    // A failed rewrite returns -1 even though the records were already written.
    if (!leaveCountOpen && rewriteEdfHeader(stream, EdfFileKind::Generic, patient, recording, start, records) != 0)
        return -1;
    return records;
}
