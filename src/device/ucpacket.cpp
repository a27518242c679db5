#include "device/ucpacket.h"

#include <cstring>

namespace {

typedef quint16 Words8 __attribute__((vector_size(16)));

}

namespace UcFrame {

quint16 checksum(quint8 dataCode, const quint8 *payload, int length)
{
    // Every frame of a raw file passes through here: sixteen bytes at a time, two into each
    // 16-bit lane (its low and its high byte). The lanes wrap modulo 65536 as the sum itself
    // does, so adding them up gives the byte-by-byte result.
    Words8 lanes = {};
    int i = 0;
    for (; i + 16 <= length; i += 16) {
        Words8 words;
        std::memcpy(&words, payload + i, sizeof words);
        lanes += (words & 0xFF) + (words >> 8);
    }
    quint16 sum = dataCode;
    for (int k = 0; k < 8; ++k)
        sum = quint16(sum + lanes[k]);
    for (; i < length; ++i)
        sum = quint16(sum + payload[i]);
    return sum;
}

void header(quint8 dataCode, quint16 length, quint8 out[kHeaderSize])
{
    const quint16 field = quint16(length + 1);
    out[0] = kSync;
    out[1] = kSync;
    out[2] = quint8(field >> 8);
    out[3] = quint8(field & 0xFF);
    out[4] = dataCode;
}

QByteArray encode(const UcPacket &packet)
{
    const int length = qMin<int>(packet.length, UcPacket::kPayloadCapacity);
    QByteArray frame;
    frame.reserve(kHeaderSize + length + kChecksumSize);
    quint8 head[kHeaderSize];
    header(packet.dataCode, packet.length, head);
    frame.append(reinterpret_cast<const char *>(head), kHeaderSize);
    frame.append(reinterpret_cast<const char *>(packet.payload), length);
    const quint16 sum = checksum(packet.dataCode, packet.payload, length);
    frame.append(char(sum >> 8));
    frame.append(char(sum & 0xFF));
    return frame;
}

bool lengthFieldFits(quint16 field)
{
    return field >= 1 && field - 1 <= UcPacket::kPayloadCapacity;
}

}
