/*
 * Builds synthetic sensor packets for tests. packet() fills a SensorDataPayload from closed-form
 * sines, record() and recordWith() encode it into a poll record, and recordOf() copies any payload
 * bytes into a UcPacket.
 */
#include "livesignal.h"

#include <cmath>
#include <cstring>

namespace {
const double kPi = std::acos(-1.0);
}

qint16 SyntheticSensor::sample(qint64 k) const
{
    // At 256 samples a second, k/256 is seconds, so the sine runs at `frequency` Hz.
    return qint16(std::lround(amplitude * std::sin(2.0 * kPi * frequency * double(k) / 256.0)));
}

SensorDataPayload SyntheticSensor::packet(int n, bool shortForm) const
{
    SensorDataPayload p;
    p.time = qint64(n) * 1024;
    p.pdn = pdn;
    p.sampleCount = shortForm ? SensorDataPayload::kShortSamples : SensorDataPayload::kFullSamples;
    if (shortForm)
        p.flags = SensorDataPayload::kShortPacketFlag;
    for (int i = 0; i < p.sampleCount; ++i)
        p.adc[i] = sample(qint64(n) * SensorDataPayload::kFullSamples + i);
    // Clears the two low bits of the first sample, which hold the marker bits.
    p.adc[0] = qint16(p.adc[0] & ~3);
    p.temperature = temperatureByte;
    // Packets are 1024 ticks apart, a quarter second each, so X and Y repeat every 32 packets.
    const double t = n * 0.25;
    p.accelX = qint8(std::lround(60.0 * std::sin(2.0 * kPi * t / 8.0)));
    p.accelY = qint8(std::lround(60.0 * std::cos(2.0 * kPi * t / 8.0)));
    for (int j = 0; j < SensorDataPayload::kAccelZCount; ++j)
        p.accelZ[j] = qint8(std::lround(40.0 * std::sin(2.0 * kPi * (4 * n + j) / 32.0)));
    p.rfValue = quint8(150 + n % 50);
    return p;
}

UcPacket SyntheticSensor::record(int n, bool shortForm) const
{
    return recordOf(packet(n, shortForm).encode());
}

UcPacket SyntheticSensor::recordWith(int n, const QVector<short> &signal) const
{
    SensorDataPayload p = packet(n);
    for (int i = 0; i < p.sampleCount; ++i) {
        const qint64 k = qint64(n) * SensorDataPayload::kFullSamples + i;
        p.adc[i] = k < signal.size() ? qint16(signal[k]) : qint16(0);
    }
    p.adc[0] = qint16(p.adc[0] & ~3);
    return recordOf(p.encode());
}

UcPacket recordOf(const QByteArray &payload, quint8 dataCode)
{
    UcPacket r;
    r.dataCode = dataCode;
    // A payload longer than kPayloadCapacity is cut to fit.
    r.length = quint16(qMin<int>(payload.size(), UcPacket::kPayloadCapacity));
    std::memcpy(r.payload, payload.constData(), r.length);
    return r;
}
