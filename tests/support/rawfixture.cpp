/*
 * Assembles raw files in memory for tests. The constructor stamps the identity and slot PDNs into
 * the header. packet() makes a predictable sensor payload. The add methods append encoded frames
 * or raw bytes to the body. bytes() and writeTo() emit the header followed by the body.
 */
#include "rawfixture.h"

#include <QFile>

#include <cstring>

RawFileBuilder::RawFileBuilder(std::initializer_list<int> slotPdns)
{
    // Only kIdentitySize bytes of the string are copied, with no terminator.
    std::memcpy(header.bytes + RawFileHeader::kIdentityOffset, "YRVUCE", RawFileHeader::kIdentitySize);
    int slot = 0;
    // Slots are filled in order from 0; each PDN is truncated to 8 bits.
    for (int pdn : slotPdns)
        header.setSlotPdn(slot++, quint8(pdn));
}

SensorDataPayload RawFileBuilder::packet(quint8 pdn, qint64 time, bool shortForm)
{
    SensorDataPayload p;
    p.time = time;
    p.pdn = pdn;
    p.flags = shortForm ? SensorDataPayload::kShortPacketFlag : 0;
    p.sampleCount = shortForm ? SensorDataPayload::kShortSamples : SensorDataPayload::kFullSamples;
    for (int i = 0; i < p.sampleCount; ++i)
        p.adc[i] = qint16((i + 1) * 4 + (pdn % 8) * 2048);  // marker bits 0, bit 8 of sample 0 clear
    p.temperature = 100;
    p.accelX = 1;
    p.accelY = -1;
    for (int i = 0; i < SensorDataPayload::kAccelZCount; ++i)
        p.accelZ[i] = 64;
    p.rfValue = 77;
    return p;
}

RawFileBuilder &RawFileBuilder::add(const SensorDataPayload &payload, quint8 dataCode)
{
    return addFrame(dataCode, payload.encode());
}

RawFileBuilder &RawFileBuilder::addFrame(quint8 dataCode, const QByteArray &payload)
{
    UcPacket p;
    p.dataCode = dataCode;
    // A payload longer than kPayloadCapacity is cut to that length.
    p.length = quint16(qMin<qsizetype>(payload.size(), UcPacket::kPayloadCapacity));
    std::memcpy(p.payload, payload.constData(), p.length);
    m_body += UcFrame::encode(p);
    return *this;
}

RawFileBuilder &RawFileBuilder::addBadChecksum(const SensorDataPayload &payload)
{
    addFrame(UcDataCode::SensorData, payload.encode());
    // The lowest bit of the last byte of the encoded frame is flipped. Only that frame is changed,
    // because it was just appended.
    m_body[m_body.size() - 1] = char(m_body[m_body.size() - 1] ^ 0x01);
    return *this;
}

RawFileBuilder &RawFileBuilder::addBytes(const QByteArray &bytes)
{
    m_body += bytes;
    return *this;
}

QByteArray RawFileBuilder::bytes() const
{
    // The whole header of kSize bytes comes first, then the frames in the order they were added.
    return QByteArray(reinterpret_cast<const char *>(header.bytes), RawFileHeader::kSize) + m_body;
}

bool RawFileBuilder::writeTo(const QString &path) const
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray b = bytes();
    return f.write(b) == b.size();
}
