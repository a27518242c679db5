// The port ownership: every (portOwner, pausedOwner) start state through acquire and
// release, with the pause and resume calls made to the choosers.
#include "console/deviceaction.h"
#include "console/portowner.h"

#include <QtTest>

class TestPortOwner : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a start state, then what acquireComPort and releaseComPort should return, the
    // two fields after each call, and the chooser calls each call makes.
    void acquireAndRelease_data()
    {
        QTest::addColumn<int>("owner");
        QTest::addColumn<int>("paused");
        QTest::addColumn<int>("acquireResult");
        QTest::addColumn<int>("ownerAfterAcquire");
        QTest::addColumn<int>("pausedAfterAcquire");
        QTest::addColumn<QStringList>("acquireCalls");
        QTest::addColumn<int>("releaseResult");
        QTest::addColumn<int>("ownerAfterRelease");
        QTest::addColumn<int>("pausedAfterRelease");
        QTest::addColumn<QStringList>("releaseCalls");

        // Port free: acquire returns 0 and sets the owner to 1 with nothing paused and no chooser
        // calls, and release returns the port to 0.
        QTest::newRow("free") << 0 << 0 << 0 << 1 << 0 << QStringList() << 0 << 0 << 0 << QStringList();
        // The pause hook frees the port, so acquire takes it (owner 1) and records 2 as paused.
        // Release frees the port before it resumes the chooser, so the resume log shows owner 0.
        QTest::newRow("live display") << 2 << 0 << 0 << 1 << 2 << QStringList{"pause 2"} << 0 << 0 << 0
                                      << QStringList{"resume 2 (owner 0)"};
        QTest::newRow("biofeedback") << 3 << 0 << 0 << 1 << 3 << QStringList{"pause 3"} << 0 << 0 << 0
                                     << QStringList{"resume 3 (owner 0)"};
        QTest::newRow("game") << 4 << 0 << 0 << 1 << 4 << QStringList{"pause 4"} << 0 << 0 << 0
                              << QStringList{"resume 4 (owner 0)"};
        // Busy: nothing changes on acquire; release then frees what the caller holds.
        QTest::newRow("console busy") << 1 << 0 << -1 << 1 << 0 << QStringList() << 0 << 0 << 0 << QStringList();
        // Acquire fails with -1 and changes nothing, but release still frees the port and resumes
        // the chooser recorded as paused.
        QTest::newRow("console busy, chooser paused")
            << 1 << 2 << -1 << 1 << 2 << QStringList() << 0 << 0 << 0 << QStringList{"resume 2 (owner 0)"};
        // An owner outside the known values is refused like a busy console.
        QTest::newRow("unknown owner") << 7 << 0 << -1 << 7 << 0 << QStringList() << 0 << 0 << 0 << QStringList();
        // Release refuses a paused owner it does not know: it returns -1, leaves both fields as
        // they were and makes no resume call.
        QTest::newRow("unknown paused owner")
            << 1 << 9 << -1 << 1 << 9 << QStringList() << -1 << 1 << 9 << QStringList();
    }

    void acquireAndRelease()
    {
        QFETCH(int, owner);
        QFETCH(int, paused);
        PortOwnership ports;
        ports.portOwner = owner;
        ports.pausedOwner = paused;
        QStringList calls;
        // The pause hook clears the owner through portOwnerAddress, as a chooser's pause does. The
        // resume hook only logs, and it reads portOwner at the moment of the call.
        ports.setChooserCalls(
            [&](int who) {
                calls << QStringLiteral("pause %1").arg(who);
                *ports.portOwnerAddress() = PortOwner::Free;  // what a chooser's pause does
            },
            [&](int who) { calls << QStringLiteral("resume %1 (owner %2)").arg(who).arg(ports.portOwner); });

        QTEST(ports.acquireComPort(), "acquireResult");
        QTEST(ports.portOwner, "ownerAfterAcquire");
        QTEST(ports.pausedOwner, "pausedAfterAcquire");
        QTEST(calls, "acquireCalls");
        // Cleared so that only the calls made by release are compared with releaseCalls.
        calls.clear();
        QTEST(ports.releaseComPort(), "releaseResult");
        QTEST(ports.portOwner, "ownerAfterRelease");
        QTEST(ports.pausedOwner, "pausedAfterRelease");
        QTEST(calls, "releaseCalls");
    }

    void resumedChooserKeepsThePort()
    {
        // A chooser whose display is still open takes the port back on resume.
        PortOwnership ports;
        ports.portOwner = PortOwner::Biofeedback;
        // The resume hook takes the port back for the resumed chooser, so after release
        // Biofeedback owns it again and nothing is left paused.
        ports.setChooserCalls([&](int) { ports.portOwner = PortOwner::Free; },
                              [&](int who) { ports.portOwner = who; });
        QCOMPARE(ports.acquireComPort(), 0);
        QCOMPARE(ports.releaseComPort(), 0);
        QCOMPARE(ports.portOwner, int(PortOwner::Biofeedback));
        QCOMPARE(ports.pausedOwner, int(PortOwner::Free));
    }

    void frameWithoutController()
    {
        // No controller: the device area is emptied, the commands never run, and the
        // port is given back.
        qputenv("TAMRELO_COM_PORTS", "/nonexistent/tamrelo-port");
        PortOwnership ports;
        int resets = 0;
        bool ran = false;
        QCOMPARE(runDeviceAction(&ports, [&](PortHandle *) { ran = true; return 0; }, [&] { ++resets; }),
                 int(DeviceAction::Failed));
        QVERIFY(!ran);
        QCOMPARE(resets, 1);
        QCOMPARE(ports.portOwner, int(PortOwner::Free));
    }

    // The console already holds the port, so the action returns PortBusy without running the reset
    // or touching the owner.
    void frameWhileBusy()
    {
        PortOwnership ports;
        ports.portOwner = PortOwner::Console;
        int resets = 0;
        QCOMPARE(runDeviceAction(&ports, [](PortHandle *) { return 0; }, [&] { ++resets; }),
                 int(DeviceAction::PortBusy));
        QCOMPARE(resets, 0);
        QCOMPARE(ports.portOwner, int(PortOwner::Console));
    }
};

QTEST_GUILESS_MAIN(TestPortOwner)
#include "tst_portowner.moc"
