/*
 * Writes a raw recording file: a header naming a PDN for each slot, then sensor-data packets
 * wrapped by UcFrame::encode, sensor after sensor for each packet index. Each packet takes 64
 * samples of one synthetic ECG, read from an offset that differs per sensor and wraps around the
 * ECG's length.
 */
#include "sensorrecordings.h"

#include "device/ucpacket.h"
#include "rawfixture.h"
#include "syntheticecg.h"

#include <QByteArray>
#include <QFile>

namespace {
constexpr int kEcgSeconds = 600;  // the synthetic ECG, repeated over the recording
}

bool writeInterleavedEcgRecording(const QString &path, int sensors, int packetsPerSensor)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    RawFileBuilder header({});
    // Only the first 8 sensors get a slot PDN in the header.
    for (int s = 1; s <= sensors && s <= 8; ++s)
        header.header.setSlotPdn(s - 1, quint8(s));
    bool ok = f.write(header.bytes()) >= 0;
    const SyntheticEcg ecg = makeSyntheticEcg(kEcgSeconds, 5);
    const qsizetype period = ecg.samples.size();
    const qint64 first = qint64(3600) * 4096 * 24 * 400;
    QByteArray block;
    UcPacket packet;
    packet.dataCode = UcDataCode::SensorData;
    for (int i = 0; i < packetsPerSensor; ++i) {
        for (int s = 1; s <= sensors; ++s) {
            // Sensor 1 skips indices 23, 123, ...; sensor 2 skips 46, 146, ...
            if (i % 100 == 23 * s)
                continue;
            // Packets of one sensor are 1024 ticks apart; each sensor is shifted by 37 ticks per
            // PDN.
            SensorDataPayload p = RawFileBuilder::packet(quint8(s), first + 1024 * qint64(i) + 37 * s);
            const qsizetype at = (qint64(i) * 64 + s * 9000) % period;
            for (int k = 0; k < 64; ++k)
                p.adc[k] = ecg.samples[(at + k) % period];
            p.adc[0] = qint16(p.adc[0] & ~0x103);  // no marker, no fill flag
            p.accelX = qint8((i * 7 + s) % 60 - 30);
            p.accelY = qint8((i * 13) % 50 - 25);
            for (int z = 0; z < 4; ++z)
                p.accelZ[z] = qint8(64 + (i * 3 + z * 5) % 40 - 20);
            p.encode(packet.payload);
            packet.length = quint16(p.size());
            block += UcFrame::encode(packet);
        }
        // Blocks over 4 MiB are written out, so memory stays bounded for long recordings.
        if (block.size() > (1 << 22)) {
            ok = ok && f.write(block) == block.size();
            block.clear();
        }
    }
    // The last, partial block; ok carries any earlier failure through to the result.
    ok = ok && f.write(block) == block.size();
    return ok;
}
