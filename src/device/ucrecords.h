#pragma once

#include "device/ucpacket.h"

#include <QByteArray>
#include <QVector>

// The controller status: the 127-byte payload of the status reply.
struct UcStatus {
    static constexpr int kSize = 127;
    static constexpr int kSlots = 8;
    static constexpr int kShownSlots = 4;
    static constexpr quint8 kNoPdn = 255;
    quint8 bytes[kSize] = {};

    static UcStatus fromPacket(const UcPacket &reply);

    quint8 shortId() const { return bytes[4]; }
    char shortIdLetter() const { return char('A' + shortId() % 26); }
    qint64 clock() const;
    QByteArray deviceId() const;
    bool isController() const;
    quint16 firmwareVersion() const;
    quint8 slotPdn(int slot) const { return bytes[20 + slot]; }  // slot 0..7
    quint8 zigbeeChannel() const { return bytes[28]; }
    quint8 flags() const { return bytes[29]; }
    bool sensorDocked() const { return flags() & 0x01; }
    bool moduleDocked() const { return flags() & 0x02; }
    bool sensorsOn() const { return flags() & 0x04; }
    quint8 slotRfMode(int slot) const { return bytes[39 + 12 * slot]; }  // slot 0..3
    quint8 slotMmWrite(int slot) const { return bytes[41 + 12 * slot]; }  // slot 0..3
};

extern const char kControllerIdentity[];  // "YRVUCE"

// The docked sensor's status: the 19-byte payload of the sensor status reply.
struct KvStatus {
    static constexpr int kSize = 19;
    quint8 bytes[kSize] = {};

    static KvStatus fromPacket(const UcPacket &reply);

    qint64 clock() const;  // sensor ticks of 1/256 s, 40 bits
    quint16 firmwareVersion() const;
    quint8 pdn() const { return bytes[13]; }
    quint8 zigbeeChannel() const { return bytes[14]; }
    quint8 rfMode() const { return bytes[15]; }
    quint8 mmWrite() const { return bytes[17]; }
    quint8 rfTxTimeout() const { return bytes[18]; }
};

// One captured event of the event list.
struct UcEventRecord {
    static constexpr int kSize = 7;
    enum Type : quint8 { Neg = 1, Pos = 2 };
    qint64 time = 0;  // ticks of 1/4096 s
    quint8 type = 0;
};

// Number of records in an event-list reply: (length - 1) / 7, none for length 0.
int ucEventCount(const UcPacket &reply);
UcEventRecord ucEventAt(const UcPacket &reply, int index);
QVector<UcEventRecord> ucEventList(const UcPacket &reply);

// A memory-module block: up to five stored packets, each a length byte and the
// packet without its type byte.
struct MmStoredPacket {
    static constexpr int kFullLength = 144;
    static constexpr int kShortLength = 140;
    QByteArray bytes;  // empty for an empty slot
    bool isEmpty() const { return bytes.isEmpty(); }
    qint64 time() const;
    quint8 pdn() const;
};

struct MmBlock {
    static constexpr int kSlots = 5;
    static constexpr int kBlockAddressMax = 0x4FFFF;
    MmStoredPacket packets[kSlots];
};

// Splits a block reply into its slots. False when a slot runs past the reply's length
// (a malformed block) or the reply is not a block at all.
bool parseMmBlock(const UcPacket &reply, MmBlock *block);
