// What differs between the live display chooser, the biofeedback chooser and the
// training-game chooser, run as one table against all three policies of the machine.
#include "chooserdoubles.h"
#include "platform/clock.h"

#include <QtTest>

namespace {

enum Kind { LiveDisplay, Biofeedback, Game };

ChooserPolicy policyOf(int kind)
{
    switch (kind) {
    case LiveDisplay: return ChooserPolicy::liveDisplay();
    // The biofeedback and game choosers are both built by biofeedback(), told apart only by the
    // flag passed in: false here, true in the default case below.
    case Biofeedback: return ChooserPolicy::biofeedback(false);
    // Any kind other than LiveDisplay or Biofeedback falls here, so Game and any unknown int both
    // get the game policy.
    default: return ChooserPolicy::biofeedback(true);
    }
}

const char *nameOf(int kind)
{
    // Used only to build row names, and it names any unknown kind "game", matching the default of
    // policyOf.
    return kind == LiveDisplay ? "live display" : kind == Biofeedback ? "biofeedback" : "game";
}

// The debug output while it lives.
struct DebugCapture {
    // The list is cleared before the handler goes in, so each capture starts empty. Only
    // QtDebugMsg text is kept; warnings and other types are dropped. The lambda captures nothing
    // so that it can convert to the plain function pointer QtMessageHandler, which is why the
    // lines live in a static rather than in a member.
    DebugCapture()
    {
        lines().clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtDebugMsg)
                lines() << text;
        });
    }
    // Puts back whatever handler was installed when this capture was made. The collected lines
    // stay in the static list until the next capture clears them.
    ~DebugCapture() { qInstallMessageHandler(previous); }
    static QStringList &lines()
    {
        // One list shared by every DebugCapture, reached through this function-local static.
        static QStringList l;
        return l;
    }
    QtMessageHandler previous;
};

}

class TestChooserPolicy : public QObject {
    Q_OBJECT
private slots:
    // Qt runs init before each test function and each data row, so the clock's time is fixed for
    // every case. cleanup removes the source again.
    void init()
    {
        Clock::setNowSource([] { return QDateTime(QDate(2014, 3, 12), QTime(10, 15, 0)); });
    }
    void cleanup() { Clock::setNowSource(nullptr); }

    // Four marker-bit values per kind give twelve rows. The live display takes a packet only for
    // bits 0 and 1. Biofeedback and game take bits 0 to 2, and for bits 3 they drop the packet
    // with one "bad quality" debug line. For example, game with bits 2 gives taken true and
    // badQuality false.
    void dropRule_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("markerBits");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("badQuality");
        for (int kind : {LiveDisplay, Biofeedback, Game}) {
            const bool live = kind == LiveDisplay;
            for (int bits = 0; bits < 4; ++bits) {
                const bool taken = live ? bits < 2 : bits < 3;
                QTest::addRow("%s, marker bits %d", nameOf(kind), bits) << kind << bits << taken << (!live && bits == 3);
            }
        }
    }
    void dropRule()
    {
        QFETCH(int, kind);
        QFETCH(int, markerBits);
        QFETCH(bool, taken);
        QFETCH(bool, badQuality);
        Rig rig(policyOf(kind));
        rig.run(true);
        rig.chooser.tick();
        // The capture begins after run and tick, so only debug output caused by the reply below is
        // compared.
        DebugCapture debug;
        rig.link.replyPacket(sensorPayload(12, markerBits));
        QCOMPARE(rig.display(1)->offered.size(), taken ? 1 : 0);
        const QByteArray file = rig.fileBytes(rig.files().value(0));
        // The first file holds 512 bytes plus 152 for a taken packet: 664 when taken and 512 when
        // dropped, so a dropped packet writes nothing to it.
        QCOMPARE(file.size(), 512 + (taken ? 152 : 0));
        QCOMPARE(DebugCapture::lines(), badQuality ? QStringList{"bad quality"} : QStringList{});
    }

    // Only the live display polls as it starts. Game windows start hidden, and the debug column
    // holds line prefixes that are compared with startsWith.
    void startOpensTheWindows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("pollsAtStart");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QStringList>("runCalls");  // of slot A's window
        QTest::addColumn<QStringList>("debug");
        QTest::newRow("live display") << int(LiveDisplay) << 1 << true << QStringList{} << QStringList{};
        QTest::newRow("biofeedback") << int(Biofeedback) << 0 << true << QStringList{"reset 0"}
                                     << QStringList{"sdw 1= ", "sdw 3= "};
        QTest::newRow("game") << int(Game) << 0 << false << QStringList{"reset 1", "game 12", "markOpen 1"}
                              << QStringList{"sdw 1= ", "sdw 3= "};
    }
    void startOpensTheWindows()
    {
        QFETCH(int, kind);
        QFETCH(int, pollsAtStart);
        QFETCH(bool, visible);
        QFETCH(QStringList, runCalls);
        QFETCH(QStringList, debug);
        Rig rig(policyOf(kind));
        QStringList lines;
        {
            DebugCapture capture;
            // The lines are copied inside the block, before the capture's destructor puts the
            // previous handler back.
            rig.run(false);
            lines = DebugCapture::lines();
        }
        QCOMPARE(rig.link.polls(), pollsAtStart);
        QCOMPARE(rig.display(1)->runCalls, runCalls);
        QCOMPARE(rig.display(3)->attached, QList<int>{34});
        QCOMPARE(rig.display(1)->visible, visible);
        QCOMPARE(rig.display(3)->visible, visible);
        QCOMPARE(rig.chooser.openWindows(), 2);
        QCOMPARE(rig.owner, policyOf(kind).ownerValue);
        QCOMPARE(lines.size(), debug.size());
        for (int i = 0; i < debug.size(); ++i)
            QVERIFY2(lines[i].startsWith(debug[i]), qPrintable(lines[i]));
        // The first tick polls.
        rig.chooser.tick();
        // After the tick there is one poll for every kind: 1 from the start plus none for the live
        // display, and none plus 1 for the others.
        QCOMPARE(rig.link.polls(), 1);

        // A second Start leaves the counted windows as they are.
        if (pollsAtStart == 0)
            rig.link.reply(ChooserLink::Nothing);
        rig.chooser.start();
        QCOMPARE(rig.display(1)->runCalls, runCalls);
        // runCalls are unchanged while the attachment becomes 12, so the second start does not run
        // the window again.
        QCOMPARE(rig.display(1)->attached, QList<int>{12});
        QCOMPARE(rig.chooser.openWindows(), 2);
    }

    // The live display lets the port, timer and recording go at the close itself. Biofeedback and
    // game keep them until the next tick.
    void closeRule_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("linkStaysToTheTick");
        QTest::newRow("live display") << int(LiveDisplay) << false;
        QTest::newRow("biofeedback") << int(Biofeedback) << true;
        QTest::newRow("game") << int(Game) << true;
    }
    void closeRule()
    {
        QFETCH(int, kind);
        QFETCH(bool, linkStaysToTheTick);
        Rig rig(policyOf(kind));
        rig.run(true);
        rig.chooser.closeChooser();
        // Every counted window is closed and replaced by a fresh one at once.
        QCOMPARE(rig.chooser.openWindows(), 0);
        QCOMPARE(rig.view.created, 10);
        for (int k = 0; k < LiveChooser::kWindows; ++k)
            QCOMPARE(rig.chooser.display(k)->pdn(), -1);
        QCOMPARE(rig.chooser.portOpen(), linkStaysToTheTick);
        QCOMPARE(rig.chooser.timerRunning(), linkStaysToTheTick);
        QCOMPARE(rig.chooser.recording().isOpen(), linkStaysToTheTick);
        // Whatever the rule, the next tick leaves nothing held.
        rig.chooser.tick();
        QVERIFY(!rig.chooser.portOpen());
        QVERIFY(!rig.link.isOpen);
        QVERIFY(!rig.chooser.timerRunning());
        QVERIFY(!rig.chooser.recording().isOpen());
        QCOMPARE(rig.owner, int(PortOwner::Free));
        QVERIFY(rig.view.enabled);
        // The file is still just its 512 bytes, so nothing was written for the run.
        QCOMPARE(rig.fileBytes(rig.files().value(0)).size(), 512);
    }

    void busyRefusals_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("holder");
        QTest::addColumn<bool>("refused");
        for (int kind : {LiveDisplay, Biofeedback, Game}) {
            // A start is refused unless the preset holder equals the kind's own ownerValue.
            const int own = policyOf(kind).ownerValue;
            for (int holder = PortOwner::Console; holder <= PortOwner::TrainingGame; ++holder)
                QTest::addRow("%s while %d holds the port", nameOf(kind), holder) << kind << holder << (holder != own);
        }
    }
    void busyRefusals()
    {
        QFETCH(int, kind);
        QFETCH(int, holder);
        QFETCH(bool, refused);
        Rig rig(policyOf(kind));
        // The owner is preset before the click and the start, so the busy check sees another
        // holder.
        rig.owner = holder;
        rig.chooser.slotClicked(1);
        rig.chooser.start();
        if (refused) {
            // A refusal shows exactly one message, makes no link calls and leaves the holder as it
            // was.
            QCOMPARE(rig.view.messages, QStringList{"Comport is busy,try again later"});
            QVERIFY(rig.link.calls.isEmpty());
            QCOMPARE(rig.owner, holder);
        } else {
            QVERIFY(rig.view.messages.isEmpty());
            // When the policy already holds the port, start goes ahead with the single clicked
            // slot.
            QCOMPARE(rig.chooser.openWindows(), 1);
        }
    }

    void showDuringARun_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("live display") << int(LiveDisplay);
        QTest::newRow("biofeedback") << int(Biofeedback);
        QTest::newRow("game") << int(Game);
    }
    void showDuringARun()
    {
        // A show of the chooser during a run keeps the link: the game's windows are
        // hidden, but they are counted, so the games go on.
        QFETCH(int, kind);
        Rig rig(policyOf(kind));
        rig.run(true);
        rig.chooser.shown(false);
        QVERIFY(rig.chooser.portOpen());
        QCOMPARE(rig.owner, policyOf(kind).ownerValue);
        QVERIFY(rig.chooser.recording().isOpen());
        const int polls = rig.link.polls();
        // An outstanding poll is answered first so that the tick can issue a new one, which makes
        // the poll count rise by exactly one.
        if (rig.link.outstanding)
            rig.link.reply(ChooserLink::Nothing);
        rig.chooser.tick();
        QCOMPARE(rig.link.polls(), polls + 1);
        // The packet for 34 still reaches display 3 after the show, so the hidden game windows
        // keep getting data.
        rig.link.replyPacket(sensorPayload(34));
        QCOMPARE(rig.display(3)->offered.size(), 1);
    }
};

// GUI-less main: the chooser runs here without widgets.
QTEST_GUILESS_MAIN(TestChooserPolicy)
#include "tst_chooserpolicy.moc"
