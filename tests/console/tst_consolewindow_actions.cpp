// The main window's device actions on the offscreen platform, against the emulated
// controller, through the window's own handlers and widgets.
#include "console/configwindow.h"
#include "console/consolewindow.h"
#include "convert/mmupload.h"
#include "convert/readmmdialog.h"
#include "widgets/progressdialog.h"
#include "device/devicetime.h"
#include "emulatedport.h"
#include "emulatorfixture.h"
#include "platform/clock.h"
#include "emulatorrequests.h"
#include "formlookup.h"
#include "modaldriver.h"
#include "scriptedprompt.h"
#include "unwritablefolder.h"
#include "workingdirectory.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using EnergyMap = QMap<int, int>;

// Records, with every message, who held the port and whether the controller had been
// told to shut down by then.
class WatchingPrompt : public ScriptedPrompt {
public:
    // Takes the address of a window pointer rather than a window, so the prompt can be built
    // before the window exists and still see the window once the test assigns that pointer.
    WatchingPrompt(ConsoleWindow **window, UcEmulator *emulator) : m_window(window), m_emulator(emulator) {}
    int message(const Prompt::MessageRequest &request) override
    {
        // While the pointer is still null, as during the window's construction, -1 is recorded in
        // place of an owner.
        ownerAtMessage.append(*m_window ? (*m_window)->portOwner() : -1);
        shutdownAtMessage.append(m_emulator->shutdownReceived());
        // Both facts are recorded before the scripted answer is returned, so they describe the
        // moment the box appears, not the moment after it closes.
        return ScriptedPrompt::message(request);
    }
    // One entry per message box, in the order the boxes were shown; the two lists always grow
    // together.
    QList<int> ownerAtMessage;
    QList<bool> shutdownAtMessage;

private:
    // Neither pointer is owned here; the test keeps the window pointer and the emulator alive for
    // the prompt's whole life.
    ConsoleWindow **m_window;
    UcEmulator *m_emulator;
};

// The requests of one action, without the status request of the controller search.
QString actionTrace(UcEmulator &emulator)
{
    // The first recorded request is dropped as the search's status request; an empty log gives an
    // empty trace.
    auto requests = emulator.requests();
    if (requests.isEmpty())
        return QString();
    return requestTrace(requests.mid(1));
}

// The trace of the requests followed by the status request that opens a refresh.
QString followedByRefresh(const QString &trace)
{
    // Items are space-separated, and a run of identical status requests is written once with a
    // count. "A 10/01" becomes "A 10/01*2", "A 10/01*3" becomes "A 10/01*4", and "10/01 10/20"
    // becomes "10/01 10/20 10/01".
    QStringList items = trace.split(QLatin1Char(' '));
    const QString last = items.last();
    if (last == QLatin1String("10/01"))
        items.last() = QStringLiteral("10/01*2");
    else if (last.startsWith(QLatin1String("10/01*")))
        items.last() = QStringLiteral("10/01*%1").arg(last.mid(6).toInt() + 1);
    else
        items.append(QStringLiteral("10/01"));
    return items.join(QLatin1Char(' '));
}

// A module of `n` packets of sensor 9 from device time 0.
QVector<QByteArray> moduleOf(int n)
{
    // Packet i sits i × 1024 after the first, so moduleOf(3) holds packets at 0, 1024 and 2048,
    // all of sensor 9.
    QVector<QByteArray> module;
    for (int i = 0; i < n; ++i)
        module << mmStoredPacket(qint64(i) * 1024, 9);
    return module;
}

// The first visible top-level window of the type.
template <class T>
T *shown()
{
    // Searches every top-level widget; returns null when no visible one has type T, so callers
    // must check the result.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    return nullptr;
}

// Two uppercase hex digits, zero-padded: hex(3) is "03", hex(11) is "0B", hex(19) is "13".
QString hex(int v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); }

// The expected requests of a channel scan. Each channel from 11 to 26 is selected and followed by
// a run of 100 identical requests, and then the chosen channel is selected once more. For example,
// scanTrace(19) starts "20/08:0B 10/10*100 20/08:0C" and ends "20/08:1A 10/10*100 20/08:13".
QString scanTrace(int chosen)
{
    QStringList t;
    for (int ch = 11; ch <= 26; ++ch)
        t << "20/08:" + hex(ch) << QStringLiteral("10/10*100");
    t << "20/08:" + hex(chosen);
    return t.join(QLatin1Char(' '));
}

}

// Each test builds an EmulatedPorts before the ConsoleWindow, because the window already reads the
// devices while it is constructed. Clearing the request log after construction leaves only the
// action's own requests in the trace.
class TestConsoleWindowActions : public QObject {
    Q_OBJECT

    template <class T = QWidget>
    static T *get(ConsoleWindow &window, const QString &name)
    {
        // Looks the name up anywhere in the window's widget tree; a missing name is reported as a
        // warning and null is returned.
        T *w = window.findChild<T *>(name);
        if (!w)
            qWarning("no widget %s", qPrintable(name));
        return w;
    }
    // The device area counts as empty only when all three controller and sensor shutdown buttons
    // are disabled and all three of the other widgets are hidden. Any single enabled button or
    // visible widget makes it non-empty.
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
    // Runs after every test function, so a fixed time set by one test never leaks into the next.
    void cleanup() { Clock::setNowSource(nullptr); }

    // Pairing through the window's button: the sequence, the closing refresh and the
    // error boxes, shown after the port was given back.
    void pairing_data()
    {
        // The eight slot PDNs, the status flags byte and the docked sensor's PDN set the starting
        // state. Then come the channel energies, the clock, the expected requests, whether a
        // refresh follows, the expected error box and the slot PDNs afterwards.
        QTest::addColumn<QVector<int>>("slotPdns");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("sensorPdn");
        QTest::addColumn<EnergyMap>("energy");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("trace");
        QTest::addColumn<bool>("refreshed");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QVector<int>>("slotsAfter");

        // Rounded down to a multiple of 255, so base leaves remainder 0 and base + 100 leaves
        // remainder 100 when divided by 255.
        const qint64 base = 1765000000000LL / 255 * 255;
        // In these rows, 255 in a slot byte marks a free slot, and the pairing fills the first
        // such slot.
        const QVector<int> empty = {255, 255, 255, 255, 255, 255, 255, 255};
        // Slot 1 is the first free slot, so the new sensor 7 lands there and slots 0 and 2 keep 5
        // and 9.
        QTest::newRow("free slot") << QVector<int>{5, 255, 9, 255, 255, 255, 255, 255} << 0x07 << 7 << EnergyMap() << base
                                   << "10/01 20/05:07 20/03:0F 20/00 20/09:01" << true << QString()
                                   << QVector<int>{5, 7, 9, 255, 255, 255, 255, 255};
        // With slots 0 to 3 all taken, nothing follows the search request: the trace is compared
        // exactly, no refresh runs and the slots stay as they were.
        QTest::newRow("all four slots full") << QVector<int>{1, 2, 3, 4, 255, 255, 255, 255} << 0x07 << 7 << EnergyMap() << base
                                             << "10/01" << false << "Pairing unsuccessful, Controller problem"
                                             << QVector<int>{1, 2, 3, 4, 255, 255, 255, 255};
        // This row differs from a working row only in the flags byte. The window still refreshes,
        // but it shows a sensor-problem box and pairs nothing.
        QTest::newRow("no docked sensor") << empty << 0x06 << 7 << EnergyMap() << base << "10/01" << true
                                          << "Pairing unsuccessful, Sensor problem" << empty;
        // Every channel reads 90 except 19 and 23, which tie at 20. The tie goes to the lower
        // channel, so the trace selects 19, written as 13, and the pairing command carries 13.
        EnergyMap quiet;
        for (int ch = 11; ch <= 26; ++ch)
            quiet[ch] = 90;
        quiet[19] = 20;
        quiet[23] = 20;
        QTest::newRow("scan picks the quietest channel, the lower of two")
            << empty << 0x07 << 7 << quiet << base << "10/01 " + scanTrace(19) + " 20/05:07 20/03:13 20/00 20/09:00" << true
            << QString() << QVector<int>{7, 255, 255, 255, 255, 255, 255, 255};
        // Sensor 7 already sits in slot 0 while slot 1 is free. The slots also hold 100 to 103,
        // and with the clock at remainder 100 the expected new PDN is 104, sent as 68 in the extra
        // request.
        QTest::newRow("duplicate PDN replaced by one unused in all eight slots")
            << QVector<int>{7, 255, 100, 255, 101, 255, 102, 103} << 0x07 << 7 << EnergyMap() << base + 100
            << "10/01 20/05:07 20/03:0F 20/00 20/02:68 20/09:01" << true << QString()
            << QVector<int>{7, 104, 100, 255, 101, 255, 102, 103};
    }
    void pairing()
    {
        QFETCH(QVector<int>, slotPdns);
        QFETCH(int, flags);
        QFETCH(int, sensorPdn);
        QFETCH(EnergyMap, energy);
        QFETCH(qint64, ms);
        QFETCH(QString, trace);
        QFETCH(bool, refreshed);
        QFETCH(QString, box);
        QFETCH(QVector<int>, slotsAfter);

        // Slot PDNs, flags, docked PDN and channel energies are all set before the window is
        // built, because its construction reads them.
        EmulatedPorts ports;
        for (int i = 0; i < slotPdns.size(); ++i)
            ports->setSlotPdn(i, quint8(slotPdns.at(i)));
        ports->setStatusByte(29, quint8(flags));
        ports->setKvByte(13, quint8(sensorPdn));
        for (auto it = energy.begin(); it != energy.end(); ++it)
            ports->setChannelEnergy(it.key(), it.value());
        ConsoleWindow *current = nullptr;
        WatchingPrompt prompt(&current, &*ports);
        ConsoleWindow window;
        current = &window;
        ports->clearRequests();
        // Every clock read in this test returns the row's fixed time until cleanup removes the
        // source.
        Clock::setNowSource([ms] { return QDateTime::fromMSecsSinceEpoch(ms); });

        // Calls the handler by name and returns only after it finishes. The call returns false if
        // no such slot exists, which the QVERIFY catches.
        QVERIFY(QMetaObject::invokeMethod(&window, "on_sensUPairPB_clicked"));

        const QString heard = actionTrace(*ports);
        // A refresh sends more requests than the row lists, so only the prefix is checked. Without
        // a refresh, the whole trace must match.
        if (refreshed)
            QVERIFY2(heard.startsWith(followedByRefresh(trace)), qPrintable(heard));
        else
            QCOMPARE(heard, trace);
        QCOMPARE(deviceAreaEmpty(window), !refreshed);
        QVector<int> after;
        // The slot PDNs are status bytes 20 to 27, one per slot.
        for (int i = 0; i < 8; ++i)
            after.append(quint8(ports->status().at(20 + i)));
        QCOMPARE(after, slotsAfter);
        // A row without a box expects no message at all. Otherwise exactly one box is expected: an
        // untitled-parent error box with only an Ok button.
        if (box.isEmpty()) {
            QVERIFY(prompt.messages.isEmpty());
        } else {
            QCOMPARE(prompt.texts(), QStringList{box});
            QCOMPARE(prompt.messages.at(0).title, QStringLiteral("Error"));
            QCOMPARE(prompt.messages.at(0).buttons, int(Prompt::Ok));
            QVERIFY(!prompt.messages.at(0).parent);
            // A single entry of 0 shows that the box appeared once, after the window had given the
            // port back.
            QCOMPARE(prompt.ownerAtMessage, QList<int>{0});
        }
        QCOMPARE(window.portOwner(), 0);
    }

    // The same pairing as the free-slot row, but through a real click: slot 0 already holds 5, so
    // the new sensor 7 shows in row B and leaves the unpaired row.
    void pairingButtonShowsTheNewSensorInItsRow()
    {
        EmulatedPorts ports;
        ports->setSlotPdn(0, 5);
        ports->setKvByte(13, 7);
        ScriptedPrompt prompt;
        ConsoleWindow window;
        auto *pair = get<QAbstractButton>(window, "sensUPairPB");
        QVERIFY(pair->isEnabled());
        pair->click();
        QCOMPARE(get<QLabel>(window, "sensBIDLa")->text(), QStringLiteral("( 7 )"));
        QVERIFY(get(window, "sensBRFRB")->isEnabled());
        QVERIFY(!get(window, "sensUPairPB")->isVisibleTo(&window));
        QVERIFY(prompt.messages.isEmpty());
    }

    // The twelve setting buttons: the docked sensor in each row in turn; each button
    // is clicked from the state the controller stored, so its new state is `checked`.
    void settingButtons_data()
    {
        // The row under test (0 to 3), which of its three buttons is clicked, the button's state
        // after the click, the docked sensor's mode byte, and the command expected between the
        // search and the slot requests.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("button");  // RF, MM, DT
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("sensorMode");
        QTest::addColumn<QString>("command");
        // Six rows for each of the four sensor rows: every button is clicked both on and off, 24
        // cases in all.
        for (int row = 0; row < 4; ++row) {
            const QByteArray r(1, char('A' + row));
            QTest::newRow("RF off, mode 3, row " + r) << row << "RF" << false << 3 << "20/04:02";
            QTest::newRow("RF on, mode 2, row " + r) << row << "RF" << true << 2 << "20/04:03";
            QTest::newRow("DTap off, mode 3, row " + r) << row << "DT" << false << 3 << "20/04:01";
            QTest::newRow("DTap on, mode 0, row " + r) << row << "DT" << true << 0 << "20/04:02";
            QTest::newRow("MM on, row " + r) << row << "MM" << true << 1 << "20/06:01";
            QTest::newRow("MM off, row " + r) << row << "MM" << false << 1 << "20/06:00";
        }
    }
    void settingButtons()
    {
        QFETCH(int, row);
        QFETCH(QString, button);
        QFETCH(bool, checked);
        QFETCH(int, sensorMode);
        QFETCH(QString, command);
        // Each row is paired; the docked sensor is set to the PDN of the row under test, so the
        // click addresses a known slot.
        const int pdns[4] = {3, 4, 7, 8};
        EmulatedPorts ports;
        for (int i = 0; i < 4; ++i)
            ports->setSlotPdn(i, quint8(pdns[i]));
        // The stored setting is the opposite of the button's new state.
        int stored = 0;
        // RF and DT keep their state in one setting byte, stored as 1 or 2 for the state the click
        // leaves and 0 otherwise. MM uses a byte of its own, set to 1 only when the click is to
        // switch it off.
        if (button == "RF")
            stored = checked ? 0 : 1;
        else if (button == "DT")
            stored = checked ? 0 : 2;
        // Rows are 12 bytes apart: row A's setting byte is 39 and its MM byte 41, while row D's
        // are 75 and 77.
        ports->setStatusByte(39 + 12 * row, quint8(stored));
        ports->setStatusByte(41 + 12 * row, button == "MM" && !checked ? 1 : 0);
        ports->setKvByte(13, quint8(pdns[row]));
        // Bytes 15 and 17 of the docked sensor's data are what the row's slot must hold after the
        // action.
        ports->setKvByte(15, quint8(sensorMode));
        ports->setKvByte(17, 0);
        ScriptedPrompt prompt;
        ConsoleWindow window;
        ports->clearRequests();

        const QString name = QStringLiteral("sens%1%2RB").arg(QChar('A' + row)).arg(button);
        auto *radio = get<QAbstractButton>(window, name);
        QVERIFY(radio->isEnabled());
        // The button starts out showing the opposite of the state the click should produce.
        QCOMPARE(radio->isChecked(), !checked);
        radio->click();

        const QString heard = actionTrace(*ports);
        const QString slot = hex(row);
        // For row C with RF switched on, the expected start is "10/01 20/00 20/04:03 20/0A:02
        // 20/09:02 10/01". The last request opens the refresh.
        QVERIFY2(heard.startsWith(QStringLiteral("10/01 20/00 %1 20/0A:%2 20/09:%2 10/01").arg(command, slot)),
                 qPrintable(heard));
        QVERIFY(!deviceAreaEmpty(window));
        // The sensor's new setting is now stored in its slot, and the refresh shows it.
        const int mode = quint8(ports->kvStatus().at(15));
        QCOMPARE(int(quint8(ports->status().at(39 + 12 * row))), mode);
        QCOMPARE(int(quint8(ports->status().at(41 + 12 * row))), int(quint8(ports->kvStatus().at(17))));
        QCOMPARE(radio->isChecked(), checked);
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(window.portOwner(), 0);
    }

    // A sensor swapped in without a refresh must not take over the row's slot.
    void swappedSensorChangesNothing()
    {
        // Slots 0 to 2 hold 3, 4 and 7. The window is built with sensor 7 docked, so row C is the
        // one enabled.
        EmulatedPorts ports;
        ports->setSlotPdn(0, 3);
        ports->setSlotPdn(1, 4);
        ports->setSlotPdn(2, 7);
        ports->setKvByte(13, 7);
        ports->setKvByte(15, 1);
        ScriptedPrompt prompt;
        ConsoleWindow window;
        auto *rf = get<QAbstractButton>(window, "sensCRFRB");
        QVERIFY(rf->isEnabled());
        // The docked sensor changes without a refresh, so the window still believes sensor 7 is
        // docked when row C's button is clicked.
        ports->setKvByte(13, 4);  // row B's sensor is docked now
        const QByteArray before = ports->status();
        ports->clearRequests();
        rf->click();
        const QString heard = actionTrace(*ports);
        // Only the search, one request and a refresh are expected; no setting command and no slot
        // request may be sent.
        QVERIFY2(heard.startsWith(QStringLiteral("10/01 20/00 10/01")), qPrintable(heard));
        QVERIFY(!heard.contains(QLatin1String("20/04")));
        QVERIFY(!heard.contains(QLatin1String("20/0A")));
        // All eight slot PDN bytes are unchanged.
        QCOMPARE(ports->status().mid(20, 8), before.mid(20, 8));
        // The refresh shows the sensor that is docked now.
        QVERIFY(get(window, "sensBRFRB")->isEnabled());
        QVERIFY(!get(window, "sensCRFRB")->isEnabled());
    }

    void unpairButtons_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("slot");
        // Rows fill with the paired slots in order: slots 1, 2 and 4 show as rows A-C.
        QTest::newRow("row A") << 0 << 0;
        QTest::newRow("row B") << 1 << 1;
        QTest::newRow("row C is slot 4") << 2 << 3;
    }
    void unpairButtons()
    {
        QFETCH(int, row);
        QFETCH(int, slot);
        // Slot 2 is free, so rows A, B and C show slots 0, 1 and 3.
        const int pdns[4] = {3, 4, 255, 8};
        EmulatedPorts ports;
        for (int i = 0; i < 4; ++i)
            ports->setSlotPdn(i, quint8(pdns[i]));
        // The docked sensor is the one paired in the tested slot.
        ports->setKvByte(13, quint8(pdns[slot]));
        ScriptedPrompt prompt;
        ConsoleWindow window;
        ports->clearRequests();
        auto *unpair = get<QAbstractButton>(window, QStringLiteral("sens%1UnpairPB").arg(QChar('A' + row)));
        QVERIFY(unpair->isEnabled());
        unpair->click();
        const QString heard = actionTrace(*ports);
        // For row C this is "10/01 20/0A:03 10/01", and the slot byte then reads 255.
        QVERIFY2(heard.startsWith("10/01 20/0A:" + hex(slot) + " 10/01"), qPrintable(heard));
        QCOMPARE(int(quint8(ports->status().at(20 + slot))), 255);
        // The sensor is unpaired now: it shows in the unpaired row.
        QVERIFY(get(window, "sensUPairPB")->isEnabled());
        // The unpaired row shows the PDN, for example "( 8 )" for row C.
        QCOMPARE(get<QLabel>(window, "sensUIDLa")->text(), QStringLiteral("( %1 )").arg(pdns[slot]));
    }

    void sensorsOffAndOn()
    {
        // With the emulator's defaults, the sensor shutdown button starts enabled and unchecked.
        EmulatedPorts ports;
        ScriptedPrompt prompt;
        ConsoleWindow window;
        auto *button = get<QAbstractButton>(window, "sensShutdownPB");
        QVERIFY(button->isEnabled());
        QVERIFY(!button->isChecked());

        ports->clearRequests();
        QElapsedTimer t;
        t.start();
        button->click();  // off
        // The click returns only after at least 1.5 seconds have passed, in both directions.
        QVERIFY(t.elapsed() >= 1500);
        QVERIFY2(actionTrace(*ports).startsWith("20/22 20/20 10/01"), qPrintable(actionTrace(*ports)));
        // Switching off ends with one box that has no title.
        QCOMPARE(prompt.texts(), QStringList{"Insert & remove each Sensor for low-power storage"});
        QVERIFY(prompt.messages.at(0).title.isEmpty());
        QVERIFY(button->isChecked());  // the controller reports the sensors off

        ports->clearRequests();
        t.restart();
        button->click();  // on again
        QVERIFY(t.elapsed() >= 1500);
        QVERIFY2(actionTrace(*ports).startsWith("20/23 20/21 10/01"), qPrintable(actionTrace(*ports)));
        // Switching back on adds no box, so the count stays at one.
        QCOMPARE(prompt.messages.size(), 1);
        QVERIFY(!button->isChecked());
        QCOMPARE(window.portOwner(), 0);
    }

    void controllerShutdown()
    {
        EmulatedPorts ports;
        ConsoleWindow *current = nullptr;
        WatchingPrompt prompt(&current, &*ports);
        ConsoleWindow window;
        current = &window;
        ports->clearRequests();
        // The click may return before the emulator has read the final request, so the check polls
        // for up to five seconds.
        get<QAbstractButton>(window, "contShutdownPB")->click();
        // The shutdown command gets no answer: the emulator may still be reading it.
        QTRY_VERIFY_WITH_TIMEOUT(ports->shutdownReceived(), 5000);
        const QString heard = actionTrace(*ports);
        QVERIFY2(heard.startsWith("20/22 20/20 10/01"), qPrintable(heard));
        // The trace ends with the request written as 13, which draws no answer.
        QVERIFY2(heard.endsWith(" 13"), qPrintable(heard));
        QCOMPARE(prompt.texts(), QStringList{"Insert & remove each Sensor for low-power storage"});
        // The only box appeared while the emulator had not yet received the shutdown.
        QCOMPARE(prompt.shutdownAtMessage, QList<bool>{false});  // the request follows the box
        QVERIFY(ports->waitForRequests(1, 100));
        QVERIFY(ports->shutdownReceived());
        // After the shutdown, all device widgets are cleared or disabled and the port is free.
        QVERIFY(deviceAreaEmpty(window));
        QCOMPARE(window.portOwner(), 0);
    }

    void controllerShutdownStopsWhenModuleOffFails()
    {
        EmulatedPorts ports;
        // The second step receives a not-acknowledgement instead of its normal answer.
        ports->setResponder(answerInstead(0x20, 0x20, notAnAcknowledgement(0x20)));
        ScriptedPrompt prompt;
        ConsoleWindow window;
        ports->clearRequests();
        get<QAbstractButton>(window, "contShutdownPB")->click();
        // Compared exactly: nothing follows the failed step, not even a refresh, and no box is
        // shown.
        QCOMPARE(actionTrace(*ports), QStringLiteral("20/22 20/20"));
        QVERIFY(prompt.messages.isEmpty());
        QVERIFY(!ports->shutdownReceived());
        QVERIFY(deviceAreaEmpty(window));
    }

    void tagUpload_data()
    {
        // The number of events stored in the controller, whether a folder is chosen, the answer to
        // the clear question, whether a file is saved, and the tag label expected after the
        // refresh.
        QTest::addColumn<int>("events");
        QTest::addColumn<bool>("chooses");  // the user chooses a directory (or cancels)
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("label");  // after the refresh
        QTest::newRow("written, cleared") << 3 << true << int(Prompt::Yes) << true << "No tags";
        QTest::newRow("written, kept") << 3 << true << int(Prompt::No) << true << "20260304_095950 (3)";
        QTest::newRow("nothing to write") << 0 << true << int(Prompt::Yes) << false << "No tags";
        // A cancel, not an error: the window refreshes and keeps showing the devices.
        QTest::newRow("directory chooser cancelled") << 3 << false << int(Prompt::Yes) << false << "20260304_095950 (3)";
    }
    void tagUpload()
    {
        QFETCH(int, events);
        QFETCH(bool, chooses);
        QFETCH(int, answer);
        QFETCH(bool, saved);
        QFETCH(QString, label);
        const QDateTime now(QDate(2026, 3, 4), QTime(10, 0));
        Clock::setNowSource([now] { return now; });
        QTemporaryDir dir;
        EmulatedPorts ports;
        QVector<QPair<qint64, quint8>> list;
        // Event i lies (10 − i) × 4096 ticks before now, so with three events they sit 10, 9 and 8
        // steps back. The earliest is the one the label and the file name show as 095950.
        for (int i = 0; i < events; ++i)
            list.append({ticksFromDateTime(now) - 4096 * (10 - i), quint8(1)});
        ports->setEvents(list);
        ScriptedPrompt prompt;
        ConsoleWindow window;
        // An empty answer is the chooser's cancel.
        prompt.answerFile(chooses ? dir.path() : QString());
        prompt.answerMessage(answer);
        ports->clearRequests();
        QVERIFY(QMetaObject::invokeMethod(&window, "on_contTagUploadPB_clicked"));
        QCOMPARE(prompt.texts().contains(QStringLiteral("TAG file saved")), saved);
        QCOMPARE(!QDir(dir.path()).entryList({"E*_TAG.txt"}).isEmpty(), saved);
        // Events are cleared only when a file was saved and the answer was Yes; every other case
        // keeps them all.
        QCOMPARE(ports->eventCount(), answer == Prompt::Yes && saved ? 0 : events);
        // After a cancel the trace starts "10/01 10/20 10/01": the events are read, then a refresh
        // opens.
        if (!chooses) {
            QVERIFY(prompt.messages.isEmpty());
            // The events were read, then the window refreshed.
            QVERIFY2(actionTrace(*ports).startsWith(followedByRefresh(QStringLiteral("10/01 10/20"))),
                     qPrintable(actionTrace(*ports)));
        }
        QCOMPARE(get<QLabel>(window, "contFTagDTLa")->text(), label);
        QVERIFY(!deviceAreaEmpty(window));
    }

    // A folder the tag file cannot be written into: the window says the file was not
    // written and why, in the system's words, and keeps showing the devices with their
    // events, which stay in the controller.
    void tagUploadIntoAnUnwritableFolder_data()
    {
        // The rows name the kinds of unwritable folder; kinds the platform cannot produce are
        // skipped below.
        UnwritableFolder::addRows();
    }
    void tagUploadIntoAnUnwritableFolder()
    {
        QFETCH(UnwritableFolder::Kind, unwritable);
        const QDateTime now(QDate(2026, 3, 4), QTime(10, 0));
        Clock::setNowSource([now] { return now; });
        QTemporaryDir work;
        EmulatedPorts ports;
        QVector<QPair<qint64, quint8>> list;
        for (int i = 0; i < 3; ++i)
            list.append({ticksFromDateTime(now) - 4096 * (10 - i), quint8(1)});
        ports->setEvents(list);
        ScriptedPrompt prompt;
        ConsoleWindow window;
        ports->clearRequests();
        QString reasonLine;
        {
            // The folder exists only inside this block, so the checks after it run once it is
            // gone.
            UnwritableFolder target(unwritable, work.path());
            if (target.path().isEmpty())
                QSKIP(qPrintable(target.whyNot()));
            // The expected reason is the full path of the file, a colon, and the system's text for
            // the error that this kind of folder causes.
            reasonLine = QDir(target.path()).filePath(QStringLiteral("E20260304_095950_TAG.txt")) + QStringLiteral(": ")
                         + qt_error_string(target.expectedError());
            prompt.answerFile(target.path());
            QVERIFY(QMetaObject::invokeMethod(&window, "on_contTagUploadPB_clicked"));
        }
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("Error reading out Events to file")});
        QCOMPARE(prompt.messages.at(0).title, QStringLiteral("TAG Upload"));
        QCOMPARE(prompt.messages.at(0).informativeText, reasonLine);
        // All three events stay in the controller.
        QCOMPARE(ports->eventCount(), 3);
        QVERIFY2(actionTrace(*ports).startsWith(followedByRefresh(QStringLiteral("10/01 10/20"))),
                 qPrintable(actionTrace(*ports)));
        QVERIFY(!deviceAreaEmpty(window));
        QCOMPARE(get<QLabel>(window, "contFTagDTLa")->text(), QStringLiteral("20260304_095950 (3)"));
        QVERIFY(get(window, "contTagUploadPB")->isEnabled());
        QCOMPARE(window.portOwner(), 0);
    }

    // The upload button runs the upload with the port held, and tells a failure after
    // the port was given back.
    void memoryModuleUpload_data()
    {
        QTest::addColumn<bool>("unreadable");  // the second block cannot be read
        QTest::addColumn<bool>("uncreatable");  // the output file cannot be created
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("uploaded") << false << false << QStringList();
        QTest::newRow("read error") << true << false << QStringList{"Error during packet read"};
        // Not a read error: the upload itself tells of the file.
        QTest::newRow("file cannot be created") << false << true << QStringList();
    }
    void memoryModuleUpload()
    {
        QFETCH(bool, unreadable);
        QFETCH(bool, uncreatable);
        QFETCH(QStringList, messages);
        // A fresh working directory receives the output file and is removed afterwards.
        TemporaryWorkingDirectory dir;
        if (uncreatable)
            QVERIFY(QFile::link(QStringLiteral("gone/E.edf"), QStringLiteral("E20120928_080000_9.edf")));
        EmulatedPorts ports;
        QVector<QByteArray> module;
        // 40 packets, which give two records in the output file.
        for (int i = 0; i < 40; ++i)
            module << mmStoredPacket(qint64(i) * 1024, 9);
        ports->setMemoryModule(module);
        if (unreadable)
            ports->setResponder([](const UcEmulator::Request &r) -> std::optional<QByteArray> {
                if (r.dataCode == 0x2A && r.payload.size() >= 4 && mmRequestAddress(r) == 5)
                    return UcEmulator::frame(0x2A, QByteArray::fromHex("02C80102"));
                return std::nullopt;
            });
        ScriptedPrompt prompt;
        ConsoleWindow window;
        auto *upload = get<QAbstractButton>(window, "memUploadPB");
        QVERIFY(upload->isEnabled());
        upload->click();
        // A read error gives one box, and the other two rows give none.
        QCOMPARE(prompt.texts(), messages);
        for (const auto &m : std::as_const(prompt.messages))
            QCOMPARE(m.title, QStringLiteral("Memory Module Readout"));
        // The file is written unless it cannot be: a read failure completes what came before.
        const QFileInfoList files = QDir(dir.path()).entryInfoList({"E*_9.edf"}, QDir::Files);
        QCOMPARE(files.size(), uncreatable ? 0 : 1);
        if (!uncreatable)
            QCOMPARE(files.at(0).size(), 2048 + (unreadable ? 1 : 2) * 4668);  // header and records
        QCOMPARE(window.portOwner(), 0);
    }

    void memoryModuleErase()
    {
        EmulatedPorts ports;
        // Two packets, and an erase that takes 1.2 seconds to finish.
        ports->setMemoryModule({mmStoredPacket(0, 9), mmStoredPacket(1024, 9)});
        ports->setEraseDurationMs(1200);
        ScriptedPrompt prompt;
        // Records each progress dialog that is requested; exactly one is expected, titled for the
        // erase.
        RecordingProgressFactory progress;
        ConsoleWindow window;
        auto *erase = get<QAbstractButton>(window, "memErasePB");
        QVERIFY(erase->isEnabled());
        ports->clearRequests();
        erase->click();
        // The erase starts at once and is followed by a refresh, which shows the module as empty
        // and disables the button.
        QVERIFY2(actionTrace(*ports).startsWith("2A/08 10/01"), qPrintable(actionTrace(*ports)));
        QVERIFY(prompt.messages.isEmpty());  // no question before erasing
        QCOMPARE(progress.records.size(), 1);
        QCOMPARE(progress.records.at(0).spec.title, QStringLiteral("Erase Memory Module"));
        QCOMPARE(get<QLabel>(window, "memIDLa")->text(), QStringLiteral("Empty"));
        QVERIFY(!erase->isEnabled());
    }

    void memoryModuleEraseFailure()
    {
        EmulatedPorts ports;
        ports->setMemoryModule({mmStoredPacket(0, 9)});
        // The erase request is answered with a one-byte frame in place of the normal answer.
        ports->setResponder(answerInstead(0x2A, 0x08, UcEmulator::frame(0x2A, QByteArray(1, char(0x09)))));
        // The erase is set to last an hour, so the click returns only if the window gives up on
        // the answer rather than waiting for the erase.
        ports->setEraseDurationMs(60 * 60 * 1000);
        ScriptedPrompt prompt;
        ConsoleWindow window;
        get<QAbstractButton>(window, "memErasePB")->click();
        QVERIFY(deviceAreaEmpty(window));
        QCOMPARE(window.portOwner(), 0);
    }

    // Noise before the replies (all but the status, which discovery reads as it always
    // did): the refresh shows the devices, pairing pairs without a word and the erase is
    // shown done.
    void noisyLine_data()
    {
        // One row for each kind of line noise.
        addLineNoiseRows();
    }
    void noisyLine()
    {
        QFETCH(QByteArray, noise);
        EmulatedPorts ports;
        ports->setSlotPdn(0, 5);
        ports->setKvByte(13, 7);
        ports->setMemoryModule({mmStoredPacket(0, 9), mmStoredPacket(1024, 9)});
        ports->setEraseDurationMs(300);
        // Noise goes before every reply except the discovery status.
        ports->setStrayBytesBeforeReplies(noise, notDiscoveryStatus);
        ScriptedPrompt prompt;
        ConsoleWindow window;
        // The refresh during construction must already show every device despite the noise.
        QCOMPARE(get<QLabel>(window, "sensAIDLa")->text(), QStringLiteral("( 5 )"));
        QCOMPARE(get<QLabel>(window, "sensUIDLa")->text(), QStringLiteral("( 7 )"));
        QCOMPARE(get<QLabel>(window, "memIDLa")->text(), QStringLiteral("( 9 )"));
        QCOMPARE(get<QLabel>(window, "contFTagDTLa")->text(), QStringLiteral("No tags"));

        // Pairing moves sensor 7 from the unpaired row to row B, and no box may appear.
        get<QAbstractButton>(window, "sensUPairPB")->click();
        QCOMPARE(get<QLabel>(window, "sensBIDLa")->text(), QStringLiteral("( 7 )"));
        QVERIFY(get(window, "sensBRFRB")->isEnabled());

        get<QAbstractButton>(window, "memErasePB")->click();
        QCOMPARE(get<QLabel>(window, "memIDLa")->text(), QStringLiteral("Empty"));
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(window.portOwner(), 0);
    }

    // The main window's memory-module upload holds the port while its dialog, not modal,
    // lets the other windows run: a command of the configuration window then says the
    // port is busy, and the upload goes on to its end.
    void configWindowDuringTheUpload()
    {
        TemporaryWorkingDirectory dir;
        EmulatedPorts ports;
        // 600 packets with paced replies make the upload last long enough for the timer below to
        // fire during it.
        ports->setMemoryModule(moduleOf(600));
        ScriptedPrompt prompt;
        prompt.answerFile(dir.path());
        installReadMMDialog();
        ConsoleWindow window;
        // The configuration window is opened before pacing starts, so its own setup runs at full
        // speed.
        QVERIFY(QMetaObject::invokeMethod(&window, "on_profMgrPB_clicked"));
        ConfigWindow *config = shown<ConfigWindow>();
        QVERIFY(config);
        ports->setPaced(true);
        QStringList boxesDuringUpload;
        QStringList configLog;
        bool uploading = false;
        // The first modal dialog is the upload dialog: a folder is chosen through the prompt and
        // Ok starts the upload.
        whenModalShown([&](QWidget *d) {
            d->findChild<QPushButton *>(QStringLiteral("outDirBrwsPB"))->click();
            d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
            // 200 ms later the upload is still running. The dialog must then be shown non-modal
            // with the console owning the port, and the two configuration commands are clicked
            // from inside the event loop.
            QTimer::singleShot(200, d, [&, d] {
                uploading = d->isVisible() && !d->isModal() && window.portOwner() == PortOwner::Console;
                for (const char *name : {"ucStatusPB", "mmReadPktsPB"})
                    config->findChild<QPushButton *>(QLatin1String(name))->click();
                boxesDuringUpload = prompt.texts();
                configLog = logLines(*config);
                // Aborting ends the upload, and the next modal dialog is closed by its visible
                // button.
                visibleButton(*d)->click();  // Abort
            });
            whenModalShown([&](QWidget *done) { visibleButton(*done)->click(); });
        });
        // The click returns only after both dialogs have closed.
        get<QAbstractButton>(window, "memUploadPB")->click();
        QVERIFY(uploading);
        // Each of the two configuration commands gets its own busy box and writes nothing to its
        // log.
        QCOMPARE(boxesDuringUpload, (QStringList{"Comport is busy,try again later", "Comport is busy,try again later"}));
        QCOMPARE(configLog, QStringList());
        // The aborted upload still leaves one output file.
        QCOMPARE(QDir(dir.path()).entryList({"E*_9.edf"}, QDir::Files).size(), 1);
        QVERIFY(!deviceAreaEmpty(window));
        QCOMPARE(window.portOwner(), 0);
        // The installed dialogs are removed so later test functions do not use them.
        Progress::setFactory(nullptr);
        MmUploadUi::setFactory(nullptr);
    }

    // The configuration window holds the port while its read-out lets the other windows
    // run: the main window's actions do nothing meanwhile and its device area stays.
    void mainWindowDuringTheConfigWindowsReadOut()
    {
        TemporaryWorkingDirectory dir;
        EmulatedPorts ports;
        // 350 packets are read by the configuration window with paced replies.
        ports->setMemoryModule(moduleOf(350));
        ScriptedPrompt prompt;
        installDialogProgress();
        ConsoleWindow window;
        QVERIFY(QMetaObject::invokeMethod(&window, "on_profMgrPB_clicked"));
        ConfigWindow *config = shown<ConfigWindow>();
        QVERIFY(config);
        ports->setPaced(true);
        int ownerDuring = -1;
        bool areaDuring = false;
        // 300 ms into the read-out, the main window's owner is recorded and its refresh clicked;
        // the device area must still be showing.
        QTimer::singleShot(300, config, [&] {
            ownerDuring = window.portOwner();
            get<QAbstractButton>(window, "contRefreshPB")->click();
            areaDuring = !deviceAreaEmpty(window);
        });
        // The click returns only when the read-out is over.
        config->findChild<QPushButton *>(QStringLiteral("mmReadPktsPB"))->click();
        Progress::setFactory(nullptr);
        QCOMPARE(ownerDuring, int(PortOwner::Console));
        QVERIFY(areaDuring);
        QVERIFY(prompt.messages.isEmpty());
        QVERIFY2(logLines(*config).first().startsWith(QStringLiteral(">> Read 350 MM Packets Successfully")),
                 qPrintable(logLines(*config).join('|')));
        QVERIFY(!deviceAreaEmpty(window));
        QCOMPARE(window.portOwner(), 0);
    }

    // An action started while another one holds the port does nothing at all.
    void busyPortDoesNothing()
    {
        EmulatedPorts ports;
        ports->setSlotPdn(0, 7);
        ScriptedPrompt prompt;
        ConsoleWindow window;
        // The window itself takes the port, so every action below finds it busy; 0 is the expected
        // result.
        QCOMPARE(window.acquireComPort(), 0);
        ports->clearRequests();
        // Each handler without arguments is called directly, so none of them depends on its button
        // being enabled.
        for (const char *slot : {"on_sensUPairPB_clicked", "on_sensAUnpairPB_clicked", "on_contShutdownPB_clicked",
                                 "on_contTagUploadPB_clicked", "on_memUploadPB_clicked", "on_memErasePB_clicked"})
            QVERIFY(QMetaObject::invokeMethod(&window, slot));
        // Handlers of checkable buttons take the new state as an argument.
        QVERIFY(QMetaObject::invokeMethod(&window, "on_sensARFRB_clicked", Q_ARG(bool, false)));
        QVERIFY(QMetaObject::invokeMethod(&window, "on_sensShutdownPB_clicked", Q_ARG(bool, true)));
        // No request may reach the emulator within 100 ms, and no box may appear.
        QVERIFY(!ports->waitForRequests(1, 100));
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(window.releaseComPort(), 0);
    }
};

// QTEST_MAIN supplies main(), which creates the application the widgets need and runs each private
// slot as a test. The moc include below is required because this Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestConsoleWindowActions)
#include "tst_consolewindow_actions.moc"
