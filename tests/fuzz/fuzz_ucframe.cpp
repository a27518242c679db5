// The frame decoder of byte streams (raw files) and the accessors of the records it
// yields: controller status, sensor status, event list, memory-module block and
// sensor data payload. The input is a stream of frames as on the serial line.
//
// Properties: every call of the decoder consumes input; a frame read with a good
// checksum is, byte for byte, what the encoder makes of the record it was read into,
// and decoding that again gives the same record; the event list and the block slots
// lie within the payload; a block and a sensor payload encode back to the bytes they
// were decoded from.

#include "fuzzcheck.h"

#include "device/ucpacket.h"
#include "device/ucrecords.h"
#include "files/rawfile.h"
#include "files/sensordatapayload.h"

#include <QBuffer>
#include <QDataStream>

#include <cstring>

namespace {

bool samePacket(const UcPacket &a, const UcPacket &b)
{
    return a.dataCode == b.dataCode && a.length == b.length
           && std::memcmp(a.payload, b.payload, qMin<int>(a.length, UcPacket::kPayloadCapacity)) == 0;
}

UcPacket decodeOne(const QByteArray &frame, quint8 *result)
{
    QDataStream stream(frame);
    UcPacket packet;
    *result = readPacketFromStream(packet, stream);
    return packet;
}

void checkRecords(const UcPacket &packet)
{
    const int held = qMin<int>(packet.length, UcPacket::kPayloadCapacity);

    const UcStatus status = UcStatus::fromPacket(packet);
    (void)status.clock();
    (void)status.isController();
    (void)status.firmwareVersion();
    const KvStatus kv = KvStatus::fromPacket(packet);
    (void)kv.clock();
    (void)kv.firmwareVersion();

    // Every event record lies within the bytes the record holds.
    const QVector<UcEventRecord> events = ucEventList(packet);
    FUZZ_CHECK(1 + UcEventRecord::kSize * events.size() <= qMax(held, 1));
    for (int i = 0; i < events.size(); ++i)
        FUZZ_CHECK(events.at(i).time >= 0 && events.at(i).time < (qint64(1) << 48));

    MmBlock block;
    if (parseMmBlock(packet, &block)) {
        QByteArray again(1, char(0x02));
        for (const MmStoredPacket &stored : block.packets) {
            again.append(char(stored.bytes.size()));
            again.append(stored.bytes);
            (void)stored.time();
            (void)stored.pdn();
        }
        FUZZ_CHECK(again.size() <= held);
        FUZZ_CHECK(std::memcmp(again.constData(), packet.payload, size_t(again.size())) == 0);
    }

    SensorDataPayload payload;
    if (SensorDataPayload::decode(packet.payload, held, &payload)) {
        FUZZ_CHECK(payload.size() == held);
        const QByteArray encoded = payload.encode();
        FUZZ_CHECK(std::memcmp(encoded.constData(), packet.payload, size_t(held)) == 0);
    }
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzInitEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzzBytes(data, size);
    QBuffer buffer;
    buffer.setData(input);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);

    while (!stream.atEnd()) {
        const qint64 before = buffer.pos();
        UcPacket packet;
        const quint8 result = readPacketFromStream(packet, stream);
        const qint64 after = buffer.pos();
        FUZZ_CHECK(after > before);
        FUZZ_CHECK(result == RawFrameResult::Ok || result == RawFrameResult::BadChecksum
                   || result == RawFrameResult::ZeroLength || result == RawFrameResult::End);
        if (result == RawFrameResult::End)
            FUZZ_CHECK(stream.atEnd());
        if (result != RawFrameResult::Ok && result != RawFrameResult::BadChecksum)
            continue;

        if (result == RawFrameResult::Ok && packet.length <= UcPacket::kPayloadCapacity) {
            // The frame as read is exactly the encoding of the record it gave.
            const QByteArray frame = UcFrame::encode(packet);
            FUZZ_CHECK(after >= frame.size());
            FUZZ_CHECK(input.mid(after - frame.size(), frame.size()) == frame);
            quint8 again = 0;
            const UcPacket decoded = decodeOne(frame, &again);
            FUZZ_CHECK(again == RawFrameResult::Ok);
            FUZZ_CHECK(samePacket(decoded, packet));
        }
        checkRecords(packet);
    }

    // The other direction: a record made from the input encodes to a frame that decodes
    // to the same record.
    if (size >= 1) {
        UcPacket made;
        made.dataCode = data[0];
        made.length = quint16(qMin<size_t>(size - 1, UcPacket::kPayloadCapacity));
        std::memcpy(made.payload, data + 1, made.length);
        quint8 result = 0;
        const UcPacket decoded = decodeOne(UcFrame::encode(made), &result);
        FUZZ_CHECK(result == RawFrameResult::Ok);
        FUZZ_CHECK(samePacket(decoded, made));
    }
    return 0;
}
