#pragma once

#include "files/rawfile.h"
#include "files/sensordatapayload.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>

// Builds raw files ".yrv" in memory for tests: a header naming the slot PDNs, then frames.
class RawFileBuilder {
public:
    // Slot PDNs in header bytes 20.. (the rest 255); the identity "YRVUCE" is set.
    explicit RawFileBuilder(std::initializer_list<int> slotPdns = {});

    // A sensor packet with plain, recognisable content (time `time`, ramp ADC samples).
    static SensorDataPayload packet(quint8 pdn, qint64 time, bool shortForm = false);

    RawFileBuilder &add(const SensorDataPayload &payload, quint8 dataCode = UcDataCode::SensorData);
    // A frame of any payload (foreign or damaged content).
    RawFileBuilder &addFrame(quint8 dataCode, const QByteArray &payload);
    // A frame whose checksum is off by one.
    RawFileBuilder &addBadChecksum(const SensorDataPayload &payload);
    RawFileBuilder &addBytes(const QByteArray &bytes);

    RawFileHeader header;
    QByteArray bytes() const;
    // Writes the file; true on success.
    bool writeTo(const QString &path) const;

private:
    QByteArray m_body;
};
