/*
 * Decodes the controller's reply records. UcStatus and KvStatus copy the start of a reply payload
 * and read fields at fixed offsets. The event-list functions split the payload after its first
 * byte into 7-byte records. parseMmBlock splits a memory-module reply into five length-prefixed
 * slots.
 */
#include "device/ucrecords.h"

#include "device/bigendian.h"

#include <cstring>

const char kControllerIdentity[] = "YRVUCE";

UcStatus UcStatus::fromPacket(const UcPacket &reply)
{
    UcStatus s;
    std::memcpy(s.bytes, reply.payload, kSize);
    return s;
}

// The clock starts at byte 5; the device id follows at bytes 11..16 and the firmware version at
// 17.
qint64 UcStatus::clock() const { return readBe48(bytes + 5); }

QByteArray UcStatus::deviceId() const
{
    return QByteArray(reinterpret_cast<const char *>(bytes + 11), 6);
}

// The comparison is against the C string without its terminator, so all six bytes must match
// exactly.
bool UcStatus::isController() const { return deviceId() == kControllerIdentity; }

quint16 UcStatus::firmwareVersion() const { return readBe16(bytes + 17); }

KvStatus KvStatus::fromPacket(const UcPacket &reply)
{
    KvStatus s;
    std::memcpy(s.bytes, reply.payload, kSize);
    return s;
}

qint64 KvStatus::clock() const { return qint64(readBeN(bytes + 6, 5)); }

quint16 KvStatus::firmwareVersion() const { return readBe16(bytes + 11); }

int ucEventCount(const UcPacket &reply)
{
    // Only what the payload can hold counts: a record whose length claims more (built by
    // hand, never read from the line) must not lead past the payload.
    const int length = qMin(int(reply.length), UcPacket::kPayloadCapacity);
    // The first payload byte belongs to no record: length 15 gives (15-1)/7 = 2 records. Length 0
    // gives -1/7, which truncates to 0.
    const int count = (length - 1) / UcEventRecord::kSize;
    return count > 0 ? count : 0;
}

UcEventRecord ucEventAt(const UcPacket &reply, int index)
{
    // Record i starts at 1 + 7i. The index is not checked here, so callers keep it below
    // ucEventCount.
    const quint8 *p = reply.payload + 1 + UcEventRecord::kSize * index;
    UcEventRecord e;
    e.time = readBe48(p);
    e.type = p[6];
    return e;
}

QVector<UcEventRecord> ucEventList(const UcPacket &reply)
{
    QVector<UcEventRecord> events;
    const int count = ucEventCount(reply);
    events.reserve(count);
    for (int i = 0; i < count; ++i)
        events.append(ucEventAt(reply, i));
    return events;
}

qint64 MmStoredPacket::time() const
{
    if (bytes.size() < 6)
        return 0;
    return readBe48(reinterpret_cast<const quint8 *>(bytes.constData()));
}

quint8 MmStoredPacket::pdn() const
{
    // A slot of six bytes or fewer has no pdn byte and reports kNoPdn.
    return bytes.size() > 6 ? quint8(bytes.at(6)) : quint8(UcStatus::kNoPdn);
}

bool parseMmBlock(const UcPacket &reply, MmBlock *block)
{
    const int length = qMin<int>(reply.length, UcPacket::kPayloadCapacity);
    // Byte 0 must be 0x02 for a block reply; the slots follow from byte 1.
    if (reply.dataCode != UcDataCode::MemoryModule || length < 1 || reply.payload[0] != 0x02)
        return false;
    int pos = 1;
    for (int i = 0; i < MmBlock::kSlots; ++i) {
        if (pos >= length)
            return false;
        // Each slot is a length byte and that many bytes, and 0 leaves the slot empty. A slot
        // length of 144 at pos 1 takes bytes 2..145 and moves pos to 146.
        const int slotLength = reply.payload[pos++];
        if (pos + slotLength > length)
            return false;
        block->packets[i].bytes = QByteArray(reinterpret_cast<const char *>(reply.payload + pos), slotLength);
        pos += slotLength;
    }
    // The block is filled slot by slot, so on false the slots already parsed keep their new
    // contents.
    return true;
}
