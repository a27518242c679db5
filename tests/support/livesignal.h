#pragma once

#include "device/ucpacket.h"
#include "files/sensordatapayload.h"

#include <QVector>
#include <QtGlobal>

// A sensor in motion for the live windows: a sine on the signal channel (10 Hz by
// default, 256 samples a second), X and Y swinging with an 8-s period, Z with a 2-s one,
// a steady temperature and a radio value that counts 150..199. Packet n starts at signal
// sample 64 n and carries the device time n × 1024 ticks; its marker bits are 0.
class SyntheticSensor {
public:
    explicit SyntheticSensor(quint8 pdn = 12) : pdn(pdn) {}

    qint16 sample(qint64 k) const;
    SensorDataPayload packet(int n, bool shortForm = false) const;
    // The packet as a poll delivers it.
    UcPacket record(int n, bool shortForm = false) const;
    // Packet n carrying signal[64 n .. 64 n + 63] (0 past its end) on the signal channel
    // instead of the sine; marker bits 0.
    UcPacket recordWith(int n, const QVector<short> &signal) const;

    quint8 pdn;
    quint8 temperatureByte = 66;  // 27.78 degrees
    double amplitude = 4000.0;
    double frequency = 10.0;
};

// A poll reply record holding these payload bytes.
UcPacket recordOf(const QByteArray &payload, quint8 dataCode = UcDataCode::SensorData);
