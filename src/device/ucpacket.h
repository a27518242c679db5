#pragma once

#include <QByteArray>
#include <QtGlobal>

// Data codes of the controller protocol.
namespace UcDataCode {
enum : quint8 {
    SensorData = 0x01,
    Controller = 0x10,
    Shutdown = 0x13,
    Reserved14 = 0x14,
    Module = 0x20,
    MemoryModule = 0x2A,
    Ack = 0x40,
};
}

// One controller packet; the same record serves as request and as reply buffer.
struct UcPacket {
    static constexpr int kPayloadCapacity = 1024;
    quint8 dataCode = 0;
    quint16 length = 0;  // payload bytes
    quint8 payload[kPayloadCapacity] = {};
};

// The frame: 33 33, (length + 1) big-endian, dataCode, payload, 16-bit big-endian checksum.
// Every encoder and decoder of frames (serial link, raw files) builds on these.
namespace UcFrame {
constexpr quint8 kSync = 0x33;
constexpr int kHeaderSize = 5;
constexpr int kChecksumSize = 2;

// Sum of dataCode and the payload bytes, modulo 65536.
quint16 checksum(quint8 dataCode, const quint8 *payload, int length);
// The five header bytes of a frame carrying `length` payload bytes.
void header(quint8 dataCode, quint16 length, quint8 out[kHeaderSize]);
// The complete frame of a record; the record is left untouched.
QByteArray encode(const UcPacket &packet);
// A length field announces (payload + 1) bytes; a field of 0 has no room for the data
// code and a payload above the record's capacity cannot be stored.
bool lengthFieldFits(quint16 field);

// What a look through received bytes found. A frame is looked for from every pair of
// sync bytes on, so stray bytes, a torn frame, a head whose length was garbled or a frame
// with a bad sum cost only themselves: the frame behind them is still found.
struct Search {
    int frameAt = -1;   // the first whole frame with a good sum, or -1
    int frameSize = 0;  // its bytes, sync to checksum
    // The first frame before it that runs past the bytes (still coming in, unless the
    // frame found follows it), or -1; the next look starts there.
    int pendingAt = -1;
    int badSumAt = -1;  // the first whole frame before it whose sum is wrong, or -1
};
// Which heads a reader takes: a head refused here is passed over at once, before it can
// take the bytes of the frame behind it. Heads whose length does not fit are never taken.
using HeadFilter = bool (*)(quint8 dataCode, quint16 field);
Search find(const quint8 *data, int size, int from, HeadFilter takes);
// The payload length of the frame at `frame` (its sync byte).
inline int payloadLengthAt(const quint8 *frame) { return ((frame[2] << 8) | frame[3]) - 1; }
}
