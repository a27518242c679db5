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
        const QString path = out.filePath(QStringLiteral("E20120928_090000_9.edf"));
        QVERIFY(QFile::exists(path));
#ifdef TAMRELO_HAVE_EDFLIB
        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.texts.last(), QStringLiteral("DataEnd"));
#endif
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
