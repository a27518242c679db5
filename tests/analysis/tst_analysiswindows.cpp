// The sleep and meditation analysis windows on the offscreen platform, through their
// widget names: the forms, the file chooser, the input checks, and whole runs through the
// real reader and the real options dialog accepted by script.
#include "analysis/medanalysiswindow.h"
#include "analysis/sleepanalysiswindow.h"
#include "convert/convertoptionswindow.h"
#include "convert/convertwindow.h"
#include "device/devicetime.h"
#include "widgets/progressdialog.h"
#include "widgets/windowlook.h"
#include "edffixtures.h"
#include "formlookup.h"
#include "live/twodaccelviewer.h"
#include "machineload.h"
#include "modaldriver.h"
#include "progressonscreen.h"
#include "scriptedprompt.h"
#include "sinerecording.h"
#include "workingdirectory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The four controls of the window that are checked together: a run must disable all of them while
// the options dialog waits, and each must be enabled again once the run ends or is refused.
const char *const kInputs[] = {"cnvtPB", "inBrwsPB", "inLE", "outTypCBox"};

// Returns the common AnalysisWindow base, so data-driven tests can run the same steps on either
// window with only the sleep column choosing the type.
std::unique_ptr<AnalysisWindow> makeWindow(bool sleep)
{
    if (sleep)
        return std::make_unique<SleepAnalysisWindow>();
    return std::make_unique<MedAnalysisWindow>();
}

// The fixed start time that every test recording is written with; the expected output file names
// and log lines in the end-to-end tests are checked against names that carry this time.
QDateTime recordingStart()
{
    return QDateTime(QDate(2014, 1, 5), QTime(22, 43, 2));
}

// An unreadable or missing file gives an empty array, so a missing output shows up as a failed
// comparison instead of an error inside the helper.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the test saw of the options dialog while the run waited for it.
struct OptionsSeen {
    bool shown = false;
    bool optionsWindow = false;
    QWidget *parent = nullptr;
    QString summaryBoxText;
    bool summaryBoxVisible = false;
    // Starts true so that a dialog that was never inspected cannot pass a check that expects the
    // data type control to be hidden.
    bool dataTypeVisible = true;
    // One entry per name in kInputs, in that order, read while the dialog was open.
    QVector<bool> inputsEnabled;
};

// Answers the next options dialog: the output directory, "Output Sum/Epoch files" ticked
// or not, then OK (or Cancel).
void answerOptions(QWidget &window, OptionsSeen *seen, const QString &outDir, bool summaries, bool ok = true)
{
    // The window is captured by reference and seen by pointer, so both must outlive the dialog;
    // the state is recorded before any control is changed, and the checkbox and directory are set
    // before the button is clicked so the dialog is closed with them.
    whenModalShown([&window, seen, outDir, summaries, ok](QWidget *dialog) {
        seen->shown = true;
        seen->optionsWindow = qobject_cast<ConvertOptionsWindow *>(dialog) != nullptr;
        seen->parent = dialog->parentWidget();
        // Reads the main window's controls, not the dialog's, to show that the run disabled them
        // while it waited.
        for (const char *name : kInputs)
            seen->inputsEnabled.append(get<QWidget>(window, name)->isEnabled());
        auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("checkBox_RRfile"));
        seen->summaryBoxText = box->text();
        seen->summaryBoxVisible = box->isVisible();
        seen->dataTypeVisible = dialog->findChild<QWidget *>(QStringLiteral("dataTypeValCB"))->isVisible();
        box->setChecked(summaries);
        dialog->findChild<QLineEdit *>(QStringLiteral("outDirLE"))->setText(outDir);
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
}

// The rounds of events while a progress dialog stands at the start of its bar: when the
// dialog came to the screen, and at each round (every 10 ms at most) whether the screen
// held the dialog as it stands.
class RoundsAtTheStart : public QObject {
public:
    // Starts the clock, the filter and a 10 ms timer at once, so the object must be created before
    // the run begins in order to see the dialog's first showing.
    RoundsAtTheStart()
    {
        m_clock.start();
        // Filtering the whole application catches the Show event of any progress dialog, wherever
        // the code under test creates it.
        qApp->installEventFilter(this);
        // The timer fires only when the event loop gets to run, so the times it records measure
        // how long the run kept events from being processed.
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start(10);
    }
    // The filter must be removed before the object goes, since the application would otherwise
    // keep calling a destroyed filter.
    ~RoundsAtTheStart() override { qApp->removeEventFilter(this); }

    // Stays -1 until a progress dialog is first shown; look() records nothing before that.
    qint64 shownMs = -1;
    QVector<qint64> roundsMs;  // the rounds after the showing, the first past the start included
    bool heldOnScreen = true;

    // Measures from the showing to the first round, then between consecutive rounds. For example,
    // a showing at 100 ms and rounds at 112, 160 and 175 give gaps of 12, 48 and 15, so the result
    // is 48.
    qint64 longestGap() const
    {
        qint64 longest = 0;
        // With no rounds recorded, this returns 0.
        qint64 before = shownMs;
        for (qint64 at : roundsMs) {
            longest = std::max(longest, at - before);
            before = at;
        }
        return longest;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the first showing counts, because later dialogs would otherwise move the start that
        // longestGap measures from.
        if (event->type() == QEvent::Show && shownMs < 0 && qobject_cast<QProgressDialog *>(watched))
            shownMs = m_clock.elapsed();
        // Returning false lets every event go on to its target, so the filter only watches.
        return false;
    }

private:
    void look()
    {
        // Once the bar has left its minimum, or the dialog has gone, sampling stops for good, so
        // only the period at the start of the bar is measured.
        if (shownMs < 0 || m_past)
            return;
        roundsMs.append(m_clock.elapsed());
        QProgressDialog *d = shownProgressDialog();
        auto *bar = d ? d->findChild<QProgressBar *>() : nullptr;
        // The round that finds the bar moved is still appended above, so it counts as the last
        // gap.
        if (!bar || bar->value() != bar->minimum()) {
            m_past = true;
            return;
        }
        // The showing's own round may come before its painting; each later one after the
        // painting that the one before it let run.
        if (roundsMs.size() > 1)
            heldOnScreen = heldOnScreen && screenShows(d->findChild<QLabel *>()) && screenShows(bar);
    }

    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_past = false;
};

}

class TestAnalysisWindows : public QObject {
    Q_OBJECT

private:
    // A single temporary working directory shared by every test function; each test uses its own
    // file and directory names inside it.
    std::unique_ptr<TemporaryWorkingDirectory> m_dir;

private slots:
    void initTestCase()
    {
        m_dir = std::make_unique<TemporaryWorkingDirectory>();
        QVERIFY(m_dir->isValid());
    }
    // Resetting the pointer removes the temporary directory after the last test.
    void cleanupTestCase() { m_dir.reset(); }
    // Each test function fails if Qt prints a warning matching "No matching signal", so a slot
    // that connects to nothing by its name does not pass unnoticed.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal"))); }

    void forms_data()
    {
        QTest::addColumn<bool>("sleep");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("labelAlignment");
        QTest::addColumn<int>("lineAlignment");
        QTest::addColumn<QString>("viewerTitle");
        // Alignments are compared as plain ints; the two windows differ only in whether the label
        // or the line edit carries this left alignment.
        const int left = int(Qt::AlignLeft | Qt::AlignVCenter);
        QTest::newRow("sleep") << true << "SleepAnalysisWindow"
                               << "Sleep Analysis" << left << 130 << "Posture Viewer [0]";
        QTest::newRow("meditation") << false << "MedAnalysisWindow"
                                    << "Meditation Analysis" << 132 << left << "Posture Viewer [255]";
    }

    void forms()
    {
        QFETCH(bool, sleep);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(int, labelAlignment);
        QFETCH(int, lineAlignment);
        QFETCH(QString, viewerTitle);
        const auto w = makeWindow(sleep);
        QCOMPARE(w->objectName(), name);
        QCOMPARE(w->windowTitle(), title);
        // Equal minimum, maximum and current sizes mean the form cannot be resized.
        QCOMPARE(w->minimumSize(), w->size());
        QCOMPARE(w->maximumSize(), w->size());
        QCOMPARE(w->styleSheet(), QString::fromLatin1(kFormStyleSheet));
        QVERIFY(!w->windowIcon().isNull());
        QVERIFY(!w->parent());
        QCOMPARE(w->centralWidget()->objectName(), QStringLiteral("centralwidget"));
        QCOMPARE(w->sigmaHz, 11.5f);
        QCOMPARE(w->alphaHz, 9.0f);
        QVERIFY(!w->isBusy());

        QVERIFY(get<QPlainTextEdit>(*w, "msgPTE"));
        auto *inLa = get<QLabel>(*w, "inLa");
        QCOMPARE(inLa->textFormat(), Qt::RichText);
        // The label text is rich text and is compared through its plain form, while the next check
        // confirms the bold weight in its markup.
        QCOMPARE(richTextAsPlain(inLa->text()), QStringLiteral("Input File"));
        QVERIFY(inLa->text().contains("font-weight:700"));
        QCOMPARE(int(inLa->alignment()), labelAlignment);
        QCOMPARE(int(get<QLineEdit>(*w, "inLE")->alignment()), lineAlignment);
        QCOMPARE(get<QPushButton>(*w, "inBrwsPB")->text(), QStringLiteral("Browse"));
        auto *cnvt = get<QPushButton>(*w, "cnvtPB");
        QVERIFY(cnvt->text().isEmpty());
        QVERIFY(!cnvt->icon().isNull());
        QCOMPARE(cnvt->iconSize(), QSize(70, 70));
        auto *outTypeLa = get<QLabel>(*w, "outTypeLa");
        QCOMPARE(outTypeLa->textFormat(), Qt::RichText);
        QCOMPARE(richTextAsPlain(outTypeLa->text()), QStringLiteral("Output File Type"));
        auto *outTyp = get<QComboBox>(*w, "outTypCBox");
        QCOMPARE(outTyp->count(), 2);
        QCOMPARE(outTyp->itemText(0), QStringLiteral("EDF+"));
        QCOMPARE(outTyp->itemText(1), QStringLiteral("WAV"));

        // One offline posture viewer, the window's child, hidden until a run.
        const QList<twoDaccelviewer *> viewers = w->findChildren<twoDaccelviewer *>();
        QCOMPARE(viewers.size(), 1);
        QCOMPARE(w->postureViewer, viewers.first());
        QCOMPARE(viewers.first()->windowTitle(), viewerTitle);
        QVERIFY(!viewers.first()->isVisible());
    }

    void browse_data()
    {
        QTest::addColumn<bool>("sleep");
        QTest::newRow("sleep") << true;
        QTest::newRow("meditation") << false;
    }

    void browse()
    {
        QFETCH(bool, sleep);
        const auto w = makeWindow(sleep);
        ScriptedPrompt prompt;
        // The prompt's answers are used in order: the first click gets a path, and the second gets
        // an empty string, which the window must treat as a cancelled choice.
        prompt.answerFile(QStringLiteral("/data/E20140105_224302_42.edf"));
        prompt.answerFile(QString());
        auto *inBrws = get<QPushButton>(*w, "inBrwsPB");
        inBrws->click();
        QCOMPARE(get<QLineEdit>(*w, "inLE")->text(), QStringLiteral("/data/E20140105_224302_42.edf"));
        inBrws->click();  // cancelled: the path stays
        QCOMPARE(get<QLineEdit>(*w, "inLE")->text(), QStringLiteral("/data/E20140105_224302_42.edf"));
        // Both clicks must reach the prompt; only the first request's details are checked.
        QCOMPARE(prompt.files.size(), 2);
        const Prompt::FileRequest &asked = prompt.files.first();
        QCOMPARE(asked.kind, Prompt::FileRequest::OpenFile);
        QCOMPARE(asked.caption, QStringLiteral("Open File"));
        QVERIFY(asked.directory.isEmpty());
        QCOMPARE(asked.filter, QString::fromLatin1(kConvertInputFilter));
        QCOMPARE(asked.parent, w.get());
    }

    void inputsThatAreNotAnalysed_data()
    {
        QTest::addColumn<bool>("sleep");
        QTest::addColumn<QString>("content");  // empty: no file
        QTest::addColumn<QString>("line");
        QTest::newRow("sleep, no file") << true << QString() << "Problem with input file %1";
        QTest::newRow("meditation, no file") << false << QString() << "Problem with input file %1";
        QTest::newRow("sleep, raw file") << true << "raw" << "Unrecognized input file type";
        QTest::newRow("meditation, text") << false << "text" << "Unrecognized input file type";
    }

    void inputsThatAreNotAnalysed()
    {
        QFETCH(bool, sleep);
        QFETCH(QString, content);
        QFETCH(QString, line);
        const auto w = makeWindow(sleep);
        // The file name carries the content kind, so each data row writes its own file.
        const QString path = m_dir->filePath(QStringLiteral("input ") + content);
        // Removes any leftover file, so the "no file" rows really have none.
        QFile::remove(path);
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Both kinds of content are 600 bytes long: "raw" fills them with 0xFF and then
            // overwrites six bytes from offset 11, and "text" fills them with the letter a.
            QByteArray bytes(600, content == "raw" ? char(0xFF) : 'a');
            if (content == "raw")
                bytes.replace(11, 6, "YRVUCE");
            f.write(bytes);
        }
        get<QLineEdit>(*w, "inLE")->setText(path);
        // The button processes no events of its own.
        bool ran = false;
        // A queued call that has not run after the click shows that the click did all its work
        // without processing events; the processEvents call then proves the queue still works.
        QMetaObject::invokeMethod(qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
        get<QPushButton>(*w, "cnvtPB")->click();
        QVERIFY(!ran);
        QCoreApplication::processEvents();
        QVERIFY(ran);
        // The "no file" rows put the path into their message, while the other rows expect the line
        // exactly as given.
        QCOMPARE(logLines(*w), QStringList{line.contains("%1") ? line.arg(path) : line});
        for (const char *name : kInputs)
            QVERIFY2(get<QWidget>(*w, name)->isEnabled(), name);
        QVERIFY(!w->isBusy());
        QVERIFY(!w->postureViewer->isVisible());
    }

    // The whole road: a generic EDF+ file written by our writer, read by the real reader,
    // the options dialog accepted by script, the band levels, the staging, the files.
    void sleepEndToEnd()
    {
        SleepAnalysisWindow w;
        w.show();
        const QString in = m_dir->filePath(QStringLiteral("night.edf"));
        const qint64 first = ticksFromDateTime(recordingStart());
        // The two segments of 600 seconds each make 1200 seconds, which the writer stores as 150
        // records of 8 seconds, the count the comparison expects.
        const GenericSlotData data = sineRecording({{45.0, 600}, {2.0, 600}}, first);
        // One annotation, labelled "lights out", is placed at a tick offset after the first tick.
        QCOMPARE(writeGenericEdfFile(in, data, recordingStart(), {first + 60 * 4096}, {"lights out"}), 150);
        const QString out = m_dir->filePath(QStringLiteral("sleep")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(out));
        get<QLineEdit>(w, "inLE")->setText(in);
        OptionsSeen seen;
        answerOptions(w, &seen, out, true);
        get<QPushButton>(w, "cnvtPB")->click();

        QVERIFY(seen.shown);
        QVERIFY(seen.optionsWindow);
        QCOMPARE(seen.parent, &w);
        QCOMPARE(seen.summaryBoxText, QStringLiteral("Output Sum/Epoch files"));
        QVERIFY(seen.summaryBoxVisible);
        QVERIFY(!seen.dataTypeVisible);
        // All four inputs were disabled while the dialog was open, and the loop below shows they
        // are enabled again afterwards.
        QCOMPARE(seen.inputsEnabled, QVector<bool>(4, false));
        for (const char *name : kInputs)
            QVERIFY2(get<QWidget>(w, name)->isEnabled(), name);

        const QString base = out + QStringLiteral("E20140105_224302_42");
        QString epochs;
        // 1200 seconds make 40 epochs of 30 seconds: the first 20 come from the 45 Hz half and are
        // staged 6, the last 20 come from the 2 Hz half and are staged 2, with each line giving
        // the epoch's start in seconds.
        for (int i = 0; i < 40; ++i)
            epochs += QString::number(30 * i) + '\t' + (i < 20 ? "6" : "2") + '\n';
        QCOMPARE(QString::fromLatin1(readAll(base + "_hyp.txt")), epochs);
        // 40 epochs of 30 seconds make the 20 minutes of total time in the summary.
        QVERIFY(readAll(base + "_hyp_sum.txt").startsWith("<Sleep> (not for medical use)\nTotal time: 20min\n"));
        const QByteArray edf = readAll(base + "_hyp.edf");
        // The hypnogram has one record for each of the 150 input records, 76 bytes each, after a
        // 768-byte header.
        QCOMPARE(edf.size(), 768 + 150 * 76);
        QCOMPARE(edf.mid(256, 16), QByteArray("Hypnogram       "));
        const QStringList log = logLines(w);
        QCOMPARE(log.size(), 3);
        QCOMPARE(log.at(0), QStringLiteral("Analyzing EDF+... "));
        QCOMPARE(log.at(1), "PDN#42: Sleep Analysis Finished, Saved in " + base + "_hyp.edf");
        QVERIFY(QRegularExpression("^>> Sleep Analysis Finished in \\d+ seconds$").match(log.at(2)).hasMatch());
        QVERIFY(w.postureViewer->isVisible());
        QCOMPARE(w.postureViewer->windowTitle(), QStringLiteral("Posture Viewer [42]"));
        // The run leaves the viewer shown, so the test closes it.
        w.postureViewer->close();
    }

    void meditationEndToEndWithoutSummaries()
    {
        MedAnalysisWindow w;
        w.show();
        const QString in = m_dir->filePath(QStringLiteral("sitting.edf"));
        const qint64 first = ticksFromDateTime(recordingStart());
        // 64 seconds make 8 records of 8 seconds, and no annotations are written.
        QCOMPARE(writeGenericEdfFile(in, sineRecording({{45.0, 64, 0}}, first), recordingStart(), {}, {}), 8);
        const QString out = m_dir->filePath(QStringLiteral("meditation")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(out));
        get<QLineEdit>(w, "inLE")->setText(in);
        OptionsSeen seen;
        answerOptions(w, &seen, out, false);
        get<QPushButton>(w, "cnvtPB")->click();
        QVERIFY(seen.shown);
        // With summaries unticked, only the meditation EDF is written to the directory.
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{"E20140105_224302_42_med.edf"});
        const QByteArray edf = readAll(out + "E20140105_224302_42_med.edf");
        // The record count follows the input's 8 records.
        QCOMPARE(edf.size(), 768 + 8 * 76);
        QCOMPARE(edf.mid(256, 16), QByteArray("Meditation      "));
        QCOMPARE(logLines(w).at(1), "PDN#42: Meditation Analysis Finished, Saved in " + out + "E20140105_224302_42_med.edf");
        QVERIFY(logLines(w).at(2).startsWith(">> Meditation Analysis Finished in "));
        w.postureViewer->close();
    }

    void progressStaysPaintedWhileTheLevelsAreComputed_data()
    {
        QTest::addColumn<bool>("sleep");
        QTest::newRow("sleep") << true;
        QTest::newRow("meditation") << false;
    }
    // A day's recording: its band levels take a while, and the analysis's dialog is on
    // the screen within 200 ms of its showing and painted again at every round of events,
    // which come while the levels are computed as well.
    void progressStaysPaintedWhileTheLevelsAreComputed()
    {
        QFETCH(bool, sleep);
        installDialogProgress();
        // The guard resets the progress factory to null when the test ends, even on failure, so
        // later tests do not get dialog progress.
        const auto silent = qScopeGuard([] { Progress::setFactory(nullptr); });
        const std::unique_ptr<AnalysisWindow> w = makeWindow(sleep);
        w->show();
        const QString in = m_dir->filePath(QStringLiteral("day.edf"));
        const qint64 first = ticksFromDateTime(recordingStart());
        constexpr int Seconds = 24 * 3600;
        // 86400 seconds at 8 seconds per record gives 10800 records, which makes the band level
        // stage long enough to measure.
        QCOMPARE(writeGenericEdfFile(in, sineRecording({{10.0, Seconds}}, first), recordingStart(), {}, {}),
                 Seconds / 8);
        const QString out = m_dir->filePath(QStringLiteral("day")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(out));
        get<QLineEdit>(*w, "inLE")->setText(in);
        OptionsSeen seen;
        answerOptions(*w, &seen, out, false);
        // Both observers are created before the click, so they see the dialog from its first
        // showing.
        RoundsAtTheStart rounds;
        ProgressOnScreen screen;
        get<QPushButton>(*w, "cnvtPB")->click();
        QVERIFY(seen.shown);
        // Three log lines mean the run finished; otherwise the joined log is printed.
        QVERIFY2(logLines(*w).size() == 3, qPrintable(logLines(*w).join(QLatin1Char('|'))));
        w->postureViewer->close();

        QVERIFY2(rounds.shownMs >= 0, "no progress dialog");
        QVERIFY(!screen.labels.isEmpty());
        QCOMPARE(screen.labels.first().text, QStringLiteral("Analyzing the recording"));
        // An empty string means nothing reached the screen later than the load-scaled 200 ms
        // limit.
        const QString late = screen.late(int(loadScaledMs(200)));
        QVERIFY2(late.isEmpty(), qPrintable(late));
        // The adapter lets events run every 50 ms; a loaded machine may add some.
        QVERIFY2(rounds.longestGap() <= loadScaledMs(300),
                 qPrintable(QStringLiteral("%1 ms without events").arg(rounds.longestGap())));
        QVERIFY(rounds.heldOnScreen);
    }

    void cancelledOptions()
    {
        SleepAnalysisWindow w;
        w.show();
        const QString in = m_dir->filePath(QStringLiteral("short.edf"));
        QCOMPARE(writeGenericEdfFile(in, sineRecording({{45.0, 16}}, ticksFromDateTime(recordingStart())),
                                     recordingStart(), {}, {}),
                 2);
        get<QLineEdit>(w, "inLE")->setText(in);
        OptionsSeen seen;
        // The false at the end makes the script press Cancel instead of OK.
        answerOptions(w, &seen, m_dir->filePath("cancelled/"), true, false);
        get<QPushButton>(w, "cnvtPB")->click();
        QVERIFY(seen.shown);
        // A refused options dialog stops the run after the first log line, with no viewer shown
        // and every input enabled again.
        QCOMPARE(logLines(w), (QStringList{"Analyzing EDF+... ", "User aborted... "}));
        QVERIFY(!w.postureViewer->isVisible());
        for (const char *name : kInputs)
            QVERIFY2(get<QWidget>(w, name)->isEnabled(), name);
    }
};

// Creates the application object that the widgets need, then runs every private slot in order,
// with init before each one.
QTEST_MAIN(TestAnalysisWindows)
#include "tst_analysiswindows.moc"
