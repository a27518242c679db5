// The biofeedback and training-game choosers on the offscreen platform against the
// emulated controller, with the program's own biofeedback and game windows.
#include "console/portowner.h"
#include "live/biofeedbackwindow.h"
#include "live/startwindowbf.h"
#include "live/tutorialgamewindow.h"
#include "widgets/windowlook.h"
#include "livesignal.h"
#include "scriptedprompt.h"
#include "ucemulator.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Logs the missing name before returning null; T defaults to QWidget for callers that only check
// visibility.
template <class T = QWidget>
T *child(QWidget *w, const char *name)
{
    T *found = w->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no widget %s", name);
    return found;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Collects visible top-level windows of type W, the windows that the choosers open themselves.
template <class W>
QList<W *> visibleWindows()
{
    QList<W *> found;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *w = qobject_cast<W *>(top); w && w->isVisible())
            found << w;
    return found;
}

// Takes the sensor's packet n and replaces the low two bits of adc[0] with markerBits, where 2 is
// passed on and 3 is rejected as bad quality.
QByteArray payloadWithMarkerBits(const SyntheticSensor &sensor, int n, int markerBits)
{
    SensorDataPayload p = sensor.packet(n);
    p.adc[0] = qint16((p.adc[0] & ~3) | markerBits);
    return p.encode();
}

}

class TestStartWindowBf : public QObject {
    Q_OBJECT

    std::unique_ptr<UcEmulator> emu;
    std::unique_ptr<QTemporaryDir> workDir;
    QString previousDir;

    QStringList recordings() const { return QDir(workDir->path()).entryList({"*.yrv"}, QDir::Files, QDir::Name); }

    // Chooses only slot A, which init gives PDN 12; ignoreMessage also fails the test unless a
    // debug line starting "sdw 1= " appears.
    void run(startwindowbf &w, bool recording)
    {
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^sdw 1= "));
        w.show();
        child<QPushButton>(&w, "CBP1")->click();
        child<QCheckBox>(&w, "checkWriteFileBox")->setChecked(recording);
        child<QPushButton>(&w, "pushButton_2")->click();
    }

private slots:
    void init()
    {
        emu = std::make_unique<UcEmulator>();
        QVERIFY(emu->isReady());
        emu->setSlotPdn(0, 12);
        // The program looks for its port through this variable, which here points at the
        // emulator's port.
        qputenv("TAMRELO_COM_PORTS", emu->portPath().toLocal8Bit());
        workDir = std::make_unique<QTemporaryDir>();
        previousDir = QDir::currentPath();
        QDir::setCurrent(workDir->path());
    }
    void cleanup()
    {
        // Windows opened by the choosers are not owned by the test, so they are hidden here before
        // pending deletes are processed.
        for (QWidget *top : QApplication::topLevelWidgets())
            top->hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QDir::setCurrent(previousDir);
        workDir.reset();
        emu.reset();
        // Pointing the variable at a path that does not exist leaves nothing for code running
        // after the test to connect to.
        qputenv("TAMRELO_COM_PORTS", "/nonexistent/tamrelo-test-port");
    }

    void form_data()
    {
        QTest::addColumn<bool>("gameMode");
        QTest::newRow("biofeedback") << false;
        QTest::newRow("game") << true;
    }
    void form()
    {
        QFETCH(bool, gameMode);
        int owner = 0;
        startwindowbf w(&owner, gameMode);
        QCOMPARE(w.gameMode(), gameMode);
        QCOMPARE(w.objectName(), QStringLiteral("startwindowbf"));
        QCOMPARE(w.windowTitle(), QStringLiteral("BioFB"));
        QCOMPARE(w.size(), QSize(189, 192));
        QCOMPARE(w.minimumSize(), QSize(189, 192));
        QCOMPARE(w.maximumSize(), QSize(189, 192));
        QCOMPARE(w.styleSheet(), QString::fromLatin1(kFormStyleSheet));
        // The owner value is 3 for biofeedback and 4 for the game, matching PortOwner::Biofeedback
        // and PortOwner::TrainingGame in the runs below.
        QCOMPARE(w.chooser().policy().ownerValue, gameMode ? 4 : 3);
        const char *letters[] = {"A", "B", "C", "D"};
        for (int k = 1; k <= 4; ++k) {
            auto *b = child<QPushButton>(&w, QByteArray("CBP" + QByteArray::number(k)).constData());
            QCOMPARE(b->text(), QString::fromLatin1(letters[k - 1]));
            QVERIFY(b->isCheckable());
            QVERIFY(!b->isVisibleTo(&w));
        }
        QCOMPARE(child<QCheckBox>(&w, "checkWriteFileBox")->text(), QStringLiteral("Recording"));
        for (const char *name : {"pushButton", "pushButton_2"}) {
            auto *b = child<QPushButton>(&w, name);
            QVERIFY(b->text().isEmpty());
            QCOMPARE(b->iconSize(), QSize(50, 50));
        }
        QVERIFY(!child<QLabel>(&w, "opsign")->pixmap().isNull());
        QVERIFY(emu->requests().isEmpty());
        // Its display windows are biofeedback windows, none bound.
        for (int k = 0; k < LiveChooser::kWindows; ++k)
            QCOMPARE(w.chooser().display(k)->pdn(), -1);
        QCOMPARE(owner, 0);
    }

    void biofeedbackRun()
    {
        // Marker bits 2 pass, 3 are bad quality: neither shown nor recorded.
        int owner = 0;
        startwindowbf w(&owner, false);
        const SyntheticSensor sensor(12);
        QList<QByteArray> taken;
        for (int n = 0; n < 6; ++n) {
            // Packet 2 carries marker bits 2 and packet 4 carries 3, so five of the six packets
            // are expected in the file.
            const int bits = n == 2 ? 2 : n == 4 ? 3 : 0;
            const QByteArray p = payloadWithMarkerBits(sensor, n, bits);
            emu->queueLivePacket(p);
            if (bits != 3)
                taken << p;
        }
        // The rejected packet must print "bad quality" exactly as given, or the test fails.
        QTest::ignoreMessage(QtDebugMsg, "bad quality");
        run(w, true);
        QCOMPARE(owner, int(PortOwner::Biofeedback));
        const QList<biofeedback *> shown = visibleWindows<biofeedback>();
        QCOMPARE(shown.size(), 1);
        biofeedback *window = shown.first();
        QCOMPARE(window->windowTitle(), QStringLiteral("[12]"));
        QVERIFY(!window->gameMode());
        const QString file = recordings().value(0);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(file).size(), 512 + 5 * 152, 5000);
        for (int i = 0; i < taken.size(); ++i)
            QCOMPARE(readFile(file).mid(512 + 152 * i, 152), UcEmulator::frame(0x01, taken[i]));
        // The label shows the rfValue of packet 5, the last one taken.
        QCOMPARE(child<QLabel>(window, "EDM")->text(), QString::number(sensor.packet(5).rfValue));

        // The last window closed ends the run.
        window->close();
        QTRY_COMPARE_WITH_TIMEOUT(owner, 0, 5000);
        QVERIFY(!w.chooser().timerRunning());
    }

    void gameRun()
    {
        int owner = 0;
        startwindowbf w(&owner, true);
        const SyntheticSensor sensor(12);
        for (int n = 0; n < 12; ++n)
            emu->queueLivePacket(sensor.packet(n).encode());
        run(w, false);
        // Game mode claims the port under the game's owner value and not the biofeedback one.
        QCOMPARE(owner, int(PortOwner::TrainingGame));
        // In game mode the biofeedback window stays hidden and the game window is the only one
        // shown.
        QVERIFY(visibleWindows<biofeedback>().isEmpty());
        const QList<tutorialgame *> games = visibleWindows<tutorialgame>();
        QCOMPARE(games.size(), 1);
        tutorialgame *game = games.first();
        QCOMPARE(game->windowTitle(), QStringLiteral("12"));
        QCOMPARE(w.chooser().openWindows(), 1);
        // The label reaches "RF" followed by the rfValue of packet 11, once all twelve packets
        // have been handled.
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(game, "EDM")->text(),
                                  QStringLiteral("RF%1").arg(sensor.packet(11).rfValue), 5000);

        // The biofeedback chooser is refused while the game holds the port.
        ScriptedPrompt prompt;
        // The second chooser shares the owner value, so it is refused when shown while the game
        // holds the port.
        startwindowbf other(&owner, false);
        other.show();
        QCOMPARE(prompt.texts(), QStringList{"Comport is busy,try again later"});

        // Closing the game closes its hidden window: the link stops at the next tick.
        game->close();
        // The open-window count drops at once; the owner value clears only when the next tick
        // stops the link.
        QCOMPARE(w.chooser().openWindows(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(owner, 0, 5000);
        QVERIFY(!w.chooser().portOpen());
    }

    void closingDuringAGame()
    {
        int owner = 0;
        startwindowbf w(&owner, true);
        // Recording is on but no packets are queued, so the file should end with only its 512-byte
        // header.
        run(w, true);
        QCOMPARE(visibleWindows<tutorialgame>().size(), 1);
        QPointer<tutorialgame> game = visibleWindows<tutorialgame>().first();
        w.close();
        QCOMPARE(w.chooser().openWindows(), 0);
        // The old windows and their games go with the event loop; the link with the tick.
        QTRY_VERIFY_WITH_TIMEOUT(game.isNull(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(owner, 0, 5000);
        QVERIFY(!w.chooser().recording().isOpen());
        // The run took no packets, so the recording is only its 512-byte header.
        QCOMPARE(readFile(recordings().value(0)).size(), 512);
    }
};

QTEST_MAIN(TestStartWindowBf)
#include "tst_startwindowbf.moc"
