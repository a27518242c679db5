#pragma once

#include <QByteArray>
#include <QtGlobal>

// The payload of a sensor data packet, in its full form (145 bytes, 64 ADC samples) or
// its short form (141 bytes, 62 samples); the length tells the two apart. All
// multi-byte fields are big-endian.
struct SensorDataPayload {
    static constexpr int kFullSize = 145;
    static constexpr int kShortSize = 141;
    static constexpr int kFullSamples = 64;
    static constexpr int kShortSamples = 62;
    static constexpr int kAccelZCount = 4;
    static constexpr quint8 kType = 1;
    static constexpr quint8 kShortPacketFlag = 0x80;  // in the flags byte

    // Offsets shared by both forms.
    static constexpr int kTypeOffset = 0;
    static constexpr int kTimeOffset = 1;
    static constexpr int kPdnOffset = 7;
    static constexpr int kFlagsOffset = 8;
    static constexpr int kAdcOffset = 9;

    quint8 type = kType;
    qint64 time = 0;  // 48-bit ticks of 1/4096 s since the device epoch
    quint8 pdn = 0;
    quint8 flags = 0;
    int sampleCount = kFullSamples;  // 64 (full form) or 62 (short form)
    qint16 adc[kFullSamples] = {};   // as sent: sample 0 still carries the marker bits
    quint8 temperature = 0;          // (113 * b - 4680) / 100 degrees Celsius
    qint8 accelX = 0;                // 1/64 g per unit
    qint8 accelY = 0;
    qint8 accelZ[kAccelZCount] = {};  // four consecutive samples (16 Hz)
    quint8 rfValue = 0;

    bool isShortForm() const { return sampleCount == kShortSamples; }
    bool shortPacketFlag() const { return flags & kShortPacketFlag; }
    // Bit 8 of sample 0 (bit 0 of payload byte 9).
    quint8 fillFlag() const { return quint8((quint16(adc[0]) >> 8) & 1); }
    // The two low bits of sample 0, which mark the packet and are not signal.
    int markerBits() const { return adc[0] & 3; }
    int size() const { return isShortForm() ? kShortSize : kFullSize; }

    // True for a payload of 145 or 141 bytes whose type byte is 1.
    static bool isSensorData(const quint8 *payload, int length);
    // Decodes a payload; false (and *out untouched) unless isSensorData().
    static bool decode(const quint8 *payload, int length, SensorDataPayload *out);
    // Writes size() bytes to `out`.
    void encode(quint8 *out) const;
    QByteArray encode() const;
};
