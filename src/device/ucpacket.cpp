/*
 * Builds and checks the frames of the controller protocol. checksum sums the data code and
 * payload; header writes the sync pair, the length field and the data code; encode joins them with
 * the payload and checksum into one byte array. find scans received bytes from each pair of sync
 * bytes. It passes over heads that lengthFieldFits or the caller's filter refuse, and returns the
 * first good frame. It also reports the first torn frame and the first bad-sum frame before it, so
 * a reader can resume from the torn one.
 */
#include "device/ucpacket.h"

#include <cstring>

namespace {

// Eight 16-bit lanes in 16 bytes (a GCC/Clang vector type); arithmetic on it acts lane by lane.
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
        // Whatever the host byte order, each lane holds two payload bytes, one in each half, so
        // masking and shifting add both of them.
        lanes += (words & 0xFF) + (words >> 8);
    }
    quint16 sum = dataCode;
    for (int k = 0; k < 8; ++k)
        sum = quint16(sum + lanes[k]);
    // The tail of fewer than 16 bytes is added one at a time: for length 20, bytes 16..19.
    for (; i < length; ++i)
        sum = quint16(sum + payload[i]);
    return sum;
}

void header(quint8 dataCode, quint16 length, quint8 out[kHeaderSize])
{
    // The field also counts the data code: a 10-byte payload gives field 11, stored as 00 0B.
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
    // Field 1 is a data code alone; field 1025 is the largest, a full 1024-byte payload.
    return field >= 1 && field - 1 <= UcPacket::kPayloadCapacity;
}

Search find(const quint8 *data, int size, int from, HeadFilter takes)
{
    Search found;
    for (int pos = from; pos < size; ++pos) {
        // memchr jumps to the next sync byte; when that head is refused, the loop's ++pos resumes
        // one byte after it, so a frame starting inside a rejected one is still seen.
        const void *sync = std::memchr(data + pos, kSync, size_t(size - pos));
        if (!sync)
            break;
        pos = int(static_cast<const quint8 *>(sync) - data);
        const quint8 *at = data + pos;
        const int left = size - pos;
        // A lone sync byte as the very last byte may be the first of a pair, so it falls through
        // to the pending case below.
        if (left > 1 && at[1] != kSync)
            continue;
        if (left < kHeaderSize) {
            if (found.pendingAt < 0)
                found.pendingAt = pos;
            continue;
        }
        const quint16 field = quint16((at[2] << 8) | at[3]);
        if (!lengthFieldFits(field) || !takes(at[4], field))
            continue;
        // Four bytes of sync and length, then the field's bytes (data code and payload), then two
        // checksum bytes: field 11 gives 17.
        const int frameSize = 4 + field + kChecksumSize;
        if (left < frameSize) {
            if (found.pendingAt < 0)
                found.pendingAt = pos;
            continue;
        }
        const int length = field - 1;
        const quint8 *payload = at + kHeaderSize;
        // The checksum sits right after the payload, high byte first.
        if (quint16((payload[length] << 8) | payload[length + 1]) != checksum(at[4], payload, length)) {
            // Only the first bad-sum frame is kept; scanning continues one byte further, so a good
            // frame overlapping it can still win.
            if (found.badSumAt < 0)
                found.badSumAt = pos;
            continue;
        }
        found.frameAt = pos;
        found.frameSize = frameSize;
        return found;
    }
    return found;
}

}
