// The live-display chooser window on the offscreen platform against the emulated
// controller: its form, the link-up on show, the poll stream, routing and recording,
// pause and resume from the main window, and a controller that falls silent or is
// pulled out during a run.
#include "console/consolewindow.h"
#include "console/portowner.h"
#include "files/rawreader.h"
#include "live/displaywindowadapter.h"
#include "live/showdatawindow.h"
#include "live/startwindow.h"
#include "widgets/windowlook.h"
#include "displaydouble.h"
#include "livesignal.h"
#include "machineload.h"
#include "emulatorfixture.h"
#include "rawfixture.h"
#include "scriptedprompt.h"
#include "ucemulator.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Builds a payload for the given PDN and time with its low two bits of adc[0] replaced by
// markerBits. For example, time 4096 * 600 + 1024 gives rfValue quint8(2401), which is 97.
QByteArray sensorPayload(int pdn, qint64 time = 4096 * 600, int markerBits = 0)
{
    SensorDataPayload p = RawFileBuilder::packet(quint8(pdn), time);
    // Only the low two bits are cleared and refilled, so markerBits is expected to lie in 0 to 3;
    // the rest of adc[0] stays as the builder made it.
    p.adc[0] = qint16((p.adc[0] & ~3) | markerBits);
    p.rfValue = quint8(time / 1024);
    return p.encode();
}

// An unreadable or missing file reads as empty, so a size comparison fails instead of the test
// aborting.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}

class TestStartWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<UcEmulator> emu;
    std::unique_ptr<QTemporaryDir> workDir;
    QString previousDir;

    // Logs the missing name before returning null, so a renamed widget shows up in the output
    // ahead of the crash its caller would hit.
    template <class T>
    static T *child(QWidget *w, const char *name)
    {
        T *found = w->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning("no widget %s", name);
        return found;
    }
    static QPushButton *button(QWidget *w, const char *name) { return child<QPushButton>(w, name); }

    // Requests other than polls, as "group/sub" codes.
    QStringList statusRequests() const
    {
        QStringList out;
        for (const auto &r : emu->requests())
            if (!(r.dataCode == 0x10 && r.subCommand() == 0x00))
                out << requestCode(r);
        return out;
    }
    // Counts requests whose data code is 0x10 with sub-command 0x00, adding each comparison's bool
    // as 0 or 1.
    int polls() const
    {
        int n = 0;
        for (const auto &r : emu->requests())
            n += r.dataCode == 0x10 && r.subCommand() == 0x00;
        return n;
    }
    // Treats a successful open of the emulator's port as proof that the program has closed it, and
    // closes it again at once so the check leaves the port free.
    bool portIsFree() const
    {
        const PortHandle p = Serial::open(emu->portPath());
        if (p == kInvalidPort)
            return false;
        Serial::close(p);
        return true;
    }
    // Lists .yrv files in the working directory sorted by name; the tests take the first one as
    // the run's recording.
    QStringList recordings() const { return QDir(workDir->path()).entryList({"*.yrv"}, QDir::Files, QDir::Name); }

    // Shown, slots chosen, Recording as asked, Start.
    void run(startwindow &w, std::initializer_list<int> slotButtons, bool recording)
    {
        // Shows the chooser first so its link-up has labelled and revealed the slot buttons before
        // they are clicked; "pushButton_2" is the Start button.
        w.show();
        for (int k : slotButtons)
            button(&w, QByteArray("CBP" + QByteArray::number(k)).constData())->click();
        child<QCheckBox>(&w, "checkWriteFileBox")->setChecked(recording);
        button(&w, "pushButton_2")->click();
    }

private slots:
    void initTestCase()
    {
        // Every chooser built in these tests gets DisplayDouble windows, which the tests find
        // again by PDN through DisplayDouble::boundTo; the count pointer comes from the chooser.
        startwindow::setDisplayFactory([](int *count) {
            return std::make_unique<DisplayWindowAdapter<DisplayDouble>>(new DisplayDouble(count));
        });
    }
    // A null factory sends choosers back to the program's own display windows, as
    // liveDisplayWindowsShowAndPauseTheRecording relies on.
    void cleanupTestCase() { startwindow::setDisplayFactory(nullptr); }

    void init()
    {
        // Each test gets a fresh emulator, so requests, queued packets and faults never leak from
        // one test into the next.
        emu = std::make_unique<UcEmulator>();
        QVERIFY(emu->isReady());
        // Slots 0 and 2 appear as chooser buttons A and C; slot 4 has a PDN but no button, so
        // packets for 77 must never be shown.
        emu->setSlotPdn(0, 12);
        emu->setSlotPdn(2, 34);
        emu->setSlotPdn(4, 77);  // beyond the four slots the chooser offers
        // The program looks for its port through this variable, which here points at the
        // emulator's port.
        qputenv("TAMRELO_COM_PORTS", emu->portPath().toLocal8Bit());
        workDir = std::make_unique<QTemporaryDir>();
        // Recordings are written to the current directory, so moving it into the temporary
        // directory keeps each test's .yrv files apart.
        previousDir = QDir::currentPath();
        QDir::setCurrent(workDir->path());
    }
    void cleanup()
    {
        // Display windows let go by a chooser are deleted by the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The working directory moves back before the temporary directory is removed, so the
        // directory being deleted is not the current one.
        QDir::setCurrent(previousDir);
        workDir.reset();
        emu.reset();
        // Pointing the variable at a path that does not exist leaves nothing for code running
        // after the test to connect to.
        qputenv("TAMRELO_COM_PORTS", "/nonexistent/tamrelo-test-port");
    }

    void form()
    {
        int owner = 0;
        startwindow w(&owner);
        QCOMPARE(w.objectName(), QStringLiteral("startwindow"));
        QCOMPARE(w.windowTitle(), QStringLiteral("LiveDisp"));
        // Minimum and maximum equal to the size make the chooser a fixed-size window.
        QCOMPARE(w.size(), QSize(180, 190));
        QCOMPARE(w.minimumSize(), QSize(180, 190));
        QCOMPARE(w.maximumSize(), QSize(180, 190));
        QCOMPARE(w.styleSheet(), QString::fromLatin1(kFormStyleSheet));
        const char *letters[] = {"A", "B", "C", "D"};
        for (int k = 1; k <= 4; ++k) {
            QPushButton *b = button(&w, QByteArray("CBP" + QByteArray::number(k)).constData());
            QCOMPARE(b->text(), QString::fromLatin1(letters[k - 1]));
            QVERIFY(b->isCheckable());
            // The slot buttons stay hidden until showing the window has learned which slots hold a
            // sensor.
            QVERIFY(!b->isVisibleTo(&w));
            QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        }
        QCheckBox *box = child<QCheckBox>(&w, "checkWriteFileBox");
        QCOMPARE(box->text(), QStringLiteral("Recording"));
        QVERIFY(!box->isChecked());
        for (const char *name : {"pushButton", "pushButton_2"}) {
            QPushButton *b = button(&w, name);
            QVERIFY(b->text().isEmpty());
            QCOMPARE(b->iconSize(), QSize(50, 50));
            QVERIFY(!b->icon().pixmap(50, 50).isNull());
            QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY(b->isEnabled());
        }
        QVERIFY(!button(&w, "pushButton_2")->isCheckable());
        QLabel *sign = child<QLabel>(&w, "opsign");
        QVERIFY(sign->hasScaledContents());
        QVERIFY(!sign->pixmap().isNull());
        // Built, not shown: the controller has heard nothing.
        QVERIFY(emu->requests().isEmpty());
        QCOMPARE(owner, 0);
    }

    void iconFromTheFileBesideTheWorkingDirectory()
    {
        // The test data layout puts images/ and run/ side by side, so with run/ as the current
        // directory the chooser must find the icon through ../images.
        const QString ico = QFINDTESTDATA("../../resources/images/yrv_ico.ico");
        QVERIFY(!ico.isEmpty());
        QVERIFY(QDir(workDir->path()).mkpath("images") && QDir(workDir->path()).mkpath("run"));
        QVERIFY(QFile::copy(ico, workDir->filePath("images/yrv_ico.ico")));
        QDir::setCurrent(workDir->filePath("run"));
        int owner = 0;
        startwindow w(&owner);
        // Both icons are rendered at 32 pixels and converted to one pixel format, so the
        // comparison is about pixels and not about how each image is stored.
        auto at32 = [](const QIcon &icon) { return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32); };
        QCOMPARE(at32(w.windowIcon()), at32(QIcon(QPixmap::fromImage(QImage(ico)))));
        // Differing from the built-in resource icon shows the match came from the file and not
        // from a fallback.
        QVERIFY(at32(w.windowIcon()) != at32(QIcon(":/images/images/YRVICO.png")));
    }

    void showLooksAndLetsGo()
    {
        ScriptedPrompt prompt;
        int owner = 0;
        startwindow w(&owner);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Discovery's status request, then the slots'; then the port is closed again.
        QCOMPARE(statusRequests(), (QStringList{"10/01", "10/01"}));
        QCOMPARE(polls(), 0);
        QVERIFY(portIsFree());
        QCOMPARE(owner, 0);
        // Slot 0 lands on CBP1 and slot 2 on CBP3, each labelled with its PDN in brackets.
        QCOMPARE(button(&w, "CBP1")->text(), QStringLiteral("[12]"));
        QCOMPARE(button(&w, "CBP3")->text(), QStringLiteral("[34]"));
        QVERIFY(button(&w, "CBP1")->isVisible());
        QVERIFY(button(&w, "CBP3")->isVisible());
        // Slots 1 and 3 have no PDN set in init, so their buttons stay hidden.
        QVERIFY(!button(&w, "CBP2")->isVisible());
        QVERIFY(!button(&w, "CBP4")->isVisible());
        QVERIFY(prompt.messages.isEmpty());
    }

    void busyPortIsRefused()
    {
        ScriptedPrompt prompt;
        // The port is already held by the biofeedback side before the chooser exists.
        int owner = PortOwner::Biofeedback;
        startwindow w(&owner);
        w.show();
        button(&w, "pushButton")->click();
        button(&w, "pushButton_2")->click();
        // Three warnings: one when the window is shown and one for each of the two buttons.
        QCOMPARE(prompt.texts(), QStringList(3, "Comport is busy,try again later"));
        for (const auto &m : prompt.messages) {
            QCOMPARE(m.title, QStringLiteral("Warning"));
            QCOMPARE(m.styleSheet, QString::fromLatin1(kMessageBoxStyleSheet));
            QCOMPARE(m.fontPointSize, 10);
            QCOMPARE(m.buttons, int(Prompt::Ok));
            QVERIFY(!m.parent);
        }
        // A refused chooser never reaches the controller and leaves the owner value as it found
        // it.
        QVERIFY(emu->requests().isEmpty());
        QCOMPARE(owner, int(PortOwner::Biofeedback));
        for (const char *name : {"CBP1", "CBP2", "CBP3", "CBP4"})
            QVERIFY(!button(&w, name)->isVisible());
    }

    void pollStreamAfterStart()
    {
        int owner = 0;
        startwindow w(&owner);
        w.show();
        // Requests heard during show are dropped; the three status reads compared later come after
        // this point.
        emu->clearRequests();
        // The first ten polls are answered 60 ms late: no second request may go out
        // while one waits for its reply. Start reads the status once before it polls.
        for (int i = 1; i <= 10; ++i)
            emu->scheduleFault(UcEmulator::Fault::Late, 60, i + 2);
        // The clock starts just before Start, so the elapsed time bounds how many 20-ms ticks can
        // have passed.
        QElapsedTimer clock;
        clock.start();
        button(&w, "CBP1")->click();
        button(&w, "pushButton_2")->click();
        QCOMPARE(owner, int(PortOwner::LiveDisplay));
        // Four requests means the three status reads plus a first poll, sent without waiting for a
        // timer tick.
        QVERIFY(emu->waitForRequests(4, 2000));  // Start polled at once
        QTRY_VERIFY_WITH_TIMEOUT(polls() >= 20, kPatienceMs);
        const QList<UcEmulator::Request> heard = emu->requests();
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(statusRequests(), (QStringList{"10/01", "10/01", "10/01"}));
        // Fault positions i + 2 run from 3 to 12, the first ten polls after the three status
        // reads; each later poll at 4 to 13 must then come at least 59 ms after the one before it.
        for (int i = 3; i < heard.size(); ++i) {
            QCOMPARE(heard.at(i).frame, QByteArray::fromHex("3333000210000010"));
            if (i >= 4 && i <= 13)
                QVERIFY2(heard.at(i).receivedMs - heard.at(i - 1).receivedMs >= 59, "a poll went out while one waited");
        }
        // One poll per 20-ms tick at most, and one at Start.
        const int polled = int(heard.size()) - 3;
        // For example, 1000 ms elapsed allows at most 1000 / 20 + 2 = 52 polls; the extra two
        // cover the poll at Start and a tick under way.
        QVERIFY2(polled <= elapsed / 20 + 2, qPrintable(QStringLiteral("%1 polls in %2 ms").arg(polled).arg(elapsed)));
    }

    void recordingHoldsWhatTheDisplaysTook()
    {
        int owner = 0;
        startwindow w(&owner);
        QList<QByteArray> sent;
        for (int i = 0; i < 6; ++i) {
            // PDNs alternate 12, 34, and time advances by 1024 every second packet, so each sensor
            // gets times 4096 * 600 + 0, + 1024 and + 2048.
            sent << sensorPayload(i % 2 ? 34 : 12, 4096 * 600 + 1024 * (i / 2));
            emu->queueLivePacket(sent.last());
        }
        // The status is read before the run, and the file's first 127 bytes must match it.
        const QByteArray statusAtStart = emu->status();
        run(w, {1, 3}, true);
        // The Recording box is locked for as long as the run lasts.
        QVERIFY(!child<QCheckBox>(&w, "checkWriteFileBox")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(DisplayDouble::boundTo(12)->offered.size() + DisplayDouble::boundTo(34)->offered.size(),
                                  6, 5000);
        QCOMPARE(recordings(), QStringList{w.chooser().recording().recordName()});
        const QByteArray file = readFile(recordings().first());
        // The file holds a 512-byte header and then one 152-byte frame for each packet the
        // displays took.
        QCOMPARE(file.size(), 512 + 152 * 6);
        QCOMPARE(file.left(127), statusAtStart);
        // Bytes 127 to 511 of the header are filled with 0xFF, since 127 + 385 = 512.
        QCOMPARE(file.mid(127, 385), QByteArray(385, char(0xFF)));
        for (int i = 0; i < 6; ++i)
            QCOMPARE(file.mid(512 + 152 * i, 152), UcEmulator::frame(0x01, sent.at(i)));

        // The run ends with its last window; the converter's reader takes the file back.
        DisplayDouble::boundTo(12)->close();
        DisplayDouble::boundTo(34)->close();
        // Closing both windows stops the timer only after some delay, so the test waits for it
        // instead of checking at once.
        QTRY_VERIFY_WITH_TIMEOUT(!w.chooser().timerRunning(), 5000);
        QVERIFY(child<QCheckBox>(&w, "checkWriteFileBox")->isEnabled());
        QFile raw(recordings().first());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        GenericSignalSet set;
        std::array<quint8, kSignalSlots> pdns;
        // 255 marks slots the reader should skip; only slots 0 and 2 are mapped to the PDNs that
        // were recorded.
        pdns.fill(255);
        pdns[0] = 12;
        pdns[2] = 34;
        const auto counts = readRawSlots(raw, pdns, set, nullptr);
        QCOMPARE(counts[0], 3);
        QCOMPARE(counts[2], 3);
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(set.times[0]->at(k), qint64(4096 * 600 + 1024 * k));
            // Each time divided by 1024 is cut to a byte: 2400, 2401 and 2402 become 96, 97 and
            // 98.
            QCOMPARE(int(set.rfValues[2]->at(k)), int(quint8((4096 * 600 + 1024 * k) / 1024)));
        }
    }

    void runWithoutPacketsLeavesTheHeader()
    {
        int owner = 0;
        startwindow w(&owner);
        run(w, {3}, true);
        // A fourth request shows that Start has polled, so the run is under way before it is
        // stopped.
        QVERIFY(emu->waitForRequests(4, 2000));
        QTest::qWait(100);
        w.close();
        QCOMPARE(recordings().size(), 1);
        // With no packet queued, the file holds only its 512-byte header.
        QCOMPARE(readFile(recordings().first()).size(), 512);
        QCOMPARE(owner, 0);
        QVERIFY(portIsFree());
    }

    void routing_data()
    {
        QTest::addColumn<QByteArray>("reply");  // a live packet's payload, or a whole raw reply
        QTest::addColumn<bool>("raw");
        QTest::addColumn<bool>("taken");
        const QByteArray good = sensorPayload(12);
        QTest::newRow("routed packet") << good << false << true;
        QTest::newRow("pdn of a slot not chosen") << sensorPayload(77) << false << false;
        QTest::newRow("pdn of no slot") << sensorPayload(99) << false << false;
        // Payloads whose adc[0] low bits are 2 or 3 are not routed to any display here.
        QTest::newRow("marker bits 2") << sensorPayload(12, 4096 * 600, 2) << false << false;
        QTest::newRow("marker bits 3") << sensorPayload(12, 4096 * 600, 3) << false << false;
        QByteArray bad = UcEmulator::frame(0x01, good);
        // Adding one to the last byte of a whole framed reply breaks its checksum and changes
        // nothing else.
        bad[bad.size() - 1] = char(bad.at(bad.size() - 1) + 1);
        QTest::newRow("bad checksum") << bad << true << false;
        QTest::newRow("10-byte packet") << good.left(10) << false << false;
        // The first four bytes are rewritten as 0x3333 and the given length, and the rest is kept
        // from a good frame, so only the length field is wrong.
        QTest::newRow("length field 0x0000")
            << QByteArray::fromHex("33330000") + UcEmulator::frame(0x01, good).mid(4) << true << false;
        QTest::newRow("length field 0x0500")
            << QByteArray::fromHex("33330500") + UcEmulator::frame(0x01, good).mid(4) << true << false;
    }
    void routing()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, raw);
        QFETCH(bool, taken);
        // Slot 4's PDN from init is cleared, so 77 belongs only to slot B, which is not chosen.
        emu->setSlotPdn(4, 255);
        emu->setSlotPdn(1, 77);  // slot B, not chosen
        int owner = 0;
        startwindow w(&owner);
        run(w, {1, 3}, true);
        // The case, then a packet for slot C that shows when the case has been handled.
        const QByteArray last = sensorPayload(34, 4096 * 700);
        if (raw)
            emu->queueRawReply(reply);
        else
            emu->queueLivePacket(reply);
        emu->queueLivePacket(last);
        // Slot C's packet is queued after the case, so once it has arrived the case has been
        // handled too.
        QTRY_COMPARE_WITH_TIMEOUT(DisplayDouble::boundTo(34)->offered.size(), 1, 5000);
        DisplayDouble *a = DisplayDouble::boundTo(12);
        // A taken packet reaches display A unchanged; in every other case A has been offered
        // nothing.
        QCOMPARE(a->offered, taken ? QList<QByteArray>{reply} : QList<QByteArray>{});
        const QByteArray file = readFile(recordings().first());
        // The recording holds exactly what was offered: the case's frame if it was taken, then
        // slot C's frame.
        const QByteArray frames = (taken ? UcEmulator::frame(0x01, reply) : QByteArray()) + UcEmulator::frame(0x01, last);
        QCOMPARE(file.mid(512), frames);
        for (DisplayDouble *d : DisplayDouble::all())
            if (d != a && d->pdn() != 34)
                QVERIFY(d->offered.isEmpty());
    }

    void liveDisplayWindowsShowAndPauseTheRecording()
    {
        // A null factory makes the chooser open showdatawindow windows, and the guard restores
        // DisplayDouble for the tests that follow, even if a check returns early.
        startwindow::setDisplayFactory(nullptr);  // the program's own windows
        const auto restore = qScopeGuard([] {
            startwindow::setDisplayFactory([](int *count) {
                return std::make_unique<DisplayWindowAdapter<DisplayDouble>>(new DisplayDouble(count));
            });
        });
        SyntheticSensor sensor(12);
        for (int n = 0; n < 8; ++n)
            emu->queueLivePacket(sensor.packet(n).encode());
        int owner = 0;
        startwindow w(&owner);
        run(w, {1}, true);
        showdatawindow *display = nullptr;
        // The visible showdatawindow is the display that Start opened for slot A.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<showdatawindow *>(top); d && d->isVisible())
                display = d;
        QVERIFY(display);
        QCOMPARE(display->pdn(), 12);
        QCOMPARE(display->windowTitle(), QStringLiteral("[12]"));
        const QString file = recordings().first();
        QTRY_COMPARE_WITH_TIMEOUT(readFile(file).size(), 512 + 8 * 152, 5000);
        // The label shows the rfValue of the last of the eight packets.
        QCOMPARE(child<QLabel>(display, "EDM")->text(), QString::number(sensor.packet(7).rfValue));
        for (int n = 0; n < 8; ++n)
            QCOMPARE(readFile(file).mid(512 + 152 * n, 152), UcEmulator::frame(0x01, sensor.packet(n).encode()));

        // A paused display takes nothing, so its sensor is not recorded meanwhile.
        child<QCheckBox>(display, "CheckPauseShow")->click();
        // Polls counted from here measure how far the paused run has got.
        const int heard = polls();
        for (int n = 8; n < 12; ++n)
            emu->queueLivePacket(sensor.packet(n).encode());
        QTRY_VERIFY_WITH_TIMEOUT(polls() >= heard + 5, 5000);  // all four answered
        // Five more polls mean the four queued packets were answered, yet neither the file nor the
        // label has changed, since a paused display takes nothing.
        QCOMPARE(readFile(file).size(), 512 + 8 * 152);
        QCOMPARE(child<QLabel>(display, "EDM")->text(), QString::number(sensor.packet(7).rfValue));
        // After resuming, packet 12 becomes the ninth frame; packets 8 to 11 are lost for good.
        child<QCheckBox>(display, "CheckPauseShow")->click();
        emu->queueLivePacket(sensor.packet(12).encode());
        QTRY_COMPARE_WITH_TIMEOUT(readFile(file).size(), 512 + 9 * 152, 5000);
        QCOMPARE(readFile(file).mid(512 + 8 * 152), UcEmulator::frame(0x01, sensor.packet(12).encode()));

        // The last window closed ends the run.
        display->close();
        QTRY_COMPARE_WITH_TIMEOUT(owner, 0, 5000);
        QVERIFY(!w.chooser().recording().isOpen());
    }

    void pauseAndResumeEndTheRecordingVisibly()
    {
        ScriptedPrompt prompt;
        ConsoleWindow console;
        // The console's live-display button opens a chooser as a top-level window of its own, and
        // the loop below finds it among the visible top levels.
        button(&console, "rtDisplayPB")->click();
        startwindow *w = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *s = qobject_cast<startwindow *>(top); s && s->isVisible())
                w = s;
        QVERIFY(w);
        button(w, "CBP1")->click();
        QCheckBox *box = child<QCheckBox>(w, "checkWriteFileBox");
        box->setChecked(true);
        emu->queueLivePacket(sensorPayload(12, 4096 * 600));
        button(w, "pushButton_2")->click();
        // The console's chooser also gets DisplayDouble windows from the factory set in
        // initTestCase.
        DisplayDouble *a = DisplayDouble::boundTo(12);
        QTRY_COMPARE_WITH_TIMEOUT(a->offered.size(), 1, 5000);
        QCOMPARE(console.portOwner(), int(PortOwner::LiveDisplay));

        button(&console, "contRefreshPB")->click();  // pauses the live display around it
        QCOMPARE(console.portOwner(), int(PortOwner::LiveDisplay));
        // The pause ends the recording: the box is unchecked and unlocked while the port stays
        // with the live display.
        QVERIFY(!box->isChecked());
        QVERIFY(box->isEnabled());
        emu->queueLivePacket(sensorPayload(12, 4096 * 601));
        QTRY_COMPARE_WITH_TIMEOUT(a->offered.size(), 2, 5000);
        // The second packet still reaches the display, but the file keeps only the frame taken
        // before the pause.
        const QByteArray file = readFile(recordings().first());
        QCOMPARE(file.size(), 512 + 152);
        QCOMPARE(file.mid(512), UcEmulator::frame(0x01, sensorPayload(12, 4096 * 600)));
        QVERIFY(prompt.messages.isEmpty());
    }

    void closingTheLastWindowFreesThePort()
    {
        int owner = 0;
        startwindow w(&owner);
        run(w, {1, 3}, false);
        QVERIFY(emu->waitForRequests(4, 2000));
        DisplayDouble::boundTo(12)->close();
        // One window remains, so the run and the port ownership continue.
        QTest::qWait(60);
        QCOMPARE(owner, int(PortOwner::LiveDisplay));
        const int before = polls();
        DisplayDouble::boundTo(34)->close();
        // The next tick stops the link: at most the poll already under way is heard.
        QTRY_COMPARE_WITH_TIMEOUT(owner, 0, 5000);
        QVERIFY(!w.chooser().timerRunning());
        QTest::qWait(100);
        // At most one more poll is heard, the one already under way when the last window closed.
        QVERIFY(polls() <= before + 1);
        QVERIFY(portIsFree());
        QVERIFY(child<QCheckBox>(&w, "checkWriteFileBox")->isEnabled());
    }

    void closingTheChooserEndsTheRun()
    {
        int owner = 0;
        startwindow w(&owner);
        run(w, {1}, true);
        // A QPointer turns null once the display window is deleted.
        QPointer<DisplayDouble> a(DisplayDouble::boundTo(12));
        // Closing the chooser ends the run at once: the port, the timer, the recording and the
        // owner value are all released before close returns.
        w.close();
        QCOMPARE(owner, 0);
        QVERIFY(portIsFree());
        QVERIFY(!w.chooser().timerRunning());
        QVERIFY(!w.chooser().recording().isOpen());
        // The display is hidden at once, and it is deleted only when deferred deletes are
        // processed.
        QVERIFY(a && !a->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!a);  // gone through the event loop
        // Every one of the chooser's display slots is left unbound, with PDN -1.
        for (int k = 0; k < LiveChooser::kWindows; ++k)
            QCOMPARE(w.chooser().display(k)->pdn(), -1);
    }

    void silentControllerFreezesTheDisplayOnly()
    {
        ScriptedPrompt prompt;
        int owner = 0;
        startwindow w(&owner);
        for (int i = 0; i < 3; ++i)
            emu->queueLivePacket(sensorPayload(12, 4096 * 600 + 1024 * i));
        run(w, {1}, true);
        DisplayDouble *a = DisplayDouble::boundTo(12);
        QTRY_COMPARE_WITH_TIMEOUT(a->offered.size(), 3, 5000);
        // From here no request gets a reply until silence is turned off.
        emu->setSilent(true);
        // A poll heard from now on goes unanswered.
        const int silentFrom = int(emu->requests().size());
        QTRY_VERIFY_WITH_TIMEOUT(emu->requests().size() > silentFrom, 5000);
        // The event loop goes on while the controller is waited for.
        bool ranWhileWaiting = false;
        // A zero-delay timer fires only when the event loop runs; finding a poll under way then
        // shows the wait for a reply does not block the loop.
        QTimer::singleShot(0, [&] { ranWhileWaiting = w.chooser().pollUnderWay(); });
        QTest::qWait(200);
        QVERIFY(ranWhileWaiting);
        const int heard = polls();
        QTRY_VERIFY_WITH_TIMEOUT(polls() > heard, kPatienceMs);  // it gave up and asked again
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(owner, int(PortOwner::LiveDisplay));
        // A silent controller neither adds frames nor drops the run: three frames, no prompt,
        // owner unchanged.
        QCOMPARE(readFile(recordings().first()).size(), 512 + 3 * 152);
        // Once replies resume, the same display and recording carry on with a fourth packet.
        emu->setSilent(false);
        emu->queueLivePacket(sensorPayload(12, 4096 * 700));
        QTRY_COMPARE_WITH_TIMEOUT(a->offered.size(), 4, 5000);
        QCOMPARE(readFile(recordings().first()).size(), 512 + 4 * 152);
    }

    void unpluggedControllerEndsTheRun()
    {
        ScriptedPrompt prompt;
        int owner = 0;
        startwindow w(&owner);
        QList<QByteArray> sent;
        for (int i = 0; i < 3; ++i) {
            sent << sensorPayload(12, 4096 * 600 + 1024 * i);
            emu->queueLivePacket(sent.last());
        }
        run(w, {1}, true);
        DisplayDouble *a = DisplayDouble::boundTo(12);
        QTRY_COMPARE_WITH_TIMEOUT(a->offered.size(), 3, 5000);
        // Pulling the controller out during the run ends it with a single prompt.
        emu->unplug();
        QTRY_COMPARE_WITH_TIMEOUT(prompt.texts(), QStringList{"Connect the Device again"}, 5000);
        QCOMPARE(owner, 0);
        QVERIFY(!w.chooser().portOpen());
        QVERIFY(!w.chooser().recording().isOpen());
        QCheckBox *box = child<QCheckBox>(&w, "checkWriteFileBox");
        QVERIFY(!box->isChecked());
        QVERIFY(box->isEnabled());
        // The display window stays open after the run ends; only the link and the recording stop.
        QVERIFY(a->isVisible());
        QByteArray frames;
        for (const QByteArray &p : sent)
            frames += UcEmulator::frame(0x01, p);
        QCOMPARE(readFile(recordings().first()).mid(512), frames);
        // Further ticks do nothing; the connect button reports the missing controller.
        QTest::qWait(100);
        QCOMPARE(prompt.messages.size(), 1);
        // With no controller present, the connect button repeats the same prompt.
        button(&w, "pushButton")->click();
        QCOMPARE(prompt.texts().last(), QStringLiteral("Connect the Device again"));
    }
};

QTEST_MAIN(TestStartWindow)
#include "tst_startwindow.moc"
