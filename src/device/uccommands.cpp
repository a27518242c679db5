/*
 * Builds each controller command as a UcPacket holding a group code and payload bytes, sends it
 * and checks the reply. fill() writes the record, sendRequest() drops waiting input and writes it,
 * and exchange() also reads the reply back into the same record. acknowledged() expects an Ack,
 * while withReply() expects the request's own group with a set length or first byte. The public
 * commands differ only in group, bytes and these checks; the helpers at the end build on them.
 */
#include "device/uccommands.h"

#include "device/bigendian.h"
#include "device/devicetime.h"
#include "device/ucrecords.h"
#include "device/uclink.h"
#include "platform/clock.h"

#include <initializer_list>

namespace {

// length restarts at 0 because the same record is reused for the reply; each value is cut to 8
// bits.
void fill(UcPacket *packet, quint8 group, std::initializer_list<int> bytes)
{
    packet->dataCode = group;
    packet->length = 0;
    for (int b : bytes)
        packet->payload[packet->length++] = quint8(b);
}

// Sends a request. Whatever waits on the line is dropped first: a reply that came
// after its command gave up, or the rest of a frame a command left, would otherwise be
// read as the answer to this request.
int sendRequest(PortHandle *port, UcPacket *packet)
{
    Serial::discardInput(*port);
    return ucWritePacket(packet, port);
}

// Sends the record and reads the reply into it; true when both worked and the
// reply's checksum matched.
bool exchange(PortHandle *port, UcPacket *packet)
{
    // The reply overwrites the request in the same record; if the write fails, nothing is read.
    return sendRequest(port, packet) == 0 && ucReadPacket(packet, port) == 0;
}

int acknowledged(PortHandle *port, quint8 group, std::initializer_list<int> bytes)
{
    UcPacket packet;
    fill(&packet, group, bytes);
    if (!exchange(port, &packet))
        return -1;
    // Any reply other than Ack, a data reply included, counts as failure.
    return packet.dataCode == UcDataCode::Ack ? 0 : -1;
}

// A request whose reply must carry `replyCode` and, when replyLength >= 0, exactly
// that many payload bytes, or, when firstByte >= 0, that first payload byte.
int withReply(PortHandle *port, UcPacket *reply, quint8 group, std::initializer_list<int> bytes,
              int replyLength, int firstByte)
{
    fill(reply, group, bytes);
    if (!exchange(port, reply))
        return -1;
    // A data reply must come back under the request's own group code.
    if (reply->dataCode != group)
        return -1;
    if (replyLength >= 0 && reply->length != replyLength)
        return -1;
    // length < 1 keeps payload[0] of an empty reply from being read.
    if (firstByte >= 0 && (reply->length < 1 || reply->payload[0] != firstByte))
        return -1;
    return 0;
}

}

int ucGetStatus(PortHandle *port, UcPacket *reply)
{
    return withReply(port, reply, UcDataCode::Controller, {0x01}, UcStatus::kSize, -1);
}

int ucPollLivePacket(PortHandle *port, UcPacket *reply)
{
    fill(reply, UcDataCode::Controller, {0x00});
    if (!exchange(port, reply))
        return -1;
    // A live packet comes back as SensorData rather than under the request's group, so withReply's
    // check does not fit here.
    if (reply->dataCode == UcDataCode::SensorData)
        return 1;
    if (reply->dataCode == UcDataCode::Ack)
        return 0;
    return -1;
}

int ucMeasureEnergy(PortHandle *port, UcPacket *reply)
{
    // Exactly 3 payload bytes; measureChannelEnergy reads the third.
    return withReply(port, reply, UcDataCode::Controller, {0x10}, 3, -1);
}

int ucReadEvents(PortHandle *port, UcPacket *reply)
{
    // No length is required; only the first byte is checked.
    return withReply(port, reply, UcDataCode::Controller, {0x20}, -1, 0x21);
}

int ucEraseEvents(PortHandle *port) { return acknowledged(port, UcDataCode::Controller, {0x2F}); }

int kvGetStatus(PortHandle *port, UcPacket *reply)
{
    return withReply(port, reply, UcDataCode::Module, {0x00}, KvStatus::kSize, -1);
}

int kvSetPdn(PortHandle *port, int pdn) { return acknowledged(port, UcDataCode::Module, {0x02, pdn}); }
int kvSetZigBeeChannel(PortHandle *port, int channel) { return acknowledged(port, UcDataCode::Module, {0x03, channel}); }
int kvSetRfMode(PortHandle *port, int mode) { return acknowledged(port, UcDataCode::Module, {0x04, mode}); }
// Only the low four bits are sent, e.g. 0x1A sends 0x0A.
int ucCmd20_05(PortHandle *port, int value) { return acknowledged(port, UcDataCode::Module, {0x05, value & 0x0F}); }
int kvSetMmWrite(PortHandle *port, int flag) { return acknowledged(port, UcDataCode::Module, {0x06, flag}); }
int ucSetZigBeeChannel(PortHandle *port, int channel) { return acknowledged(port, UcDataCode::Module, {0x08, channel}); }
int ucRememberModule(PortHandle *port, int slot) { return acknowledged(port, UcDataCode::Module, {0x09, slot}); }
int ucForgetModule(PortHandle *port, int slot) { return acknowledged(port, UcDataCode::Module, {0x0A, slot}); }
int ucCmd20_0B(PortHandle *port) { return acknowledged(port, UcDataCode::Module, {0x0B}); }
int ucCmd20_0C(PortHandle *port) { return acknowledged(port, UcDataCode::Module, {0x0C}); }

int ucSetTime(PortHandle *port, const int time[6])
{
    // The six values go out as given, after the sub-code.
    return acknowledged(port, UcDataCode::Module, {0x0F, time[0], time[1], time[2], time[3], time[4], time[5]});
}

int kvSetRfTxTimeout(PortHandle *port, int code) { return acknowledged(port, UcDataCode::Module, {0x10, code}); }
int kvSyncTime(PortHandle *port) { return acknowledged(port, UcDataCode::Module, {0x11}); }
int ucModuleOff(PortHandle *port) { return acknowledged(port, UcDataCode::Module, {0x20}); }
int ucModuleOn(PortHandle *port) { return acknowledged(port, UcDataCode::Module, {0x21}); }
int ucCmd20_22(PortHandle *port) { return acknowledged(port, UcDataCode::Module, {0x22}); }
int ucCmd20_23(PortHandle *port) { return acknowledged(port, UcDataCode::Module, {0x23}); }

int ucCmd20_24(PortHandle *port, UcPacket *reply)
{
    return withReply(port, reply, UcDataCode::Module, {0x24}, -1, 0x25);
}

int mmReadBlock(PortHandle *port, int address, UcPacket *reply)
{
    // The unsigned cast turns a negative address into a huge one, so a single compare rejects
    // values below 0 and values above kMmMaxAddress.
    if (unsigned(address) > unsigned(kMmMaxAddress))
        return -1;
    // Rounds down to the block's first slot, e.g. were kSlots 16, address 37 would ask for 32. The
    // start is then sent as three bytes, high byte first.
    const int block = address / MmBlock::kSlots * MmBlock::kSlots;
    if (withReply(port, reply, UcDataCode::MemoryModule,
                  {0x00, (block >> 16) & 0xFF, (block >> 8) & 0xFF, block & 0xFF}, -1, 0x02) != 0)
        return -1;
    // A slot that runs past the reply is a garbled block, not data.
    MmBlock parsed;
    // The parsed block is discarded; only whether the parse succeeded counts.
    return parseMmBlock(*reply, &parsed) ? 0 : -1;
}

int mmStartChipErase(PortHandle *port)
{
    UcPacket packet;
    fill(&packet, UcDataCode::MemoryModule, {0x08});
    // Only the write is checked; the Ack is read later by mmWaitEraseDone().
    return sendRequest(port, &packet) == 0 ? 0 : -1;
}

int mmWaitEraseDone(PortHandle *port)
{
    UcPacket packet;
    // A negative read result counts as "not yet" and a positive one as a bad frame. Nothing is
    // discarded first, so a waiting Ack is kept.
    const int r = ucReadPacket(&packet, port);
    if (r < 0)
        return kMmEraseNotYet;
    if (r > 0)
        return -1;
    return packet.dataCode == UcDataCode::Ack ? kMmEraseDone : -1;
}

int ucShutdown(PortHandle *port)
{
    UcPacket packet;
    fill(&packet, UcDataCode::Shutdown, {});
    return sendRequest(port, &packet) == 0 ? 0 : -1;
}

int ucCmd14_00(PortHandle *port, UcPacket *reply)
{
    return withReply(port, reply, UcDataCode::Reserved14, {0x00}, -1, 0x01);
}

int ucCmd14_02(PortHandle *port) { return acknowledged(port, UcDataCode::Reserved14, {0x02}); }

int ucCmd14_04(PortHandle *port, UcPacket *reply)
{
    return withReply(port, reply, UcDataCode::Reserved14, {0x04}, -1, 0x05);
}

int ucCmd14_06(PortHandle *port, const int values[10])
{
    UcPacket packet;
    fill(&packet, UcDataCode::Reserved14, {0x06});
    // Each of the ten values follows the sub-code as a big-endian pair, e.g. 0x1234 sends 0x12
    // then 0x34, making 21 payload bytes.
    for (int i = 0; i < 10; ++i) {
        packet.payload[packet.length++] = quint8((values[i] >> 8) & 0xFF);
        packet.payload[packet.length++] = quint8(values[i] & 0xFF);
    }
    if (!exchange(port, &packet))
        return -1;
    return packet.dataCode == UcDataCode::Ack ? 0 : -1;
}

int ucCmd14_22(PortHandle *port, UcPacket *reply)
{
    return withReply(port, reply, UcDataCode::Reserved14, {0x22}, -1, 0x23);
}

int setControllerTime(PortHandle *port)
{
    // Takes the ticks since the device epoch for the PC's time and sends their low 48 bits, most
    // significant byte first, as the six time values.
    const qint64 ticks = ticksFromDateTime(Clock::now());
    quint8 bytes[6];
    writeBe48(ticks, bytes);
    int time[6];
    for (int i = 0; i < 6; ++i)
        time[i] = bytes[i];
    return ucSetTime(port, time) == 0 ? 0 : -1;
}

int setSensorTime(PortHandle *port)
{
    return kvSyncTime(port) == 0 ? 0 : -1;
}

int measureChannelEnergy(PortHandle *port)
{
    int largest = 0;
    for (int i = 0; i < kEnergyReadings; ++i) {
        UcPacket reply;
        if (ucMeasureEnergy(port, &reply) != 0)
            return -1;
        // largest starts at 0, so the result lies in 0..255. A single failed reading fails the
        // whole measurement.
        largest = qMax<int>(largest, reply.payload[2]);
    }
    return largest;
}
