/*
 * Qt Test cases for ConvertWindow: they check the form's fixed size, style and child layout, the
 * Browse button's file prompt, and what the convert button does with an empty input, a placeholder
 * raw file and a real raw recording. ProbeWindow overrides both raw drivers so that each driver
 * call records a snapshot of the kControls enable states, the busy flag and the log, and can also
 * open the options dialog through host().runOptions. All tests share one temporary working
 * directory made in initTestCase. Modal dialogs are answered by callbacks passed to whenModalShown
 * before the click that opens them, because the click blocks until the dialog closes.
 */
#include "convert/convertoptionswindow.h"
#include "convert/convertwindow.h"
#include "device/devicetime.h"
#include "formlookup.h"
#include "modaldriver.h"
#include "rawfixture.h"
#include "scriptedprompt.h"
#include "signalsetfixtures.h"
#include "workingdirectory.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>

#include <memory>
#include <QToolBar>

namespace {

// The widgets that must be disabled while a driver runs and enabled again afterwards;
// Seen::enabled stores their states in this order.
const char *const kControls[] = {"cnvtPB", "inBrwsPB", "inLE", "outTypCBox"};

// A converter whose raw drivers look at the window while they run.
class ProbeWindow : public ConvertWindow {
public:
    // One snapshot of the window taken inside a driver call.
    struct Seen {
        QVector<bool> enabled;
        bool busy = false;
        QStringList log;
    };
    // look appends to this, so its size is the number of driver calls made.
    QList<Seen> seen;
    // When true, look also runs the options dialog, and optionsAccepted holds what runOptions
    // returned.
    bool askOptions = false;
    bool optionsAccepted = false;

    // Both drivers return true without converting anything, so the window carries on as after a
    // successful driver but writes no output file.
    bool convertRawToEdf() override { return look(); }
    bool convertRawToWav() override { return look(); }

private:
    bool look()
    {
        Seen s;
        for (const char *name : kControls)
            s.enabled.append(get<QWidget>(*this, name)->isEnabled());
        s.busy = isBusy();
        s.log = logLines(*this);
        seen.append(s);
        // Builds a one-slot signal set of 3 samples whose third time stamp is set 2 * 24 * 3600 *
        // 4096 past the second, so the bound options have a large gap to deal with.
        if (askOptions) {
            GenericSignalSet set;
            GenericSlotData d = makeGenericSlot(3, 0);
            d.times[2] = d.times[1] + qint64(2) * 24 * 3600 * 4096;  // more than a day's gap
            putGenericSlot(set, 0, d);
            ConvertOptions options;
            options.slotPdn[0] = 3;
            // Binds in RawToEdf mode to the window's own alphaHz and sigmaHz fields and to the
            // local set, which lives until runOptions returns.
            optionsAccepted = host().runOptions(options.bind(ConvertMode::RawToEdf, &alphaHz, &sigmaHz, &set));
        }
        return true;
    }
};

}

class TestConvertWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TemporaryWorkingDirectory> m_dir;

    // Writes 600 bytes of 0xFF with "YRVUCE" at offset 11; replace keeps the size at 600. Truncate
    // overwrites any earlier file, including the one convertsARawRecording writes under the same
    // name. If open fails, the path is still returned.
    QString rawInput()
    {
        const QString path = m_dir->filePath(QStringLiteral("E20140105_123045_ALL.yrv"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QByteArray bytes(600, char(0xFF));
            f.write(bytes.replace(11, 6, "YRVUCE"));
        }
        return path;
    }

private slots:
    void initTestCase()
    {
        // The directory stays for every test function, and cleanupTestCase removes it by resetting
        // the pointer.
        m_dir = std::make_unique<TemporaryWorkingDirectory>();
        QVERIFY(m_dir->isValid());
    }
    void cleanupTestCase() { m_dir.reset(); }
    // Before each test function, any warning matching "No matching signal" is made a failure, so a
    // bad signal connection in the form fails every test.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("No matching signal"))); }

    void form()
    {
        ConvertWindow w;
        QCOMPARE(w.objectName(), QStringLiteral("ConvertWindow"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Trelvio"));
        // Size, minimum and maximum are all equal, so the window cannot be resized.
        QCOMPARE(w.size(), QSize(371, 353));
        QCOMPARE(w.minimumSize(), QSize(371, 353));
        QCOMPARE(w.maximumSize(), QSize(371, 353));
        QCOMPARE(w.styleSheet(),
                 QStringLiteral("background-image: url(:/images/images/lumafold-BGtiletexturedMixedGloss600px.jpg);\n"
                                "font: bold 8pt \"Arial\";"));
        QVERIFY(!w.windowIcon().isNull());
        QCOMPARE(w.centralWidget()->objectName(), QStringLiteral("centralwidget"));
        QVERIFY(!w.findChild<QMenuBar *>());
        QVERIFY(!w.findChild<QToolBar *>());
        QVERIFY(!w.findChild<QStatusBar *>());
        // The default filter frequencies, read as public fields of the window.
        QCOMPARE(w.sigmaHz, 11.5f);
        QCOMPARE(w.alphaHz, 9.0f);
        QVERIFY(!w.isBusy());
        QVERIFY(!w.isVisible());
    }

    void widgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        // Columns: object name, geometry inside centralwidget, and the text expected for that
        // widget's type.
        QTest::newRow("msgPTE") << "msgPTE" << QRect(20, 20, 331, 181) << "";
        QTest::newRow("inBrwsPB") << "inBrwsPB" << QRect(310, 220, 51, 23) << "Browse";
        QTest::newRow("inLE") << "inLE" << QRect(70, 220, 241, 21) << "";
        QTest::newRow("inLa") << "inLa" << QRect(10, 220, 61, 16) << "Input File";
        QTest::newRow("cnvtPB") << "cnvtPB" << QRect(230, 260, 74, 74) << "";
        QTest::newRow("outTypCBox") << "outTypCBox" << QRect(110, 270, 69, 22) << "EDF+";
        QTest::newRow("outTypeLa") << "outTypeLa" << QRect(10, 270, 101, 20) << "Output File Type";
    }
    void widgets()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        ConvertWindow w;
        QWidget *widget = w.findChild<QWidget *>(name);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget(), w.centralWidget());
        QCOMPARE(widget->geometry(), geometry);
        // Only the branch for the widget's actual type runs. The text column is compared with a
        // button's text, a label's text converted to plain text, a line edit's text or a combo
        // box's current item.
        if (auto *b = qobject_cast<QPushButton *>(widget))
            QCOMPARE(b->text(), text);
        if (auto *l = qobject_cast<QLabel *>(widget)) {
            QCOMPARE(l->textFormat(), Qt::RichText);
            QCOMPARE(richTextAsPlain(l->text()), text);
        }
        if (auto *e = qobject_cast<QLineEdit *>(widget)) {
            QCOMPARE(e->text(), text);
            QCOMPARE(e->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        }
        if (auto *c = qobject_cast<QComboBox *>(widget)) {
            QCOMPARE(c->count(), 2);
            QCOMPARE(c->itemText(0), QStringLiteral("EDF+"));
            QCOMPARE(c->itemText(1), QStringLiteral("WAV"));
            QCOMPARE(c->currentText(), text);
        }
        if (auto *p = qobject_cast<QPlainTextEdit *>(widget)) {
            QVERIFY(p->toPlainText().isEmpty());
            QVERIFY(!p->isReadOnly());
        }
        if (name == QLatin1String("cnvtPB")) {
            auto *b = qobject_cast<QPushButton *>(widget);
            QCOMPARE(b->iconSize(), QSize(70, 70));
            QVERIFY(!b->icon().isNull());
        }
    }

    void browse()
    {
        // With no file answer queued, the first Browse click gets no file back and leaves the
        // hand-typed text in place.
        ScriptedPrompt prompt;
        ConvertWindow w;
        auto *in = get<QLineEdit>(w, "inLE");
        in->setText(QStringLiteral("typed by hand"));
        get<QPushButton>(w, "inBrwsPB")->click();  // cancelled
        QCOMPARE(in->text(), QStringLiteral("typed by hand"));
        prompt.answerFile(QStringLiteral("/data/E20140105_123045_3.edf"));
        get<QPushButton>(w, "inBrwsPB")->click();
        QCOMPARE(in->text(), QStringLiteral("/data/E20140105_123045_3.edf"));
        // Both clicks raised a prompt; the second, answered one is inspected.
        QCOMPARE(prompt.files.size(), 2);
        const Prompt::FileRequest &r = prompt.files[1];
        QCOMPARE(r.kind, Prompt::FileRequest::OpenFile);
        QCOMPARE(r.caption, QStringLiteral("Open File"));
        QCOMPARE(r.directory, QDir::currentPath());
        QCOMPARE(r.parent, &w);
        // The Part's texts, with the upper-case extensions and names without a dot too.
        QCOMPARE(r.filter, QStringLiteral("Supported Files( *.edf  *.yrv *.EDF *.YRV ) ;; EDF File( *.edf *.EDF ) ;; "
                                          "YRV File( *.yrv *.YRV ) ;; All Files( *.* * )"));
    }

    void controlsDisabledWhileTheDriverRuns_data()
    {
        QTest::addColumn<int>("output");
        QTest::addColumn<QString>("converting");
        // output is the outTypCBox index, and converting is the exact second log line, trailing
        // space included.
        QTest::newRow("EDF+") << 0 << "Converting YRV to EDF+... ";
        QTest::newRow("WAV") << 1 << "Converting YRV to WAV... ";
    }
    void controlsDisabledWhileTheDriverRuns()
    {
        QFETCH(int, output);
        QFETCH(QString, converting);
        ProbeWindow w;
        w.show();
        get<QLineEdit>(w, "inLE")->setText(rawInput());
        get<QComboBox>(w, "outTypCBox")->setCurrentIndex(output);
        get<QPushButton>(w, "cnvtPB")->click();
        // One click makes exactly one driver call.
        QCOMPARE(w.seen.size(), 1);
        QCOMPARE(w.seen[0].enabled, QVector<bool>(4, false));
        QVERIFY(w.seen[0].busy);
        const QStringList before = {QStringLiteral("Input File is YRV raw data file"), converting};
        QCOMPARE(w.seen[0].log, before);
        // The controls are enabled again and the busy flag is cleared once the driver has
        // returned.
        for (const char *name : kControls)
            QVERIFY2(get<QWidget>(w, name)->isEnabled(), name);
        QVERIFY(!w.isBusy());
        // A second conversion in the same window: the log grows.
        get<QPushButton>(w, "cnvtPB")->click();
        QCOMPARE(logLines(w), before + before);
    }

    void emptyInputLine()
    {
        ProbeWindow w;
        // With inLE empty, opening the file makes Qt warn about a missing name. Declaring that
        // warning as expected stops it from counting against the test.
        QTest::ignoreMessage(QtWarningMsg, "QFSFileEngine::open: No file name specified");
        get<QPushButton>(w, "cnvtPB")->click();
        QCOMPARE(logLines(w), (QStringList{"Problem with input file \"\"", "Problem with input file "}));
        // The window stops after logging the problem and never reaches a driver.
        QVERIFY(w.seen.isEmpty());
        for (const char *name : kControls)
            QVERIFY2(get<QWidget>(w, name)->isEnabled(), name);
    }

    // The window runs the raw driver with the real options dialog.
    void convertsARawRecording()
    {
        ConvertWindow w;
        w.show();
        const QDateTime start(QDate(2014, 1, 5), QTime(12, 30, 45));
        // One sensor, 6, gets 40 packets whose tick counts start at the given date and time and
        // rise by 1024 each.
        RawFileBuilder raw({6});
        for (int k = 0; k < 40; ++k)
            raw.add(RawFileBuilder::packet(6, ticksFromDateTime(start) + 1024 * k));
        const QString input = m_dir->filePath(QStringLiteral("E20140105_123045_ALL.yrv"));
        QVERIFY(raw.writeTo(input));
        get<QLineEdit>(w, "inLE")->setText(input);
        // Presses OK in the real options dialog as soon as it is shown.
        whenModalShown([](QWidget *dialog) {
            dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
        });
        get<QPushButton>(w, "cnvtPB")->click();
        // The output goes to the current directory, which is the temporary one, and its name
        // combines the input's date part with PDN 6.
        const QString output = QDir::currentPath() + QStringLiteral("/E20140105_123045_6.edf");
        const QStringList lines = logLines(w);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.mid(0, 3), (QStringList{"Input File is YRV raw data file", "Converting YRV to EDF+... ",
                                               "PDN#6: EDF Conversion Finished, Saved in " + output}));
        // The fourth line holds a duration that varies between runs, so only its prefix is
        // compared.
        QVERIFY2(lines[3].startsWith(QLatin1String(">> Conversion Finished in ")), qPrintable(lines[3]));
        QCOMPARE(QFileInfo(output).size(), 2048 + 2 * 4668);
        for (const char *name : kControls)
            QVERIFY2(get<QWidget>(w, name)->isEnabled(), name);
    }

    void rawFileWithoutSensors()
    {
        ConvertWindow w;
        // The default output type is EDF+, so the real EDF driver reads the placeholder file,
        // finds no sensor data and reports that.
        get<QLineEdit>(w, "inLE")->setText(rawInput());
        get<QPushButton>(w, "cnvtPB")->click();
        QCOMPARE(logLines(w), (QStringList{"Input File is YRV raw data file", "Converting YRV to EDF+... ",
                                           "No usable data in files... "}));
    }

    // The options dialog of a driver is the real one, modal over the converter.
    void optionsDialogOverTheWindow()
    {
        ProbeWindow w;
        w.askOptions = true;
        w.show();
        get<QLineEdit>(w, "inLE")->setText(rawInput());
        // QPointer goes null when the dialog is destroyed, which the check after the click relies
        // on.
        QPointer<QWidget> shown;
        QWidget *parent = nullptr;
        bool optionsWindow = false;
        whenModalShown([&](QWidget *dialog) {
            shown = dialog;
            optionsWindow = qobject_cast<ConvertOptionsWindow *>(dialog) != nullptr;
            parent = dialog->parentWidget();
            auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            box->button(QDialogButtonBox::Ok)->click();
        });
        get<QPushButton>(w, "cnvtPB")->click();
        QVERIFY(w.optionsAccepted);
        QVERIFY(optionsWindow);
        QCOMPARE(parent, &w);
        QVERIFY(!shown);  // gone when the driver goes on
        // Its gap filling reports into the converter's log.
        QVERIFY2(logLines(w).last().endsWith(QLatin1String(" s of gaps left unfilled")), qPrintable(logLines(w).last()));
    }
};

// QTEST_MAIN supplies main and the application object. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestConvertWindow)
#include "tst_convertwindow.moc"
