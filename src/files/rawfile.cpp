#include "files/rawfile.h"

#include "files/framereader.h"

#include <cmath>
#include <cstring>

RawFileHeader::RawFileHeader()
{
    std::memset(bytes, kFill, kSize);
}

RawFileHeader RawFileHeader::fromStatus(const UcStatus &status)
{
    RawFileHeader header;
    std::memcpy(header.bytes, status.bytes, kStatusSize);
    return header;
}

bool RawFileHeader::hasControllerIdentity() const
{
    return std::memcmp(bytes + kIdentityOffset, kControllerIdentity, kIdentitySize) == 0;
}

int RawFileHeader::write(QDataStream &stream) const
{
    return stream.writeRawData(reinterpret_cast<const char *>(bytes), kSize) == kSize ? 0 : -1;
}

int RawFileHeader::read(QDataStream &stream)
{
    return stream.readRawData(reinterpret_cast<char *>(bytes), kSize) == kSize ? 0 : -1;
}

namespace {

// Byte source over a data stream, asking the stream for its end before every byte.
class DataStreamSource {
public:
    explicit DataStreamSource(QDataStream &stream) : m_stream(stream) {}
    bool atEnd() const { return m_stream.atEnd(); }
    quint8 get()
    {
        quint8 b = 0;
        m_stream >> b;
        return b;
    }
    bool skipTo(quint8 value)
    {
        while (!m_stream.atEnd()) {
            if (get() == value)
                return true;
        }
        return false;
    }
    int read(quint8 *out, int n)
    {
        const int got = n > 0 ? m_stream.readRawData(reinterpret_cast<char *>(out), n) : 0;
        return got < 0 ? 0 : got;
    }

private:
    QDataStream &m_stream;
};

}

void writePacketToStream(const UcPacket &packet, QDataStream &stream)
{
    // A record claiming more than it can hold would give a frame whose length field does
    // not match its bytes and spoil the framing of everything after it in the file.
    if (packet.length > UcPacket::kPayloadCapacity) {
        stream.setStatus(QDataStream::WriteFailed);
        return;
    }
    const QByteArray frame = UcFrame::encode(packet);
    stream.writeRawData(frame.constData(), int(frame.size()));
}

quint8 readPacketFromStream(UcPacket &packet, QDataStream &stream)
{
    DataStreamSource source(stream);
    return readFrameFrom(source, packet);
}

int takeMarkerBits(qint16 &sample)
{
    const int bits = sample & 3;
    sample = qint16(sample & ~3);
    return bits;
}

qint16 accelByteToRaw(int value)
{
    constexpr double kScale = 32767.0 / 127.0;
    // The product of -128 lies below the 16-bit range: clamp before converting.
    const double scaled = std::trunc(double(value) * kScale);
    return qint16(qBound(-32768.0, scaled, 32767.0));
}
