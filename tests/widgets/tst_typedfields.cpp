// Fields the user types numbers and dates into: what the text means, and the windows'
// refusal of what is no number, with a message that names the field, the value in
// effect kept.
#include "live/biofeedbackwindow.h"
#include "live/showdatawindow.h"
#include "platform/typedvalue.h"
#include "viewer/mixsignaldialog.h"
#include "viewer/spectrogramwindow.h"
#include "widgets/windowlook.h"
#include "scriptedprompt.h"

#include <QPushButton>
#include <QDialogButtonBox>
#include <QTextEdit>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// One window with one of its number fields, and what the window takes from it.
struct Field {
    // Owns the window. It is deleted when the Field goes out of scope at the end of the test
    // function.
    std::shared_ptr<QWidget> window;
    // Found by object name at the end of open. It is null if the window has no such child, and the
    // tests check it before use.
    QTextEdit *edit = nullptr;
    std::function<void()> press;           // the button that takes the field
    std::function<float()> inEffect;       // the value the window works with
    // Only the band mix sets taken, and only it leaves inEffect empty. The tests branch on whether
    // inEffect is set.
    std::function<bool()> taken;           // whether the press went through
};

// The band mix's ten edits, in the order of its constructor's band arguments and of the band
// labels in windowsRefuseWhatIsNoNumber_data. Index 5 is Beta and index 8 is theta.
const char *const kMixFields[PowerBandCount] = {"M2textEdit",    "M1textEdit",    "G2textEdit",   "G1textEdit",
                                                "UPtextEdit",    "BetatextEdit",  "SigmatextEdit", "alphatextEdit",
                                                "thetatextEdit", "deltatextEdit"};

// Passed by address to every showdatawindow and biofeedback window, so all of them share this one
// counter.
int g_count = 0;
// 20 * 256 = 5120 samples, each 100.
QVector<short> g_series(20 * 256, 100);
// 80 times, starting at 4096 * 100 = 409600 and rising by 1024, so the last is 409600 + 79 * 1024
// = 490496.
QVector<qint64> g_times = [] {
    QVector<qint64> t;
    for (int i = 0; i < 20 * 4; ++i)
        t.append(4096 * 100 + 1024 * qint64(i));
    return t;
}();
// Filled in initTestCase with 16 values of 1000 each, before any band mix opens.
std::array<QVector<short>, PowerBandCount> g_bands;

// Builds the window named by a row. Any window name other than the first three opens the band mix.
// The field name selects which value inEffect reports.
Field open(const QString &window, const QString &name)
{
    Field f;
    const QByteArray fieldName = name.toLatin1();
    auto button = [](QWidget *w, const char *object) {
        // The button is looked up by object name each time press runs, not when the window opens.
        return [w, object] { w->findChild<QPushButton *>(QLatin1String(object))->click(); };
    };
    if (window == QLatin1String("live display")) {
        auto *w = new showdatawindow(&g_count);
        w->attachDevice(12);
        f.window.reset(w);
        f.press = button(w, "fftbutton");
        // fftkfactor maps to the gain; any other field name maps to the offset.
        const bool gain = name == QLatin1String("fftkfactor");
        f.inEffect = [w, gain] { return gain ? w->model().fftScale() : w->model().fftOffset(); };
    } else if (window == QLatin1String("spectrogram")) {
        auto *w = new Spectrogram(3);
        w->setData(&g_series, &g_times, g_times.first(), g_times.last());
        f.window.reset(w);
        f.press = button(w, "fftbutton");
        const bool gain = name == QLatin1String("fftkfactor");
        f.inEffect = [w, gain] { return gain ? w->spectrumGain() : w->spectrumOffset(); };
    } else if (window == QLatin1String("biofeedback")) {
        auto *w = new biofeedback(&g_count);
        w->attachDevice(12);
        f.window.reset(w);
        f.press = button(w, "fftbutton");
        // Only the offset field of this window has rows, so the field name is not consulted.
        f.inEffect = [w] { return w->dbOffset(); };
    } else {
        auto &b = g_bands;
        auto *d = new mixsignaldialog(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8], &b[9]);
        f.window.reset(d);
        // The Ok button of the dialog's button box. taken then reads the dialog's result, which is
        // Accepted only if the press went through.
        f.press = [d] { d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click(); };
        f.taken = [d] { return d->result() == QDialog::Accepted; };
    }
    f.edit = f.window->findChild<QTextEdit *>(QLatin1String(fieldName));
    return f;
}

}

class TestTypedFields : public QObject {
    Q_OBJECT

private slots:
    // Runs once before every test function, so the window resources are set up and g_bands is
    // filled before any window opens.
    void initTestCase()
    {
        ensureWindowResources();
        for (auto &band : g_bands)
            band = QVector<short>(16, 1000);
    }

    // The value column matters only where isNumber is true. Refused rows carry 0 and never reach
    // the comparison.
    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<float>("value");
        QTest::newRow("whole") << "8" << true << 8.0f;
        QTest::newRow("with a point") << "12.5" << true << 12.5f;
        QTest::newRow("negative") << "-3.25" << true << -3.25f;
        QTest::newRow("blanks around") << "  2.5 \n" << true << 2.5f;
        QTest::newRow("exponent") << "1e3" << true << 1000.0f;
        QTest::newRow("letters") << "abc" << false << 0.0f;
        QTest::newRow("empty") << "" << false << 0.0f;
        QTest::newRow("blanks") << "   " << false << 0.0f;
        QTest::newRow("letters after digits") << "12abc" << false << 0.0f;
        QTest::newRow("a decimal comma") << "1,5" << false << 0.0f;
        QTest::newRow("two numbers") << "1 2" << false << 0.0f;
        QTest::newRow("nan") << "nan" << false << 0.0f;
        QTest::newRow("inf") << "inf" << false << 0.0f;
        QTest::newRow("-inf") << "-inf" << false << 0.0f;
        QTest::newRow("beyond a float") << "1e39" << false << 0.0f;
        QTest::newRow("hexadecimal") << "0x10" << false << 0.0f;
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(float, value);
        // An empty optional means the text was refused. The value is compared only when one is
        // present.
        const std::optional<float> n = typedNumber(text);
        QCOMPARE(bool(n), isNumber);
        if (n)
            QCOMPARE(*n, value);
    }

    // An accepted text has a two-digit day, a month in three capital letters and a four-digit
    // year. It must also be a real calendar day: 2000 is a leap year, but 1900 and 2001 are not.
    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");  // invalid: no date
        QTest::newRow("a date") << "03-MAR-1970" << QDate(1970, 3, 3);
        QTest::newRow("29 February of a leap year") << "29-FEB-2000" << QDate(2000, 2, 29);
        QTest::newRow("the last of December") << "31-DEC-1999" << QDate(1999, 12, 31);
        QTest::newRow("31 February") << "31-FEB-2000" << QDate();
        QTest::newRow("30 February") << "30-FEB-2000" << QDate();
        QTest::newRow("29 February of a common year") << "29-FEB-2001" << QDate();
        QTest::newRow("29 February 1900") << "29-FEB-1900" << QDate();
        QTest::newRow("31 April") << "31-APR-1999" << QDate();
        QTest::newRow("day 0") << "00-JAN-2000" << QDate();
        QTest::newRow("day 32") << "32-JAN-2000" << QDate();
        QTest::newRow("no such month") << "15-XYZ-2000" << QDate();
        QTest::newRow("month in small letters") << "15-jan-2000" << QDate();
        QTest::newRow("year 0") << "01-JAN-0000" << QDate();
        QTest::newRow("short year") << "01-JAN-19" << QDate();
        QTest::newRow("one-digit day") << "1-JAN-1990" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        // An invalid QDate in a row stands for "refused", hence bool(d) is compared with
        // isValid().
        const std::optional<QDate> d = typedDate(text);
        QCOMPARE(bool(d), date.isValid());
        if (d)
            QCOMPARE(*d, date);
    }

    // Both messages follow one pattern: the label, then the typed text in quotes, then "is not a
    // number" or "is not a date", then the value that stays.
    void messages()
    {
        QCOMPARE(notANumberText(QStringLiteral("Gain"), QStringLiteral("abc"), QStringLiteral("8")),
                 QStringLiteral("Gain \"abc\" is not a number; it stays 8."));
        QCOMPARE(notADateText(QStringLiteral("DOB"), QStringLiteral("31-FEB-2000"), QStringLiteral("01-JAN-1900")),
                 QStringLiteral("DOB \"31-FEB-2000\" is not a date; it stays 01-JAN-1900."));
        // A long text is cut short, a text of lines shown on one.
        const QString said = notANumberText(QStringLiteral("Beta"), QString(200, QLatin1Char('x')) + "\nmore",
                                            QStringLiteral("0"));
        // The typed text here is 200 x's, a newline and "more", 205 characters in all. The message
        // must still stay under 80 characters and keep to one line.
        QVERIFY(said.size() < 80);
        QVERIFY(!said.contains(QLatin1Char('\n')));
    }

    // Every number field of the windows, typed what is no number and taken by its button:
    // one message, titled as the window, names the field and what was typed; the field
    // shows the value in effect again, and that value stays. A number is taken without a
    // word.
    void windowsRefuseWhatIsNoNumber_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("field");  // object name
        QTest::addColumn<QString>("label");  // its name in the message
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        // Every one of these is refused by typedNumber in numbers_data.
        const QStringList bad = {"abc", "", "12abc", "1,5", "nan", "1e39"};
        struct Target {
            const char *window, *field, *label;
        };
        QVector<Target> targets = {{"live display", "fftkfactor", "Gain"},
                                   {"live display", "fftcofactor", "Offset"},
                                   {"spectrogram", "fftkfactor", "Gain"},
                                   {"spectrogram", "fftcofactor", "Offset"},
                                   {"biofeedback", "fftcofactor", "Offset"}};
        const char *const bands[PowerBandCount] = {"M2", "M1", "G2", "G1", "UP", "Beta", "Sigma", "Alpha", "Theta", "Delta"};
        for (int b = 0; b < PowerBandCount; ++b)
            targets.append({"band mix", kMixFields[b], bands[b]});
        for (const Target &t : targets) {
            // The band mix gets only two refused texts per band: ten bands times three rows give
            // 30 rows. The five other targets get six refused texts and one number each, giving 35
            // rows.
            const QStringList texts = QLatin1String(t.window) == QLatin1String("band mix")
                                          ? QStringList{"abc", ""}
                                          : bad;
            for (const QString &text : texts)
                QTest::addRow("%s %s \"%s\"", t.window, t.label, qPrintable(text))
                    << t.window << t.field << t.label << text << false;
            // The number row pads 2.5 with blanks, which typedNumber accepts. The window must then
            // work with exactly 2.5.
            QTest::addRow("%s %s a number", t.window, t.label) << t.window << t.field << t.label << " 2.5 " << true;
        }
    }
    void windowsRefuseWhatIsNoNumber()
    {
        QFETCH(QString, window);
        QFETCH(QString, field);
        QFETCH(QString, label);
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        // Created before the window opens, so every message the press raises lands in
        // prompt.messages for counting.
        ScriptedPrompt prompt;
        Field f = open(window, field);
        QVERIFY(f.edit);
        // The text shown before typing. The message must quote it as the value that stays, and the
        // field must show it again after the refusal.
        const QString shown = f.edit->toPlainText();
        // Read only where the window exposes its value in effect. The 0 is never compared.
        const float before = f.inEffect ? f.inEffect() : 0.0f;
        f.edit->setPlainText(text);
        f.press();
        if (isNumber) {
            QVERIFY(prompt.messages.isEmpty());
            if (f.inEffect)
                QCOMPARE(f.inEffect(), 2.5f);
            else
                QVERIFY(f.taken());
            return;
        }
        QCOMPARE(prompt.messages.size(), 1);
        const Prompt::MessageRequest &m = prompt.messages.first();
        // The message is titled as the window it comes from.
        QCOMPARE(m.title, f.window->windowTitle());
        QCOMPARE(m.icon, Prompt::Icon::Warning);
        // arg with three strings fills %1, %2 and %3 in one pass, so a typed text that itself
        // contains %1 is not substituted again.
        QCOMPARE(m.text, QStringLiteral("%1 \"%2\" is not a number; it stays %3.").arg(label, text, shown));
        QCOMPARE(f.edit->toPlainText(), shown);
        if (f.inEffect)
            QCOMPARE(f.inEffect(), before);
        else
            QVERIFY(!f.taken());  // the dialog stays for another try
    }

    // Two fields refused at once: one message, a line for each.
    void twoFieldsOneMessage()
    {
        ScriptedPrompt prompt;
        Field f = open(QStringLiteral("live display"), QStringLiteral("fftkfactor"));
        // The live display's offset field, found in the same window as the gain field.
        auto *offset = f.window->findChild<QTextEdit *>(QStringLiteral("fftcofactor"));
        f.edit->setPlainText(QStringLiteral("x"));
        offset->setPlainText(QStringLiteral("y"));
        f.press();
        // 8 and 0 are the gain and offset the live display shows when it opens. Both refusals come
        // in one message, the gain's line first, joined by a newline.
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("Gain \"x\" is not a number; it stays 8.\n"
                                                            "Offset \"y\" is not a number; it stays 0.")});

        // In the band mix the number typed beside a refused one is kept for the next try.
        Field mix = open(QStringLiteral("band mix"), QLatin1String(kMixFields[5]));
        auto *theta = mix.window->findChild<QTextEdit *>(QLatin1String(kMixFields[8]));
        mix.edit->setPlainText(QStringLiteral("abc"));
        theta->setPlainText(QStringLiteral("1.5"));
        mix.press();
        // One refused field is enough to keep the dialog from being accepted.
        QVERIFY(!mix.taken());
        QCOMPARE(theta->toPlainText(), QStringLiteral("1.5"));
        // The second press succeeds. Beta was given back its value in effect after the refusal,
        // and theta still holds 1.5.
        mix.press();
        QVERIFY(mix.taken());
    }
};

QTEST_MAIN(TestTypedFields)
#include "tst_typedfields.moc"
