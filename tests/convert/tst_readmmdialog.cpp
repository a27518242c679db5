// The upload dialog on the offscreen platform, through its widget names, alone and
// driving whole uploads against the emulated controller.
#include "convert/mmreadout.h"
#include "convert/mmupload.h"
#include "convert/profiledialog.h"
#include "convert/readmmdialog.h"
#include "edflibcheck.h"
#include "emulatedport.h"
#include "emulatorfixture.h"
#include "formlookup.h"
#include "live/activitysummary.h"
#include "live/twodaccelviewer.h"
#include "mmuploadfixture.h"
#include "modaldriver.h"
#include "scriptedprompt.h"
#include "workingdirectory.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// What a window goes through: its shows, hides and moves, in order.
class WindowWatch : public QObject {
public:
    // Filled in arrival order by eventFilter; wholeUpload expects it to stay empty from the OK
    // click until the finished upload shows, so any show, hide or move in between fails that test.
    QStringList events;
    bool eventFilter(QObject *, QEvent *e) override
    {
        // Only Show, Hide and Move are recorded; every other event type passes by without a trace.
        if (e->type() == QEvent::Show)
            events << QStringLiteral("show");
        else if (e->type() == QEvent::Hide)
            events << QStringLiteral("hide");
        else if (e->type() == QEvent::Move)
            events << QStringLiteral("move");
        // Returning false lets every event go on to the watched widget, so watching never changes
        // how the dialog behaves.
        return false;
    }
};

// The buttons of the button box the user can see.
QStringList visibleButtons(QWidget &dialog)
{
    // Hidden buttons are skipped so the list matches what the user sees, and the mnemonic
    // ampersand is stripped, so a button reading "&OK" compares as "OK".
    QStringList out;
    auto *box = get<QDialogButtonBox>(dialog, "buttonBox");
    for (QAbstractButton *b : box->buttons())
        if (!b->isHidden())
            out << b->text().remove(QLatin1Char('&'));
    return out;
}

// Collects the application's top-level widgets that qobject_cast accepts as T, so subclasses count
// too; tests use it to find the single posture viewer or to prove no dialog or viewer is left.
template <class T>
QList<T *> topLevels()
{
    QList<T *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w))
            out << t;
    return out;
}

// Set once in initTestCase; dropMissingPicture hands every message it does not swallow to it.
QtMessageHandler g_previousHandler = nullptr;
// The style sheet names a background picture a test build may lack.
void dropMissingPicture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only messages with this exact prefix are swallowed; any other warning, including other
    // pixmap failures, still reaches the previous handler.
    if (message.startsWith(QLatin1String("Could not create pixmap from :/images/")))
        return;
    g_previousHandler(type, context, message);
}

}

// Each test builds its own dialog or runs its own upload. init and cleanup give every test a fresh
// temporary working directory and clear the upload UI factory afterwards.
class TestReadMMDialog : public QObject {
    Q_OBJECT

private:
    // Created in init and released in cleanup, so no test sees files another test wrote.
    std::unique_ptr<TemporaryWorkingDirectory> m_dir;
    // The dialog gets pointers to these three outputs; the OK and Cancel tests read them back to
    // see what each button writes.
    QString m_outputPath;
    QString m_tagFile;
    // makeDialog resets this to false although the check box starts checked, so a true value after
    // exec can only come from OK.
    bool m_useProfile = false;

    // Resets the three outputs to known values before each dialog, so a test sees only what that
    // dialog wrote. formSettings and statusAndFinish show the 0x4000 passed here becoming the
    // progress bar's maximum.
    std::unique_ptr<ReadMMDialog> makeDialog()
    {
        // The name outFileLE shows; okTakesTheChoices expects it joined to the chosen directory.
        m_outputPath = QStringLiteral("E20120928_090000_9.edf");
        m_tagFile = QStringLiteral("unchanged");
        m_useProfile = false;
        return std::make_unique<ReadMMDialog>(&m_outputPath, 0, 0x4000, &m_tagFile, &m_useProfile);
    }

private slots:
    // Installed once for the whole run, before any dialog applies its style sheet and asks for the
    // picture.
    void initTestCase() { g_previousHandler = qInstallMessageHandler(dropMissingPicture); }
    void init()
    {
        m_dir = std::make_unique<TemporaryWorkingDirectory>();
        // A failed directory stops the test here instead of leaving files in the real working
        // directory.
        QVERIFY(m_dir->isValid());
    }
    void cleanup()
    {
        // Passing nullptr clears any factory an upload test left behind, so the next test starts
        // without it.
        MmUploadUi::setFactory(nullptr);
        m_dir.reset();
    }

    // One row per named widget: its exact class, its geometry inside the dialog and its start
    // text. Text is checked only for labels, line edits and buttons; for the bar and the button
    // box it is unused.
    void form_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::newRow("label") << "label" << "QLabel" << QRect(0, 15, 251, 21) << "Memory Module Upload to EDF";
        QTest::newRow("outDirLA") << "outDirLA" << "QLabel" << QRect(0, 50, 61, 20) << "Out Dir";
        QTest::newRow("outDirLE") << "outDirLE" << "QLineEdit" << QRect(60, 50, 131, 20) << "";
        QTest::newRow("outDirBrwsPB") << "outDirBrwsPB" << "QPushButton" << QRect(190, 50, 51, 23) << "Browse";
        QTest::newRow("outFileLA") << "outFileLA" << "QLabel" << QRect(0, 80, 61, 20) << "Out File";
        QTest::newRow("outFileLE") << "outFileLE" << "QLineEdit" << QRect(60, 80, 181, 20) << "E20120928_090000_9.edf";
        QTest::newRow("useProfileCB") << "useProfileCB" << "QCheckBox" << QRect(10, 120, 151, 20) << "Use profile for headers";
        QTest::newRow("editProfilePB") << "editProfilePB" << "QPushButton" << QRect(160, 120, 81, 21) << "Edit Profile";
        QTest::newRow("tagFileLA") << "tagFileLA" << "QLabel" << QRect(0, 170, 61, 20) << "Tag File";
        QTest::newRow("tagFileLE") << "tagFileLE" << "QLineEdit" << QRect(60, 170, 131, 20) << "";
        QTest::newRow("tagFileBrwsPB") << "tagFileBrwsPB" << "QPushButton" << QRect(190, 170, 51, 23) << "Browse";
        QTest::newRow("tagStatLA") << "tagStatLA" << "QLabel" << QRect(60, 190, 131, 20) << "Tag Status";
        QTest::newRow("readMMProgBar") << "readMMProgBar" << "QProgressBar" << QRect(40, 240, 191, 23) << "";
        QTest::newRow("statusLA") << "statusLA" << "QLabel" << QRect(20, 270, 211, 20) << "Upload Progress";
        QTest::newRow("buttonBox") << "buttonBox" << "QDialogButtonBox" << QRect(10, 300, 221, 41) << "";
    }
    void form()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        auto dialog = makeDialog();
        QCOMPARE(dialog->objectName(), QStringLiteral("ReadMMDialog"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("MM Upload"));
        QCOMPARE(dialog->size(), QSize(251, 355));
        // Compared character for character, including the newline between the two declarations.
        QCOMPARE(dialog->styleSheet(),
                 QStringLiteral("background-image: url(:/images/images/lumafold-BGtiletexturedMixedGloss600px.jpg);\n"
                                "font: bold 8pt \"Arial\";"));
        // findChild searches all descendants by object name; a missing name fails at QVERIFY
        // rather than crashing on w below.
        QWidget *w = dialog->findChild<QWidget *>(name);
        QVERIFY(w);
        // className checks the exact class, so a subclass would fail the row even though the casts
        // below would accept it.
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
        QCOMPARE(w->geometry(), geometry);
        // Labels may carry rich text, as the title's font size shows in formSettings, so their
        // text is compared as plain text; labels must also be centred horizontally.
        if (auto *label = qobject_cast<QLabel *>(w)) {
            QCOMPARE(richTextAsPlain(label->text()), text);
            QCOMPARE(label->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            QCOMPARE(edit->text(), text);
            // The mask passes whenever AlignRight is among the edit's alignment flags, whatever
            // the vertical flags are.
            QCOMPARE(edit->alignment() & Qt::AlignRight, Qt::AlignRight);
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            // Buttons and the check box compare their raw text, so an ampersand mnemonic would
            // fail these rows.
            QCOMPARE(button->text(), text);
        }
    }

    void formSettings()
    {
        auto dialog = makeDialog();
        // Directory and file name are read-only: the directory changes only through its Browse
        // button and the name comes from makeDialog, while the tag file may be typed.
        QVERIFY(get<QLineEdit>(*dialog, "outDirLE")->isReadOnly());
        QVERIFY(get<QLineEdit>(*dialog, "outFileLE")->isReadOnly());
        QVERIFY(!get<QLineEdit>(*dialog, "tagFileLE")->isReadOnly());
        QCOMPARE(get<QLineEdit>(*dialog, "outFileLE")->placeholderText(), QStringLiteral("None"));
        QCOMPARE(get<QLineEdit>(*dialog, "tagFileLE")->placeholderText(), QStringLiteral("None"));
        // Checked even though makeDialog set m_useProfile to false, so the box's start state does
        // not follow that value.
        QVERIFY(get<QCheckBox>(*dialog, "useProfileCB")->isChecked());
        QVERIFY(richTextAsPlain(get<QLabel>(*dialog, "label")->text()) == QLatin1String("Memory Module Upload to EDF"));
        // The raw text keeps its rich-text markup; its 11pt size is checked here apart from the
        // plain wording above.
        QVERIFY(get<QLabel>(*dialog, "label")->text().contains(QLatin1String("font-size:11pt")));
        auto *bar = get<QProgressBar>(*dialog, "readMMProgBar");
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 0x4000);
        QCOMPARE(bar->value(), 0);
        // The bar and both status labels stay hidden until OK; okTakesTheChoices shows them
        // appearing.
        QVERIFY(bar->isHidden());
        QVERIFY(get<QLabel>(*dialog, "statusLA")->isHidden());
        QVERIFY(get<QLabel>(*dialog, "tagStatLA")->isHidden());
        // Before OK only OK and Cancel show; the Abort button visible after OK is hidden at this
        // point.
        QCOMPARE(visibleButtons(*dialog), QStringList({"OK", "Cancel"}));
    }

    // The written path is the directory joined to the file name with exactly one separator:
    // "/data/uploads" and "/data/uploads/" both give "/data/uploads/E20120928_090000_9.edf", and
    // an empty directory leaves the bare name, relative to the working directory.
    void okTakesTheChoices_data()
    {
        QTest::addColumn<QString>("outDir");
        QTest::addColumn<QString>("outputPath");
        QTest::newRow("no directory: the working directory") << "" << "E20120928_090000_9.edf";
        QTest::newRow("a directory as browsed") << "/data/uploads/" << "/data/uploads/E20120928_090000_9.edf";
        QTest::newRow("a directory without its separator") << "/data/uploads" << "/data/uploads/E20120928_090000_9.edf";
    }
    void okTakesTheChoices()
    {
        QFETCH(QString, outDir);
        QFETCH(QString, outputPath);
        auto dialog = makeDialog();
        get<QLineEdit>(*dialog, "outDirLE")->setText(outDir);
        get<QLineEdit>(*dialog, "tagFileLE")->setText(QStringLiteral("/tags/E20120928_085900_TAG.txt"));
        // exec blocks in its own event loop, so the OK click has to come from the callback run
        // once the modal dialog is shown, not from code before exec.
        whenModalShown([](QWidget *d) { get<QDialogButtonBox>(*d, "buttonBox")->button(QDialogButtonBox::Ok)->click(); });
        QCOMPARE(dialog->exec(), int(QDialog::Accepted));
        QCOMPARE(m_outputPath, outputPath);
        QCOMPARE(m_tagFile, QStringLiteral("/tags/E20120928_085900_TAG.txt"));
        // True though the test never touches the box: it starts checked and OK copies its state.
        QVERIFY(m_useProfile);
        // After OK the choices are frozen by disabling their widgets, and the progress bar and
        // both status labels appear.
        for (const char *name : {"tagFileLA", "tagFileLE", "tagFileBrwsPB", "useProfileCB", "editProfilePB"})
            QVERIFY2(!dialog->findChild<QWidget *>(QLatin1String(name))->isEnabled(), name);
        for (const char *name : {"readMMProgBar", "statusLA", "tagStatLA"})
            QVERIFY2(!dialog->findChild<QWidget *>(QLatin1String(name))->isHidden(), name);
        // Abort is now the one visible button; OK and Cancel are hidden.
        QCOMPARE(visibleButtons(*dialog), QStringList{"Abort"});
    }

    void cancelTakesNothing()
    {
        auto dialog = makeDialog();
        // The form is changed first so that any leak into the outputs would show: after Cancel all
        // three keep makeDialog's values, m_useProfile staying false although the box is checked.
        get<QCheckBox>(*dialog, "useProfileCB")->setChecked(true);
        get<QLineEdit>(*dialog, "tagFileLE")->setText(QStringLiteral("x"));
        whenModalShown([](QWidget *d) { get<QDialogButtonBox>(*d, "buttonBox")->button(QDialogButtonBox::Cancel)->click(); });
        QCOMPARE(dialog->exec(), int(QDialog::Rejected));
        QCOMPARE(m_outputPath, QStringLiteral("E20120928_090000_9.edf"));
        QCOMPARE(m_tagFile, QStringLiteral("unchanged"));
        QVERIFY(!m_useProfile);
    }

    // Each row names the Browse button, the edit it fills, the scripted chooser answer, the text
    // the edit must show afterwards and the request the prompt must record. An empty answer acts
    // as a cancelled chooser and must leave "before" in place; a chosen directory gains a trailing
    // slash, "/data/uploads" showing as "/data/uploads/".
    void choosers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("caption");
        QTest::newRow("tag file chosen") << "tagFileBrwsPB" << "tagFileLE" << "/tags/E20120928_085900_TAG.txt"
                                         << "/tags/E20120928_085900_TAG.txt" << int(Prompt::FileRequest::OpenFile)
                                         << "Open File";
        QTest::newRow("tag file chooser cancelled") << "tagFileBrwsPB" << "tagFileLE" << "" << "before"
                                                    << int(Prompt::FileRequest::OpenFile) << "Open File";
        QTest::newRow("directory chosen") << "outDirBrwsPB" << "outDirLE" << "/data/uploads" << "/data/uploads/"
                                          << int(Prompt::FileRequest::ExistingDirectory) << "Out Directory";
        QTest::newRow("directory chooser cancelled") << "outDirBrwsPB" << "outDirLE" << "" << "before"
                                                     << int(Prompt::FileRequest::ExistingDirectory) << "Out Directory";
    }
    void choosers()
    {
        QFETCH(QString, button);
        QFETCH(QString, edit);
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        QFETCH(int, kind);
        QFETCH(QString, caption);
        auto dialog = makeDialog();
        auto *line = dialog->findChild<QLineEdit *>(edit);
        // A known earlier value that a cancelled chooser must keep.
        line->setText(QStringLiteral("before"));
        // The scripted prompt answers the file request in place of a file dialog and records each
        // request in files.
        ScriptedPrompt prompt;
        prompt.answerFile(answer);
        dialog->findChild<QPushButton *>(button)->click();
        QCOMPARE(line->text(), shown);
        // Exactly one request per click, asked with no start directory and no filter.
        QCOMPARE(prompt.files.size(), 1);
        QCOMPARE(int(prompt.files.at(0).kind), kind);
        QCOMPARE(prompt.files.at(0).caption, caption);
        QVERIFY(prompt.files.at(0).directory.isEmpty());
        QVERIFY(prompt.files.at(0).filter.isEmpty());
    }

    void editProfileOpensTheEditor()
    {
        auto dialog = makeDialog();
        dialog->show();
        QString shown;
        // Records the class of whichever modal window appears and rejects it, so the click below
        // can return.
        whenModalShown([&shown](QWidget *d) {
            shown = QString::fromLatin1(d->metaObject()->className());
            qobject_cast<QDialog *>(d)->reject();
        });
        get<QPushButton>(*dialog, "editProfilePB")->click();
        QCOMPARE(shown, QStringLiteral("ProfileDialog"));
    }

    void statusAndFinish()
    {
        auto dialog = makeDialog();
        dialog->setTagStatus(QStringLiteral("Tag file read"));
        auto *tagStatus = get<QLabel>(*dialog, "tagStatLA");
        QCOMPARE(tagStatus->text(), QStringLiteral("Tag file read"));
        // The tag status text is set while its label stays disabled.
        QVERIFY(!tagStatus->isEnabled());
        dialog->setStatus(QStringLiteral("Read 400 packets..."));
        QCOMPARE(get<QLabel>(*dialog, "statusLA")->text(), QStringLiteral("Read 400 packets..."));
        // setProgress sets the bar's value directly: 1200 lies within 0 to 0x4000 and is kept as
        // given.
        dialog->setProgress(1200);
        auto *bar = get<QProgressBar>(*dialog, "readMMProgBar");
        QCOMPARE(bar->value(), 1200);
        // finish fills the bar to its maximum, 0x4000 here, whatever the last value was, disables
        // it and leaves OK as the one visible button.
        dialog->finish();
        QCOMPARE(bar->value(), 0x4000);
        QVERIFY(!bar->isEnabled());
        QCOMPARE(visibleButtons(*dialog), QStringList{"OK"});
    }

    // A whole upload through the dialog and the posture viewer: options, the read
    // without blocking, the result with OK; every window is gone afterwards.
    void wholeUpload_data()
    {
        // 400 packets are read to the end; 60000 keep the read running long enough for the 300 ms
        // timer to cut it short, as the result below must be smaller than the packet count.
        QTest::addColumn<int>("packets");
        QTest::addColumn<int>("abortAfterMs");  // -1: read to the end
        QTest::addColumn<bool>("closeInstead");  // closing the window aborts as well
        QTest::newRow("read to the end") << 400 << -1 << false;
        QTest::newRow("aborted") << 60000 << 300 << false;
        QTest::newRow("dialog closed during the read") << 60000 << 300 << true;
    }
    void wholeUpload()
    {
        QFETCH(int, packets);
        QFETCH(int, abortAfterMs);
        QFETCH(bool, closeInstead);
        // The directory handed to the Browse button, and where the EDF file is checked at the end.
        QTemporaryDir out;
        EmulatedPorts ports;
        const ModuleBuilder module = ModuleBuilder(kNineOClock).packets(packets);
        // The built packets are loaded into the emulated controller's memory module before the
        // port opens.
        ports->setMemoryModule(module.stored);
        ScriptedPrompt prompt;
        prompt.answerFile(out.path());
        installReadMMDialog();
        QVERIFY(ports.open());

        // A QPointer turns null once the dialog is deleted, so the end of the test can prove it
        // gone without a dangling pointer.
        QPointer<ReadMMDialog> seen;
        WindowWatch watch;
        QStringList throughTheEnd;
        bool modalAtTheEnd = false;
        bool liveWhileReading = false;
        QPoint viewerAt, expectedAt;
        QString status;
        QStringList finalButtons;
        bool barFull = false;
        // Runs when the options dialog first shows modal: browse for the output directory, then OK
        // starts the read.
        whenModalShown([&](QWidget *d) {
            seen = qobject_cast<ReadMMDialog *>(d);
            get<QPushButton>(*d, "outDirBrwsPB")->click();
            // From the choices to the upload's OK the dialog stays where it is: never
            // hidden, shown anew or moved.
            d->installEventFilter(&watch);
            get<QDialogButtonBox>(*d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
            // For the abort rows only, a timer owned by the dialog fires during the read. It first
            // records that the dialog is visible and not modal, meaning the read does not block
            // other windows, then closes the dialog or clicks its single visible button, which
            // after OK is Abort.
            if (abortAfterMs >= 0)
                QTimer::singleShot(abortAfterMs, d, [d, closeInstead, &liveWhileReading] {
                    liveWhileReading = d->isVisible() && !d->isModal();
                    if (closeInstead)
                        d->close();
                    else
                        visibleButton(*d)->click();
                });
            // The finished upload: modal again, OK alone.
            whenModalShown([&](QWidget *done) {
                // Everything the filter saw since it was installed; it must be empty, so the
                // dialog was never hidden, shown anew or moved between OK and the end.
                throughTheEnd = watch.events;
                // The same dialog object as the options, now modal and visible again.
                modalAtTheEnd = done == seen && done->isModal() && done->isVisible();
                const QList<twoDaccelviewer *> viewers = topLevels<twoDaccelviewer>();
                if (viewers.size() == 1 && viewers.at(0)->isVisible()) {
                    viewerAt = viewers.at(0)->pos();
                    // The viewer must sit 25 pixels right of the dialog's right edge and 30 below
                    // its top: a dialog at (100, 50) with width 251 puts it at (376, 80).
                    expectedAt = QPoint(done->x() + done->width() + 25, done->y() + 30);
                }
                status = get<QLabel>(*done, "statusLA")->text();
                finalButtons = visibleButtons(*done);
                auto *bar = get<QProgressBar>(*done, "readMMProgBar");
                // Full and disabled, the state finish leaves the bar in, as statusAndFinish shows.
                barFull = bar->value() == bar->maximum() && !bar->isEnabled();
                // Clicking the single OK ends the final wait and lets the upload call return.
                visibleButton(*done)->click();
            });
        });
        // Runs the whole upload; both callbacks above fire inside this call. A completed read
        // returns the number of packets read.
        const int result = uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd);
        if (abortAfterMs < 0) {
            QCOMPARE(result, packets);
        } else {
            QVERIFY(liveWhileReading);
            // An aborted or closed upload still returns the count read so far: at least 5 and
            // fewer than all 60000.
            QVERIFY2(result >= 5 && result < packets, qPrintable(QString::number(result)));
        }
        QVERIFY(!seen.isNull() || result > 0);
        QCOMPARE(throughTheEnd, QStringList());
        QVERIFY(modalAtTheEnd);
        QCOMPARE(finalButtons, QStringList{"OK"});
        QVERIFY(barFull);
        // The status begins with the returned count, for example "Read 400 packets in " followed
        // by the time taken.
        QVERIFY2(status.startsWith(QStringLiteral("Read %1 packets in ").arg(result)), qPrintable(status));
        // A null point means no single visible viewer was found at the end.
        QVERIFY(!viewerAt.isNull());
        QCOMPARE(viewerAt, expectedAt);
        // Neither success nor abort asks any message question.
        QVERIFY(prompt.messages.isEmpty());

        // Both windows are gone once the upload returns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // After the flush of deferred deletions above, the QPointer is null only if the dialog was
        // really destroyed.
        QVERIFY(seen.isNull());
        QVERIFY(topLevels<twoDaccelviewer>().isEmpty());
        QVERIFY(topLevels<ReadMMDialog>().isEmpty());
        // Even an aborted upload must leave a file that passes the EDF checks; an empty string
        // means no problem was found, otherwise the text is shown.
        const QString problem = uploadedFileProblem(out.filePath(QStringLiteral("E20120928_090000_9.edf")));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // While the finished upload waits for its OK, a click into another window of the
    // program is held back and brings the dialog forward; after the OK the other window
    // takes clicks again.
    void finishedUploadHoldsOtherWindows()
    {
        QTemporaryDir out;
        EmulatedPorts ports;
        ports->setMemoryModule(ModuleBuilder(kNineOClock).packets(40).stored);
        ScriptedPrompt prompt;
        prompt.answerFile(out.path());
        installReadMMDialog();
        QVERIFY(ports.open());
        // An unrelated top-level window of the same program, clicked while the finished dialog
        // waits for its OK.
        QPushButton other(QStringLiteral("other"));
        other.resize(120, 40);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        int clicks = 0;
        connect(&other, &QPushButton::clicked, [&clicks] { ++clicks; });
        int clicksWhileWaiting = -1;
        bool dialogActive = false;
        whenModalShown([&](QWidget *d) {
            get<QPushButton>(*d, "outDirBrwsPB")->click();
            get<QDialogButtonBox>(*d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
            whenModalShown([&](QWidget *done) {
                other.activateWindow();
                // A real mouse press and release through the window handle, so modal blocking
                // applies; the count taken next must still be 0.
                QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(60, 20));
                clicksWhileWaiting = clicks;
                // Waits up to 30000 ms for the blocked click to bring the dialog forward as the
                // active window.
                dialogActive = waitFor(30000, [done] { return done->isActiveWindow(); });
                visibleButton(*done)->click();
            });
        });
        // All 40 packets are read before the final wait.
        QCOMPARE(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd), 40);
        QCOMPARE(clicksWhileWaiting, 0);
        QVERIFY(dialogActive);
        // After OK the same click reaches the button, so the hold lasted only while the finished
        // dialog waited.
        QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(60, 20));
        QCOMPARE(clicks, 1);
    }

    // The two failures after the options: a file that cannot be opened (nothing read,
    // the end says why), and a read failure, which completes the file. Either way the
    // dialog waits for OK, and both windows go.
    void windowsGoneAfterAFailure_data()
    {
        QTest::addColumn<bool>("unreadableBlock");
        QTest::addColumn<QString>("status");  // at the end
        QTest::addColumn<int>("result");
        // Each row: whether a block fails to read, the status text at the final OK, and the
        // failure code the upload returns as an int.
        QTest::newRow("file cannot be opened") << false << "Error: Out file write failed"
                                               << int(MmUploadResult::FileError);
        QTest::newRow("read failure") << true << "Read error after 60 packets" << int(MmUploadResult::ReadError);
    }
    void windowsGoneAfterAFailure()
    {
        QFETCH(bool, unreadableBlock);
        QFETCH(QString, status);
        QFETCH(int, result);
        QTemporaryDir out;
        EmulatedPorts ports;
        ports->setMemoryModule(ModuleBuilder(kNineOClock).packets(200).stored);
        // Only for the read-failure row: the responder replaces the reply to the read at address
        // 60 with a fixed frame, and returning nullopt leaves every other request to the
        // emulator's usual handling; the expected status puts the stop after 60 packets.
        if (unreadableBlock)
            ports->setResponder([](const UcEmulator::Request &r) -> std::optional<QByteArray> {
                // The payload size is checked first, so shorter payloads never reach
                // mmRequestAddress.
                if (r.dataCode == 0x2A && r.payload.size() >= 4 && mmRequestAddress(r) == 60)
                    return UcEmulator::frame(0x2A, QByteArray::fromHex("02C80102"));
                return std::nullopt;
            });
        ScriptedPrompt prompt;
        // A directory that is not there: the file cannot be created in it.
        prompt.answerFile(unreadableBlock ? out.path() : out.filePath(QStringLiteral("gone")));
        installReadMMDialog();
        QVERIFY(ports.open());
        QString shownAtEnd;
        int viewersAtEnd = -1;
        // Same course as the other upload tests: browse, OK, then read the status and count the
        // viewers at the final wait before clicking OK.
        whenModalShown([&](QWidget *d) {
            get<QPushButton>(*d, "outDirBrwsPB")->click();
            get<QDialogButtonBox>(*d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
            whenModalShown([&](QWidget *done) {
                shownAtEnd = get<QLabel>(*done, "statusLA")->text();
                viewersAtEnd = int(topLevels<twoDaccelviewer>().size());
                visibleButton(*done)->click();
            });
        });
        // The failure is reported as its MmUploadResult value cast to int.
        QCOMPARE(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd), result);
        QCOMPARE(shownAtEnd, status);
        // The viewer still exists at the final OK on both failures, and is gone after the deferred
        // deletions.
        QCOMPARE(viewersAtEnd, 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(topLevels<twoDaccelviewer>().isEmpty());
        QVERIFY(topLevels<ReadMMDialog>().isEmpty());
        // The file exists only after the read failure, which completes it; the missing directory
        // never lets it be created.
        QCOMPARE(QFile::exists(out.filePath(QStringLiteral("E20120928_090000_9.edf"))), unreadableBlock);
    }

    // The upload's posture viewer counts what the module's packets show, as the offline
    // viewer of the same packets does: the file's made-up packets (the alignment in
    // front, gap filling, the padding of the last record) never reach it.
    void viewerCountsTheModulesPacketsOnly_data()
    {
        QTest::addColumn<int>("packets");
        // Row names give these offsets as 600 ms and 900 ms past 09:00:00; the third row starts
        // exactly on the second.
        QTest::addColumn<int>("offsetTicks");  // of the first packet past 09:00:00
        QTest::addColumn<bool>("motionless");  // lying still (1 g on Z), else moving
        // With 70, packets 70 onwards are stamped 25 packet lengths later than a steady run.
        QTest::addColumn<int>("gapAfter");     // a gap of 25 packets after this many; 0: none
        QTest::newRow("60 s lying still, 600 ms past") << 240 << 2458 << true << 0;
        QTest::newRow("moving, 900 ms past, a gap") << 160 << 3687 << false << 70;
        QTest::newRow("moving, on the second") << 300 << 0 << false << 0;
    }
    void viewerCountsTheModulesPacketsOnly()
    {
        QFETCH(int, packets);
        QFETCH(int, offsetTicks);
        QFETCH(bool, motionless);
        QFETCH(int, gapAfter);
        QVector<QByteArray> module;
        QVector<short> x, y, z;
        QVector<qint64> times;
        qint64 t = kNineOClock + offsetTicks;
        // Times advance by kPacket per packet; at i equal to gapAfter the extra jump lands, so
        // packet 70 is stamped 26 packet lengths after packet 69.
        for (int i = 0; i < packets; ++i, t += kPacket) {
            if (gapAfter > 0 && i == gapAfter)
                t += 25 * kPacket;
            SensorDataPayload p = seededPacket(i, t, 9);
            // Lying still means zero X and Y and every Z sample at 64, which the data column calls
            // 1 g.
            if (motionless) {
                p.accelX = 0;
                p.accelY = 0;
                std::fill(std::begin(p.accelZ), std::end(p.accelZ), qint8(64));
            }
            module << storedPacket(p);
            // The series for the offline viewer: each 8-bit sample times 256 as a short, one X and
            // one Y per packet but every Z sample of the packet.
            x << short(p.accelX * 256);
            y << short(p.accelY * 256);
            for (qint8 v : p.accelZ)
                z << short(v * 256);
            // One time per packet, taken after any gap jump, so the offline series has the gap but
            // no filler packets.
            times << t;
        }
        QTemporaryDir out;
        EmulatedPorts ports;
        ports->setMemoryModule(module);
        ScriptedPrompt prompt;
        prompt.answerFile(out.path());
        installReadMMDialog();
        QVERIFY(ports.open());
        bool seen = false;
        ActivityCounts shown;
        whenModalShown([&](QWidget *d) {
            get<QPushButton>(*d, "outDirBrwsPB")->click();
            get<QDialogButtonBox>(*d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
            whenModalShown([&](QWidget *done) {
                const QList<twoDaccelviewer *> viewers = topLevels<twoDaccelviewer>();
                if (viewers.size() == 1 && viewers.at(0)->isVisible()) {
                    // Counts taken from the upload's viewer while the finished dialog waits,
                    // before any window is deleted.
                    shown = viewers.at(0)->tracker().counts();
                    seen = true;
                }
                visibleButton(*done)->click();
            });
        });
        QCOMPARE(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd), packets);
        QVERIFY(seen);

        // An offline viewer fed the module's own samples from the first to the last packet time,
        // so nothing the file adds in front, in gaps or at the end reaches it.
        twoDaccelviewer offline(false, 9);
        offline.loadSeries(&x, &y, &z, &times, times.first(), times.last());
        // Summaries are compared first for a readable failure message, then the full counts for
        // exact equality.
        QCOMPARE(activityScreenSummary(shown), activityScreenSummary(offline.tracker().counts()));
        QVERIFY(shown == offline.tracker().counts());
        // One counted packet per module packet, none for the file's added ones.
        QCOMPARE(shown.total, packets);
        if (motionless)
            QCOMPARE(shown.steps, 0);
    }

    // The posture viewer goes with the dialog on every way out.
    void viewerGoneWhenOverwriteDeclined()
    {
        QTemporaryDir out;
        // A file with the upload's name already sits in the output directory, so the upload must
        // ask before overwriting it.
        QFile old(out.filePath(QStringLiteral("E20120928_090000_9.edf")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        EmulatedPorts ports;
        ports->setMemoryModule(ModuleBuilder(kNineOClock).packets(40).stored);
        // The question comes while the viewer exists.
        class ViewerWatchingPrompt : public ScriptedPrompt {
        public:
            // Records how many viewers exist when the question is asked, then answers as scripted.
            int message(const Prompt::MessageRequest &request) override
            {
                viewersAtQuestion = int(topLevels<twoDaccelviewer>().size());
                return ScriptedPrompt::message(request);
            }
            int viewersAtQuestion = -1;
        } prompt;
        prompt.answerFile(out.path());
        // Cancel declines the overwrite.
        prompt.answerMessage(Prompt::Cancel);
        installReadMMDialog();
        QVERIFY(ports.open());
        whenModalShown([&](QWidget *d) {
            get<QPushButton>(*d, "outDirBrwsPB")->click();
            get<QDialogButtonBox>(*d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        // The declined overwrite makes the upload return -2, and both windows still have to go.
        QCOMPARE(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd), -2);
        QCOMPARE(prompt.viewersAtQuestion, 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(topLevels<twoDaccelviewer>().isEmpty());
        QVERIFY(topLevels<ReadMMDialog>().isEmpty());
        // Exactly one message was asked: the overwrite question.
        QCOMPARE(prompt.messages.size(), 1);
        QFile kept(out.filePath(QStringLiteral("E20120928_090000_9.edf")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The old file keeps its three bytes, so nothing was written over it.
        QCOMPARE(kept.readAll(), QByteArray("old"));
    }
};

// Creates the application the widget tests need and runs every private slot as a test; the moc
// include supplies the meta-object for this Q_OBJECT class defined in a source file.
QTEST_MAIN(TestReadMMDialog)
#include "tst_readmmdialog.moc"
