// The main window's pairing and memory-module erase on the offscreen platform when the
// controller's answer goes unclear (a bit flipped, another frame in its place, the
// answer lost, the line dead for a while), against the emulated controller, through the
// window's own buttons.
#include "console/consolewindow.h"
#include "emulatedport.h"
#include "emulatorfixture.h"
#include "emulatorrequests.h"
#include "scriptedprompt.h"

#include <QAbstractButton>
#include <QLabel>
#include <QtTest>

namespace {

// Records, with every message, who held the port.
class OwnerAtMessage : public ScriptedPrompt {
public:
    explicit OwnerAtMessage(ConsoleWindow **window) : m_window(window) {}
    int message(const Prompt::MessageRequest &request) override
    {
        ownerAtMessage.append(*m_window ? (*m_window)->portOwner() : -1);
        return ScriptedPrompt::message(request);
    }
    QList<int> ownerAtMessage;

private:
    ConsoleWindow **m_window;
};

// The requests of one action, without the status request of the controller search.
QString actionTrace(UcEmulator &emulator)
{
    const auto requests = emulator.requests();
    return requests.isEmpty() ? QString() : requestTrace(requests.mid(1));
}

}

class TestConsoleWindowUnclear : public QObject {
    Q_OBJECT

    template <class T = QWidget>
    static T *get(ConsoleWindow &window, const char *name)
    {
        T *w = window.findChild<T *>(QLatin1String(name));
        if (!w)
            qWarning("no widget %s", name);
        return w;
    }
    // As after a failed command: no controller, sensor or module shown.
    static bool deviceAreaEmpty(ConsoleWindow &window)
    {
        for (const char *name : {"contIndPB", "contShutdownPB", "sensShutdownPB"})
            if (get(window, name)->isEnabled())
                return false;
        for (const char *name : {"sensAIndPB", "sensUPairPB", "memIndPB"})
            if (get(window, name)->isVisibleTo(&window))
                return false;
        return true;
    }

private slots:
    // The controller's answer to "remember" unclear, or the line dead for a while from
    // it: the window reports "Pairing unsuccessful, Controller problem" only when the
    // controller's slot does not hold the sensor; paired, it shows the sensor in its row.
    void pairingWithTheRememberUnclear_data()
    {
        addRememberUnclearRows();
    }
    void pairingWithTheRememberUnclear()
    {
        QFETCH(LineMisbehaviour, misbehaviour);
        QFETCH(bool, paired);
        EmulatedPorts ports;
        ports->setSlotPdn(0, 5);
        ports->setKvByte(13, 7);
        ConsoleWindow *current = nullptr;
        OwnerAtMessage prompt(&current);
        ConsoleWindow window;
        current = &window;
        misbehaviour(*ports);
        get<QAbstractButton>(window, "sensUPairPB")->click();
        if (paired) {
            QVERIFY(prompt.messages.isEmpty());
            QCOMPARE(get<QLabel>(window, "sensBIDLa")->text(), QStringLiteral("( 7 )"));
            QVERIFY(get(window, "sensBRFRB")->isEnabled());
        } else {
            QCOMPARE(prompt.texts(), QStringList{"Pairing unsuccessful, Controller problem"});
            QCOMPARE(prompt.ownerAtMessage, QList<int>{0});
            QVERIFY(deviceAreaEmpty(window));
        }
        QCOMPARE(window.portOwner(), 0);
    }

    // An unclear answer to the erase: the module tells. Erased, the window shows it empty
    // and keeps showing the devices; still holding data, the erase failed and the device
    // area is emptied, as after any failed command.
    void memoryModuleEraseUnclearAnswer_data()
    {
        addEraseUnclearAnswerRows();
    }
    void memoryModuleEraseUnclearAnswer()
    {
        QFETCH(bool, erased);
        EmulatedPorts ports;
        ports->setMemoryModule({mmStoredPacket(0, 9), mmStoredPacket(1024, 9)});
        ScriptedPrompt prompt;
        ConsoleWindow window;
        auto *erase = get<QAbstractButton>(window, "memErasePB");
        QVERIFY(erase->isEnabled());
        answerEraseAsTheRowSays(*ports);
        ports->clearRequests();
        erase->click();
        const QString heard = actionTrace(*ports);
        QVERIFY2(heard.startsWith(QStringLiteral("2A/08 10/01 2A/00:00:00:00")), qPrintable(heard));
        QCOMPARE(deviceAreaEmpty(window), !erased);
        if (erased) {
            QCOMPARE(get<QLabel>(window, "memIDLa")->text(), QStringLiteral("Empty"));
            QVERIFY(!erase->isEnabled());
        }
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(window.portOwner(), 0);
    }
};

QTEST_MAIN(TestConsoleWindowUnclear)
#include "tst_consolewindow_unclear.moc"
