// The live chooser's machine over a scripted link, scripted widgets and display
// doubles: link-up, slot choice, Start, polling, routing, recording, pause and resume,
// and the ways a run ends.
#include "console/portowner.h"
#include "files/rawfile.h"
#include "live/livechooser.h"
#include "platform/clock.h"
#include "rawfixture.h"
#include "ucemulator.h"
#include "chooserdoubles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

// The name of the recording that a Start under init's clock opens; a later second gives another
// name, and a second file in the same second gets a _2 suffix, as the tests below expect.
const char kName[] = "E20140312_101500_ALL.yrv";

// The bytes one recorded packet adds after the file's 512-byte start: the emulator's sensor-data
// frame around the payload, which the size check in routing counts as the payload plus 7 bytes.
QByteArray frameOf(const QByteArray &payload)
{
    return UcEmulator::frame(UcDataCode::SensorData, payload);
}

}

class TestLiveChooser : public QObject {
    Q_OBJECT

private slots:
    // Every test runs under a fixed clock so recording names are known in advance; cleanup hands
    // the clock back to its normal source.
    void init()
    {
        Clock::setNowSource([] { return QDateTime(QDate(2014, 3, 12), QTime(10, 15, 0, 400)); });
    }
    void cleanup() { Clock::setNowSource(nullptr); }

    // A freshly built chooser must not have touched the link: it holds five display windows, none
    // bound (pdn -1), every slot reads 255, and no timer runs and no window is open.
    void constructionTouchesNothing()
    {
        Rig rig;
        QVERIFY(rig.link.calls.isEmpty());
        QCOMPARE(rig.view.created, 5);
        for (int k = 0; k < LiveChooser::kWindows; ++k) {
            QCOMPARE(rig.chooser.display(k)->pdn(), -1);
            QCOMPARE(rig.chooser.slotPdn(k), 255);
        }
        QVERIFY(!rig.chooser.timerRunning());
        QCOMPARE(rig.chooser.openWindows(), 0);
    }

    // Showing the window borrows the port for one status read and gives it back: the occupied
    // slots 1 and 3 get their pdn in brackets as a caption, the empty slots stay blank, and the
    // owner returns to Free.
    void showOffersTheSlotsAndLetsThePortGo()
    {
        Rig rig;
        rig.chooser.shown(false);
        QCOMPARE(rig.link.calls, (QStringList{"open", "status", "close"}));
        QCOMPARE(rig.view.captions[1], QStringLiteral("[12]"));
        QCOMPARE(rig.view.captions[3], QStringLiteral("[34]"));
        QVERIFY(rig.view.captions[2].isEmpty());
        QVERIFY(rig.view.captions[4].isEmpty());
        QCOMPARE(rig.owner, int(PortOwner::Free));
        QVERIFY(!rig.chooser.portOpen());
        QVERIFY(rig.view.messages.isEmpty());
    }

    // Each port-taking operation crossed with owner values 1, 3 and 4, none of which lets the
    // chooser take the port.
    void busyPortIsRefused_data()
    {
        QTest::addColumn<int>("owner");
        QTest::addColumn<QString>("operation");
        for (int owner : {1, 3, 4})
            for (const char *op : {"connect", "start", "show", "resume"})
                QTest::addRow("%s while %d holds it", op, owner) << owner << QString::fromLatin1(op);
    }
    // The refusal comes before any link call: one message, nothing in the call log, the owner
    // value untouched, and no captions or windows appear.
    void busyPortIsRefused()
    {
        QFETCH(int, owner);
        QFETCH(QString, operation);
        Rig rig;
        rig.owner = owner;
        rig.chooser.slotClicked(1);
        if (operation == "connect")
            rig.chooser.connectLink();
        else if (operation == "start")
            rig.chooser.start();
        else if (operation == "show")
            rig.chooser.shown(false);
        else
            rig.chooser.resumeLink();
        QCOMPARE(rig.view.messages, QStringList{"Comport is busy,try again later"});
        QVERIFY(rig.link.calls.isEmpty());
        QCOMPARE(rig.owner, owner);
        for (int k = 1; k <= 4; ++k)
            QVERIFY(rig.view.captions[k].isEmpty());
        QCOMPARE(rig.chooser.openWindows(), 0);
    }

    // Rows for a link that finds no controller: on show, connect and Start the open alone fails,
    // while in the status row the open succeeds and the status read fails, so the port is opened,
    // queried and closed.
    void noControllerLeavesThePortFree_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("show") << "show" << QStringList{"open"};
        QTest::newRow("connect") << "connect" << QStringList{"open"};
        QTest::newRow("start") << "start" << QStringList{"open"};
        QTest::newRow("status unread") << "status" << QStringList{"open", "status", "close"};
    }
    void noControllerLeavesThePortFree()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, calls);
        Rig rig;
        rig.chooser.shown(false);  // captions from a first link-up
        rig.link.calls.clear();
        // Only the status row lets the open reach a controller; failStatusAt then makes its status
        // read fail.
        rig.link.controllerThere = operation == "status";
        rig.link.failStatusAt = {2};
        rig.chooser.slotClicked(1);
        if (operation == "connect" || operation == "status")
            rig.chooser.connectLink();
        else if (operation == "start")
            rig.chooser.start();
        else
            rig.chooser.shown(false);
        QCOMPARE(rig.view.messages, QStringList{"Connect the Device again"});
        QCOMPARE(rig.link.calls, calls);
        QCOMPARE(rig.owner, int(PortOwner::Free));
        QVERIFY(!rig.chooser.portOpen());
        // No button keeps the caption of a controller that is not there.
        for (int k = 1; k <= 4; ++k)
            QVERIFY(rig.view.captions[k].isEmpty());
        QCOMPARE(rig.chooser.openWindows(), 0);
        QVERIFY(!rig.chooser.timerRunning());
    }

    // Start holds without running when the status shows no occupied slot, or when slots are
    // occupied but none was clicked.
    void startNeedsOccupiedAndChosenSlots_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("choose");
        QTest::addColumn<QString>("text");
        QTest::newRow("no pdn devices") << statusWith({}) << true << "there is no pdn devices";
        QTest::newRow("nothing chosen") << statusWith({12}) << false << "You have to choose Devices";
    }
    void startNeedsOccupiedAndChosenSlots()
    {
        QFETCH(QByteArray, status);
        QFETCH(bool, choose);
        QFETCH(QString, text);
        Rig rig;
        rig.link.status = status;
        if (choose)
            rig.chooser.slotClicked(1);
        rig.chooser.start();
        QCOMPARE(rig.view.messages, QStringList{text});
        // Holding: the port stays open and ours, nothing runs.
        QVERIFY(rig.chooser.portOpen());
        QCOMPARE(rig.owner, int(PortOwner::LiveDisplay));
        QVERIFY(!rig.chooser.timerRunning());
        QCOMPARE(rig.chooser.openWindows(), 0);
        QCOMPARE(rig.link.polls(), 0);
        QVERIFY(rig.view.enabled);
    }

    void startOpensTheChosenSlotsAndPollsOnce()
    {
        Rig rig;
        rig.run(false);
        // Show's look (open, status, close), then Start reopens the port and reads the status
        // twice before its first poll; run(false) opens no file.
        QCOMPARE(rig.link.calls, (QStringList{"open", "status", "close", "open", "status", "status", "poll"}));
        QCOMPARE(rig.display(1)->attached, QList<int>{12});
        QCOMPARE(rig.display(3)->attached, QList<int>{34});
        QVERIFY(rig.display(1)->visible && rig.display(3)->visible);
        // Only the chosen slots' windows open; window 0 and the unchosen slots stay hidden.
        QVERIFY(!rig.display(2)->visible && !rig.display(4)->visible && !rig.display(0)->visible);
        QCOMPARE(rig.chooser.openWindows(), 2);
        QVERIFY(rig.chooser.timerRunning());
        QCOMPARE(rig.owner, int(PortOwner::LiveDisplay));
        // The view stays disabled while the run holds the port; each way a run or recording ends
        // in the tests below enables it again.
        QVERIFY(!rig.view.enabled);
        QVERIFY(rig.files().isEmpty());

        // One request at a time: ticks while it is under way send nothing.
        rig.chooser.tick();
        rig.chooser.tick();
        QCOMPARE(rig.link.polls(), 1);
        // Answering the outstanding poll is what lets the next tick send a new one.
        rig.link.reply(ChooserLink::Nothing);
        rig.chooser.tick();
        QCOMPARE(rig.link.polls(), 2);
    }

    // A packet reaches a window and the file only with result 1, type byte 1, the full or short
    // length, marker bits 0 or 1 and the pdn of a chosen slot; a paused display is still offered
    // the packet, but nothing is recorded.
    void routing_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("dataCode");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("window");    // the window offered the packet, -1 none
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<bool>("paused");
        const QByteArray good = sensorPayload(12);
        QTest::newRow("routed") << 1 << 1 << good << 1 << true << false;
        QTest::newRow("second slot, short form") << 1 << 1 << sensorPayload(34, 0, true) << 3 << true << false;
        QTest::newRow("marker bits 1") << 1 << 1 << sensorPayload(12, 1) << 1 << true << false;
        QTest::newRow("marker bits 2") << 1 << 1 << sensorPayload(12, 2) << -1 << false << false;
        QTest::newRow("marker bits 3") << 1 << 1 << sensorPayload(34, 3) << -1 << false << false;
        QTest::newRow("pdn of no slot") << 1 << 1 << sensorPayload(99) << -1 << false << false;
        QTest::newRow("pdn of an unchosen slot") << 1 << 1 << sensorPayload(56) << -1 << false << false;
        QByteArray wrongType = good;
        wrongType[0] = 2;
        QTest::newRow("type byte 2") << 1 << 1 << wrongType << -1 << false << false;
        QTest::newRow("10-byte packet") << 1 << 1 << good.left(10) << -1 << false << false;
        QTest::newRow("144-byte packet") << 1 << 1 << good.left(144) << -1 << false << false;
        QTest::newRow("nothing waiting") << 0 << 0x40 << QByteArray(1, '\0') << -1 << false << false;
        QTest::newRow("failed poll") << -1 << 1 << good << -1 << false << false;
        QTest::newRow("paused display") << 1 << 1 << good << 1 << false << true;
    }
    void routing()
    {
        QFETCH(int, result);
        QFETCH(int, dataCode);
        QFETCH(QByteArray, payload);
        QFETCH(int, window);
        QFETCH(bool, recorded);
        QFETCH(bool, paused);
        Rig rig;
        // Slot 2 holds 56, but run() binds windows 1 and 3 only, which makes 56 the pdn of an
        // unchosen slot.
        rig.link.status = statusWith({12, 56, 34, 255});
        rig.run(true);
        rig.display(1)->paused = paused;
        rig.link.reply(result, quint8(dataCode), payload);
        for (int k = 0; k < LiveChooser::kWindows; ++k)
            QCOMPARE(rig.display(k)->offered.size(), k == window ? 1 : 0);
        if (window >= 0)
            QCOMPARE(rig.display(window)->offered.first(), payload);
        // run(true) creates the file at Start, so it exists even when nothing is written, and then
        // it holds only its 512-byte start.
        QCOMPARE(rig.files(), QStringList{kName});
        const QByteArray file = rig.fileBytes(kName);
        // A recorded packet adds its payload plus 7 framing bytes, so the 152 in the later size
        // checks is one packet of a 145-byte payload.
        QCOMPARE(file.size(), 512 + (recorded ? 5 + payload.size() + 2 : 0));
        if (recorded)
            QCOMPARE(file.mid(512), frameOf(payload));
        QVERIFY(rig.view.messages.isEmpty());
    }

    // Packets that arrive after their poll gave up wait on the link; the chooser must still route
    // and record them, in arrival order, between the answered polls.
    void packetsThatCameLateAreRoutedAndRecorded()
    {
        Rig rig;
        rig.run(true);
        rig.link.replyPacket(sensorPayload(12, 0, false, 4096));
        // Two packets came after their polls gave up: the tick hands them over as it
        // sends the next poll, and they go where any packet goes.
        rig.link.waiting = {sensorPayload(34, 0, false, 5120), sensorPayload(12, 0, false, 6144)};
        // One tick both takes the two waiting packets and sends poll 2, which stays outstanding.
        rig.chooser.tick();
        QCOMPARE(rig.link.polls(), 2);
        QVERIFY(rig.link.pollOutstanding());
        QCOMPARE(rig.display(3)->offered, QList<QByteArray>{sensorPayload(34, 0, false, 5120)});
        // Window 1 holds the answered poll's packet and the late packet from 12.
        QCOMPARE(rig.display(1)->offered.size(), 2);
        rig.link.replyPacket(sensorPayload(34, 0, false, 7168));
        // The file keeps arrival order: poll 1's answer, the two late packets, then poll 2's
        // answer.
        QCOMPARE(rig.fileBytes(kName).mid(512),
                 frameOf(sensorPayload(12, 0, false, 4096)) + frameOf(sensorPayload(34, 0, false, 5120))
                     + frameOf(sensorPayload(12, 0, false, 6144)) + frameOf(sensorPayload(34, 0, false, 7168)));
        QVERIFY(rig.view.messages.isEmpty());
    }

    // Every operation that lets the line go must first take what is still waiting on it, while the
    // old routes and file stand; afterwards show keeps the same recording open, Start opens a new
    // one, and connect and pause end it.
    void packetsThatCameInBeforeTheLineIsLetGo_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("running");  // recording goes on into the same file
        QTest::newRow("start") << "start" << false;
        QTest::newRow("connect") << "connect" << false;
        QTest::newRow("show") << "show" << true;
        QTest::newRow("pause") << "pause" << false;
    }
    void packetsThatCameInBeforeTheLineIsLetGo()
    {
        QFETCH(QString, operation);
        QFETCH(bool, running);
        Rig rig;
        rig.run(true);
        rig.link.replyPacket(sensorPayload(12, 0, false, 4096));
        rig.chooser.tick();
        rig.link.waiting = {sensorPayload(34, 0, false, 5120)};
        rig.link.calls.clear();
        // A later second, so the file Start opens gets another name and kName can be checked for
        // the old frames alone.
        Clock::setNowSource([] { return QDateTime(QDate(2014, 3, 12), QTime(10, 16, 1)); });
        if (operation == "start")
            rig.chooser.start();
        else if (operation == "connect")
            rig.chooser.connectLink();
        else if (operation == "show")
            rig.chooser.shown(false);
        else
            rig.chooser.pauseLink();
        // Taken while the old link and its file still stand.
        QCOMPARE(rig.link.takes, 1);
        QCOMPARE(rig.link.calls.first(), QStringLiteral("close"));
        QCOMPARE(rig.display(3)->offered, QList<QByteArray>{sensorPayload(34, 0, false, 5120)});
        QCOMPARE(rig.fileBytes(kName).mid(512),
                 frameOf(sensorPayload(12, 0, false, 4096)) + frameOf(sensorPayload(34, 0, false, 5120)));
        QCOMPARE(rig.chooser.recording().isOpen(), running || operation == "start");
        QVERIFY(rig.view.messages.isEmpty());
    }

    // Routes follow a slot's pdn at the time it is clicked, not at Start and not when a window is
    // bound to another pdn.
    void routeIsTheSlotsPdnAtTheClick()
    {
        Rig rig;
        rig.run(true);
        // Deselecting slot C closes its window at the next Start, but its route stays:
        // its sensor's packets still reach the window and the file.
        rig.chooser.slotClicked(3);
        rig.chooser.start();
        QVERIFY(!rig.display(3)->visible);
        QCOMPARE(rig.display(3)->pdn(), 34);
        QCOMPARE(rig.chooser.openWindows(), 1);
        rig.link.replyPacket(sensorPayload(34));
        QCOMPARE(rig.display(3)->offered.size(), 1);
        // The second Start, in the same second, began a new file, and the 34 packet is that file's
        // one 152-byte frame.
        QCOMPARE(rig.fileBytes(rig.files().last()).size(), 512 + 152);

        // Slot A holds another sensor after the user closed its window: Start binds the
        // window to it, but only a click would route its packets there.
        rig.display(1)->close();
        rig.chooser.tick();  // the last window went: the link stops
        QVERIFY(!rig.chooser.portOpen());
        rig.link.status = statusWith({56, 255, 34, 255});
        rig.chooser.start();
        QCOMPARE(rig.display(1)->pdn(), 56);
        // Start binds window 1 to pdn 56, yet route(56) reads 0, and neither window 1 nor window 0
        // is offered the 56 packet or the stale 12 packet.
        QCOMPARE(rig.chooser.route(56), 0);
        rig.link.replyPacket(sensorPayload(56));
        rig.chooser.tick();
        rig.link.replyPacket(sensorPayload(12));
        QVERIFY(rig.display(1)->offered.isEmpty());
        QVERIFY(rig.display(0)->offered.isEmpty());
    }

    void startDuringARunBeginsANewFile()
    {
        Rig rig;
        rig.link.status = statusWith({12, 56, 34, 255});
        rig.run(true);
        rig.link.replyPacket(sensorPayload(12));
        Clock::setNowSource([] { return QDateTime(QDate(2014, 3, 12), QTime(10, 16, 1)); });
        // Slot 2 joins the chosen slots; Start at the new second closes kName and opens a file
        // named from that second.
        rig.chooser.slotClicked(2);
        rig.chooser.start();
        QCOMPARE(rig.files(), (QStringList{kName, "E20140312_101601_ALL.yrv"}));
        // kName keeps the one frame written before the second Start.
        QCOMPARE(rig.fileBytes(kName).size(), 512 + 152);
        // The new slot's window opens; open windows are not bound again.
        QCOMPARE(rig.display(1)->attached, QList<int>{12});
        QCOMPARE(rig.display(2)->attached, QList<int>{56});
        QCOMPARE(rig.chooser.openWindows(), 3);
        QVERIFY(rig.chooser.timerRunning());
        QVERIFY(!rig.view.enabled);
        rig.link.replyPacket(sensorPayload(56));
        // The new slot's packet goes only to the new file; kName does not grow.
        QCOMPARE(rig.fileBytes("E20140312_101601_ALL.yrv").mid(512), frameOf(sensorPayload(56)));
        QCOMPARE(rig.fileBytes(kName).size(), 512 + 152);
    }

    // Two Starts in the same second must not overwrite: the second file takes a _2 suffix and each
    // file holds only its own packet.
    void twoStartsInOneSecondKeepBothFiles()
    {
        Rig rig;
        rig.run(true);
        rig.link.replyPacket(sensorPayload(12));
        rig.chooser.start();
        rig.chooser.tick();
        rig.link.replyPacket(sensorPayload(34));
        QCOMPARE(rig.files(), (QStringList{kName, "E20140312_101500_ALL_2.yrv"}));
        QCOMPARE(rig.fileBytes(kName).mid(512), frameOf(sensorPayload(12)));
        QCOMPARE(rig.fileBytes("E20140312_101500_ALL_2.yrv").mid(512), frameOf(sensorPayload(34)));
        QCOMPARE(rig.chooser.recording().recordName(), QStringLiteral("E20140312_101500_ALL_2.yrv"));
    }

    // Pause, pause followed by resume, and connect each end the recording visibly: the file is
    // closed, the view's check cleared and the view enabled.
    void recordingEndsVisibly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("pause") << "pause";
        QTest::newRow("pause and resume") << "resume";
        QTest::newRow("connect") << "connect";
    }
    void recordingEndsVisibly()
    {
        QFETCH(QString, how);
        Rig rig;
        rig.run(true);
        rig.link.replyPacket(sensorPayload(12));
        rig.link.calls.clear();
        if (how == "connect") {
            rig.chooser.connectLink();
        } else {
            rig.chooser.pauseLink();
            // Pause gives the port up at once.
            QCOMPARE(rig.owner, int(PortOwner::Free));
            // While the main window holds the port, the paused tick must not use the link, so the
            // log holds only the pause's close.
            rig.owner = PortOwner::Console;
            rig.chooser.tick();  // paused: the tick does nothing
            QCOMPARE(rig.link.calls, QStringList{"close"});
            // The port is Free again before the resume, since busyPortIsRefused shows a resume is
            // turned down while the port is busy.
            rig.owner = PortOwner::Free;
            if (how == "resume")
                rig.chooser.resumeLink();
        }
        QVERIFY(!rig.chooser.recording().isOpen());
        QVERIFY(!rig.view.checked);
        QVERIFY(rig.view.enabled);
        // The display goes on (after a resume or a connect); nothing more is recorded.
        QCOMPARE(rig.chooser.openWindows(), 2);
        QVERIFY(rig.chooser.timerRunning());
        // After resume or connect the chooser owns the port and polls again; the packet still
        // reaches window 1, but the file stays at one frame.
        if (how != "pause") {
            QCOMPARE(rig.owner, int(PortOwner::LiveDisplay));
            rig.chooser.tick();
            rig.link.replyPacket(sensorPayload(12));
            QCOMPARE(rig.display(1)->offered.size(), 2);
        }
        QCOMPARE(rig.fileBytes(kName).size(), 512 + 152);
        QVERIFY(rig.view.messages.isEmpty());
    }

    // A closed window is noticed at the next tick; only when the last one goes do the timer, the
    // link and the recording stop, also after a pause that handed the port to the main window.
    void lastWindowClosedStopsTheLink_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("running") << false;
        QTest::newRow("paused by the main window") << true;
    }
    void lastWindowClosedStopsTheLink()
    {
        QFETCH(bool, paused);
        Rig rig;
        rig.run(true);
        if (paused) {
            rig.chooser.pauseLink();
            rig.owner = PortOwner::Console;
        }
        rig.display(1)->close();
        rig.chooser.tick();
        // One window is still open, so the run goes on.
        QVERIFY(rig.chooser.timerRunning());
        rig.display(3)->close();
        rig.chooser.tick();
        QVERIFY(!rig.chooser.timerRunning());
        QVERIFY(!rig.chooser.portOpen());
        QVERIFY(!rig.link.isOpen);
        // The main window's value stays while it holds the port.
        QCOMPARE(rig.owner, paused ? int(PortOwner::Console) : int(PortOwner::Free));
        QVERIFY(!rig.chooser.recording().isOpen());
        QVERIFY(rig.view.enabled);
        QCOMPARE(rig.view.checked, !paused);  // a pause had already shown its end
    }

    // A Lost result, whether on the reply or on sending the request, ends the run with the connect
    // message: the port is closed and Free, and the recording is closed with what it held.
    void lostLinkEndsTheRunCleanly_data()
    {
        QTest::addColumn<bool>("whileSending");
        QTest::newRow("reply") << false;
        QTest::newRow("request") << true;
    }
    void lostLinkEndsTheRunCleanly()
    {
        QFETCH(bool, whileSending);
        Rig rig;
        rig.run(true);
        rig.link.replyPacket(sensorPayload(12));
        if (whileSending) {
            // The next tick's send reports Lost before any reply comes.
            rig.link.sendResult = ChooserLink::Lost;
            rig.chooser.tick();
        } else {
            rig.chooser.tick();
            // Here the poll goes out and its reply reports Lost.
            rig.link.reply(ChooserLink::Lost);
        }
        QCOMPARE(rig.view.messages, QStringList{"Connect the Device again"});
        QVERIFY(!rig.chooser.portOpen());
        QVERIFY(!rig.link.isOpen);
        QCOMPARE(rig.owner, int(PortOwner::Free));
        QVERIFY(!rig.chooser.recording().isOpen());
        QVERIFY(!rig.view.checked);
        // The file ends at the frame written before the loss.
        QCOMPARE(rig.fileBytes(kName), rig.fileBytes(kName).left(512) + frameOf(sensorPayload(12)));
        // Stalled: the windows stay and the ticks do nothing until they close.
        const int polls = rig.link.polls();
        rig.chooser.tick();
        QCOMPARE(rig.link.polls(), polls);
        QCOMPARE(rig.view.messages.size(), 1);
        rig.display(1)->close();
        rig.display(3)->close();
        rig.chooser.tick();
        QVERIFY(!rig.chooser.timerRunning());
    }

    void showDuringARun()
    {
        Rig rig;
        rig.run(true);
        rig.link.calls.clear();
        // Restored from the task bar: the link is left alone.
        rig.chooser.shown(true);
        QVERIFY(rig.link.calls.isEmpty());
        QVERIFY(rig.chooser.recording().isOpen());
        // Shown by the program: the link is made anew, the recording goes on.
        rig.chooser.shown(false);
        // The link is closed and opened again with a status read; no close follows, since the run
        // keeps the port.
        QCOMPARE(rig.link.calls, (QStringList{"close", "open", "status"}));
        QVERIFY(rig.chooser.portOpen());
        QVERIFY(rig.chooser.recording().isOpen());
        rig.chooser.tick();
        rig.link.replyPacket(sensorPayload(34));
        // The packet after the new link-up goes into kName, the same recording.
        QCOMPARE(rig.fileBytes(kName).size(), 512 + 152);
    }

    // With no run, a restore from the task bar still looks at the controller the way a show by the
    // program does.
    void restoredIdleChooserLooksAgain()
    {
        Rig rig;
        rig.chooser.shown(true);
        QCOMPARE(rig.link.calls, (QStringList{"open", "status", "close"}));
    }

    void closingTheChooserStopsEverything()
    {
        Rig rig;
        rig.run(true);
        rig.chooser.closeChooser();
        QVERIFY(!rig.chooser.portOpen());
        QVERIFY(!rig.link.isOpen);
        QVERIFY(!rig.chooser.timerRunning());
        QCOMPARE(rig.owner, int(PortOwner::Free));
        QVERIFY(!rig.chooser.recording().isOpen());
        QCOMPARE(rig.chooser.openWindows(), 0);
        // Closing builds the five displays anew, taking the count from 5 to 10, and leaves each
        // one unbound and hidden.
        QCOMPARE(rig.view.created, 10);
        for (int k = 0; k < LiveChooser::kWindows; ++k) {
            QCOMPARE(rig.chooser.display(k)->pdn(), -1);
            QVERIFY(!rig.chooser.display(k)->isShown());
        }
        QVERIFY(rig.view.enabled);
    }

    // Destroying the chooser mid-run, with no Rig around it, must close the link, free the owner
    // value and leave the recorded frame in a file that can still be opened.
    void destructionClosesPortAndFile()
    {
        QTemporaryDir dir;
        int owner = PortOwner::Free;
        FakeLink link;
        FakeView view;
        // The chooser is given pointers to owner, link and view, which outlive it in this test.
        auto chooser = std::make_unique<LiveChooser>(&owner, ChooserPolicy::liveDisplay(), &link, &view);
        chooser->setRecordingDirectory(dir.path());
        chooser->createDisplays();
        // A checked view asks Start to record; every test that ends a recording expects it
        // cleared.
        view.checked = true;
        chooser->shown(false);
        chooser->slotClicked(1);
        chooser->start();
        link.replyPacket(sensorPayload(12));
        // The path is read while the chooser still exists, since reset destroys it.
        const QString path = chooser->recording().path();
        chooser.reset();
        QVERIFY(!link.isOpen);
        QCOMPARE(owner, int(PortOwner::Free));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.size(), 512 + 152);
    }

    // Three faults stop the recording at Start: an unreadable status, a status whose identity is
    // not accepted, and a directory that cannot hold the file; each shows its message once and the
    // run goes on unrecorded.
    void recordingThatCannotStart_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("status unread")
            << "status" << "The controller status could not be read: this run is not recorded.";
        QTest::newRow("not a controller")
            << "identity" << "The controller status could not be read: this run is not recorded.";
        QTest::newRow("directory unwritable")
            << "directory"
            << "The recording file E20140312_101500_ALL.yrv could not be created: this run is not recorded.";
    }
    void recordingThatCannotStart()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        Rig rig;
        if (fault == "status")
            rig.link.failStatusAt = {3};  // the status of Start itself
        if (fault == "identity")
            rig.link.status = statusWith({12, 255, 34, 255}, "XXXXXX");
        if (fault == "directory")
            rig.chooser.setRecordingDirectory(rig.dir.filePath("missing"));
        rig.run(true);
        QCOMPARE(rig.view.messages, QStringList{text});
        QVERIFY(!rig.chooser.recording().isOpen());
        QVERIFY(!rig.view.checked);
        QVERIFY(rig.view.enabled);
        QVERIFY(rig.files().isEmpty());
        // The run itself goes on.
        QCOMPARE(rig.chooser.openWindows(), 2);
        rig.link.replyPacket(sensorPayload(12));
        QCOMPARE(rig.display(1)->offered.size(), 1);
    }

    // A write that fails mid-run stops only the recording, with one message, while the display
    // keeps getting packets.
    void failingWriteStopsTheRecordingOnce()
    {
        Rig rig;
        rig.run(true);
        rig.link.replyPacket(sensorPayload(12));
        // The file may grow by one more frame and no more.
        rlimit before;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        // Passing RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; while it is
        // ignored the write fails with an error instead.
        auto *previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        small.rlim_cur = 512 + 2 * 152;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // Ticks that come while the message is up leave the link alone.
        int pollsDuringMessage = -1;
        rig.view.whileShown = [&] {
            const int before = rig.link.polls();
            rig.chooser.tick();
            rig.chooser.tick();
            pollsDuringMessage = rig.link.polls() - before;
        };
        // The first loop packet fits and is written, the second fails the write and stops the
        // recording, and the last two are displayed but never written, so only one message
        // appears.
        for (int i = 0; i < 4; ++i) {
            rig.chooser.tick();
            rig.link.replyPacket(sensorPayload(12, 0, false, 4096 + 1024 * (i + 1)));
        }
        // The limit and the handler are restored before the checks, so a failed QCOMPARE cannot
        // leave them in force for later tests.
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
        QCOMPARE(rig.view.messages,
                 QStringList{"Writing the recording file E20140312_101500_ALL.yrv failed: the recording has stopped."});
        QVERIFY(!rig.chooser.recording().isOpen());
        QVERIFY(!rig.view.checked);
        QCOMPARE(pollsDuringMessage, 0);
        QCOMPARE(rig.display(1)->offered.size(), 5);  // the display never stopped
        const QByteArray file = rig.fileBytes(kName);
        QCOMPARE(file.size(), 512 + 2 * 152);
        // The second frame is the first loop packet, 4096 + 1024.
        QCOMPARE(file.mid(512 + 152), frameOf(sensorPayload(12, 0, false, 4096 + 1024)));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(TestLiveChooser)
#include "tst_livechooser.moc"
