// The live link against the emulated controller: the asynchronous poll reads what the
// blocking poll reads, never holds up the event loop, and reports a line that hung up;
// a packet that came too late for its poll still reaches the display and the recording,
// once, in order, and the link is back in step with its requests when the fault is over.
#include "device/uccommands.h"
#include "files/rawfile.h"
#include "files/sensordatapayload.h"
#include "live/livechooser.h"
#include "live/livelink.h"
#include "chooserdoubles.h"
#include "emulatedport.h"
#include "machineload.h"
#include "rawfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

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
    link.setReplyHandler([&](int r, UcPacket *) { out.result = r; });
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

QByteArray payloadOf(const UcPacket *packet)
{
    return QByteArray(reinterpret_cast<const char *>(packet->payload), packet->length);
}

// The sensor frames with a good sum in what the emulator put on the line, each with the
// request it answered: read apart from the program's frame code.
QList<QPair<int, QByteArray>> goodSensorFrames(const QList<UcEmulator::Sent> &sent)
{
    QList<QPair<int, QByteArray>> frames;
    for (const UcEmulator::Sent &s : sent) {
        QByteArray b = s.bytes;
        while (!b.isEmpty() && b.at(0) == char(0x5A))  // the emulator's stray bytes
            b.remove(0, 1);
        if (b.size() < 7 || b.at(4) != char(0x01))
            continue;
        const int field = (quint8(b.at(2)) << 8) | quint8(b.at(3));
        if (b.size() != 4 + field + 2)
            continue;
        if (UcEmulator::frame(0x01, b.mid(5, field - 1)) == b)
            frames.append({s.requestIndex, b});
    }
    return frames;
}

// The place of the request a test packet answers, as the controller below put it there.
int requestOf(const QByteArray &payload)
{
    SensorDataPayload p;
    if (!SensorDataPayload::decode(reinterpret_cast<const quint8 *>(payload.constData()), payload.size(), &p))
        return -1;
    return int((p.time - 4096LL * 600) / 1024);
}

// A display window that notes, for each packet it takes, how many requests the
// controller had heard by then.
class NotingDisplay : public ChooserDisplay {
public:
    struct Taken {
        QByteArray payload;
        int requestsHeard;
    };
    NotingDisplay(int *count, const UcEmulator *emu) : m_count(count), m_emu(emu) {}
    int pdn() const override { return m_pdn; }
    bool isShown() const override { return m_shown; }
    void clearShown() override { m_shown = false; }
    bool isVisible() const override { return m_shown; }
    void attachDevice(int pdn) override { m_pdn = pdn; }
    void show() override
    {
        if (!m_shown)
            ++*m_count;
        m_shown = true;
    }
    void close() override
    {
        if (m_shown)
            --*m_count;
        m_shown = false;
    }
    int receivePacket(UcPacket *packet) override
    {
        taken.append({payloadOf(packet), m_emu->requestCount()});
        return 1;
    }
    QList<Taken> taken;

private:
    int *m_count;
    const UcEmulator *m_emu;
    int m_pdn = -1;
    bool m_shown = false;
};

class NotingView : public ChooserView {
public:
    explicit NotingView(const UcEmulator *emu) : m_emu(emu) {}
    void showSlotButton(int, const QString &) override {}
    void hideSlotButtons() override {}
    bool recordingChecked() const override { return true; }
    void setRecordingChecked(bool) override {}
    void setRecordingEnabled(bool) override {}
    void showMessage(const QString &text) override { messages << text; }
    std::unique_ptr<ChooserDisplay> createDisplay(int *count) override
    {
        auto display = std::make_unique<NotingDisplay>(count, m_emu);
        displays.append(display.get());
        return display;
    }
    QList<NotingDisplay *> displays;  // the first five are the chooser's, until it is closed
    QStringList messages;

private:
    const UcEmulator *m_emu;
};

// A live run of slot A's sensor through the chooser and the program's link. The
// controller answers each poll with a packet that names the request it answers, while
// packets are to be had.
struct LiveRun {
    explicit LiveRun(UcEmulator &e)
        : emu(e), view(&e), chooser(&owner, ChooserPolicy::liveDisplay(), &link, &view)
    {
        emu.setSlotPdn(0, 12);
        emu.setResponder([this](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            if (r.dataCode != 0x10 || r.subCommand() != 0x00 || !packetsToHave)
                return std::nullopt;
            return UcEmulator::frame(0x01, sensorPayload(12, 0, false, 4096LL * 600 + 1024LL * r.index));
        });
        chooser.setRecordingDirectory(dir.path());
        chooser.createDisplays();
    }
    bool start()
    {
        chooser.shown(false);
        chooser.slotClicked(1);
        chooser.start();
        return chooser.timerRunning() && view.messages.isEmpty();
    }
    NotingDisplay *display() const { return view.displays.at(1); }
    int taken() const { return display()->taken.size(); }
    int takenAfter(int request) const
    {
        int n = 0;
        for (const auto &t : display()->taken)
            n += requestOf(t.payload) > request;
        return n;
    }
    // The recordings made, oldest first, without their headers.
    QList<QByteArray> recordings() const
    {
        QList<QByteArray> out;
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files, QDir::Name)) {
            QFile f(QDir(dir.path()).filePath(name));
            f.open(QIODevice::ReadOnly);
            out << f.readAll().mid(RawFileHeader::kSize);
        }
        return out;
    }

    UcEmulator &emu;
    std::atomic<bool> packetsToHave{true};
    QTemporaryDir dir;
    int owner = 0;
    LiveLink link;
    NotingView view;
    LiveChooser chooser;
};

QByteArray joined(const QList<QPair<int, QByteArray>> &frames, int fromRequest = 0, int toRequest = INT_MAX)
{
    QByteArray all;
    for (const auto &f : frames)
        if (f.first >= fromRequest && f.first < toRequest)
            all += f.second;
    return all;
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
        } else if (kind == "too late for the poll") {
            // Held back until the poll has given up, however long its attempts took on
            // this machine (the test sends it then).
            emu.queueLivePacket(good);
            emu.scheduleFault(UcEmulator::Fault::Silent);
        } else if (kind == "length field 0x0000") {
            emu.queueRawReply(QByteArray::fromHex("33330000") + UcEmulator::frame(0x01, good).mid(4));
        } else if (kind == "length field 0x0500") {
            emu.queueRawReply(QByteArray::fromHex("33330500") + UcEmulator::frame(0x01, good).mid(4));
        } else if (kind.endsWith(" before it")) {
            // Bytes that look like the start of a frame, right ahead of the reply.
            const QMap<QString, QByteArray> strays = {
                {"a sensor frame's head before it", QByteArray::fromHex("3333009201")},
                {"a length of 1025 before it", QByteArray::fromHex("33330401")},
                {"a refused length before it", QByteArray::fromHex("33330402")},
                {"a lone sync byte before it", QByteArray::fromHex("33")},
                {"a lone sync byte 3 bytes before it", QByteArray::fromHex("335a5a")},
            };
            emu.queueLivePacket(good);
            emu.scheduleStrayBytes(strays.value(kind));
        } else if (kind == "acknowledgement without its byte") {
            emu.queueRawReply(UcEmulator::frame(0x40, QByteArray()));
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
        QTest::addColumn<int>("blocking");  // where the blocking poll reads otherwise
        QTest::newRow("packet") << "packet" << 1 << 1;
        QTest::newRow("short packet") << "short packet" << 1 << 1;
        QTest::newRow("nothing waiting") << "nothing waiting" << 0 << 0;
        QTest::newRow("acknowledgement without its byte") << "acknowledgement without its byte" << 0 << 0;
        QTest::newRow("status instead") << "status instead" << -1 << -1;
        QTest::newRow("bad checksum") << "bad checksum" << -1 << -1;
        QTest::newRow("5 stray bytes") << "5 stray bytes" << 1 << 1;
        // The blocking read looks through any number of stray bytes; the poll gives up
        // after its attempts, and its packet is taken from the input before the next one.
        QTest::newRow("25 stray bytes") << "25 stray bytes" << -1 << 1;
        QTest::newRow("late by 120 ms") << "late by 120 ms" << 1 << 1;
        QTest::newRow("too late for the poll") << "too late for the poll" << -1 << -1;
        QTest::newRow("length field 0x0000") << "length field 0x0000" << -1 << -1;
        QTest::newRow("length field 0x0500") << "length field 0x0500" << -1 << -1;
        // A sensor packet that is no sensor data packet answers no poll: it is refused at
        // its head, where the blocking read takes it.
        QTest::newRow("10-byte packet") << "10-byte packet" << -1 << 1;
        QTest::newRow("cut short") << "cut short" << -1 << -1;
        QTest::newRow("paced") << "paced" << 1 << 1;
        QTest::newRow("silent") << "silent" << -1 << -1;
        // Both look through the bytes a refused head took again and find the reply.
        for (const char *kind : {"a sensor frame's head before it", "a length of 1025 before it",
                                 "a refused length before it", "a lone sync byte before it",
                                 "a lone sync byte 3 bytes before it"})
            QTest::newRow(kind) << kind << 1 << 1;
    }
    void readsWhatTheBlockingPollReads()
    {
        QFETCH(QString, kind);
        QFETCH(int, expected);
        QFETCH(int, blocking);
        UcEmulator &emu = **m_ports;
        LiveLink link;
        QCOMPARE(link.open(), 0);
        QVERIFY(emu.waitForRequests(1, 1000));

        arrange(emu, kind);
        const Outcome async = pollAsync(link);
        QCOMPARE(async.result, expected);
        if (expected == 1)
            QCOMPARE(async.payload, kind == "short packet" ? packetPayload(12, true) : packetPayload(12));

        // The same answer to the blocking poll, on a line cleared of what came late.
        if (kind == "too late for the poll") {
            emu.sendRaw(UcEmulator::frame(0x01, packetPayload(12)));
            QVERIFY(waitForInputOnPort(link.port(), 152));
        }
        Serial::discardInput(link.port());
        emu.setSilent(false);
        arrange(emu, kind);
        UcPacket record;
        PortHandle port = link.port();
        QCOMPARE(ucPollLivePacket(&port, &record), blocking);
        if (expected == 1 && blocking == 1) {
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
        link.setReplyHandler([&](int r, UcPacket *) { result = r; });
        QCOMPARE(link.sendPoll(&record), 0);
        QVERIFY(link.pollOutstanding());
        QCOMPARE(link.sendPoll(&second), int(ChooserLink::Failed));
        QTRY_COMPARE_WITH_TIMEOUT(result, 0, kPatienceMs);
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
        link.setReplyHandler([&](int r, UcPacket *) { result = r; });
        UcPacket record;
        QCOMPARE(link.sendPoll(&record), 0);
        // A blocking poll would have given up before anything else ran.
        bool ranWhileWaiting = false;
        QTimer::singleShot(0, [&] { ranWhileWaiting = link.pollOutstanding(); });
        QTRY_VERIFY_WITH_TIMEOUT(result != 99, kPatienceMs);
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
        link.setReplyHandler([&](int r, UcPacket *) { result = r; });
        UcPacket record;
        if (whileWaiting) {
            emu.setSilent(true);
            QCOMPARE(link.sendPoll(&record), 0);
            emu.unplug();
            QTRY_VERIFY_WITH_TIMEOUT(result != 99, kPatienceMs);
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
        link.setReplyHandler([&](int, UcPacket *) { ++calls; });
        UcPacket record;
        QCOMPARE(link.sendPoll(&record), 0);
        link.close();
        QVERIFY(!link.pollOutstanding());
        QVERIFY(emu.waitUntilSent(kPatienceMs));
        QTest::qWait(300);
        QCOMPARE(calls, 0);
        QCOMPARE(link.sendPoll(&record), int(ChooserLink::Failed));
    }

    void waitingFramesAreTakenBeforeThePoll_data()
    {
        QTest::addColumn<QByteArray>("waiting");   // on the line before the first poll
        QTest::addColumn<QByteArray>("later");     // sent unasked after the first poll is due
        QTest::addColumn<QList<int>>("expected");  // PDNs of the packets handed over, in order
        QTest::addColumn<int>("requests");         // requests sent by three polls
        const QByteArray late98 = UcEmulator::frame(0x01, packetPayload(98));
        const QByteArray late99 = UcEmulator::frame(0x01, packetPayload(99));
        QByteArray badSum = late98;
        badSum[badSum.size() - 1] = char(badSum.at(badSum.size() - 1) + 1);
        const QByteArray stray(5, char(0x5A));
        const QByteArray none;
        QTest::newRow("a packet that came late") << late99 << none << QList<int>{99, 12} << 3;
        QTest::newRow("two packets") << late98 + late99 << none << QList<int>{98, 99, 12} << 3;
        QTest::newRow("a short packet") << UcEmulator::frame(0x01, packetPayload(99, true)) << none
                                        << QList<int>{99, 12} << 3;
        QTest::newRow("stray bytes around it") << stray + late99 + stray << none << QList<int>{99, 12} << 3;
        QTest::newRow("a bad sum before it") << badSum + late99 << none << QList<int>{99, 12} << 3;
        QTest::newRow("a torn frame before it") << late98.left(60) + late99 << none << QList<int>{99, 12} << 3;
        QTest::newRow("an acknowledgement") << UcEmulator::frame(0x40, QByteArray(1, '\0')) << none
                                            << QList<int>{12} << 3;
        QTest::newRow("a status reply") << UcEmulator::frame(0x10, QByteArray(127, 'S')) << none
                                        << QList<int>{12} << 3;
        QTest::newRow("a sensor frame with no sensor packet") << UcEmulator::frame(0x01, packetPayload(98).left(10))
                                                              << none << QList<int>{12} << 3;
        QTest::newRow("only stray bytes") << stray << none << QList<int>{12} << 3;
        // A reply still coming in is read first; the request waits for the next poll.
        QTest::newRow("a packet still coming in") << late99.left(70) << late99.mid(70) << QList<int>{99, 12} << 2;
        QTest::newRow("a lone sync byte at the end") << late98 + QByteArray(1, char(0x33)) << late99.mid(1)
                                                     << QList<int>{98, 99, 12} << 2;
        QTest::newRow("the start of a frame that never ends") << late99.left(70) << none << QList<int>{12} << 2;
    }
    void waitingFramesAreTakenBeforeThePoll()
    {
        QFETCH(QByteArray, waiting);
        QFETCH(QByteArray, later);
        QFETCH(QList<int>, expected);
        QFETCH(int, requests);
        UcEmulator &emu = **m_ports;
        LiveLink link;
        QCOMPARE(link.open(), 0);
        QVERIFY(emu.waitForRequests(1, 1000));
        emu.clearRequests();
        emu.sendRaw(waiting);
        QVERIFY(waitForInputOnPort(link.port(), waiting.size()));
        emu.queueLivePacket(packetPayload(12));

        struct Handed {
            int result;
            bool ownRecord;
            QByteArray payload;
        };
        QList<Handed> handed;
        UcPacket record;
        link.setReplyHandler([&](int r, UcPacket *p) { handed.append({r, p == &record, payloadOf(p)}); });
        for (int poll = 0; poll < 3; ++poll) {
            const int before = handed.size();
            QCOMPARE(link.sendPoll(&record), 0);
            if (poll == 0 && !later.isEmpty())
                emu.sendRaw(later);
            QTRY_VERIFY_WITH_TIMEOUT(!link.pollOutstanding(), kPatienceMs);
            // Each poll ends with a result of its own, after the packets that were waiting.
            QVERIFY(handed.size() > before);
            QVERIFY(handed.last().ownRecord);
        }
        link.setReplyHandler(nullptr);

        QList<int> pdns;
        for (const Handed &h : handed)
            if (h.result == ChooserLink::Packet)
                pdns << quint8(h.payload.at(SensorDataPayload::kPdnOffset));
        QCOMPARE(pdns, expected);
        // The controller's reply to the first request is read as a poll's own: a packet
        // that was waiting is no answer to it.
        const auto own = std::find_if(handed.begin(), handed.end(),
                                      [](const Handed &h) { return h.payload == packetPayload(12); });
        QVERIFY(own != handed.end());
        QVERIFY(own->ownRecord);
        QCOMPARE(emu.requests().size(), requests);
        QCOMPARE(handed.last().result, int(ChooserLink::Nothing));
    }

    void takeWaitingFinishesThePoll_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("status");        // by a status request rather than takeWaiting
        QTest::addColumn<QList<int>>("expected");  // PDNs handed over
        for (bool status : {false, true}) {
            const char *by = status ? ", then the status" : "";
            QTest::addRow("reply on its way%s", by) << "on its way" << status << QList<int>{12};
            QTest::addRow("packet waiting, no poll%s", by) << "waiting" << status << QList<int>{99};
            QTest::addRow("stalled, two replies owed%s", by) << "stalled" << status << QList<int>{12, 13};
            QTest::addRow("silent controller%s", by) << "silent" << status << QList<int>{};
        }
        QTest::newRow("line hung up") << "unplugged" << false << QList<int>{};
    }
    void takeWaitingFinishesThePoll()
    {
        QFETCH(QString, situation);
        QFETCH(bool, status);
        QFETCH(QList<int>, expected);
        UcEmulator &emu = **m_ports;
        LiveLink link;
        QCOMPARE(link.open(), 0);
        QVERIFY(emu.waitForRequests(1, 1000));
        QList<int> results;
        QList<int> pdns;
        link.setReplyHandler([&](int r, UcPacket *p) {
            results << r;
            if (r == ChooserLink::Packet)
                pdns << p->payload[SensorDataPayload::kPdnOffset];
        });
        UcPacket record;
        if (situation == "on its way") {
            emu.queueLivePacket(packetPayload(12));
            emu.scheduleFault(UcEmulator::Fault::Late, 150);
            QCOMPARE(link.sendPoll(&record), 0);
        } else if (situation == "waiting") {
            emu.sendRaw(UcEmulator::frame(0x01, packetPayload(99)));
            QVERIFY(waitForInputOnPort(link.port(), 152));
        } else if (situation == "stalled") {
            // The first poll gives up before its reply comes; the second is under way
            // when the reply comes, with its own right behind it.
            emu.queueLivePacket(packetPayload(12));
            emu.queueLivePacket(packetPayload(13));
            emu.scheduleFault(UcEmulator::Fault::Stalled, 280);
            QCOMPARE(link.sendPoll(&record), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!link.pollOutstanding(), kPatienceMs);
            QCOMPARE(results, QList<int>{ChooserLink::Failed});
            results.clear();
            QCOMPARE(link.sendPoll(&record), 0);
        } else if (situation == "silent") {
            emu.setSilent(true);
            QCOMPARE(link.sendPoll(&record), 0);
        } else if (situation == "unplugged") {
            emu.setSilent(true);
            QCOMPARE(link.sendPoll(&record), 0);
            emu.unplug();
        }
        if (status) {
            emu.setSilent(false);
            UcPacket reply;
            QCOMPARE(link.getStatus(&reply), 0);
            QCOMPARE(reply.dataCode, quint8(0x10));
            QCOMPARE(payloadOf(&reply), emu.status());
        } else {
            link.takeWaiting();
        }
        QVERIFY(!link.pollOutstanding());
        QCOMPARE(pdns, expected);
        // Only packets come from here: a poll that got none ends unanswered.
        QCOMPARE(results.size(), expected.size());
    }

    void babblingLineDoesNotHoldTheThread()
    {
        UcEmulator &emu = **m_ports;
        LiveLink link;
        QCOMPARE(link.open(), 0);
        QVERIFY(emu.waitForRequests(1, 1000));
        // A poll that got no reply leaves one owed; then the line never falls quiet.
        emu.setSilent(true);
        int result = 99;
        link.setReplyHandler([&](int r, UcPacket *) { result = r; });
        UcPacket record;
        QCOMPARE(link.sendPoll(&record), 0);
        QTRY_COMPARE_WITH_TIMEOUT(result, int(ChooserLink::Failed), kPatienceMs);
        std::atomic<bool> stop{false};
        std::atomic<bool> babbling{true};
        std::thread babble([&] {
            for (int i = 0; i < 4000 && !stop; ++i) {
                emu.sendRaw(QByteArray(4, char(0x5A)));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            babbling = false;
        });
        QVERIFY(waitForInputOnPort(link.port(), 8));
        link.takeWaiting();
        const bool returnedWhileBabbling = babbling;
        stop = true;
        babble.join();
        QVERIFY(returnedWhileBabbling);
        QVERIFY(!link.pollOutstanding());
    }

    void recordingHoldsEveryGoodPacketSent_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QList<int>>("values");  // one per reply that suffers it
        QTest::addColumn<int>("spacing");        // requests from one such reply to the next
        QTest::addColumn<bool>("paced");
        QTest::addColumn<QByteArrayList>("bytes");  // "bytes": sent right ahead of each such reply
        QTest::newRow("late by 120 ms") << "late" << QList<int>{120} << 1 << false << QByteArrayList{};
        // Stalls: the poll gives up on the reply, which comes while the next poll waits.
        QTest::newRow("stalled, 280 ms into the next poll") << "stalled" << QList<int>{280} << 1 << false
                                                            << QByteArrayList{};
        QTest::newRow("stalled, 280 ms into the next poll, paced") << "stalled" << QList<int>{280} << 1 << true
                                                                   << QByteArrayList{};
        QTest::newRow("stalled, 480 ms into the next poll") << "stalled" << QList<int>{480} << 1 << false
                                                            << QByteArrayList{};
        QTest::newRow("late by 120 ms, 1300 ms and 1500 ms") << "late" << QList<int>{120, 1300, 1500} << 6 << false
                                                             << QByteArrayList{};
        QTest::newRow("two stalls, paced") << "stalled" << QList<int>{280, 280} << 4 << true << QByteArrayList{};
        QTest::newRow("5 stray bytes") << "stray" << QList<int>{5, 5, 5} << 1 << false << QByteArrayList{};
        QTest::newRow("25 stray bytes") << "stray" << QList<int>{25, 25, 25} << 1 << false << QByteArrayList{};
        QTest::newRow("25 stray bytes, paced") << "stray" << QList<int>{25, 25, 25} << 1 << true << QByteArrayList{};
        QTest::newRow("silent for 3 s") << "silent" << QList<int>{3000} << 1 << false << QByteArrayList{};
        QTest::newRow("bad sums") << "bad sum" << QList<int>{0, 0} << 2 << false << QByteArrayList{};
        // A line held up mid-frame: the attempt reading the reply times out in its head,
        // payload or sum, and the reply is whole once the line goes on.
        QTest::newRow("held up mid-frame") << "paused" << QList<int>{1, 3, 40, 150} << 3 << false
                                           << QByteArrayList{};
        QTest::newRow("held up mid-frame, paced") << "paused" << QList<int>{1, 3, 40, 150} << 3 << true
                                                  << QByteArrayList{};
        // Bytes that look like the start of a frame ahead of a whole good reply: a head the
        // poll refuses, the head of a sensor frame, a length it does not take, lone sync
        // bytes at every distance that reaches into the reply's head.
        const auto everyThird = [](const char *hex) { return QByteArrayList(8, QByteArray::fromHex(hex)); };
        QTest::newRow("33 33 04 02 before every 3rd reply") << "bytes" << QList<int>{} << 3 << false
                                                            << everyThird("33330402");
        QTest::newRow("FF FF before every 3rd reply") << "bytes" << QList<int>{} << 3 << false << everyThird("ffff");
        QTest::newRow("00 00 before every 3rd reply") << "bytes" << QList<int>{} << 3 << false << everyThird("0000");
        QTest::newRow("33 33 00 92 01 before every 3rd reply") << "bytes" << QList<int>{} << 3 << false
                                                               << everyThird("3333009201");
        QTest::newRow("33 33 00 92 01 before every 3rd reply, paced") << "bytes" << QList<int>{} << 3 << true
                                                                       << everyThird("3333009201");
        QTest::newRow("33 33 04 01 before every 3rd reply") << "bytes" << QList<int>{} << 3 << false
                                                            << everyThird("33330401");
        QByteArrayList lone;
        for (int distance = 1; distance <= 6; ++distance)
            lone << char(0x33) + QByteArray(distance - 1, char(0x5A));
        QTest::newRow("a lone 0x33 1 to 6 bytes before a reply") << "bytes" << QList<int>{} << 2 << false << lone;
        QTest::newRow("a lone 0x33 1 to 6 bytes before a reply, paced") << "bytes" << QList<int>{} << 2 << true
                                                                         << lone;
        QTest::newRow("1 to 40 stray bytes") << "stray" << QList<int>{1, 19, 20, 40} << 3 << false << QByteArrayList{};
    }

    void recordingHoldsEveryGoodPacketSent()
    {
        QFETCH(QString, fault);
        QFETCH(QList<int>, values);
        QFETCH(int, spacing);
        QFETCH(bool, paced);
        QFETCH(QByteArrayList, bytes);
        UcEmulator &emu = **m_ports;
        emu.setPaced(paced);
        LiveRun run(emu);
        QVERIFY(run.start());
        QTRY_VERIFY_WITH_TIMEOUT(run.taken() >= 5, kPatienceMs);

        int lastFaulted = -1;
        if (fault == "silent") {
            emu.setSilent(true);
            QTest::qWait(values.first());
            emu.setSilent(false);
            lastFaulted = emu.requestCount();
        } else if (fault == "bytes") {
            for (int i = 0; i < bytes.size(); ++i)
                lastFaulted = emu.scheduleStrayBytes(bytes.at(i), i * spacing);
        } else {
            const auto kind = fault == "late"      ? UcEmulator::Fault::Late
                              : fault == "stalled" ? UcEmulator::Fault::Stalled
                              : fault == "stray"   ? UcEmulator::Fault::Garbage
                              : fault == "paused"  ? UcEmulator::Fault::Paused
                                                   : UcEmulator::Fault::BadChecksum;
            for (int i = 0; i < values.size(); ++i)
                lastFaulted = emu.scheduleFault(kind, values.at(i), i * spacing);
        }
        // The run goes on well past the fault, then the controller has no more packets. A
        // stalled reply and the one behind it may come a poll late; the replies after them
        // come in step.
        constexpr int kAfter = 8;
        QTRY_VERIFY_WITH_TIMEOUT(run.takenAfter(lastFaulted + 1) >= kAfter, kPatienceMs);
        run.packetsToHave = false;
        QVERIFY(emu.waitUntilSent(kPatienceMs));
        const QList<QPair<int, QByteArray>> sent = goodSensorFrames(emu.sent());
        QTRY_COMPARE_WITH_TIMEOUT(run.taken(), int(sent.size()), kPatienceMs);
        const QList<NotingDisplay::Taken> taken = run.display()->taken;
        run.chooser.closeChooser();

        // Every good packet sent is in the file, once, in order, and nothing else is.
        const QList<QByteArray> files = run.recordings();
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().size(), joined(sent).size());
        QVERIFY(files.first() == joined(sent));
        // Back in step: each packet since the fault is the reply to the latest request.
        for (int i = taken.size() - kAfter; i < taken.size(); ++i)
            QCOMPARE(taken.at(i).requestsHeard, requestOf(taken.at(i).payload) + 1);
        QVERIFY(run.view.messages.isEmpty());
    }

    void packetsWaitingWhenTheLineIsLetGo_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("start") << "start";
        QTest::newRow("connect") << "connect";
        QTest::newRow("show") << "show";
        QTest::newRow("pause") << "pause";
    }
    void packetsWaitingWhenTheLineIsLetGo()
    {
        QFETCH(QString, action);
        UcEmulator &emu = **m_ports;
        LiveRun run(emu);
        QVERIFY(run.start());
        QTRY_VERIFY_WITH_TIMEOUT(run.taken() >= 5, kPatienceMs);
        // A stall: the next poll gives up, and the one after it is under way when its
        // reply and the stalled one come.
        const int stalled = emu.scheduleFault(UcEmulator::Fault::Stalled, 480);
        QTRY_VERIFY_WITH_TIMEOUT(emu.requestCount() >= stalled + 2, kPatienceMs);
        const int boundary = emu.requestCount();
        if (action == "start")
            run.chooser.start();
        else if (action == "connect")
            run.chooser.connectLink();
        else if (action == "show")
            run.chooser.shown(false);
        else
            run.chooser.pauseLink();
        QVERIFY(run.view.messages.isEmpty());
        const bool goesOn = action == "start" || action == "show";
        if (goesOn)
            QTRY_VERIFY_WITH_TIMEOUT(run.takenAfter(boundary) >= 5, kPatienceMs);
        run.packetsToHave = false;
        QVERIFY(emu.waitUntilSent(kPatienceMs));
        // A run that goes on reads what was sent before it ends.
        if (goesOn)
            QTRY_COMPARE_WITH_TIMEOUT(run.taken(), int(goodSensorFrames(emu.sent()).size()), kPatienceMs);
        run.chooser.closeChooser();

        const QList<QPair<int, QByteArray>> sent = goodSensorFrames(emu.sent());
        QList<QByteArray> files = run.recordings();
        QCOMPARE(files.size(), action == "start" ? 2 : 1);
        // The stalled packet and the one behind it belong to the file of the old link.
        QVERIFY(joined(sent, stalled, stalled + 2).size() == 2 * 152);
        if (action == "show") {
            QVERIFY(files.first() == joined(sent));
        } else {
            QCOMPARE(files.first().size(), joined(sent, 0, boundary).size());
            QVERIFY(files.first() == joined(sent, 0, boundary));
        }
        if (action == "start")
            QVERIFY(files.last() == joined(sent, boundary));
    }

private:
    std::unique_ptr<EmulatedPorts> m_ports;
};

QTEST_GUILESS_MAIN(TestLiveLink)
#include "tst_livelink.moc"
