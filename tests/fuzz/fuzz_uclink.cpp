// Controller replies through the serial layer: a command of the command set (or a bare
// packet read) runs on one end of a socket pair, with the program's own serial reads and
// writes; a responder on the other end takes the command's request and answers with the
// input's bytes, then closes its side, so that the line falls silent at once instead of
// after the read time-outs.
//
// Input: byte 0 chooses the command (bits 0-3) and whether the rest is sent as it stands
// or as one well-formed frame of data code rest[0] and payload rest[1..] (bit 7); bytes
// 1-3 are the command's argument (the block address of a memory-module read); the rest
// is the reply.
//
// Properties: the request on the line is the command's own frame; a command that reports
// success holds a reply that passes its test (data code, length, first byte); a
// well-formed reply arrives unchanged in the record (the frame codec through the serial
// layer); a refused block address sends nothing.

#include "fuzzcheck.h"

#include "device/uccommands.h"
#include "device/uclink.h"
#include "device/ucpacket.h"
#include "device/ucrecords.h"
#include "files/sensordatapayload.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

enum Command {
    ReadPacket,
    GetStatus,
    PollLive,
    MeasureEnergy,
    ReadEvents,
    KvGetStatus,
    MmReadBlock,
    MmWaitEraseDone,
    ModuleOn,
    Cmd20_24,
    CommandCount
};

// The request the command sends, as its frame; empty for a command that sends nothing.
QByteArray requestFrame(int command, int address)
{
    UcPacket p;
    auto make = [&p](quint8 group, std::initializer_list<int> bytes) {
        p.dataCode = group;
        p.length = 0;
        for (int b : bytes)
            p.payload[p.length++] = quint8(b);
        return UcFrame::encode(p);
    };
    switch (command) {
    case GetStatus: return make(UcDataCode::Controller, {0x01});
    case PollLive: return make(UcDataCode::Controller, {0x00});
    case MeasureEnergy: return make(UcDataCode::Controller, {0x10});
    case ReadEvents: return make(UcDataCode::Controller, {0x20});
    case KvGetStatus: return make(UcDataCode::Module, {0x00});
    case MmReadBlock: {
        if (unsigned(address) > unsigned(kMmMaxAddress))
            return QByteArray();
        const int block = address / MmBlock::kSlots * MmBlock::kSlots;
        return make(UcDataCode::MemoryModule, {0x00, (block >> 16) & 0xFF, (block >> 8) & 0xFF, block & 0xFF});
    }
    case ModuleOn: return make(UcDataCode::Module, {0x21});
    case Cmd20_24: return make(UcDataCode::Module, {0x24});
    default: return QByteArray();
    }
}

// The far end of the line: reads what the program sends until `expected` bytes came or
// the program closed its side, then sends the reply and closes its own side.
void respond(int fd, int expected, const QByteArray &reply, QByteArray *heard)
{
    char buffer[2048];
    while (heard->size() < expected) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            break;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        heard->append(buffer, int(got));
    }
    qsizetype sent = 0;
    while (sent < reply.size()) {
        const ssize_t put = ::write(fd, reply.constData() + sent, size_t(reply.size() - sent));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        sent += put;
    }
    ::shutdown(fd, SHUT_WR);
}

bool samePacket(const UcPacket &a, const UcPacket &b)
{
    return a.dataCode == b.dataCode && a.length == b.length
           && std::memcmp(a.payload, b.payload, qMin<int>(a.length, UcPacket::kPayloadCapacity)) == 0;
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzInitEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4 || size > 8192)
        return 0;
    const int command = (data[0] & 0x0F) % CommandCount;
    const bool wellFormed = data[0] & 0x80;
    // Reaches past the module's end as well, and negative addresses.
    const int blockAddress = (data[1] & 0x80) ? -int((quint32(data[2]) << 8) | data[3])
                                              : int((quint32(data[1]) << 16) | (quint32(data[2]) << 8) | data[3]);
    const QByteArray rest = fuzzBytes(data + 4, size - 4);

    UcPacket sent;  // the reply as a record, when it is sent well-formed
    QByteArray reply = rest;
    if (wellFormed) {
        if (rest.isEmpty())
            return 0;
        sent.dataCode = quint8(rest.at(0));
        sent.length = quint16(qMin<qsizetype>(rest.size() - 1, UcPacket::kPayloadCapacity));
        std::memcpy(sent.payload, rest.constData() + 1, sent.length);
        reply = UcFrame::encode(sent);
    }

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        fuzzFail("a socket pair can be made", __FILE__, __LINE__);
    PortHandle port = ends[0];
    const QByteArray expected = requestFrame(command, blockAddress);
    QByteArray heard;
    std::thread responder(respond, ends[1], int(expected.size()), reply, &heard);

    UcPacket record;
    int result = 0;
    switch (command) {
    case ReadPacket: result = ucReadPacket(&record, &port); break;
    case GetStatus: result = ucGetStatus(&port, &record); break;
    case PollLive: result = ucPollLivePacket(&port, &record); break;
    case MeasureEnergy: result = ucMeasureEnergy(&port, &record); break;
    case ReadEvents: result = ucReadEvents(&port, &record); break;
    case KvGetStatus: result = kvGetStatus(&port, &record); break;
    case MmReadBlock: result = mmReadBlock(&port, blockAddress, &record); break;
    case MmWaitEraseDone: result = mmWaitEraseDone(&port); break;
    case ModuleOn: result = ucModuleOn(&port); break;
    case Cmd20_24: result = ucCmd20_24(&port, &record); break;
    }
    ::shutdown(ends[0], SHUT_WR);  // a command that sent nothing must not keep the responder waiting
    responder.join();
    ::close(ends[0]);
    ::close(ends[1]);

    FUZZ_CHECK(heard == expected);
    FUZZ_CHECK(record.length <= UcPacket::kPayloadCapacity);

    switch (command) {
    case ReadPacket:
        FUZZ_CHECK(result == 0 || result == 1 || result == -1);
        if (wellFormed)
            FUZZ_CHECK(result == 0 && samePacket(record, sent));
        break;
    case GetStatus:
        FUZZ_CHECK(result == 0 || result == -1);
        if (result == 0) {
            FUZZ_CHECK(record.dataCode == UcDataCode::Controller && record.length == UcStatus::kSize);
            const UcStatus status = UcStatus::fromPacket(record);
            (void)status.isController();
            (void)status.clock();
        }
        if (wellFormed && result == 0)
            FUZZ_CHECK(samePacket(record, sent));
        break;
    case PollLive:
        FUZZ_CHECK(result == 0 || result == 1 || result == -1);
        if (result == 1) {
            FUZZ_CHECK(record.dataCode == UcDataCode::SensorData);
            SensorDataPayload payload;
            if (SensorDataPayload::decode(record.payload, record.length, &payload))
                FUZZ_CHECK(payload.encode() == QByteArray(reinterpret_cast<const char *>(record.payload),
                                                          record.length));
        }
        if (result == 0)
            FUZZ_CHECK(record.dataCode == UcDataCode::Ack);
        if (wellFormed)
            FUZZ_CHECK(samePacket(record, sent));
        break;
    case MeasureEnergy:
        if (result == 0)
            FUZZ_CHECK(record.dataCode == UcDataCode::Controller && record.length == 3);
        break;
    case ReadEvents:
        if (result == 0) {
            FUZZ_CHECK(record.dataCode == UcDataCode::Controller && record.length >= 1 && record.payload[0] == 0x21);
            const QVector<UcEventRecord> events = ucEventList(record);
            FUZZ_CHECK(events.size() == (record.length - 1) / UcEventRecord::kSize);
        }
        break;
    case KvGetStatus:
        if (result == 0) {
            FUZZ_CHECK(record.dataCode == UcDataCode::Module && record.length == KvStatus::kSize);
            (void)KvStatus::fromPacket(record).clock();
        }
        break;
    case MmReadBlock:
        if (expected.isEmpty())
            FUZZ_CHECK(result == -1);
        if (result == 0) {
            MmBlock block;
            FUZZ_CHECK(record.dataCode == UcDataCode::MemoryModule && parseMmBlock(record, &block));
        }
        break;
    case MmWaitEraseDone:
        FUZZ_CHECK(result == kMmEraseDone || result == kMmEraseNotYet || result == -1);
        if (wellFormed)
            FUZZ_CHECK(result == (sent.dataCode == UcDataCode::Ack ? kMmEraseDone : -1));
        break;
    case ModuleOn:
        FUZZ_CHECK(result == 0 || result == -1);
        if (wellFormed)
            FUZZ_CHECK(result == (sent.dataCode == UcDataCode::Ack ? 0 : -1));
        break;
    case Cmd20_24:
        if (result == 0)
            FUZZ_CHECK(record.dataCode == UcDataCode::Module && record.length >= 1 && record.payload[0] == 0x25);
        break;
    }
    return 0;
}
