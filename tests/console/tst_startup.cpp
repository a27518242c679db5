// The first run: the terms dialog after the main window is built, the default
// configuration file on Yes, nothing on No; and the About dialog.
#include "console/consolewindow.h"
#include "console/licensedialog.h"
#include "console/startup.h"
#include "modaldriver.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Byte-exact contents expected in yrvc_cfg.txt after the terms are accepted: CRLF line ends, each
// name and value split by a tab, and the UserLicenseAccepted line first. Any change to order,
// spacing or line ends fails the "yes" row.
const QByteArray kDefaultFile =
    "UserLicenseAccepted\r\n"
    "Alpha\t9.0\r\n"
    "Sigma\t11.5\r\n"
    "Sleep_DeltaTH2\t10.5\r\n"
    "Sleep_DeltaTH1\t8.0\r\n"
    "Sleep_ThetaTH\t10.0\r\n"
    "Sleep_SigmaTH\t7.0\r\n"
    "Sleep_BetaTH\t10.0\r\n"
    "Sleep_G1TH\t4.5\r\n"
    "Med_DeltaTH2\t10.5\r\n"
    "Med_ThetaTH\t10.0\r\n"
    "Med_AlphaTH\t8.0\r\n"
    "Med_SigmaTH\t7.0\r\n"
    "Med_BetaTH\t10.0\r\n"
    "Med_G1TH\t4.5\r\n";

// Gathers the captions of the dialog's "buttonBox" with the '&' mnemonic markers removed, then
// sorts them so the result does not depend on the platform's button order. For example, "&Yes" and
// "&No" join to "No,Yes".
QStringList buttonTexts(QWidget *dialog)
{
    QStringList texts;
    for (QAbstractButton *b : dialog->findChild<QDialogButtonBox *>("buttonBox")->buttons())
        texts << b->text().remove('&');
    texts.sort();
    return texts;
}

}

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir *dir = nullptr;
    // The working directory from before init switched to the temporary one; cleanup returns to it.
    QString previous;

    // Reads the configuration file from the current, temporary directory. A file that cannot be
    // opened yields "<missing>", so the data tables can compare absence as bytes.
    QByteArray fileBytes() const
    {
        QFile f("yrvc_cfg.txt");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private slots:
    // Every test function and every data row starts in a new empty directory, so no configuration
    // file exists and startup sees a first run.
    void init()
    {
        previous = QDir::currentPath();
        dir = new QTemporaryDir;
        QVERIFY(dir->isValid());
        QDir::setCurrent(dir->path());
    }
    void cleanup()
    {
        // Switches back first, so the directory being deleted is no longer the current one.
        QDir::setCurrent(previous);
        delete dir;
    }

    // Yes lets startup go on to the run step, whose 42 becomes the exit code, and writes the
    // default file. No and closing the dialog both end with 0 and leave no file.
    void firstRun_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("yes") << "yes" << 42 << kDefaultFile;
        QTest::newRow("no") << "no" << 0 << QByteArray("<missing>");
        QTest::newRow("closed") << "close" << 0 << QByteArray("<missing>");
    }
    void firstRun()
    {
        QFETCH(QString, answer);
        QStringList steps;
        QStringList seen;
        std::unique_ptr<ConsoleWindow> window;
        // Called with the modal dialog once it is shown. It records the dialog's name, title,
        // prompt, whether the prompt is visible and its buttons, then answers as the row says.
        whenModalShown([&](QWidget *dialog) {
            seen << dialog->objectName() << dialog->windowTitle();
            seen << dialog->findChild<QLabel *>("label")->text();
            seen << QString::number(dialog->findChild<QLabel *>("label")->isVisible());
            seen << buttonTexts(dialog).join(',');
            auto *box = dialog->findChild<QDialogButtonBox *>("buttonBox");
            if (answer == "yes")
                box->button(QDialogButtonBox::Yes)->click();
            else if (answer == "no")
                box->button(QDialogButtonBox::No)->click();
            else
                dialog->close();
        });
        // The three steps build the main window, ask for the terms and run. Each step appends to
        // steps so their order can be checked.
        const int code = runStartup({
            [&] {
                window = std::make_unique<ConsoleWindow>(nullptr);
                steps << "window";
            },
            [&] {
                steps << "terms";
                return askTermsAccepted();
            },
            [&] {
                steps << "run";
                return 42;
            },
        });
        QTEST(code, "exitCode");
        QTEST(fileBytes(), "file");
        QCOMPARE(seen, (QStringList{"LicenseDialog", "YRV Console License", "Do you accept these terms?", "1",
                                    "No,Yes"}));
        // The window must exist before the terms dialog appears. Only the first two entries are
        // compared, since "run" follows only on Yes.
        QCOMPARE(steps.mid(0, 2), (QStringList{"window", "terms"}));
        // The code is 42 only when the run step returned it, which ties reaching that step to the
        // Yes row.
        QCOMPARE(steps.contains("run"), code == 42);
    }

    // Any existing file, even an empty one or one unlike the default, means a later run.
    void laterRun_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("edited file") << QByteArray("Name\tA_B\nAlpha\t8.5\n");
    }
    void laterRun()
    {
        QFETCH(QByteArray, contents);
        {
            // The inner scope closes the file before runStartup looks for it.
            QFile f("yrvc_cfg.txt");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        bool asked = false;
        // The run step's 3 coming back as the exit code, with asked still false, shows that
        // startup skipped the terms step.
        const int code = runStartup({[] {}, [&] { asked = true; return true; }, [] { return 3; }});
        QCOMPARE(code, 3);
        QVERIFY(!asked);
        QCOMPARE(fileBytes(), contents);
    }

    void termsDialogForm()
    {
        // Built with true, like the first-run dialog; the about test meets the same class with its
        // prompt label hidden.
        LicenseDialog dialog(true);
        // The geometry is fixed: a 511 by 240 dialog, the text area at 20,20, and the label and
        // button box side by side on the row at y 200.
        QCOMPARE(dialog.size(), QSize(511, 240));
        auto *text = dialog.findChild<QPlainTextEdit *>("plainTextEdit");
        QVERIFY(text);
        QCOMPARE(text->geometry(), QRect(20, 20, 471, 171));
        QVERIFY(text->toPlainText().contains("Tamrelo"));
        QCOMPARE(dialog.findChild<QDialogButtonBox *>("buttonBox")->geometry(), QRect(280, 200, 161, 32));
        QCOMPARE(dialog.findChild<QLabel *>("label")->geometry(), QRect(50, 200, 201, 31));
    }

    void about()
    {
        // Creates an empty yrvc_cfg.txt; the unnamed QFile closes it at the end of the statement.
        QFile("yrvc_cfg.txt").open(QIODevice::WriteOnly);
        ConsoleWindow window;
        QStringList seen;
        whenModalShown([&](QWidget *dialog) {
            seen << dialog->objectName();
            seen << QString::number(dialog->findChild<QLabel *>("label")->isVisible());
            seen << buttonTexts(dialog).join(',');
            dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        // The about button opens the terms dialog modally, this time with the prompt hidden and
        // only an OK button.
        window.findChild<QPushButton *>("aboutPB")->click();
        QCOMPARE(seen, (QStringList{"LicenseDialog", "0", "OK"}));
        // Clicking OK must leave no modal widget open.
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
