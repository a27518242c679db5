#include "files/sensordatapayload.h"

#include "device/bigendian.h"

namespace {

// Offsets of the fields after the ADC samples, which move with the sample count.
struct TailOffsets {
    int temperature;
    int accelX;
    int accelY;
    int accelZ;
    int rfValue;
};

TailOffsets tailOffsets(int sampleCount)
{
    const int t = SensorDataPayload::kAdcOffset + 2 * sampleCount;
    return {t, t + 1, t + 2, t + 3, t + 3 + SensorDataPayload::kAccelZCount};
}

}

bool SensorDataPayload::isSensorData(const quint8 *payload, int length)
{
    return (length == kFullSize || length == kShortSize) && payload[kTypeOffset] == kType;
}

bool SensorDataPayload::decode(const quint8 *payload, int length, SensorDataPayload *out)
{
    if (!isSensorData(payload, length))
        return false;
    SensorDataPayload p;
    p.type = payload[kTypeOffset];
    p.time = readBe48(payload + kTimeOffset);
    p.pdn = payload[kPdnOffset];
    p.flags = payload[kFlagsOffset];
    p.sampleCount = length == kFullSize ? kFullSamples : kShortSamples;
    for (int i = 0; i < p.sampleCount; ++i)
        p.adc[i] = qint16(readBe16(payload + kAdcOffset + 2 * i));
    const TailOffsets tail = tailOffsets(p.sampleCount);
    p.temperature = payload[tail.temperature];
    p.accelX = qint8(payload[tail.accelX]);
    p.accelY = qint8(payload[tail.accelY]);
    for (int i = 0; i < kAccelZCount; ++i)
        p.accelZ[i] = qint8(payload[tail.accelZ + i]);
    p.rfValue = payload[tail.rfValue];
    *out = p;
    return true;
}

void SensorDataPayload::encode(quint8 *out) const
{
    const int samples = isShortForm() ? kShortSamples : kFullSamples;
    out[kTypeOffset] = type;
    writeBe48(time, out + kTimeOffset);
    out[kPdnOffset] = pdn;
    out[kFlagsOffset] = flags;
    for (int i = 0; i < samples; ++i) {
        out[kAdcOffset + 2 * i] = quint8(quint16(adc[i]) >> 8);
        out[kAdcOffset + 2 * i + 1] = quint8(quint16(adc[i]) & 0xFF);
    }
    const TailOffsets tail = tailOffsets(samples);
    out[tail.temperature] = temperature;
    out[tail.accelX] = quint8(accelX);
    out[tail.accelY] = quint8(accelY);
    for (int i = 0; i < kAccelZCount; ++i)
        out[tail.accelZ + i] = quint8(accelZ[i]);
    out[tail.rfValue] = rfValue;
}

QByteArray SensorDataPayload::encode() const
{
    QByteArray bytes(size(), '\0');
    encode(reinterpret_cast<quint8 *>(bytes.data()));
    return bytes;
}
