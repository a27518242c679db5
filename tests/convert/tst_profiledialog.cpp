/*
 * Tests ProfileDialog against a settings file in a temporary working directory. They cover the
 * form's fixed widgets, the values it loads, what OK writes, the Cancel path, refused dates and
 * how masked edits take typing and clicks. initTestCase makes the temporary directory current so
 * kConfigFileName, used as a relative name, points there, and init deletes the file before every
 * test so each test starts from the form defaults unless it first writes a file with putFile.
 * Results are read back as raw bytes with fileBytes or by key with readConfigValue.
 */
#include "convert/profiledialog.h"
#include "convert/profilesettings.h"
#include "files/configfile.h"
#include "modaldriver.h"
#include "scriptedprompt.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Reads the settings file in the current directory. A missing file yields "<missing>", so a byte
// comparison fails visibly instead of matching an empty expectation.
QByteArray fileBytes()
{
    QFile f(QString::fromLatin1(kConfigFileName));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces the whole settings file with the given bytes. A failed check here returns only from
// this helper; the calling test is marked failed but carries on.
void putFile(const QByteArray &bytes)
{
    QFile f(QString::fromLatin1(kConfigFileName));
    // Truncate is needed so that shorter content leaves no tail of an earlier, longer file.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

const char *const kEditNames[] = {"lpidnameLE", "lpiddobLE",  "lpidsexLE",  "alphaLE",    "sigmaLE",   "deltaSE_D2",
                                  "deltaSE_D1", "deltaSE_T",  "deltaSE_S",  "deltaSE_B",  "deltaSE_G", "deltaME_D2",
                                  "deltaME_T",  "deltaME_A",  "deltaME_S",  "deltaME_B",  "deltaME_G"};

// Looks up a line edit by the object name the form gives it; callers use the result directly.
QLineEdit *edit(ProfileDialog &d, const char *name) { return d.findChild<QLineEdit *>(QLatin1String(name)); }

// Clicks Ok through the dialog's own button box, so the same accept handling runs as for a user's
// click.
void pressOk(ProfileDialog &d)
{
    auto *box = d.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(box);
    box->button(QDialogButtonBox::Ok)->click();
}

// The numeric lines an OK writes when every numeric edit holds its form default.
const QByteArray kDefaultNumbers = "Alpha\t9.0\r\nSigma\t11.0\r\n"
                                   "Sleep_DeltaTH2\t10.5\r\nSleep_DeltaTH1\t8.0\r\nSleep_ThetaTH\t10.0\r\n"
                                   "Sleep_SigmaTH\t7.0\r\nSleep_BetaTH\t10.0\r\nSleep_G1TH\t4.5\r\n"
                                   "Med_DeltaTH2\t10.5\r\nMed_ThetaTH\t10.0\r\nMed_AlphaTH\t8.0\r\n"
                                   "Med_SigmaTH\t7.0\r\nMed_BetaTH\t10.0\r\nMed_G1TH\t4.5\r\n";

// The style sheet names a background picture that the resources may not hold in a test
// build; drawing without it is fine, so its warning is dropped.
QtMessageHandler g_previousHandler = nullptr;
// Drops only messages that start with the missing-picture prefix and forwards every other message
// to the handler that was installed before it.
void dropMissingPicture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("Could not create pixmap from :/images/")))
        return;
    g_previousHandler(type, context, message);
}

}

// Holds the temporary working directory and the directory to return to after the last test.
class TestProfileDialog : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so the working directory stays valid for every test
    // function.
    QTemporaryDir m_dir;
    QString m_oldCwd;

private slots:
    // The handler goes in first so warnings from any dialog built later are filtered. The working
    // directory is changed only after the temporary directory is known to be valid.
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(dropMissingPicture);
        QVERIFY(m_dir.isValid());
        m_oldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }
    // Restores the working directory the run started in.
    void cleanupTestCase() { QDir::setCurrent(m_oldCwd); }
    // Runs before each test function and each data row, so no test sees a file left behind by an
    // earlier one.
    void init() { QFile::remove(QString::fromLatin1(kConfigFileName)); }

    // Checks the dialog-level properties the form fixes: object name, title, size, the exact style
    // sheet text, the button box's place and buttons, and the title label's font.
    void form()
    {
        ProfileDialog d;
        QCOMPARE(d.objectName(), QStringLiteral("ProfileDialog"));
        QCOMPARE(d.windowTitle(), QStringLiteral("EDF Profile Edit"));
        QCOMPARE(d.size(), QSize(436, 249));
        QCOMPARE(d.styleSheet(),
                 QStringLiteral("background-image: url(:/images/images/lumafold-BGtiletexturedMixedGloss600px.jpg);\n"
                                "font: bold 8pt \"Arial\";"));
        auto *box = d.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(box);
        QCOMPARE(box->geometry(), QRect(10, 210, 411, 32));
        QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box->orientation(), Qt::Horizontal);
        QVERIFY(box->centerButtons());
        auto *title = d.findChild<QLabel *>(QStringLiteral("TitleLa"));
        QVERIFY(title);
        QCOMPARE(title->font().family(), QStringLiteral("Arial"));
        QCOMPARE(title->font().pointSize(), 8);
    }

    // The three identity edits each have their own size, length and mask. All fourteen numeric
    // edits share a 51×20 size, a maximum length of 4 and the mask "09.9", and differ only in
    // position and default text.
    void edits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("Name") << "lpidnameLE" << QRect(70, 30, 151, 20) << 49 << "" << "" << "Jane_Doe";
        QTest::newRow("DOB") << "lpiddobLE" << QRect(70, 50, 101, 20) << 11 << "99->AAA!-9999" << "01-JAN-1900" << "";
        QTest::newRow("Sex") << "lpidsexLE" << QRect(270, 30, 31, 20) << 1 << ">A" << "" << "F";
        const struct {
            const char *name;
            int x, y;
            const char *text;
        } numbers[] = {{"alphaLE", 90, 120, "9.0"},     {"sigmaLE", 90, 150, "11.0"},
                       {"deltaSE_D2", 240, 80, "10.5"}, {"deltaSE_D1", 240, 100, "8.0"},
                       {"deltaSE_T", 240, 120, "10.0"}, {"deltaSE_S", 240, 140, "7.0"},
                       {"deltaSE_B", 240, 160, "10.0"}, {"deltaSE_G", 240, 180, "4.5"},
                       {"deltaME_D2", 370, 80, "10.5"}, {"deltaME_T", 370, 100, "10.0"},
                       {"deltaME_A", 370, 120, "8.0"},  {"deltaME_S", 370, 140, "7.0"},
                       {"deltaME_B", 370, 160, "10.0"}, {"deltaME_G", 370, 180, "4.5"}};
        // Example: deltaSE_T gives the rect (240, 120, 51, 20) with default text "10.0".
        for (const auto &n : numbers)
            QTest::newRow(n.name) << n.name << QRect(n.x, n.y, 51, 20) << 4 << "09.9" << n.text << "";
    }
    // No settings file exists here, because init removed it, so every text checked is the form's
    // own default.
    void edits()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(int, maxLength);
        QFETCH(QString, mask);
        QFETCH(QString, text);
        QFETCH(QString, placeholder);
        ProfileDialog d;  // no settings file: the form's own texts
        auto *e = d.findChild<QLineEdit *>(name);
        QVERIFY(e);
        QCOMPARE(e->geometry(), geometry);
        QCOMPARE(e->maxLength(), maxLength);
        QCOMPARE(e->inputMask(), mask);  // the blank character is a space, so not shown
        QCOMPARE(e->text(), text);
        QCOMPARE(e->placeholderText(), placeholder);
        QCOMPARE(e->alignment(), Qt::AlignCenter);
        // Clearing a masked edit leaves its blank slots visible as spaces in displayText. This is
        // how the test shows the mask's blank character is a space.
        if (!mask.isEmpty()) {
            e->clear();
            QVERIFY(e->displayText().contains(QLatin1Char(' ')));
        }
    }

    // The threshold labels form two columns, sleep at x=180 and meditate at x=310, starting at
    // y=80 and spaced 20 px apart under headers at y=60. For example, i=5 puts deltaS_6 at (180,
    // 180).
    void labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("TitleLa") << "TitleLa" << "PROFILE" << QRect(170, 10, 81, 21);
        QTest::newRow("lpidnameLa") << "lpidnameLa" << "Name" << QRect(10, 30, 51, 20);
        QTest::newRow("lpiddobLa") << "lpiddobLa" << "DOB" << QRect(10, 50, 51, 20);
        QTest::newRow("lpidsexLa") << "lpidsexLa" << "Sex" << QRect(230, 30, 41, 20);
        QTest::newRow("alphaLa") << "alphaLa" << "Alpha (Hz)" << QRect(10, 120, 71, 20);
        QTest::newRow("sigmaLa") << "sigmaLa" << "Sigma (Hz)" << QRect(10, 150, 71, 20);
        QTest::newRow("deltaS_0") << "deltaS_0" << "SleepTH (db)" << QRect(180, 60, 111, 20);
        QTest::newRow("deltaM_0") << "deltaM_0" << "MeditateTH (db)" << QRect(310, 60, 111, 20);
        const QStringList sleep{"DeltaTH2", "DeltaTH1", "ThetaTH", "SigmaTH", "BetaTH", "G1TH"};
        const QStringList med{"DeltaTH2", "ThetaTH", "AlphaTH", "SigmaTH", "BetaTH", "G1TH"};
        for (int i = 0; i < 6; ++i) {
            const QString s = QStringLiteral("deltaS_%1").arg(i + 1);
            const QString m = QStringLiteral("deltaM_%1").arg(i + 1);
            QTest::newRow(qPrintable(s)) << s << sleep.at(i) << QRect(180, 80 + 20 * i, 61, 20);
            QTest::newRow(qPrintable(m)) << m << med.at(i) << QRect(310, 80 + 20 * i, 61, 20);
        }
    }
    // Each label is looked up by object name and must show its text centred at the given place.
    void labels()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, geometry);
        ProfileDialog d;
        auto *l = d.findChild<QLabel *>(name);
        QVERIFY(l);
        QCOMPARE(l->text(), text);
        QCOMPARE(l->geometry(), geometry);
        QCOMPARE(l->alignment(), Qt::AlignCenter);
    }

    // Lines are key, a tab and a value, ending in CRLF. "UserLicenseAccepted" and "Sleep_ThetaTH"
    // carry no tab and so no value. Med_G1TH fills deltaME_G, and Sleep_ThetaTH fills deltaSE_T.
    void loadsValues()
    {
        putFile("UserLicenseAccepted\r\nName\tJohn_Roe\r\nDOB\t02-FEB-1980\r\nSex\tM\r\nAlpha\t10.5\r\n"
                "Sigma\t12.0\r\nMed_G1TH\t5.5\r\nSleep_ThetaTH\r\n");
        ProfileDialog d;
        QCOMPARE(edit(d, "lpidnameLE")->text(), QStringLiteral("John_Roe"));
        QCOMPARE(edit(d, "lpiddobLE")->text(), QStringLiteral("02-FEB-1980"));
        QCOMPARE(edit(d, "lpidsexLE")->text(), QStringLiteral("M"));
        QCOMPARE(edit(d, "alphaLE")->text(), QStringLiteral("10.5"));
        QCOMPARE(edit(d, "sigmaLE")->text(), QStringLiteral("12.0"));
        QCOMPARE(edit(d, "deltaME_G")->text(), QStringLiteral("5.5"));
        // Missing or empty keys keep the form's default.
        QCOMPARE(edit(d, "deltaSE_T")->text(), QStringLiteral("10.0"));
        // Med_AlphaTH is absent from the file, so deltaME_A keeps the form's default.
        QCOMPARE(edit(d, "deltaME_A")->text(), QStringLiteral("8.0"));
    }

    // Each run of spaces or tabs in the name becomes one underscore ("Jane   Doe\tSmith" becomes
    // "Jane_Doe_Smith"), and "f" is stored as "F". New keys are appended after the existing line:
    // Name, then Sex, then every number.
    void okWritesProfile()
    {
        putFile("UserLicenseAccepted\r\n");
        ProfileDialog d;
        edit(d, "lpidnameLE")->setText(QStringLiteral("Jane   Doe\tSmith"));
        edit(d, "lpidsexLE")->setText(QStringLiteral("f"));
        pressOk(d);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // The unchanged date of birth is not written; every number is, in key order.
        QCOMPARE(fileBytes(), "UserLicenseAccepted\r\nName\tJane_Doe_Smith\r\nSex\tF\r\n" + kDefaultNumbers);
    }

    // Keys already in the file are rewritten where they stand and in their order. The blank line
    // between DOB and Name is gone from the result, the typed date is upper-cased, and the cleared
    // name leaves the stored "Old" unchanged.
    void okRewritesExistingLines()
    {
        putFile("UserLicenseAccepted\r\nAlpha\t9.0\r\nSigma\t11.5\r\nDOB\t03-MAR-1970\r\n\r\nName\tOld\r\n");
        ProfileDialog d;
        edit(d, "lpiddobLE")->setText(QStringLiteral("04-apr-1975"));
        edit(d, "sigmaLE")->setText(QStringLiteral("12.5"));
        edit(d, "lpidnameLE")->clear();
        pressOk(d);
        const QByteArray bytes = fileBytes();
        // Only the start is compared, because the numeric keys the file lacked are appended after
        // these lines.
        QVERIFY(bytes.startsWith("UserLicenseAccepted\r\nAlpha\t9.0\r\nSigma\t12.5\r\nDOB\t04-APR-1975\r\nName\tOld\r\n"));
        QCOMPARE(readConfigValue(QStringLiteral("Name")), QStringLiteral("Old"));
    }

    // A date equal to kDefaultDateOfBirth counts as no date given, so the stored date is not
    // overwritten with it.
    void defaultDateCannotBeWrittenBack()
    {
        putFile("DOB\t03-MAR-1970\r\n");
        ProfileDialog d;
        edit(d, "lpiddobLE")->setText(QString::fromLatin1(kDefaultDateOfBirth));
        pressOk(d);
        QCOMPARE(readConfigValue(QStringLiteral("DOB")), QStringLiteral("03-MAR-1970"));
    }

    // A cleared numeric edit shows only the mask's point. On OK the file's Alpha stays 10.5,
    // Sleep_G1TH, which the file lacked, is written with its default 4.5, and the cleared date
    // keeps the stored one.
    void clearedEditsKeepOldValues()
    {
        putFile("Alpha\t10.5\r\nDOB\t03-MAR-1970\r\n");
        ProfileDialog d;
        edit(d, "alphaLE")->clear();
        edit(d, "deltaSE_G")->clear();
        edit(d, "lpiddobLE")->clear();
        QCOMPARE(edit(d, "alphaLE")->text(), QStringLiteral("."));
        pressOk(d);
        QCOMPARE(readConfigValue(QStringLiteral("Alpha")), QStringLiteral("10.5"));
        QCOMPARE(readConfigValue(QStringLiteral("Sleep_G1TH")), QStringLiteral("4.5"));
        QCOMPARE(readConfigValue(QStringLiteral("DOB")), QStringLiteral("03-MAR-1970"));
        // No key is written with the lone point as its value.
        QVERIFY(!fileBytes().contains("\t.\r\n"));
    }

    // A typed date of birth that names no day of the calendar is refused at OK, with a
    // message that names the field: nothing is written, the edit shows the date it had,
    // and the dialog stays. A real date is written as ever.
    void datesThatAreNone_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("refused");
        QTest::newRow("31 February") << "31-FEB-2000" << true;
        QTest::newRow("30 February") << "30-feb-2000" << true;
        QTest::newRow("29 February of a common year") << "29-FEB-2001" << true;
        QTest::newRow("31 April") << "31-APR-1999" << true;
        QTest::newRow("day 0") << "00-JAN-2000" << true;
        QTest::newRow("day 32") << "32-JAN-2000" << true;
        QTest::newRow("no such month") << "15-XYZ-2000" << true;
        QTest::newRow("year 0") << "01-JAN-0000" << true;
        QTest::newRow("the year cut short") << "01-JAN-19" << true;
        QTest::newRow("the month cut short") << "01-JA" << true;
        QTest::newRow("29 February of a leap year") << "29-FEB-2000" << false;
        QTest::newRow("an ordinary date") << "17-jun-1984" << false;
    }
    // ScriptedPrompt records the message instead of showing it. show() is needed so the visibility
    // checks mean something.
    void datesThatAreNone()
    {
        QFETCH(QString, typed);
        QFETCH(bool, refused);
        const QByteArray stored = "UserLicenseAccepted\r\nDOB\t03-MAR-1970\r\n";
        putFile(stored);
        ScriptedPrompt prompt;
        ProfileDialog d;
        d.show();
        QLineEdit *dob = edit(d, "lpiddobLE");
        dob->setText(typed);
        // The edit's text is taken after the mask has applied to the typed string (for example,
        // "01-JA" is padded by the mask), because the message quotes what the edit held, not what
        // was typed.
        const QString text = dob->text();
        pressOk(d);
        if (!refused) {
            QVERIFY(prompt.messages.isEmpty());
            QCOMPARE(d.result(), int(QDialog::Accepted));
            // A valid date is stored upper-cased: "17-jun-1984" becomes "17-JUN-1984".
            QCOMPARE(readConfigValue(QStringLiteral("DOB")), typed.toUpper());
            return;
        }
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages.first().title, QStringLiteral("EDF Profile Edit"));
        QCOMPARE(prompt.messages.first().text,
                 QStringLiteral("DOB \"%1\" is not a date; it stays 03-MAR-1970.").arg(text));
        QVERIFY(d.isVisible());
        QVERIFY(d.result() != int(QDialog::Accepted));
        QCOMPARE(fileBytes(), stored);
        // After a refusal the edit is reset to the stored date, so a second OK has a valid date to
        // write.
        QCOMPARE(dob->text(), QStringLiteral("03-MAR-1970"));
        // OK again takes the rest, with the date kept.
        edit(d, "lpidnameLE")->setText(QStringLiteral("Jane"));
        pressOk(d);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(!d.isVisible());
        // The second OK raises no new message, because the date is now the stored one.
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(readConfigValue(QStringLiteral("DOB")), QStringLiteral("03-MAR-1970"));
        QCOMPARE(readConfigValue(QStringLiteral("Name")), QStringLiteral("Jane"));
    }

    // Run as its callers run it, the dialog refuses the date and stays in its modal run.
    void refusedDateKeepsTheModalRun()
    {
        putFile("DOB\t03-MAR-1970\r\n");
        ScriptedPrompt prompt;
        ProfileDialog d;
        int shownAfterRefusal = -1;
        whenModalShown([&](QWidget *dialog) {
            edit(d, "lpiddobLE")->setText(QStringLiteral("31-FEB-2000"));
            pressOk(d);
            shownAfterRefusal = dialog->isVisible() ? 1 : 0;
            pressOk(d);
        });
        QCOMPARE(d.exec(), int(QDialog::Accepted));
        QCOMPARE(shownAfterRefusal, 1);
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(readConfigValue(QStringLiteral("DOB")), QStringLiteral("03-MAR-1970"));
    }

    // What the user types over a numeric edit's whole text is what the file gets, as the
    // number it means; only an edit left without a digit keeps the value it had.
    void typedNumbersAreStored_data()
    {
        // The mask places typed digits into its slots: "12" shows "12." and is stored as "12.0",
        // and "125" fills through to "12.5". Deleting everything leaves "." and keeps the file's
        // 11.5.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored");
        QTest::newRow("two digits") << "12" << "12." << "12.0";
        QTest::newRow("one digit") << "9" << "9." << "9.0";
        QTest::newRow("three digits") << "125" << "12.5" << "12.5";
        QTest::newRow("one digit and its tenths") << "7.5" << "7.5" << "7.5";
        QTest::newRow("nothing: the point alone") << "" << "." << "11.5";
    }
    void typedNumbersAreStored()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        putFile("Sigma\t11.5\r\nMed_BetaTH\t9.5\r\n");
        ProfileDialog d;
        QLineEdit *sigma = edit(d, "sigmaLE");
        // Ctrl+A selects the whole text, so the typed keys replace it rather than insert into it.
        QTest::keyClick(sigma, Qt::Key_A, Qt::ControlModifier);
        if (typed.isEmpty())
            QTest::keyClick(sigma, Qt::Key_Delete);
        else
            QTest::keyClicks(sigma, typed);
        QCOMPARE(sigma->text(), shown);
        pressOk(d);
        QCOMPARE(readConfigValue(QStringLiteral("Sigma")), stored);
        // The edits left alone keep what the file held.
        QCOMPARE(readConfigValue(QStringLiteral("Med_BetaTH")), QStringLiteral("9.5"));
        // Alpha is not in the file, so it is written with the form's default.
        QCOMPARE(readConfigValue(QStringLiteral("Alpha")), QStringLiteral("9.0"));
    }

    // A click anywhere in a masked box, also to the right of its last slot, leaves the
    // cursor where a typed character goes in.
    void clickThenTypeInMaskedBox_data()
    {
        // Each row sets the box's text, clicks at a share of its width, types, and checks the
        // stored value. For example, "9.5" clicked at the right edge and typed "7" gives "9.7",
        // because the cursor lands on the tenths slot.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("before");
        QTest::addColumn<double>("across");  // where the click lands, as a share of the width
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::newRow("sex, empty, right half") << "lpidsexLE" << "" << 0.75 << "m" << "Sex" << "M";
        QTest::newRow("sex, empty, middle") << "lpidsexLE" << "" << 0.5 << "f" << "Sex" << "F";
        QTest::newRow("sex, empty, left edge") << "lpidsexLE" << "" << 0.1 << "f" << "Sex" << "F";
        QTest::newRow("sex, filled, right edge") << "lpidsexLE" << "M" << 0.95 << "f" << "Sex" << "F";
        QTest::newRow("number, filled, right edge") << "alphaLE" << "9.5" << 0.98 << "7" << "Alpha" << "9.7";
        QTest::newRow("number, tenths blank, right edge") << "alphaLE" << "10." << 0.98 << "5" << "Alpha" << "10.5";
        QTest::newRow("number, cleared, right edge") << "alphaLE" << "." << 0.98 << "85" << "Alpha" << "85.0";
        QTest::newRow("date, filled, right edge") << "lpiddobLE" << "02-FEB-1980" << 0.98 << "1" << "DOB"
                                                  << "02-FEB-1981";
    }
    void clickThenTypeInMaskedBox()
    {
        QFETCH(QString, name);
        QFETCH(QString, before);
        QFETCH(double, across);
        QFETCH(QString, typed);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        putFile("UserLicenseAccepted\r\n");
        ProfileDialog d;
        d.show();
        // Waits until the window is exposed, so the mouse click reaches a mapped widget with its
        // real width.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QLineEdit *box = d.findChild<QLineEdit *>(name);
        QVERIFY(box);
        box->setText(before);
        // The click's x is truncated to whole pixels: a 51 px box at 0.98 gives x = 49.
        const QPoint at(int(box->width() * across), box->height() / 2);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, at);
        QTest::keyClicks(box, typed);
        pressOk(d);
        QCOMPARE(readConfigValue(key), stored);
    }

    void cancelWritesNothing()
    {
        // The bytes use bare LF line endings and a trailing blank line, so any rewrite at all
        // would change them.
        const QByteArray before = "UserLicenseAccepted\nAlpha\t9.0\n\n";
        putFile(before);
        ProfileDialog d;
        edit(d, "lpidnameLE")->setText(QStringLiteral("Jane"));
        edit(d, "alphaLE")->setText(QStringLiteral("12.0"));
        auto *box = d.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        box->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(fileBytes(), before);
    }

    // OK with no settings file writes nothing and does not create the file.
    void missingFileNotCreated()
    {
        ProfileDialog d;
        pressOk(d);
        QVERIFY(!QFile::exists(QString::fromLatin1(kConfigFileName)));
    }

    // What the editor stores when neither the edit nor the file holds a whole number.
    void saveFallbacks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored");
        QTest::newRow("whole number") << "12.5" << "9.0" << "12.5";
        QTest::newRow("cleared") << "." << "9.5" << "9.5";
        QTest::newRow("tenths left blank") << "12." << "9.5" << "12.0";
        QTest::newRow("one digit, tenths left blank") << "1." << "9.5" << "1.0";
        QTest::newRow("a blank between the digits") << "9 .0" << "9.5" << "9.0";
        QTest::newRow("tenths alone") << ".5" << "9.5" << "0.5";
        QTest::newRow("a leading zero") << "05.5" << "9.5" << "5.5";
        QTest::newRow("empty") << "" << "9.5" << "9.5";
        QTest::newRow("cleared, shown broken") << "." << "." << "9.0";
        QTest::newRow("cleared, shown without tenths") << "." << "8." << "8.0";
        QTest::newRow("no number") << "x.y" << "9.5" << "9.5";
    }
    // Calls saveProfile directly, with three lists of kProfileKeyCount entries each: the texts at
    // OK, the texts shown when the dialog opened, and the form defaults. The file's Alpha value
    // "x" is not a number, so the result comes from the typed text, the opened text or the
    // default. For example, "." with an opened "8." stores "8.0", and "." with an opened "." falls
    // back to "9.0".
    void saveFallbacks()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        putFile("Alpha\tx\r\n");
        QStringList texts(kProfileKeyCount, QString()), opened(kProfileKeyCount, QString()),
            defaults(kProfileKeyCount, QStringLiteral("1.0"));
        // Index 3 carries the Alpha value in all three lists, as the key read back shows.
        texts[3] = text;
        opened[3] = shown;
        defaults[3] = QStringLiteral("9.0");
        // Index 1 gets the same date in the typed and the opened texts.
        texts[1] = opened[1] = QStringLiteral("01-JAN-1900");
        saveProfile(texts, opened, defaults);
        QCOMPARE(readConfigValue(QStringLiteral("Alpha")), stored);
    }
};

// QTEST_MAIN rather than the GUI-less form, because the dialog and its widgets need a
// QApplication.
QTEST_MAIN(TestProfileDialog)
#include "tst_profiledialog.moc"
