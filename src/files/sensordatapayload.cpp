#include "files/sensordatapayload.h"

#include "device/bigendian.h"

#include <cstring>

namespace {

typedef quint16 Words8 __attribute__((vector_size(16)));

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
    // Decoded straight into *out (the raw reader decodes every packet of a file); every
    // member is written, the samples a short form lacks as zeros.
    SensorDataPayload &p = *out;
    p.type = payload[kTypeOffset];
    p.time = readBe48(payload + kTimeOffset);
    p.pdn = payload[kPdnOffset];
    p.flags = payload[kFlagsOffset];
    p.sampleCount = length == kFullSize ? kFullSamples : kShortSamples;
    const quint8 *samples = payload + kAdcOffset;
    int i = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // Eight samples at a time: swapping the bytes of each 16-bit lane reads them big-endian.
    for (; i + 8 <= p.sampleCount; i += 8) {
        Words8 w;
        std::memcpy(&w, samples + 2 * i, sizeof w);
        w = (w << 8) | (w >> 8);
        std::memcpy(p.adc + i, &w, sizeof w);
    }
#endif
    for (; i < p.sampleCount; ++i)
        p.adc[i] = qint16(readBe16(samples + 2 * i));
    for (; i < kFullSamples; ++i)
        p.adc[i] = 0;
    const TailOffsets tail = tailOffsets(p.sampleCount);
    p.temperature = payload[tail.temperature];
    p.accelX = qint8(payload[tail.accelX]);
    p.accelY = qint8(payload[tail.accelY]);
    for (int k = 0; k < kAccelZCount; ++k)
        p.accelZ[k] = qint8(payload[tail.accelZ + k]);
    p.rfValue = payload[tail.rfValue];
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
