// The live link against the emulated controller: the asynchronous poll reads what the
// blocking poll reads, never holds up the event loop, and reports a line that hung up.
#include "device/uccommands.h"
#include "files/rawfile.h"
#include "live/livelink.h"
#include "emulatedport.h"
#include "rawfixture.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <sys/ioctl.h>

namespace {

QByteArray packetPayload(int pdn, bool shortForm = false)
{
    return RawFileBuilder::packet(quint8(pdn), 4096 * 60, shortForm).encode();
}

struct Outcome {
    int result = 99;
    quint8 dataCode = 0;
    QByteArray payload;
};

// One asynchronous poll, its result awaited on the event loop.
Outcome pollAsync(LiveLink &link)
{
    Outcome out;
    UcPacket record;
    link.setReplyHandler([&](int r) { out.result = r; });
    const int sent = link.sendPoll(&record);
    if (sent != 0) {
        out.result = sent;
        return out;
    }
    QElapsedTimer clock;
    clock.start();
    while (out.result == 99 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    link.setReplyHandler(nullptr);
    out.dataCode = record.dataCode;
    out.payload = QByteArray(reinterpret_cast<const char *>(record.payload), qMin<int>(record.length, 1024));
    return out;
}

}

class TestLiveLink : public QObject {
    Q_OBJECT

    // Arranges the emulator's answer to the next poll.
    static void arrange(UcEmulator &emu, const QString &kind)
    {
        const QByteArray good = packetPayload(12);
        if (kind == "packet")
            emu.queueLivePacket(good);
        else if (kind == "short packet")
            emu.queueLivePacket(packetPayload(12, true));
        else if (kind == "nothing waiting")
            ;
        else if (kind == "status instead")
            emu.queueRawReply(UcEmulator::frame(0x10, emu.status()));
        else if (kind == "bad checksum") {
            emu.queueLivePacket(good);
            emu.scheduleFault(UcEmulator::Fault::BadChecksum);
        } else if (kind == "5 stray bytes") {
            emu.queueLivePacket(good);
            emu.scheduleFault(UcEmulator::Fault::Garbage, 5);
        } else if (kind == "25 stray bytes") {
            emu.queueLivePacket(good);
            emu.scheduleFault(UcEmulator::Fault::Garbage, 25);
        } else if (kind == "late by 120 ms") {
            emu.queueLivePacket(good);
            emu.scheduleFault(UcEmulator::Fault::Late, 120);
        } else if (kind == "late by 1500 ms") {
            emu.queueLivePacket(good);
            emu.scheduleFault(UcEmulator::Fault::Late, 1500);
        } else if (kind == "length field 0x0000") {
            emu.queueRawReply(QByteArray::fromHex("33330000") + UcEmulator::frame(0x01, good).mid(4));
        } else if (kind == "length field 0x0500") {
            emu.queueRawReply(QByteArray::fromHex("33330500") + UcEmulator::frame(0x01, good).mid(4));
        } else if (kind == "10-byte packet") {
            emu.queueLivePacket(good.left(10));
        } else if (kind == "cut short") {
            emu.queueLivePacket(good);
            emu.scheduleFault(UcEmulator::Fault::Truncated, 80);
        } else if (kind == "paced") {
            emu.queueLivePacket(good);
            emu.setPaced(true);
        } else if (kind == "silent") {
            emu.setSilent(true);
        }
    }

private slots:
    void init()
    {
        m_ports = std::make_unique<EmulatedPorts>();
        QVERIFY(m_ports->at(0).isReady());
    }
    void cleanup() { m_ports.reset(); }

    void readsWhatTheBlockingPollReads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("expected");
        QTest::newRow("packet") << "packet" << 1;
        QTest::newRow("short packet") << "short packet" << 1;
        QTest::newRow("nothing waiting") << "nothing waiting" << 0;
        QTest::newRow("status instead") << "status instead" << -1;
        QTest::newRow("bad checksum") << "bad checksum" << -1;
        QTest::newRow("5 stray bytes") << "5 stray bytes" << 1;
        QTest::newRow("25 stray bytes") << "25 stray bytes" << -1;
        QTest::newRow("late by 120 ms") << "late by 120 ms" << 1;
        QTest::newRow("late by 1500 ms") << "late by 1500 ms" << -1;
        QTest::newRow("length field 0x0000") << "length field 0x0000" << -1;
        QTest::newRow("length field 0x0500") << "length field 0x0500" << -1;
        QTest::newRow("10-byte packet") << "10-byte packet" << 1;
        QTest::newRow("cut short") << "cut short" << -1;
        QTest::newRow("paced") << "paced" << 1;
        QTest::newRow("silent") << "silent" << -1;
    }
    void readsWhatTheBlockingPollReads()
    {
        QFETCH(QString, kind);
        QFETCH(int, expected);
        UcEmulator &emu = **m_ports;
        LiveLink link;
        QCOMPARE(link.open(), 0);
        QVERIFY(emu.waitForRequests(1, 1000));

        arrange(emu, kind);
        const Outcome async = pollAsync(link);
        QCOMPARE(async.result, expected);

        // The same answer to the blocking poll, on a line cleared of what came late.
        QTest::qWait(kind.startsWith("late") ? 1600 : 0);
        Serial::discardInput(link.port());
        emu.setSilent(false);
        arrange(emu, kind);
        UcPacket record;
        PortHandle port = link.port();
        const int blocking = ucPollLivePacket(&port, &record);
        QCOMPARE(blocking, expected);
        if (expected == 1) {
            QCOMPARE(async.dataCode, record.dataCode);
            QCOMPARE(async.payload, QByteArray(reinterpret_cast<const char *>(record.payload), record.length));
        }
        emu.setPaced(false);
    }

    void requestIsThePollFrame()
    {
        UcEmulator &emu = **m_ports;
        LiveLink link;
        QCOMPARE(link.open(), 0);
        QVERIFY(emu.waitForRequests(1, 1000));
        emu.clearRequests();
        emu.queueLivePacket(packetPayload(7));
        const Outcome out = pollAsync(link);
        QCOMPARE(out.result, 1);
        QCOMPARE(out.payload, packetPayload(7));
        QCOMPARE(emu.requests().size(), 1);
        QCOMPARE(emu.requests().first().frame, QByteArray::fromHex("3333000210000010"));
    }

    void onePollAtATime()
    {
        UcEmulator &emu = **m_ports;
        LiveLink link;
        QCOMPARE(link.open(), 0);
        QVERIFY(emu.waitForRequests(1, 1000));
        emu.clearRequests();
        emu.scheduleFault(UcEmulator::Fault::Late, 200);
        UcPacket record, second;
        int result = 99;
        link.setReplyHandler([&](int r) { result = r; });
        QCOMPARE(link.sendPoll(&record), 0);
        QVERIFY(link.pollOutstanding());
        QCOMPARE(link.sendPoll(&second), int(ChooserLink::Failed));
        QTRY_COMPARE_WITH_TIMEOUT(result, 0, 5000);
        QVERIFY(!link.pollOutstanding());
        QCOMPARE(emu.requests().size(), 1);
    }

    void waitingForTheControllerLeavesTheEventLoopFree()
    {
        UcEmulator &emu = **m_ports;
        LiveLink link;
        QCOMPARE(link.open(), 0);
        QVERIFY(emu.waitForRequests(1, 1000));
        emu.setSilent(true);
        int result = 99;
        link.setReplyHandler([&](int r) { result = r; });
        UcPacket record;
        QCOMPARE(link.sendPoll(&record), 0);
        // A blocking poll would have given up before anything else ran.
        bool ranWhileWaiting = false;
        QTimer::singleShot(0, [&] { ranWhileWaiting = link.pollOutstanding(); });
        QTRY_VERIFY_WITH_TIMEOUT(result != 99, 5000);
        QVERIFY(ranWhileWaiting);
        QCOMPARE(result, int(ChooserLink::Failed));
        QVERIFY(!link.pollOutstanding());
    }

    void unpluggedLineIsLost_data()
    {
        QTest::addColumn<bool>("whileWaiting");
        QTest::newRow("while waiting for the reply") << true;
        QTest::newRow("before the request") << false;
    }
    void unpluggedLineIsLost()
    {
        QFETCH(bool, whileWaiting);
        UcEmulator &emu = **m_ports;
        LiveLink link;
        QCOMPARE(link.open(), 0);
        QVERIFY(emu.waitForRequests(1, 1000));
        int result = 99;
        link.setReplyHandler([&](int r) { result = r; });
        UcPacket record;
        if (whileWaiting) {
            emu.setSilent(true);
            QCOMPARE(link.sendPoll(&record), 0);
            emu.unplug();
            QTRY_VERIFY_WITH_TIMEOUT(result != 99, 5000);
        } else {
            emu.unplug();
            result = link.sendPoll(&record);
        }
        QCOMPARE(result, int(ChooserLink::Lost));
        QVERIFY(!link.pollOutstanding());
    }

    void closeDropsThePollUnanswered()
    {
        UcEmulator &emu = **m_ports;
        LiveLink link;
        QCOMPARE(link.open(), 0);
        QVERIFY(emu.waitForRequests(1, 1000));
        emu.scheduleFault(UcEmulator::Fault::Late, 100);
        int calls = 0;
        link.setReplyHandler([&](int) { ++calls; });
        UcPacket record;
        QCOMPARE(link.sendPoll(&record), 0);
        link.close();
        QVERIFY(!link.pollOutstanding());
        QTest::qWait(300);
        QCOMPARE(calls, 0);
        QCOMPARE(link.sendPoll(&record), int(ChooserLink::Failed));
    }

    void bytesOfAnEarlierReplyAreDropped()
    {
        UcEmulator &emu = **m_ports;
        LiveLink link;
        QCOMPARE(link.open(), 0);
        QVERIFY(emu.waitForRequests(1, 1000));
        // A packet that nobody asked for lies waiting when the poll goes out.
        emu.sendRaw(UcEmulator::frame(0x01, packetPayload(99)));
        int waiting = 0;
        QTRY_VERIFY_WITH_TIMEOUT((ioctl(link.port(), FIONREAD, &waiting), waiting > 0), 5000);
        emu.queueLivePacket(packetPayload(12));
        const Outcome out = pollAsync(link);
        QCOMPARE(out.result, 1);
        QCOMPARE(out.payload, packetPayload(12));
    }

private:
    std::unique_ptr<EmulatedPorts> m_ports;
};

QTEST_GUILESS_MAIN(TestLiveLink)
#include "tst_livelink.moc"
