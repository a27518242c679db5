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
}
