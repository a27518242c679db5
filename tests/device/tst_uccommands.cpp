/*
 * Tests the controller command functions against an emulated port. Each test opens a fresh
 * EmulatedPorts pair whose UcEmulator side records the requests it hears. The emulator answers
 * from its configured state, from queued raw frames, or with scheduled faults and stray bytes.
 * Data-driven slots pair a Command (a callable on a PortHandle that returns the command's result)
 * with the expected request bytes, replies or results, and each row opens its own ports, so no
 * state carries between rows. Other slots check how records are parsed from replies (controller
 * and sensor status, events, memory-module blocks) and how device time converts to and from ticks.
 */
#include "device/bigendian.h"
#include "device/devicetime.h"
#include "device/uccommands.h"
#include "device/ucrecords.h"
#include "emulatedport.h"
#include "emulatorfixture.h"
#include "emulatorrequests.h"
#include "platform/clock.h"

#include <QTest>

#include <functional>

namespace {

// Builds a byte array from ints; each value is stored through char, so only its low byte is kept
// (0x106 would be stored as 0x06).
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

using Command = std::function<int(PortHandle *)>;
// A command and the test of what it left: true when it succeeded with the right record.
using CheckedCommand = std::function<bool(PortHandle *, UcEmulator &)>;

// Copies exactly p.length bytes of the record's payload, so a comparison checks the reply's length
// as well as its contents.
QByteArray payloadOf(const UcPacket &p)
{
    return QByteArray(reinterpret_cast<const char *>(p.payload), p.length);
}

// kTen's 0x1234 and 0xFFFF show each value going out as two big-endian bytes; kTime's last entry,
// 0x106, shows that only the low byte of each time field is sent.
const int kTen[10] = {1, 2, 3, 0x1234, 5, 6, 7, 8, 9, 0xFFFF};
const int kTime[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x106};

}

// Registers the callable types so they can be QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(CheckedCommand)

class TestUcCommands : public QObject {
    Q_OBJECT
private slots:
    void requestBytes_data()
    {
        // Each row names a command, the data code its request frame must carry and the exact
        // payload after it. The rows check several encodings: low byte only (PDN 0x1FE sends
        // 0xFE), a four-bit mask (0x17 sends 0x07), and block addresses rounded down to a multiple
        // of five and sent as three big-endian bytes (7 sends 5; 0x4FFFF, which is 327679, sends
        // 327675, or 0x04FFFB).
        QTest::addColumn<Command>("command");
        QTest::addColumn<int>("group");
        QTest::addColumn<QByteArray>("request");
        UcPacket r;
        // Adapts a command that fills a record to the Command shape by giving it a local record
        // that is thrown away; only the request it sends matters here.
        auto withRecord = [](int (*f)(PortHandle *, UcPacket *)) {
            return Command([f](PortHandle *p) { UcPacket r; return f(p, &r); });
        };
        QTest::newRow("status") << withRecord(ucGetStatus) << 0x10 << bytes({0x01});
        QTest::newRow("poll") << withRecord(ucPollLivePacket) << 0x10 << bytes({0x00});
        QTest::newRow("energy") << withRecord(ucMeasureEnergy) << 0x10 << bytes({0x10});
        QTest::newRow("events") << withRecord(ucReadEvents) << 0x10 << bytes({0x20});
        QTest::newRow("erase events") << Command(ucEraseEvents) << 0x10 << bytes({0x2F});
        QTest::newRow("sensor status") << withRecord(kvGetStatus) << 0x20 << bytes({0x00});
        QTest::newRow("sensor pdn") << Command([](PortHandle *p) { return kvSetPdn(p, 0x1FE); }) << 0x20 << bytes({0x02, 0xFE});
        QTest::newRow("sensor channel") << Command([](PortHandle *p) { return kvSetZigBeeChannel(p, 26); }) << 0x20 << bytes({0x03, 26});
        QTest::newRow("sensor radio mode") << Command([](PortHandle *p) { return kvSetRfMode(p, 3); }) << 0x20 << bytes({0x04, 3});
        QTest::newRow("20/05 masks to four bits") << Command([](PortHandle *p) { return ucCmd20_05(p, 0x17); }) << 0x20 << bytes({0x05, 0x07});
        QTest::newRow("sensor mm write") << Command([](PortHandle *p) { return kvSetMmWrite(p, 1); }) << 0x20 << bytes({0x06, 1});
        QTest::newRow("controller channel") << Command([](PortHandle *p) { return ucSetZigBeeChannel(p, 11); }) << 0x20 << bytes({0x08, 11});
        QTest::newRow("remember") << Command([](PortHandle *p) { return ucRememberModule(p, 2); }) << 0x20 << bytes({0x09, 2});
        QTest::newRow("forget") << Command([](PortHandle *p) { return ucForgetModule(p, 3); }) << 0x20 << bytes({0x0A, 3});
        QTest::newRow("20/0B") << Command(ucCmd20_0B) << 0x20 << bytes({0x0B});
        QTest::newRow("20/0C") << Command(ucCmd20_0C) << 0x20 << bytes({0x0C});
        QTest::newRow("set time, low bytes") << Command([](PortHandle *p) { return ucSetTime(p, kTime); }) << 0x20 << bytes({0x0F, 1, 2, 3, 4, 5, 6});
        QTest::newRow("tx timeout") << Command([](PortHandle *p) { return kvSetRfTxTimeout(p, 2); }) << 0x20 << bytes({0x10, 2});
        QTest::newRow("sync sensor time") << Command(kvSyncTime) << 0x20 << bytes({0x11});
        QTest::newRow("module off") << Command(ucModuleOff) << 0x20 << bytes({0x20});
        QTest::newRow("module on") << Command(ucModuleOn) << 0x20 << bytes({0x21});
        QTest::newRow("20/22") << Command(ucCmd20_22) << 0x20 << bytes({0x22});
        QTest::newRow("20/23") << Command(ucCmd20_23) << 0x20 << bytes({0x23});
        QTest::newRow("20/24") << withRecord(ucCmd20_24) << 0x20 << bytes({0x24});
        QTest::newRow("block 0") << Command([](PortHandle *p) { UcPacket r; return mmReadBlock(p, 0, &r); }) << 0x2A << bytes({0x00, 0, 0, 0});
        QTest::newRow("block at 7 is block 5") << Command([](PortHandle *p) { UcPacket r; return mmReadBlock(p, 7, &r); }) << 0x2A << bytes({0x00, 0, 0, 5});
        QTest::newRow("block at 0x4FFFF") << Command([](PortHandle *p) { UcPacket r; return mmReadBlock(p, 0x4FFFF, &r); }) << 0x2A << bytes({0x00, 0x04, 0xFF, 0xFB});
        QTest::newRow("start erase") << Command(mmStartChipErase) << 0x2A << bytes({0x08});
        // Shutdown is the one request with an empty payload after its data code.
        QTest::newRow("shutdown") << Command(ucShutdown) << 0x13 << QByteArray();
        QTest::newRow("14/00") << withRecord(ucCmd14_00) << 0x14 << bytes({0x00});
        QTest::newRow("14/02") << Command(ucCmd14_02) << 0x14 << bytes({0x02});
        QTest::newRow("14/04") << withRecord(ucCmd14_04) << 0x14 << bytes({0x04});
        QTest::newRow("14/06 ten big-endian values") << Command([](PortHandle *p) { return ucCmd14_06(p, kTen); }) << 0x14
                                                     << bytes({0x06, 0, 1, 0, 2, 0, 3, 0x12, 0x34, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0xFF, 0xFF});
        QTest::newRow("14/22") << withRecord(ucCmd14_22) << 0x14 << bytes({0x22});
        Q_UNUSED(r);
    }
    void requestBytes()
    {
        // Runs one row on fresh ports. The command must not fail, and the emulator must hear
        // exactly one request within two seconds. The bytes that reached it must be that one
        // request framed, so the command writes nothing before or after it.
        QFETCH(Command, command);
        QFETCH(int, group);
        QFETCH(QByteArray, request);
        EmulatedPorts ports;
        QVERIFY(ports.open());
        QVERIFY(command(&ports.port) >= 0);
        QVERIFY(ports->waitForRequests(1, 2000));
        const auto heard = ports->requests();
        QCOMPARE(heard.size(), 1);
        QCOMPARE(int(heard.at(0).dataCode), group);
        QCOMPARE(heard.at(0).payload, request);
        QCOMPARE(ports->receivedBytes(), UcEmulator::frame(quint8(group), request));
    }

    void blockAddressOutOfRangeSendsNothing_data()
    {
        QTest::addColumn<int>("address");
        QTest::newRow("0x50000") << 0x50000;
        QTest::newRow("-1") << -1;
    }
    void blockAddressOutOfRangeSendsNothing()
    {
        // Addresses outside 0 to 0x4FFFF are rejected before anything is written: the call returns
        // -1, no request arrives within 150 ms and the emulator has received no bytes.
        QFETCH(int, address);
        EmulatedPorts ports;
        QVERIFY(ports.open());
        UcPacket r;
        QCOMPARE(mmReadBlock(&ports.port, address, &r), -1);
        QVERIFY(!ports->waitForRequests(1, 150));
        QVERIFY(ports->receivedBytes().isEmpty());
    }

    void replyTests_data()
    {
        // Each row queues one raw reply frame and states the command's result. The controller
        // status needs exactly 127 payload bytes under code 0x10, the energy reply exactly three
        // bytes starting 0x11, and events a first byte of 0x21. The sensor status passes with 19
        // bytes and fails with 18. An acknowledgement (code 0x40) passes with any payload length.
        // A poll returns 0 on an acknowledgement, 1 on a 145-byte 0x01 frame and -1 otherwise.
        QTest::addColumn<Command>("command");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        auto withRecord = [](int (*f)(PortHandle *, UcPacket *)) {
            return Command([f](PortHandle *p) { UcPacket r; return f(p, &r); });
        };
        const QByteArray ack = UcEmulator::frame(0x40, bytes({0}));
        QTest::newRow("status 127") << withRecord(ucGetStatus) << UcEmulator::frame(0x10, QByteArray(127, 1)) << 0;
        QTest::newRow("status 126") << withRecord(ucGetStatus) << UcEmulator::frame(0x10, QByteArray(126, 1)) << -1;
        QTest::newRow("status 128") << withRecord(ucGetStatus) << UcEmulator::frame(0x10, QByteArray(128, 1)) << -1;
        QTest::newRow("status of another code") << withRecord(ucGetStatus) << UcEmulator::frame(0x20, QByteArray(127, 1)) << -1;
        QTest::newRow("poll ack") << withRecord(ucPollLivePacket) << ack << 0;
        QTest::newRow("poll data") << withRecord(ucPollLivePacket) << UcEmulator::frame(0x01, QByteArray(145, 1)) << 1;
        QTest::newRow("poll other") << withRecord(ucPollLivePacket) << UcEmulator::frame(0x10, QByteArray(3, 1)) << -1;
        // Replaces the frame's last byte, its checksum, so the frame is otherwise well formed.
        QTest::newRow("poll bad checksum") << withRecord(ucPollLivePacket) << QByteArray(UcEmulator::frame(0x40, bytes({0})).chopped(1) + char(0x77)) << -1;
        QTest::newRow("energy 3") << withRecord(ucMeasureEnergy) << UcEmulator::frame(0x10, bytes({0x11, 15, 9})) << 0;
        QTest::newRow("energy 4") << withRecord(ucMeasureEnergy) << UcEmulator::frame(0x10, bytes({0x11, 15, 9, 0})) << -1;
        QTest::newRow("events") << withRecord(ucReadEvents) << UcEmulator::frame(0x10, bytes({0x21})) << 0;
        QTest::newRow("events wrong first byte") << withRecord(ucReadEvents) << UcEmulator::frame(0x10, bytes({0x22})) << -1;
        QTest::newRow("events empty payload") << withRecord(ucReadEvents) << UcEmulator::frame(0x10, QByteArray()) << -1;
        QTest::newRow("sensor status 19") << withRecord(kvGetStatus) << UcEmulator::frame(0x20, QByteArray(19, 0)) << 0;
        QTest::newRow("sensor status 18") << withRecord(kvGetStatus) << UcEmulator::frame(0x20, QByteArray(18, 0)) << -1;
        QTest::newRow("ack") << Command(ucModuleOn) << ack << 0;
        QTest::newRow("ack with a longer payload") << Command(ucModuleOn) << UcEmulator::frame(0x40, QByteArray(9, 3)) << 0;
        QTest::newRow("status instead of ack") << Command(ucModuleOn) << UcEmulator::frame(0x10, QByteArray(127, 0)) << -1;
        QTest::newRow("20/24 answered") << withRecord(ucCmd20_24) << UcEmulator::frame(0x20, bytes({0x25})) << 0;
        QTest::newRow("20/24 wrong") << withRecord(ucCmd20_24) << UcEmulator::frame(0x20, bytes({0x24})) << -1;
        QTest::newRow("14/00 answered") << withRecord(ucCmd14_00) << UcEmulator::frame(0x14, bytes({0x01})) << 0;
        QTest::newRow("14/04 of another group") << withRecord(ucCmd14_04) << UcEmulator::frame(0x10, bytes({0x05})) << -1;
        QTest::newRow("14/22 answered") << withRecord(ucCmd14_22) << UcEmulator::frame(0x14, bytes({0x23})) << 0;
        // Block replies start with 0x02 and then hold five slots, each a length byte followed by
        // that many bytes. Five zero lengths are five empty slots; a length of 144 with only two
        // bytes left runs past the reply; fewer than five length bytes is too short.
        QTest::newRow("block of empty slots") << Command([](PortHandle *p) { UcPacket r; return mmReadBlock(p, 0, &r); })
                                              << UcEmulator::frame(0x2A, bytes({0x02, 0, 0, 0, 0, 0})) << 0;
        QTest::newRow("block whose slot runs past the reply") << Command([](PortHandle *p) { UcPacket r; return mmReadBlock(p, 0, &r); })
                                                              << UcEmulator::frame(0x2A, bytes({0x02, 0, 0, 0, 0, 144, 1, 2})) << -1;
        QTest::newRow("block with too few slots") << Command([](PortHandle *p) { UcPacket r; return mmReadBlock(p, 0, &r); })
                                                  << UcEmulator::frame(0x2A, bytes({0x02, 0, 0})) << -1;
        QTest::newRow("block wrong first byte") << Command([](PortHandle *p) { UcPacket r; return mmReadBlock(p, 0, &r); })
                                                << UcEmulator::frame(0x2A, bytes({0x03, 0, 0, 0, 0, 0})) << -1;
    }
    void replyTests()
    {
        // The reply is queued before the command runs, so it answers the command's single request.
        QFETCH(Command, command);
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        EmulatedPorts ports;
        QVERIFY(ports.open());
        ports->queueRawReply(reply);
        QCOMPARE(command(&ports.port), result);
    }

    void silentControllerFailsACommand()
    {
        // With the emulator silent, both a command that expects a record and one that expects an
        // acknowledgement return -1.
        EmulatedPorts ports;
        QVERIFY(ports.open());
        ports->setSilent(true);
        UcPacket r;
        QCOMPARE(ucGetStatus(&ports.port, &r), -1);
        QCOMPARE(ucModuleOn(&ports.port), -1);
    }

    void lateReplies_data()
    {
        // A reply delayed 300 ms still arrives within the time the command reads for; one delayed
        // 3 s does not, and the command returns -1.
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("result");
        QTest::newRow("300 ms: still within the read attempts") << 300 << 0;
        QTest::newRow("3 s: given up") << 3000 << -1;
    }
    void lateReplies()
    {
        QFETCH(int, delayMs);
        QFETCH(int, result);
        EmulatedPorts ports;
        QVERIFY(ports.open());
        ports->scheduleFault(UcEmulator::Fault::Late, delayMs);
        UcPacket r;
        QCOMPARE(ucGetStatus(&ports.port, &r), result);
    }

    // Input that waits on the line when a command starts - a reply that came after its
    // command gave up, a frame another command left - is not the command's answer.
    void commandReadsItsOwnReply_data()
    {
        // Each row gives the bytes left on the line before the command, the command (often
        // checking the record it got), whether a live packet is queued, and the expected result. A
        // pass means the stale bytes were dropped and not taken as the answer. The stale
        // acknowledgement must not turn a refused PDN into 0, the controller status must not be
        // read as the sensor's (whose PDN is 7), and half a block frame must not be joined to the
        // real one.
        QTest::addColumn<QByteArray>("waiting");
        QTest::addColumn<Command>("command");
        QTest::addColumn<bool>("liveData");  // the controller holds a packet for the poll
        QTest::addColumn<int>("result");
        const QByteArray ack = UcEmulator::frame(0x40, bytes({0}));
        const QByteArray controllerStatus = UcEmulator::frame(0x10, QByteArray(127, 1));
        QTest::newRow("an acknowledgement before a setting that is refused")
            << ack << Command([](PortHandle *p) { return kvSetPdn(p, 0x99); }) << false << -1;
        QTest::newRow("a controller status before the sensor status")
            << controllerStatus << Command([](PortHandle *p) {
                   UcPacket r;
                   return kvGetStatus(p, &r) == 0 && KvStatus::fromPacket(r).pdn() == 7 ? 0 : -1;
               }) << false << 0;
        QTest::newRow("an old status before the status")
            << controllerStatus << Command([](PortHandle *p) {
                   UcPacket r;
                   return ucGetStatus(p, &r) == 0 && UcStatus::fromPacket(r).isController() ? 0 : -1;
               }) << false << 0;
        QTest::newRow("a data packet before a poll that finds none")
            << UcEmulator::frame(0x01, QByteArray(145, 1)) << Command([](PortHandle *p) { UcPacket r; return ucPollLivePacket(p, &r); }) << false << 0;
        QTest::newRow("an acknowledgement before a poll that carries a packet")
            << ack << Command([](PortHandle *p) {
                   UcPacket r;
                   return ucPollLivePacket(p, &r) == 1 && r.length == 145 && r.payload[1] == 0x42 ? 1 : -1;
               }) << true << 1;
        // Only the first six bytes of a block frame go on the line. The real reply then holds one
        // 144-byte stored packet, so its length is the lead byte plus five slot length bytes plus
        // 144.
        QTest::newRow("half a frame before a block read")
            << UcEmulator::frame(0x2A, QByteArray(1, 0x02) + QByteArray(5, '\0')).left(6)
            << Command([](PortHandle *p) { UcPacket r; return mmReadBlock(p, 0, &r) == 0 && r.length == 6 + 144 ? 0 : -1; }) << false << 0;
    }
    void commandReadsItsOwnReply()
    {
        // Installs the refusing responder and the emulator state, puts the stale bytes on the line
        // and waits until the port's input holds them all, so they are already waiting when the
        // command starts.
        QFETCH(QByteArray, waiting);
        QFETCH(Command, command);
        QFETCH(bool, liveData);
        QFETCH(int, result);
        EmulatedPorts ports;
        QVERIFY(ports.open());
        // The sensor refuses every PDN: only a stale acknowledgement could make that a success.
        ports->setResponder(answerInstead(0x20, 0x02, notAnAcknowledgement(0x20)));
        if (liveData)
            ports->queueLivePacket(QByteArray(1, 1) + QByteArray(1, 0x42) + QByteArray(143, 0));
        // One stored packet at time 0, which the block-read row reads back.
        ports->setMemoryModule({mmStoredPacket(0, 9)});
        ports->sendRaw(waiting);
        QVERIFY(waitForInputOnPort(ports.port, waiting.size()));
        QCOMPARE(command(&ports.port), result);
    }

    // A reply behind 20 stray bytes, more than a one-byte read per attempt would get
    // through, is still its command's, and the commands after it get their own.
    void strayBytesCostOneCommandOnly()
    {
        // Twenty garbage bytes come before the first reply. The test then waits for the emulator
        // to finish sending, and three more commands of different groups must each get their own
        // reply, so nothing left over is taken as their answer.
        EmulatedPorts ports;
        QVERIFY(ports.open());
        ports->scheduleFault(UcEmulator::Fault::Garbage, 20);
        UcPacket r;
        QCOMPARE(ucGetStatus(&ports.port, &r), 0);
        QVERIFY(UcStatus::fromPacket(r).isController());
        QVERIFY(ports->waitUntilSent(2000));
        QCOMPARE(kvGetStatus(&ports.port, &r), 0);
        QCOMPARE(int(KvStatus::fromPacket(r).pdn()), 7);
        QCOMPARE(ucModuleOn(&ports.port), 0);
        QCOMPARE(ucGetStatus(&ports.port, &r), 0);
        QVERIFY(UcStatus::fromPacket(r).isController());
    }

    // Every command group with noise on the line before its reply: a stray sync byte,
    // two, the tail of an earlier frame or a head whose length was garbled. The command
    // succeeds with the right record.
    void commandsReadThroughNoise_data()
    {
        // Every noise from lineNoises() is crossed with every command below. Each checker returns
        // true only when the command succeeded and its record matches the emulator state set in
        // the test body.
        QTest::addColumn<QByteArray>("noise");
        QTest::addColumn<CheckedCommand>("command");
        const QList<QPair<QString, CheckedCommand>> commands = {
            {QStringLiteral("controller status"), [](PortHandle *p, UcEmulator &e) {
                 UcPacket r;
                 return ucGetStatus(p, &r) == 0 && payloadOf(r) == e.status();
             }},
            {QStringLiteral("energy"), [](PortHandle *p, UcEmulator &) {
                 UcPacket r;
                 return ucMeasureEnergy(p, &r) == 0 && r.payload[2] == 42;
             }},
            {QStringLiteral("events"), [](PortHandle *p, UcEmulator &) {
                 UcPacket r;
                 // The event list is taken only when the read succeeded; the second record must
                 // carry the time and type set in the test body.
                 const QVector<UcEventRecord> events = ucReadEvents(p, &r) == 0 ? ucEventList(r) : QVector<UcEventRecord>();
                 return events.size() == 2 && events.at(1).time == 0x0A0B0C && events.at(1).type == 2;
             }},
            {QStringLiteral("10 acknowledged"), [](PortHandle *p, UcEmulator &e) {
                 return ucEraseEvents(p) == 0 && e.eventCount() == 0;
             }},
            {QStringLiteral("poll with a packet"), [](PortHandle *p, UcEmulator &) {
                 UcPacket r;
                 return ucPollLivePacket(p, &r) == 1 && r.length == 145 && r.payload[7] == 0x4D;
             }},
            {QStringLiteral("sensor status"), [](PortHandle *p, UcEmulator &e) {
                 UcPacket r;
                 return kvGetStatus(p, &r) == 0 && payloadOf(r) == e.kvStatus();
             }},
            {QStringLiteral("20 acknowledged"), [](PortHandle *p, UcEmulator &e) {
                 // Checks byte 14 of the sensor status the emulator now holds, so the new channel
                 // must have reached it.
                 return kvSetZigBeeChannel(p, 21) == 0 && e.kvStatus().at(14) == 21;
             }},
            {QStringLiteral("memory-module block"), [](PortHandle *p, UcEmulator &) {
                 UcPacket r;
                 // Reading address 5 gets the block of stored packets 5 to 9, all full: the lead
                 // byte plus five slots, each a length byte and 144 bytes. mid(2, 144) skips the
                 // lead byte and the first slot's length byte to reach packet 5.
                 return mmReadBlock(p, 5, &r) == 0 && r.length == 1 + 5 * 145
                        && payloadOf(r).mid(2, 144) == mmStoredPacket(5 * 1024, 9);
             }},
            {QStringLiteral("14 with a reply"), [](PortHandle *p, UcEmulator &) {
                 UcPacket r;
                 return ucCmd14_04(p, &r) == 0 && r.payload[0] == 0x05;
             }},
            {QStringLiteral("14 acknowledged"), [](PortHandle *p, UcEmulator &) { return ucCmd14_02(p) == 0; }},
        };
        for (const auto &noise : lineNoises())
            for (const auto &command : commands)
                QTest::addRow("%s, %s", qPrintable(noise.first), qPrintable(command.first)) << noise.second << command.second;
    }
    void commandsReadThroughNoise()
    {
        // The emulator state is set before the ports open and the stray bytes are scheduled after.
        // Exactly one request must have been heard, so reading through noise never made the
        // command send again.
        QFETCH(QByteArray, noise);
        QFETCH(CheckedCommand, command);
        EmulatedPorts ports;
        ports->setChannelEnergy(15, 42);
        ports->setEvents({{0x010203, 1}, {0x0A0B0C, 2}});
        QVector<QByteArray> module;
        // Ten stored packets, 1024 apart in time, enough for the block at address 5 to have all
        // five slots filled.
        for (int i = 0; i < 10; ++i)
            module << mmStoredPacket(1024LL * i, 9);
        ports->setMemoryModule(module);
        QByteArray live(145, '\0');
        live[0] = 1;
        live[7] = 0x4D;
        ports->queueLivePacket(live);
        QVERIFY(ports.open());
        ports->scheduleStrayBytes(noise);
        QVERIFY(command(&ports.port, *ports));
        QCOMPARE(ports->requests().size(), 1);
    }

    // A status that comes after its read gave up is not the next read's status.
    void lateStatusIsNotTheNextStatus()
    {
        EmulatedPorts ports;
        QVERIFY(ports.open());
        // PDN 1 is the value the late reply carries; the second read must see 2 instead.
        ports->setSlotPdn(0, 1);
        ports->scheduleFault(UcEmulator::Fault::Late, 2500);  // well after the read gave up
        UcPacket r;
        QCOMPARE(ucGetStatus(&ports.port, &r), -1);
        // Waits until the late reply's bytes have all reached the port, so they are waiting when
        // the second read starts and must be discarded.
        QVERIFY(waitForInputOnPort(ports.port, 4 + 128 + 2));  // before the next command starts
        ports->setSlotPdn(0, 2);
        QCOMPARE(ucGetStatus(&ports.port, &r), 0);
        QCOMPARE(int(UcStatus::fromPacket(r).slotPdn(0)), 2);
    }

    void statusRecord()
    {
        // Writes chosen bytes into the emulator's status and checks each accessor. Per-slot fields
        // sit 12 bytes apart, so slot 2's RF mode is set at byte 39 + 24 and slot 3's
        // memory-module write flag at byte 41 + 36. Byte 29 set to 0x05 gives sensor docked and
        // sensors on, but not module docked. Values not set here, such as slot 0's PDN of 255,
        // channel 15 and firmware 0x0102, come from the emulator.
        EmulatedPorts ports;
        QVERIFY(ports.open());
        ports->setSlotPdn(1, 42);
        ports->setStatusByte(29, 0x05);
        ports->setStatusByte(39 + 12 * 2, 3);
        ports->setStatusByte(41 + 12 * 3, 1);
        UcPacket r;
        QCOMPARE(ucGetStatus(&ports.port, &r), 0);
        const UcStatus s = UcStatus::fromPacket(r);
        QVERIFY(s.isController());
        QCOMPARE(s.deviceId(), QByteArray("YRVUCE"));
        QCOMPARE(int(s.firmwareVersion()), 0x0102);
        QCOMPARE(int(s.slotPdn(0)), 255);
        QCOMPARE(int(s.slotPdn(1)), 42);
        QCOMPARE(int(s.zigbeeChannel()), 15);
        QVERIFY(s.sensorDocked());
        QVERIFY(!s.moduleDocked());
        QVERIFY(s.sensorsOn());
        QCOMPARE(int(s.slotRfMode(2)), 3);
        QCOMPARE(int(s.slotMmWrite(3)), 1);
        QCOMPARE(s.shortIdLetter(), 'D');
    }

    void sensorStatusRecord()
    {
        EmulatedPorts ports;
        QVERIFY(ports.open());
        // Sensor status of 19 bytes. Bytes 6 to 10 hold the 40-bit clock and bytes 11 and 12 the
        // firmware version. PDN, channel and RF mode are at 13 to 15, the memory-module write flag
        // is at 17 and the transmit timeout at 18.
        const QByteArray kv = bytes({0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x01, 0x10, 9, 20, 3, 0, 1, 2});
        ports->setKvStatus(kv);
        UcPacket r;
        QCOMPARE(kvGetStatus(&ports.port, &r), 0);
        const KvStatus s = KvStatus::fromPacket(r);
        QCOMPARE(s.clock(), qint64(0x0102030405));
        QCOMPARE(int(s.firmwareVersion()), 0x0110);
        QCOMPARE(int(s.pdn()), 9);
        QCOMPARE(int(s.zigbeeChannel()), 20);
        QCOMPARE(int(s.rfMode()), 3);
        QCOMPARE(int(s.mmWrite()), 1);
        QCOMPARE(int(s.rfTxTimeout()), 2);
    }

    void eventCount_data()
    {
        // Records are seven bytes after one lead byte, so the count is (length - 1) / 7 with the
        // remainder dropped: 14 gives 13 / 7 = 1, 15 gives 2, and 1024 gives 146. Any longer
        // length is capped at 146, since 146 records fill 1023 bytes.
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("count");
        QTest::newRow("0: none") << 0 << 0;
        QTest::newRow("1: none") << 1 << 0;
        QTest::newRow("8: one") << 8 << 1;
        QTest::newRow("14: one, remainder ignored") << 14 << 1;
        QTest::newRow("15: two") << 15 << 2;
        QTest::newRow("1024: what the payload holds") << 1024 << 146;
        QTest::newRow("0xFFFF: no more than the payload holds") << 0xFFFF << 146;
    }
    void eventCount()
    {
        QFETCH(int, length);
        QFETCH(int, count);
        // Only dataCode and length are set; the count comes from the length alone.
        UcPacket r;
        r.dataCode = 0x10;
        r.length = quint16(length);
        QCOMPARE(ucEventCount(r), count);
    }

    void eventsFromTheController()
    {
        EmulatedPorts ports;
        QVERIFY(ports.open());
        // Six extra bytes after two seven-byte records leave the count at two. The second time,
        // 0xFFFFFFFFFFFF, uses all 48 bits of the time field.
        ports->setEvents({{0x0000123456, 1}, {0xFFFFFFFFFFFF, 2}});
        ports->setEventReplyExtraBytes(6);
        UcPacket r;
        QCOMPARE(ucReadEvents(&ports.port, &r), 0);
        QCOMPARE(int(r.length), 1 + 14 + 6);
        const QVector<UcEventRecord> events = ucEventList(r);
        QCOMPARE(events.size(), 2);
        QCOMPARE(events.at(0).time, qint64(0x123456));
        QCOMPARE(int(events.at(0).type), 1);
        QCOMPARE(events.at(1).time, qint64(0xFFFFFFFFFFFF));
        QCOMPARE(int(events.at(1).type), 2);
    }

    void memoryModuleBlock()
    {
        // Stores seven packets, each with a 48-bit big-endian time of 1024 times its index and a
        // byte 6 of 33, read back as the PDN; the last packet is 140 bytes long. Reading address 6
        // returns the block starting at packet 5. Slot 0 holds packet 5, slot 1 the short packet
        // 6, and slots 2 to 4 are empty because nothing is stored past it.
        EmulatedPorts ports;
        QVERIFY(ports.open());
        QVector<QByteArray> stored;
        for (int i = 0; i < 7; ++i) {
            QByteArray p(i == 6 ? 140 : 144, char(i));
            quint8 t[6];
            writeBe48(1024 * i, t);
            p.replace(0, 6, QByteArray(reinterpret_cast<const char *>(t), 6));
            p[6] = char(33);
            stored.append(p);
        }
        ports->setMemoryModule(stored);
        UcPacket r;
        QCOMPARE(mmReadBlock(&ports.port, 6, &r), 0);
        MmBlock block;
        QVERIFY(parseMmBlock(r, &block));
        QCOMPARE(block.packets[0].bytes.size(), 144);
        QCOMPARE(block.packets[0].time(), qint64(5 * 1024));
        QCOMPARE(int(block.packets[0].pdn()), 33);
        QCOMPARE(block.packets[1].bytes.size(), 140);
        for (int i = 2; i < 5; ++i)
            QVERIFY(block.packets[i].isEmpty());
    }

    void waitEraseDone_data()
    {
        // mmWaitEraseDone returns 1 while nothing has arrived, 0 on an acknowledgement, and -1 on
        // a corrupted or unexpected frame.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        QTest::newRow("silent: not yet") << QByteArray() << 1;
        QTest::newRow("ack: done") << UcEmulator::frame(0x40, bytes({0})) << 0;
        QTest::newRow("bad checksum") << QByteArray(UcEmulator::frame(0x40, bytes({0})).chopped(1) + char(0x41)) << -1;
        QTest::newRow("another frame") << UcEmulator::frame(0x2A, bytes({0x09})) << -1;
    }
    void waitEraseDone()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        EmulatedPorts ports;
        QVERIFY(ports.open());
        if (!reply.isEmpty())
            ports->sendRaw(reply);
        QCOMPARE(mmWaitEraseDone(&ports.port), result);
    }

    void eraseIsAcknowledgedWhenDone()
    {
        // With a 1.5 s erase, the first check finds nothing yet. The loop allows five more checks,
        // and the erase must be reported done within them.
        EmulatedPorts ports;
        QVERIFY(ports.open());
        ports->setEraseDurationMs(1500);
        QCOMPARE(mmStartChipErase(&ports.port), 0);
        QCOMPARE(mmWaitEraseDone(&ports.port), 1);
        int r = 1;
        for (int i = 0; i < 5 && r == 1; ++i)
            r = mmWaitEraseDone(&ports.port);
        QCOMPARE(r, 0);
    }

    void controllerTime_data()
    {
        // Controller time is 48-bit big-endian ticks of 1/4096 s since the device epoch. One
        // second is 0x1000 and one day is 86400 × 4096 = 0x15180000. One second before the epoch
        // is the two's complement 0xFFFFFFFFF000. 999 ms is 999 × 4096 / 1000 = 4091.9, cut to
        // 4091.
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<QByteArray>("time");
        QTest::newRow("epoch + 1 s") << qint64(1000) << bytes({0, 0, 0, 0, 0x10, 0x00});
        QTest::newRow("epoch + 1 day") << qint64(86400000) << bytes({0, 0, 0x15, 0x18, 0, 0});
        QTest::newRow("epoch - 1 s") << qint64(-1000) << bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0x00});
        QTest::newRow("epoch + 999 ms: 4091 ticks") << qint64(999) << bytes({0, 0, 0, 0, 0x0F, 0xFB});
    }
    void controllerTime()
    {
        // Fixes the clock to the row's instant and restores the real source before any check can
        // return early. It checks both the request payload and the emulator's status bytes 5 to
        // 10, where the set time is stored.
        QFETCH(qint64, offsetMs);
        QFETCH(QByteArray, time);
        EmulatedPorts ports;
        QVERIFY(ports.open());
        const QDateTime at = deviceEpoch().addMSecs(offsetMs);
        Clock::setNowSource([at] { return at; });
        const int result = setControllerTime(&ports.port);
        Clock::setNowSource(nullptr);
        QCOMPARE(result, 0);
        QCOMPARE(ports->requests().at(0).payload, bytes({0x0F}) + time);
        QCOMPARE(ports->status().mid(5, 6), time);
    }

    void sensorTimeFollowsTheController()
    {
        EmulatedPorts ports;
        QVERIFY(ports.open());
        // The sensor time request is the sub-command alone, 0x11 with no time bytes; with the
        // controller silent the call returns -1.
        QCOMPARE(setSensorTime(&ports.port), 0);
        QCOMPARE(ports->requests().at(0).payload, bytes({0x11}));
        ports->setSilent(true);
        QCOMPARE(setSensorTime(&ports.port), -1);
    }

    void channelEnergyIsTheLargestReading()
    {
        EmulatedPorts ports;
        QVERIFY(ports.open());
        int reading = 0;
        // Answers only energy requests (code 0x10, sub-command 0x10). The 37th reading is 250 and
        // the others are reading % 50, at most 49, so the result must be the maximum. The request
        // count must equal kEnergyReadings, so no reading is skipped or repeated.
        ports->setResponder([&](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            if (r.dataCode != 0x10 || r.subCommand() != 0x10)
                return std::nullopt;
            ++reading;
            return UcEmulator::frame(0x10, bytes({0x11, 15, reading == 37 ? 250 : reading % 50}));
        });
        QCOMPARE(measureChannelEnergy(&ports.port), 250);
        QCOMPARE(reading, kEnergyReadings);
    }

    void channelEnergyFailingAtThe60thReading()
    {
        EmulatedPorts ports;
        QVERIFY(ports.open());
        // A bad checksum on the 60th reply makes the whole measurement return -1, and the 60
        // requests heard show it stops there.
        ports->setChannelEnergy(15, 80);
        ports->scheduleFault(UcEmulator::Fault::BadChecksum, 0, 59);
        QCOMPARE(measureChannelEnergy(&ports.port), -1);
        QCOMPARE(ports->requests().size(), 60);
    }

    void deviceTimeConversions()
    {
        // The epoch is 2012-09-28 08:00 local time. Ticks convert by truncation toward zero: -1 ms
        // is -4.096 ticks, giving -4, and 4095 ticks are 999.76 ms, giving 999. Sensor ticks are
        // 1/256 s: 1000 ms gives 256, and 255 ticks give 996.
        QCOMPARE(deviceEpoch().toString("yyyy-MM-dd hh:mm:ss.zzz"), QStringLiteral("2012-09-28 08:00:00.000"));
        QCOMPARE(deviceEpoch().timeSpec(), Qt::LocalTime);
        QCOMPARE(ticksFromMs(999), qint64(4091));
        QCOMPARE(ticksFromMs(-1), qint64(-4));
        QCOMPARE(msFromTicks(4095), qint64(999));
        QCOMPARE(sensorTicksFromMs(1000), qint64(256));
        QCOMPARE(msFromSensorTicks(255), qint64(996));
        // Across the change to winter time the difference is real elapsed time.
        const QDateTime later = QDateTime(QDate(2012, 10, 28), QTime(12, 0));
        // On the clock, 08:00 to 12:00 looks like four hours; the expected 30 days and five hours
        // holds where local time falls back one hour between the two dates. The round trip through
        // ticks must give the same instant back.
        QCOMPARE(msSinceDeviceEpoch(later), qint64(30) * 86400000 + qint64(5) * 3600000);
        QCOMPARE(dateTimeFromTicks(ticksFromDateTime(later)), later);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestUcCommands)
#include "tst_uccommands.moc"
