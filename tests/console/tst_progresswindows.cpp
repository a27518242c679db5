// The progress windows of the device work as the user meets them: the real dialogs on the
// offscreen platform, the emulated controller sending at the link's pace. An abort acts
// after the block being read, and the screen follows what the dialog says.
#include "console/configwindow.h"
#include "console/pairing.h"
#include "convert/mmreadout.h"
#include "convert/mmupload.h"
#include "convert/readmmdialog.h"
#include "widgets/progressdialog.h"
#include "edflibcheck.h"
#include "emulatedport.h"
#include "emulatorrequests.h"
#include "eventheartbeat.h"
#include "emulatorfixture.h"
#include "formlookup.h"
#include "machineload.h"
#include "mmuploadfixture.h"
#include "modaldriver.h"
#include "progressonscreen.h"
#include "scriptedprompt.h"
#include "workingdirectory.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

enum class Abort { Click, Escape, Space, Close };

// Ends the work the way a user does: a click on the button, Escape or Space on the
// focused widget, or the window's close.
void abortBy(Abort how, QWidget *dialog, QAbstractButton *button)
{
    QWidget *focused = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    switch (how) {
    case Abort::Click:
        QTest::mouseClick(button, Qt::LeftButton);
        break;
    case Abort::Escape:
        QTest::keyClick(focused, Qt::Key_Escape);
        break;
    case Abort::Space:
        QTest::keyClick(focused, Qt::Key_Space);
        break;
    case Abort::Close:
        dialog->close();
        break;
    }
}

// The memory-module blocks the controller was asked for.
int blockReads(const UcEmulator &emulator)
{
    int n = 0;
    for (const UcEmulator::Request &r : emulator.requests())
        n += requestCode(r) == QLatin1String("2a/00");
    return n;
}

QVector<QByteArray> modulePackets(int n)
{
    QVector<QByteArray> m;
    for (int i = 0; i < n; ++i)
        m << mmStoredPacket(1024LL * i, 9);
    return m;
}

using Work = std::function<void()>;

// A module the read-out takes a few seconds for at the link's pace, with progress
// labels on its way.
void readOutAtThePace()
{
    EmulatedPorts ports;
    ports->setMemoryModule(modulePackets(350));
    QVERIFY(ports.open());
    ports->setPaced(true);
    QCOMPARE(readMemoryModuleToRaw(&ports.port, 0, kMmEnd), 350);
}

// An erase whose box counts the seconds.
void eraseForSeconds()
{
    EmulatedPorts ports;
    ports->setEraseDurationMs(2500);
    QVERIFY(ports.open());
    ports->setPaced(true);
    QCOMPARE(eraseMemoryModule(&ports.port), 0);
}

void pairingScan()
{
    EmulatedPorts ports;  // no sensor paired: the channels are scanned
    QVERIFY(ports.open());
    ports->setPaced(true);
    QCOMPARE(pairNewSensor(&ports.port), int(PairingResult::Paired));
}

void configWindowScan()
{
    EmulatedPorts ports;
    ports->setPaced(true);
    ScriptedPrompt prompt;
    ConfigWindow w;
    w.findChild<QPushButton *>(QStringLiteral("ucWLMeasurePB"))->click();
    QVERIFY(prompt.messages.isEmpty());
}

// A read-out cancelled on its way: fewer packets than the module holds.
void readOutCancelled()
{
    EmulatedPorts ports;
    ports->setMemoryModule(modulePackets(350));
    QVERIFY(ports.open());
    ports->setPaced(true);
    const int count = readMemoryModuleToRaw(&ports.port, 0, kMmEnd);
    QVERIFY2(count >= 0 && count < 350, qPrintable(QString::number(count)));
}

// The first visible top-level window of the type, if any.
template <class T>
T *shownWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    return nullptr;
}

// When the controller falls silent from the block at `silentBlock` on: the emulator heard
// that block's request. Calls `then` with the time (on the clock) once it did.
void whenSilenceBegins(QObject *scope, UcEmulator *emulator, int silentBlock, QElapsedTimer *clock,
                       std::function<void(qint64)> then)
{
    auto *watch = new QTimer(scope);
    QObject::connect(watch, &QTimer::timeout, scope, [=] {
        for (const UcEmulator::Request &r : emulator->requests()) {
            if (r.dataCode == 0x2A && r.subCommand() == 0x00 && mmRequestAddress(r) == silentBlock) {
                watch->stop();
                then(clock->elapsed());
                return;
            }
        }
    });
    watch->start(10);
}

// A controller that goes silent while the channels are scanned: the energy reading on
// channel 12 gets no answer, nor anything after it.
void silentDuringTheScan(UcEmulator &emulator)
{
    UcEmulator *e = &emulator;
    emulator.setResponder([e](const UcEmulator::Request &r) -> std::optional<QByteArray> {
        if (r.dataCode == 0x10 && r.subCommand() == 0x10 && quint8(e->status().at(28)) == 12) {
            e->setSilent(true);
            return QByteArray();
        }
        return std::nullopt;
    });
}

}

Q_DECLARE_METATYPE(Abort)
Q_DECLARE_METATYPE(Work)

class TestProgressWindows : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TemporaryWorkingDirectory> m_dir;

private slots:
    void initTestCase() { installDialogProgress(); }
    void cleanupTestCase() { Progress::setFactory(nullptr); }
    void init()
    {
        m_dir = std::make_unique<TemporaryWorkingDirectory>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup()
    {
        MmUploadUi::setFactory(nullptr);
        m_dir.reset();
    }

    void readOutAborted_data()
    {
        QTest::addColumn<Abort>("how");
        QTest::newRow("Abort clicked") << Abort::Click;
        QTest::newRow("Escape") << Abort::Escape;
        QTest::newRow("Space on the focused Abort") << Abort::Space;
        QTest::newRow("window closed") << Abort::Close;
    }
    // A second into a read-out that would last half a minute the user aborts: the read
    // ends with the block it is reading, the file holding whole packets, as many as it
    // counts.
    void readOutAborted()
    {
        QFETCH(Abort, how);
        EmulatedPorts ports;
        const QVector<QByteArray> module = modulePackets(2000);
        ports->setMemoryModule(module);
        const QByteArray status = ports->status();
        QVERIFY(ports.open());
        ports->setPaced(true);

        int readsAtAbort = -1;
        QString problem;
        QObject scope;  // the timer goes with the test
        QTimer::singleShot(1000, &scope, [&] {
            QProgressDialog *dialog = shownProgressDialog();
            auto *button = dialog ? dialog->findChild<QPushButton *>() : nullptr;
            if (!button || button->text() != QLatin1String("Abort")) {
                problem = QStringLiteral("no dialog with its Abort button");
                return;
            }
            if (how == Abort::Space && dialog->focusWidget() != button)
                problem = QStringLiteral("Abort has no focus");
            abortBy(how, dialog, button);
            readsAtAbort = blockReads(*ports);
        });
        const int count = readMemoryModuleToRaw(&ports.port, 0, kMmEnd);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(readsAtAbort >= 0, "no events ran during the read-out");
        const int readsAfter = blockReads(*ports) - readsAtAbort;
        QVERIFY2(readsAfter <= 1, qPrintable(QStringLiteral("%1 blocks read after the abort").arg(readsAfter)));
        QVERIFY2(count > 5 && count < module.size(), qPrintable(QString::number(count)));
        QFile file(QStringLiteral("E20120928_080000_9.yrv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), mmRawFile(status, 9, module.mid(0, count)));
    }

    void uploadAborted_data()
    {
        QTest::addColumn<Abort>("how");
        QTest::newRow("Abort clicked") << Abort::Click;
        QTest::newRow("Escape") << Abort::Escape;
        QTest::newRow("window closed") << Abort::Close;
    }
    // The same for the upload to EDF+: it stops with the block it is reading and the file
    // is complete and closed.
    void uploadAborted()
    {
        QFETCH(Abort, how);
        QTemporaryDir out;
        EmulatedPorts ports;
        const ModuleBuilder module = ModuleBuilder(kNineOClock).packets(2000);
        ports->setMemoryModule(module.stored);
        ScriptedPrompt prompt;
        prompt.answerFile(out.path());
        installReadMMDialog();
        QVERIFY(ports.open());
        ports->setPaced(true);

        int readsAtAbort = -1;
        int readsAtFinish = -1;
        QObject scope;
        whenModalShown([&](QWidget *d) {
            get<QPushButton>(*d, "outDirBrwsPB")->click();
            get<QDialogButtonBox>(*d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
            QTimer::singleShot(1000, &scope, [&, d] {
                abortBy(how, d, visibleButton(*d));
                readsAtAbort = blockReads(*ports);
            });
            // The finished upload waits for OK.
            whenModalShown([&](QWidget *done) {
                readsAtFinish = blockReads(*ports);
                visibleButton(*done)->click();
            });
        });
        const int result = uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd);
        QVERIFY2(readsAtAbort >= 0, "no events ran during the upload");
        QVERIFY2(readsAtFinish >= readsAtAbort, "the upload did not finish after the abort");
        const int readsAfter = readsAtFinish - readsAtAbort;
        QVERIFY2(readsAfter <= 1, qPrintable(QStringLiteral("%1 blocks read after the abort").arg(readsAfter)));
        QVERIFY2(result > 5 && result < 2000, qPrintable(QString::number(result)));
        const QString problem = uploadedFileProblem(out.filePath(QStringLiteral("E20120928_090000_9.edf")));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // The controller falls silent from a block on. The window keeps running its events
    // while each block read waits, and an Abort clicked half a second into the silence
    // ends the read-out within half a second, counted as an Abort: the file holds the
    // packets read before, whole. Without an Abort the read-out fails after its retries,
    // the window alive throughout. Times are allowed the machine's lateness on top.
    void readOutWithTheControllerSilent_data()
    {
        QTest::addColumn<int>("lineBackMs");  // after the silence began; -1: never
        QTest::addColumn<bool>("abort");
        QTest::newRow("silent to the end, Abort") << -1 << true;
        QTest::newRow("the line back after 1.5 s, Abort") << 1500 << true;
        QTest::newRow("silent to the end, no Abort") << -1 << false;
    }
    void readOutWithTheControllerSilent()
    {
        QFETCH(int, lineBackMs);
        QFETCH(bool, abort);
        constexpr int kSilentBlock = 500;
        EmulatedPorts ports;
        const QVector<QByteArray> module = modulePackets(2000);
        ports->setMemoryModule(module);
        const QByteArray status = ports->status();
        QVERIFY(ports.open());
        ports->setSilentFromMmBlock(kSilentBlock);

        QElapsedTimer clock;
        clock.start();
        qint64 abortedAt = -1;
        QObject scope;
        UcEmulator *emulator = &*ports;
        whenSilenceBegins(&scope, emulator, kSilentBlock, &clock, [&](qint64) {
            if (lineBackMs >= 0)
                QTimer::singleShot(lineBackMs, &scope, [emulator] { emulator->setSilent(false); });
            if (!abort)
                return;
            QTimer::singleShot(500, &scope, [&] {
                QProgressDialog *dialog = shownProgressDialog();
                if (auto *button = dialog ? dialog->findChild<QPushButton *>() : nullptr) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    abortedAt = clock.elapsed();
                }
            });
        });
        EventHeartbeat heartbeat([] { return shownProgressDialog() != nullptr; });
        const int count = readMemoryModuleToRaw(&ports.port, 0, kMmEnd);
        const qint64 returnedAt = clock.elapsed();
        heartbeat.stop();
        const QString stretch = heartbeat.over(150);
        QVERIFY2(stretch.isEmpty(), qPrintable(stretch));
        QFile file(QStringLiteral("E20120928_080000_9.yrv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), mmRawFile(status, 9, module.mid(0, kSilentBlock)));
        if (!abort) {
            QCOMPARE(count, -1);
            return;
        }
        QVERIFY2(abortedAt >= 0, "the Abort was not clicked");
        QVERIFY2(returnedAt - abortedAt <= 500 + heartbeat.latenessMs(),
                 qPrintable(QStringLiteral("returned %1 ms after the Abort").arg(returnedAt - abortedAt)));
        QCOMPARE(count, kSilentBlock);
    }

    // The same for the upload to EDF+: the dialog and the posture viewer stay alive
    // while the controller is silent, and the Abort ends the upload with a complete file.
    void uploadWithTheControllerSilent()
    {
        constexpr int kSilentBlock = 500;
        QTemporaryDir out;
        EmulatedPorts ports;
        const ModuleBuilder module = ModuleBuilder(kNineOClock).packets(2000);
        ports->setMemoryModule(module.stored);
        ScriptedPrompt prompt;
        prompt.answerFile(out.path());
        installReadMMDialog();
        QVERIFY(ports.open());
        ports->setSilentFromMmBlock(kSilentBlock);

        QElapsedTimer clock;
        clock.start();
        qint64 abortedAt = -1;
        qint64 finishedAt = -1;
        QString finalStatus;
        QObject scope;
        whenModalShown([&](QWidget *d) {
            get<QPushButton>(*d, "outDirBrwsPB")->click();
            get<QDialogButtonBox>(*d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
            whenSilenceBegins(&scope, &*ports, kSilentBlock, &clock, [&, d](qint64) {
                QTimer::singleShot(500, &scope, [&, d] {
                    QTest::mouseClick(visibleButton(*d), Qt::LeftButton);
                    abortedAt = clock.elapsed();
                    whenModalShown([&](QWidget *done) {
                        finishedAt = clock.elapsed();
                        finalStatus = get<QLabel>(*done, "statusLA")->text();
                        visibleButton(*done)->click();
                    });
                });
            });
        });
        EventHeartbeat heartbeat([] { return shownWindow<ReadMMDialog>() != nullptr; });
        const int result = uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd);
        heartbeat.stop();
        const QString stretch = heartbeat.over(150);
        QVERIFY2(stretch.isEmpty(), qPrintable(stretch));
        QVERIFY2(abortedAt >= 0, "the Abort was not clicked");
        QVERIFY(finishedAt >= abortedAt);
        QVERIFY2(finishedAt - abortedAt <= 500 + heartbeat.latenessMs(),
                 qPrintable(QStringLiteral("finished %1 ms after the Abort").arg(finishedAt - abortedAt)));
        QCOMPARE(result, kSilentBlock);
        QVERIFY2(finalStatus.startsWith(QStringLiteral("Read 500 packets in ")), qPrintable(finalStatus));
        const QString problem = uploadedFileProblem(out.filePath(QStringLiteral("E20120928_090000_9.edf")));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // An erase whose acknowledgement is lost asks the module before it reports: erased
    // when the module reads empty, a failure when it still holds data. The box stays
    // alive through the silent polls.
    void eraseWithTheAcknowledgementLost_data()
    {
        QTest::addColumn<bool>("erased");
        QTest::newRow("the module erased") << true;
        QTest::newRow("the module still holds data") << false;
    }
    void eraseWithTheAcknowledgementLost()
    {
        QFETCH(bool, erased);
        EmulatedPorts ports;
        ports->setMemoryModule(modulePackets(12));
        ports->setEraseAcknowledgementLost(true);
        if (!erased)  // the controller takes the command and does nothing
            ports->setResponder(answerInstead(0x2A, 0x08, QByteArray()));
        QVERIFY(ports.open());
        EventHeartbeat heartbeat([] { return shownProgressDialog() != nullptr; });
        QCOMPARE(eraseMemoryModule(&ports.port, 3), erased ? 0 : -1);
        heartbeat.stop();
        const QString stretch = heartbeat.over(150);
        QVERIFY2(stretch.isEmpty(), qPrintable(stretch));
        QCOMPARE(requestTrace(ports->requests()), QStringLiteral("2A/08 10/01 2A/00:00:00:00"));
    }

    // Noise before the erase's acknowledgement: the erase is done when the controller
    // says so, the box alive meanwhile.
    void eraseWithNoiseBeforeTheAcknowledgement_data()
    {
        addLineNoiseRows();
    }
    void eraseWithNoiseBeforeTheAcknowledgement()
    {
        QFETCH(QByteArray, noise);
        EmulatedPorts ports;
        ports->setMemoryModule(modulePackets(12));
        ports->setEraseDurationMs(1500);
        QVERIFY(ports.open());
        ports->setStrayBytesBeforeReplies(noise);
        EventHeartbeat heartbeat([] { return shownProgressDialog() != nullptr; });
        QCOMPARE(eraseMemoryModule(&ports.port), 0);
        heartbeat.stop();
        const QString stretch = heartbeat.over(150);
        QVERIFY2(stretch.isEmpty(), qPrintable(stretch));
        QCOMPARE(requestTrace(ports->requests()), QStringLiteral("2A/08"));
    }

    // Stray bytes that keep coming while the erase runs, as from a worn cable: each poll
    // reads through them, the box alive, and the acknowledgement ends the erase.
    void eraseWithStrayBytesThroughout_data()
    {
        QTest::addColumn<QByteArray>("stray");
        QTest::newRow("33") << QByteArray(1, char(0x33));
        QTest::newRow("33 33") << QByteArray(2, char(0x33));
        QTest::newRow("another byte") << QByteArray(1, char(0x5A));
    }
    void eraseWithStrayBytesThroughout()
    {
        QFETCH(QByteArray, stray);
        EmulatedPorts ports;
        ports->setMemoryModule(modulePackets(12));
        ports->setEraseDurationMs(2500);
        ports->setStrayBytesDuringErase(stray, 200);
        QVERIFY(ports.open());
        EventHeartbeat heartbeat([] { return shownProgressDialog() != nullptr; });
        // Ten polls of about a second each: the 2.5 s erase with time to spare, and an
        // acknowledgement lost among the strays fails in seconds rather than minutes.
        QCOMPARE(eraseMemoryModule(&ports.port, 10), 0);
        heartbeat.stop();
        const QString stretch = heartbeat.over(150);
        QVERIFY2(stretch.isEmpty(), qPrintable(stretch));
        QCOMPARE(requestTrace(ports->requests()), QStringLiteral("2A/08"));
    }

    // The channel scans when the controller falls silent in the middle: the dialog stays
    // alive, and the failure is told once, in the words of the channel that could not be
    // set.
    void scansWithTheControllerSilent()
    {
        {
            EmulatedPorts ports;  // no sensor paired: the channels are scanned
            QVERIFY(ports.open());
            silentDuringTheScan(*ports);
            EventHeartbeat heartbeat([] { return shownProgressDialog() != nullptr; });
            QCOMPARE(pairNewSensor(&ports.port), int(PairingResult::ControllerProblem));
            heartbeat.stop();
            const QString stretch = heartbeat.over(150);
            QVERIFY2(stretch.isEmpty(), qPrintable(QStringLiteral("pairing: ") + stretch));
        }
        EmulatedPorts ports;
        silentDuringTheScan(*ports);
        ScriptedPrompt prompt;
        ConfigWindow w;
        EventHeartbeat heartbeat([] { return shownProgressDialog() != nullptr; });
        w.findChild<QPushButton *>(QStringLiteral("ucWLMeasurePB"))->click();
        heartbeat.stop();
        const QString stretch = heartbeat.over(150);
        QVERIFY2(stretch.isEmpty(), qPrintable(QStringLiteral("configuration window: ") + stretch));
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("Could not set UC ZigBee Channel")});
    }

    void escapeAndCloseCancelOnlyWhatHasACancel_data()
    {
        QTest::addColumn<Work>("work");  // verifies that it ran to its end, or was cancelled
        QTest::addColumn<Abort>("how");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("erase, Escape") << Work(eraseForSeconds) << Abort::Escape << false;
        QTest::newRow("erase, window closed") << Work(eraseForSeconds) << Abort::Close << false;
        QTest::newRow("pairing scan, Escape") << Work(pairingScan) << Abort::Escape << false;
        QTest::newRow("pairing scan, window closed") << Work(pairingScan) << Abort::Close << false;
        QTest::newRow("read-out, Escape") << Work(readOutCancelled) << Abort::Escape << true;
        QTest::newRow("read-out, window closed") << Work(readOutCancelled) << Abort::Close << true;
    }
    // A dialog without a cancel button stays on the screen through Escape and the window's
    // close, and its work goes on to its end; one with a cancel button is cancelled by them.
    void escapeAndCloseCancelOnlyWhatHasACancel()
    {
        QFETCH(Work, work);
        QFETCH(Abort, how);
        QFETCH(bool, cancelled);
        QObject scope;
        bool sent = false;
        bool shownAfter = false;
        bool shownLater = false;
        QTimer::singleShot(600, &scope, [&] {
            QPointer<QProgressDialog> dialog = shownProgressDialog();
            if (!dialog)
                return;
            abortBy(how, dialog, nullptr);
            sent = true;
            shownAfter = dialog && dialog->isVisible();
            QTimer::singleShot(300, &scope, [&, dialog] { shownLater = dialog && dialog->isVisible(); });
        });
        work();
        QVERIFY2(sent, "no dialog shown");
        QCOMPARE(shownAfter, !cancelled);
        QCOMPARE(shownLater, !cancelled);
    }

    void screenFollowsTheDialog_data()
    {
        QTest::addColumn<Work>("work");
        QTest::addColumn<QStringList>("labels");  // seen on the way, in this order
        QTest::newRow("memory-module read-out")
            << Work(readOutAtThePace)
            << QStringList{"Reading Packets from Memory Module...",
                           "Reading from Memory Module...\nRead 100 packets so far",
                           "Reading from Memory Module...\nRead 200 packets so far",
                           "Reading from Memory Module...\nRead 300 packets so far"};
        const QString erasing = QStringLiteral(
            "Erasing entire memory module...\nTakes about 150 seconds.\nDon't interrupt.\n\nTime elapsed: %1 seconds");
        QTest::newRow("memory-module erase") << Work(eraseForSeconds) << QStringList{erasing.arg(0), erasing.arg(1)};
        QTest::newRow("pairing scan") << Work(pairingScan) << QStringList{"Measuring ZigBee Channels"};
        QTest::newRow("configuration window scan") << Work(configWindowScan)
                                                    << QStringList{"Measuring ZigBee Channels"};
    }
    // What the screen holds of a progress dialog, label, bar and button, is what the
    // dialog says within 200 ms of its showing and of each change of its label (longer
    // where the machine is loaded).
    void screenFollowsTheDialog()
    {
        QFETCH(Work, work);
        QFETCH(QStringList, labels);
        ProgressOnScreen screen;
        work();
        if (QTest::currentTestFailed())
            return;
        QStringList seen;
        for (const ProgressOnScreen::Label &l : screen.labels)
            seen << l.text;
        int at = 0;
        for (const QString &label : seen)
            if (at < labels.size() && label == labels.at(at))
                ++at;
        QVERIFY2(at == labels.size(), qPrintable(QStringLiteral("seen: ") + seen.join(QLatin1String(" | "))));
        const QString late = screen.late(int(loadScaledMs(200)));
        QVERIFY2(late.isEmpty(), qPrintable(late));
    }
};

QTEST_MAIN(TestProgressWindows)
#include "tst_progresswindows.moc"
