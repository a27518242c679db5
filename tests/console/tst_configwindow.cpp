/*
 * Qt Test suite for ConfigWindow: it checks the form's widgets and drives every command handler
 * against an emulated controller. Each test builds the window, fires a button or a combo
 * activation through trigger, then compares three records: the message log (read by logOf and
 * predicted by at, entry and errorEntry), the requests the emulator recorded (commandsOf drops the
 * discovery request), and what ScriptedPrompt and RecordingProgressFactory recorded. init pins
 * Clock to kNow so log timestamps can be predicted, and cleanup removes that source again.
 * Data-driven tests pair a *_data function that adds rows with a test that QFETCHes them; Setup
 * closures let a row adjust the window before the click.
 */
#include "console/configwindow.h"
#include "console/portowner.h"
#include "device/bigendian.h"
#include "device/devicetime.h"
#include "widgets/progressdialog.h"
#include "drawntext.h"
#include "emulatedport.h"
#include "emulatorfixture.h"
#include "emulatorrequests.h"
#include "paintcounter.h"
#include "progressonscreen.h"
#include "platform/clock.h"
#include "scriptedprompt.h"
#include "unwritablefolder.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using Setup = std::function<void(ConfigWindow &)>;

// The fixed instant Clock returns in every test, installed by init; at and entry use it as their
// default timestamp.
const QDateTime kNow(QDate(2026, 12, 16), QTime(10, 11, 12));

// Builds a log line as the window writes it: the timestamp in "yyyy.MM.dd hh:mm:ss" between "<< "
// and " >> ", then the words. A test that moves the clock passes its own time as the second
// argument.
QString at(const QString &words, const QDateTime &when = kNow)
{
    // The format string must match the window's own exactly, or every comparison of a log entry
    // fails.
    return QStringLiteral("<< %1 >> ").arg(when.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"))) + words;
}

// A finished command appends its timestamped line and then a line holding one space, so each entry
// is two list elements; logFormat shows the same as "\n " in the raw text.
QStringList entry(const QString &words) { return {at(words), QStringLiteral(" ")}; }
// Failures follow the same two-line shape, with "Error: " put before the message.
QStringList errorEntry(const QString &message) { return entry(QStringLiteral("Error: ") + message); }

// Looks a child up by object name at any depth. The result is null when no child of that type has
// that name, so helpers that dereference it directly rely on names that widgets() has already
// verified.
template <typename T>
T *child(ConfigWindow &w, const QString &name)
{
    return w.findChild<T *>(name);
}

QStringList logOf(ConfigWindow &w)
{
    // The log widget is read as plain text; each line of the edit becomes one element.
    const QString text = child<QPlainTextEdit>(w, QStringLiteral("msgPTE"))->toPlainText();
    // Empty text would split into one empty string, so it is turned into an empty list; tests
    // compare against QStringList() to mean that nothing was logged.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// A button is clicked; the module combo is chosen the way a user chooses, which
// fires its activated signal (also for the item already shown).
void trigger(ConfigWindow &w, const QString &name, int comboChoice = 0)
{
    // A button takes precedence; the combo is looked up only when no button has that name.
    if (auto *button = child<QPushButton>(w, name)) {
        button->click();
        return;
    }
    auto *combo = child<QComboBox>(w, name);
    // Reports the missing name and returns from this helper; the test is still marked failed.
    QVERIFY2(combo, qPrintable(name));
    // setCurrentIndex alone does not emit activated, and emits nothing when the index is
    // unchanged, so activated is emitted explicitly. The "module on again" row relies on this,
    // because it chooses index 0, which the combo already shows.
    combo->setCurrentIndex(comboChoice);
    emit combo->activated(comboChoice);
}

// Returns a Setup for commands_data that picks a combo item without emitting activated. Nothing is
// sent to the controller; only the value the following click will read is changed.
Setup setIndex(const char *name, int index)
{
    // The name is captured as a pointer to a string literal, which outlives the closure.
    return [=](ConfigWindow &w) { child<QComboBox>(w, QString::fromLatin1(name))->setCurrentIndex(index); };
}
// Returns a Setup that puts text straight into the PDN field. The rows use it with "255", "0" and
// "" to check the byte the click sends.
Setup setPdn(const char *text)
{
    return [=](ConfigWindow &w) { child<QLineEdit>(w, QStringLiteral("kvPDNValLE"))->setText(QString::fromLatin1(text)); };
}
// Leaves every control at its default, so the row checks what the first item of each combo sends.
const Setup kNothing = [](ConfigWindow &) {};

// The requests after the discovery's status request.
QList<UcEmulator::Request> commandsOf(const UcEmulator &e)
{
    // The first recorded request is the status request sent during discovery; mid(1) leaves only
    // what the handler itself sent, so traces such as "20/08:1A" compare exactly.
    return e.requests().mid(1);
}

// The read-out writes into the working directory: a temporary one for the test.
class InTemporaryDirectory {
public:
    // m_dir is declared first, so the temporary directory exists before m_home records the old
    // current path and the process moves into it.
    InTemporaryDirectory() : m_home(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    // Restores the old current directory in the destructor body, before the members are destroyed,
    // so the process has already left the temporary directory when QTemporaryDir removes it.
    ~InTemporaryDirectory() { QDir::setCurrent(m_home); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Lists regular files only, so a test can assert that a read-out left no stray or partial
    // files.
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files); }

private:
    QTemporaryDir m_dir;
    QString m_home;
};

// A module holding `count` packets of sensor 9, a quarter of a second apart from 0 on.
QVector<QByteArray> moduleContent(int count)
{
    // For example, count 3 yields packets stamped 0, 1024 and 2048, each from sensor 9.
    QVector<QByteArray> stored;
    for (int i = 0; i < count; ++i)
        stored << mmStoredPacket(1024LL * i, 9);
    return stored;
}

int countPixels(QWidget *w, const PixelTest &match)
{
    // Builds a mask of the pixels in the widget's rendering that pass the test, then counts them;
    // 0 means the colour does not appear at all.
    return pixelCount(pixelMask(w, match));
}
// Loose thresholds allow for antialiased glyph edges; a pure (255, 0, 0) pixel passes.
bool isRed(const QColor &c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; }
// Accepts each channel within 15 of 120, around the disabled colour (120, 120, 120) that
// redControls expects from the palette.
bool isGrey(const QColor &c) { return qAbs(c.red() - 120) < 16 && qAbs(c.green() - 120) < 16 && qAbs(c.blue() - 120) < 16; }

// Fails matching requests with a reply that no command accepts.
std::function<std::optional<QByteArray>(const UcEmulator::Request &)> refuse(
    std::function<bool(const UcEmulator::Request &)> which)
{
    // The predicate is captured by value, so the responder keeps working after refuse returns.
    return [which](const UcEmulator::Request &r) -> std::optional<QByteArray> {
        if (which(r))
            return notAnAcknowledgement(r.dataCode);
        // Every request the predicate rejects gets std::nullopt, the value the other responders
        // here also return for requests they do not answer themselves.
        return std::nullopt;
    };
}

}

// Registers the Setup closure type with Qt's meta-type system, which addColumn<Setup> and
// QFETCH(Setup, ...) in the commands test require.
Q_DECLARE_METATYPE(Setup)

class TestConfigWindow : public QObject {
    Q_OBJECT
private slots:
    // Points the port variable at a path that does not exist, so tests that create no
    // EmulatedPorts find no controller, as noController expects.
    void initTestCase() { qputenv("TAMRELO_COM_PORTS", "/nonexistent/tamrelo-test-port"); }
    // Runs before each test function and before each data row; every test starts with the clock at
    // kNow, even after a previous test replaced the source.
    void init() { Clock::setNowSource([] { return kNow; }); }
    // Clears the source after each test, including those that installed their own counting or
    // later clock.
    void cleanup() { Clock::setNowSource(nullptr); }

    // Checks the window's frame: a parent is passed, yet the window must be top-level with no
    // parent widget.
    void form()
    {
        QWidget owner;
        ConfigWindow w(&owner);
        QVERIFY(w.isWindow());
        QVERIFY(!w.parentWidget());
        QCOMPARE(w.objectName(), QStringLiteral("ConfigWindow"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Advanced Configuration"));
        QCOMPARE(w.size(), QSize(610, 411));
        QCOMPARE(w.styleSheet(), QStringLiteral("background-image: url(:/images/images/lumafold-BGtiletexturedMixedGloss600px.jpg);\n"
                                                "font: bold 8pt \"Arial\";"));
        QVERIFY(!w.findChild<QMenuBar *>());
        QVERIFY(!w.findChild<QStatusBar *>());
        QCOMPARE(w.centralWidget()->objectName(), QStringLiteral("centralwidget"));
        // There is no layout, so the children sit at the fixed geometries that widgets() checks.
        QVERIFY(!w.centralWidget()->layout());
        QVERIFY(!w.windowIcon().isNull());  // the form's icon from the resources
    }

    // One row per named child of the central widget, giving its class, geometry and texts.
    void widgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QStringList>("texts");  // the text, or the combo's items
        auto row = [](const char *name, const char *cls, QRect g, QStringList t) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << g << t;
        };
        QStringList channels;
        // Builds 16 items, 11 to 26; index 15 is "26" and index 0 is "11", the indices that
        // commands_data and sensorReport_data use.
        for (int c = 11; c <= 26; ++c)
            channels << QString::number(c);
        // The empty log is expected as {""} because the test wraps toPlainText() in a one-element
        // list.
        row("msgPTE", "QPlainTextEdit", QRect(20, 20, 571, 181), {""});
        // The separator lines have no text; the text checks in widgets() apply only to buttons,
        // labels, combos and editors.
        row("line", "QFrame", QRect(20, 275, 571, 15), {});
        row("ucForgetSensPB", "QPushButton", QRect(470, 241, 81, 31), {"Unpair Sensor"});
        row("ucReadEventsPB", "QPushButton", QRect(370, 210, 81, 31), {"Upload Tags"});
        row("ucSensValCB", "QComboBox", QRect(550, 230, 41, 31), {"1", "2", "3", "4"});
        row("ucSetZBPB", "QPushButton", QRect(220, 240, 81, 31), {"Set ZB Chan"});
        row("ucModOnOffCB", "QComboBox", QRect(120, 290, 89, 31), {"Sensor ON", "Sensor OFF"});
        row("ucStatusPB", "QPushButton", QRect(20, 220, 91, 41), {"Controller\nCheck Status"});
        row("ucEraseEventsPB", "QPushButton", QRect(370, 240, 81, 31), {"Erase Tags"});
        row("ucCopySensPB", "QPushButton", QRect(470, 210, 81, 31), {"Pair Sensor"});
        row("ucSetTimePB", "QPushButton", QRect(120, 240, 81, 31), {"Set Time"});
        row("ucDevNumLa", "QLabel", QRect(550, 210, 41, 20), {"Slot"});
        row("ucZBValCB", "QComboBox", QRect(300, 240, 41, 31), channels);
        row("ucWLMeasurePB", "QPushButton", QRect(220, 210, 121, 31), {"Wireless Channel\nCheck (100x)"});
        row("mmSectionLa", "QLabel", QRect(20, 370, 91, 21), {"MemoryModule"});
        row("kvSetPDNPB", "QPushButton", QRect(220, 320, 71, 31), {"Set PDN"});
        row("kvPDNValLE", "QLineEdit", QRect(290, 319, 31, 31), {"0"});
        row("kvRFModeValCB", "QComboBox", QRect(480, 320, 122, 31), {"Always OFF", "Always ON", "DTap ON, Timeout"});
        row("kvSetRFTOPB", "QPushButton", QRect(410, 290, 111, 31), {"Set RF Timeout"});
        row("kvZBValCB", "QComboBox", QRect(370, 290, 41, 31), channels);
        row("kvSetZBPB", "QPushButton", QRect(290, 290, 81, 31), {"Set ZB Chan"});
        row("kvSetRFModePB", "QPushButton", QRect(410, 320, 71, 31), {"Set RF Mode"});
        row("kvSetTimePB", "QPushButton", QRect(120, 320, 81, 31), {"Set Time"});
        row("kvStatusPB", "QPushButton", QRect(20, 300, 91, 41), {"Sensor\nCheck Status"});
        row("kvTogMMWritePB", "QPushButton", QRect(220, 290, 71, 31), {"Toggle MM"});
        row("mmChipErasePB", "QPushButton", QRect(230, 365, 81, 31), {"Erase MM"});
        row("kvRFTOValCB", "QComboBox", QRect(520, 290, 71, 31), {"Never", "30 min", "1 hour"});
        row("mmReadPktsPB", "QPushButton", QRect(120, 365, 101, 31), {"Upload to .YRV"});
        row("line_2", "QFrame", QRect(20, 350, 571, 15), {});
        row("ucShutdownPB", "QPushButton", QRect(120, 210, 81, 31), {"Shutdown"});
    }
    // Looks up the row's widget and checks its exact class name, parent and geometry, then its
    // texts according to its type.
    void widgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QStringList, texts);
        ConfigWindow w;
        QWidget *widget = child<QWidget>(w, name);
        QVERIFY(widget);
        // The parent must be the central widget itself, not an intermediate container.
        QCOMPARE(widget->parentWidget(), w.centralWidget());
        // Compares the most derived class name, so a subclass would not pass as a QPushButton or
        // QLabel.
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
        QTEST(widget->geometry(), "geometry");
        if (auto *b = qobject_cast<QPushButton *>(widget))
            QCOMPARE(QStringList(b->text()), texts);
        if (auto *l = qobject_cast<QLabel *>(widget)) {
            QCOMPARE(QStringList(l->text()), texts);
            QCOMPARE(l->alignment(), Qt::AlignCenter);
        }
        if (auto *c = qobject_cast<QComboBox *>(widget)) {
            QStringList items;
            for (int i = 0; i < c->count(); ++i)
                items << c->itemText(i);
            QCOMPARE(items, texts);
            // Every combo must start on its first item.
            QCOMPARE(c->currentIndex(), 0);
        }
        if (auto *e = qobject_cast<QPlainTextEdit *>(widget)) {
            QCOMPARE(QStringList(e->toPlainText()), texts);
            QVERIFY(!e->isReadOnly());
        }
        if (auto *e = qobject_cast<QLineEdit *>(widget)) {
            QCOMPARE(QStringList(e->text()), texts);
            // In Qt masks, '0' permits a digit and '9' requires one, so the field holds at most
            // three digits and no sign.
            QCOMPARE(e->inputMask(), QStringLiteral("009"));
            QCOMPARE(e->alignment(), Qt::AlignCenter);
        }
        // QLabel and QPlainTextEdit also derive from QFrame; the class-name check limits the
        // line-shape checks to the two plain separator frames.
        if (auto *f = qobject_cast<QFrame *>(widget); f && className == QLatin1String("QFrame")) {
            QCOMPARE(f->frameShape(), QFrame::HLine);
            QCOMPARE(f->frameShadow(), QFrame::Sunken);
        }
    }

    // Checks how the mask treats typed and set text.
    void pdnFieldMask()
    {
        // The mask admits three digits, with a blank placeholder and no sign.
        ConfigWindow w;
        auto *field = child<QLineEdit>(w, QStringLiteral("kvPDNValLE"));
        field->clear();
        // '-' is not a digit and is dropped; after three digits the remaining keys are ignored, so
        // "-12345" leaves "123".
        QTest::keyClicks(field, QStringLiteral("-12345"));
        QCOMPARE(field->text(), QStringLiteral("123"));
        field->setText(QStringLiteral("7"));
        // displayText pads unfilled positions with the blank character, so "7" shows as "7  ",
        // while text() stays "7".
        QCOMPARE(field->displayText(), QStringLiteral("7  "));
    }

    // A click to the right of what the PDN field holds puts the cursor after it: the next
    // digit typed is taken.
    void pdnFieldClickPastTheDigits_data()
    {
        // before is the text set in the field, typed is the keys pressed after the click, and
        // after is the expected text.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        QTest::newRow("one digit") << "1" << "5" << "15";
        QTest::newRow("empty") << "" << "42" << "42";
        // With all three positions filled, the cursor sits on the last one, so typing "4" over
        // "123" gives "124".
        QTest::newRow("full: the last digit is replaced") << "123" << "4" << "124";
    }
    void pdnFieldClickPastTheDigits()
    {
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        ConfigWindow w;
        w.show();
        // Mouse clicks need a shown, exposed window, or the click position has no effect.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *field = child<QLineEdit>(w, QStringLiteral("kvPDNValLE"));
        field->setText(before);
        // Clicks 3 pixels inside the right edge at half height, to the right of any digits the
        // field holds.
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(field->width() - 3, field->height() / 2));
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), after);
    }

    // Lists the palette roles each red control sets: the module combo and the shutdown button set
    // three roles, the two erase buttons only ButtonText.
    void redControls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("roles");
        QTest::newRow("module on/off")
            << "ucModOnOffCB" << QList<int>{QPalette::WindowText, QPalette::Text, QPalette::ButtonText};
        QTest::newRow("erase tags") << "ucEraseEventsPB" << QList<int>{QPalette::ButtonText};
        QTest::newRow("erase module") << "mmChipErasePB" << QList<int>{QPalette::ButtonText};
        QTest::newRow("shutdown") << "ucShutdownPB" << QList<int>{QPalette::WindowText, QPalette::Text, QPalette::ButtonText};
    }
    void redControls()
    {
        QFETCH(QString, name);
        QFETCH(QList<int>, roles);
        ConfigWindow w;
        w.show();
        QWidget *widget = child<QWidget>(w, name);
        // Style-sheet colours reach the palette when the widget is polished; polishing first makes
        // the palette checks reflect the style sheet.
        widget->ensurePolished();
        for (int role : roles) {
            const auto r = QPalette::ColorRole(role);
            QCOMPARE(widget->palette().color(QPalette::Active, r), QColor(255, 0, 0));
            QCOMPARE(widget->palette().color(QPalette::Inactive, r), QColor(255, 0, 0));
            // Disabled text uses grey (120, 120, 120) instead of red in every listed role.
            QCOMPARE(widget->palette().color(QPalette::Disabled, r), QColor(120, 120, 120));
        }
        // What is painted under the window's style sheet, not only what the palette says:
        // the text's own glyphs, in red, and in grey once disabled.
        QVERIFY(drawsTextIn(widget, isRed));
        widget->setEnabled(false);
        // Once disabled, not a single red pixel may remain in the widget's rendering.
        QCOMPARE(countPixels(widget, isRed), 0);
        QVERIFY(drawsTextIn(widget, isGrey));
    }
    void ordinaryControlsAreNotRed()
    {
        ConfigWindow w;
        w.show();
        // A button of each group and a combo, none of them styled red, must draw no red pixel.
        for (const char *name : {"ucStatusPB", "ucSetTimePB", "kvRFModeValCB"})
            QCOMPARE(countPixels(child<QWidget>(w, QString::fromLatin1(name)), isRed), 0);
    }

    // All 18 command buttons with choice 0, plus both choices of the module combo, make 20 rows.
    void noController_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("choice");
        for (const char *name : {"ucStatusPB", "ucSetTimePB", "ucWLMeasurePB", "ucSetZBPB", "ucReadEventsPB", "ucEraseEventsPB",
                                 "ucCopySensPB", "ucForgetSensPB", "kvStatusPB", "kvSetTimePB", "kvTogMMWritePB", "kvSetPDNPB",
                                 "kvSetZBPB", "kvSetRFModePB", "kvSetRFTOPB", "mmReadPktsPB", "mmChipErasePB", "ucShutdownPB"})
            QTest::newRow(name) << QString::fromLatin1(name) << 0;
        QTest::newRow("ucModOnOffCB on") << "ucModOnOffCB" << 0;
        QTest::newRow("ucModOnOffCB off") << "ucModOnOffCB" << 1;
    }
    // No EmulatedPorts is created, so discovery finds nothing and every control must report the
    // same missing controller.
    void noController()
    {
        QFETCH(QString, name);
        QFETCH(int, choice);
        ScriptedPrompt prompt;
        RecordingProgressFactory progress;
        ConfigWindow w;
        trigger(w, name, choice);
        // The error is logged once, as a timestamped "Error: " entry.
        QCOMPARE(logOf(w), errorEntry(QStringLiteral("No UC attached (COM1-COM50)")));
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages.at(0).title, QStringLiteral("Error"));
        QCOMPARE(prompt.messages.at(0).text, QStringLiteral("No UC attached (COM1-COM50)"));
        QCOMPARE(prompt.messages.at(0).buttons, int(Prompt::Ok));
        QCOMPARE(prompt.messages.at(0).icon, Prompt::Icon::NoIcon);
        // The box has no parent widget.
        QVERIFY(!prompt.messages.at(0).parent);
        QCOMPARE(prompt.messages.at(0).styleSheet,
                 QStringLiteral("background-image: url(:/images/images/lumafold-BGtiletexturedMixedGloss600px.jpg);"));
        // The failure happens before any progress is created.
        QVERIFY(progress.records.isEmpty());
        // The failure leaves the controls enabled for another try.
        QVERIFY(child<QPushButton>(w, QStringLiteral("ucStatusPB"))->isEnabled());
    }

    void errorLineIsWrittenBeforeTheBox()
    {
        ConfigWindow w;
        // Overrides message so it snapshots the log at the moment the box is requested; the
        // snapshot shows that the error line is already written at that point.
        struct Peek : ScriptedPrompt {
            ConfigWindow *window = nullptr;
            QStringList seen;
            int message(const Prompt::MessageRequest &r) override
            {
                // window is set right after construction; message is first called during trigger,
                // after that.
                seen = logOf(*window);
                return ScriptedPrompt::message(r);
            }
        } prompt;
        prompt.window = &w;
        trigger(w, QStringLiteral("ucStatusPB"));
        QCOMPARE(prompt.seen, errorEntry(QStringLiteral("No UC attached (COM1-COM50)")));
    }

    void pdnOutOfRange_data()
    {
        QTest::addColumn<QString>("text");
        // The mask allows at most 999, so 256 and 999 cover the lowest and highest rejected
        // values.
        QTest::newRow("256") << "256";
        QTest::newRow("999") << "999";
    }
    void pdnOutOfRange()
    {
        QFETCH(QString, text);
        EmulatedPorts ports;
        ScriptedPrompt prompt;
        ConfigWindow w;
        child<QLineEdit>(w, QStringLiteral("kvPDNValLE"))->setText(text);
        trigger(w, QStringLiteral("kvSetPDNPB"));
        QCOMPARE(logOf(w), errorEntry(QStringLiteral("PDN must be in range <0,255>")));
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("PDN must be in range <0,255>")});
        // No request arrives within 100 ms, not even discovery's status request, so the range
        // check runs before any port is touched.
        QVERIFY(!ports->waitForRequests(1, 100));  // the port was never opened
    }

    // sent is the trace of requests after discovery in requestTrace's notation; words is the
    // success line expected in the log.
    void commands_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("choice");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("words");
        auto row = [](const char *tag, const char *name, Setup setup, const char *sent, const char *words, int choice = 0) {
            QTest::newRow(tag) << QString::fromLatin1(name) << choice << setup << QString::fromLatin1(sent) << QString::fromLatin1(words);
        };
        // Builds the expected UC time request: "20/0F", then the six bytes of kNow's ticks, most
        // significant first, each as ":XX" in upper-case hex.
        const QByteArray time = [] {
            quint8 b[6];
            writeBe48(ticksFromDateTime(kNow), b);
            QString t = QStringLiteral("20/0F");
            for (quint8 v : b)
                t += QStringLiteral(":%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
            return t.toLatin1();
        }();
        // Index 15 of the channel combo is "26", sent as 0x1A; the next row sends the default "11"
        // as 0x0B.
        row("UC channel 26", "ucSetZBPB", setIndex("ucZBValCB", 15), "20/08:1A", "Set UC ZigBee Channel");
        row("UC channel 11", "ucSetZBPB", kNothing, "20/08:0B", "Set UC ZigBee Channel");
        row("sensor channel 26", "kvSetZBPB", setIndex("kvZBValCB", 15), "20/03:1A", "Set Korvalo ZigBee Channel");
        row("sensor channel 11", "kvSetZBPB", kNothing, "20/03:0B", "Set Korvalo ZigBee Channel");
        row("RF always off", "kvSetRFModePB", kNothing, "20/04:00", "Set Korvalo RF Mode");
        row("RF always on", "kvSetRFModePB", setIndex("kvRFModeValCB", 1), "20/04:01", "Set Korvalo RF Mode");
        // The third RF item sends mode 3, not index 2.
        row("RF double tap is mode 3", "kvSetRFModePB", setIndex("kvRFModeValCB", 2), "20/04:03", "Set Korvalo RF Mode");
        row("time-out never", "kvSetRFTOPB", kNothing, "20/10:00", "Set Korvalo RF TX Timeout");
        row("time-out 1 hour", "kvSetRFTOPB", setIndex("kvRFTOValCB", 2), "20/10:02", "Set Korvalo RF TX Timeout");
        row("pair slot 1", "ucCopySensPB", kNothing, "20/09:00", "Remembered Module Settings to UC");
        // The slot combo's index is sent as it is: item "4" at index 3 sends 03.
        row("pair slot 4", "ucCopySensPB", setIndex("ucSensValCB", 3), "20/09:03", "Remembered Module Settings to UC");
        row("unpair slot 1", "ucForgetSensPB", kNothing, "20/0A:00", "Forgot Module Settings in UC");
        row("unpair slot 4", "ucForgetSensPB", setIndex("ucSensValCB", 3), "20/0A:03", "Forgot Module Settings in UC");
        // Choice 0 ("Sensor ON") sends 20/21, choice 1 ("Sensor OFF") sends 20/20; both carry no
        // payload.
        row("module on again", "ucModOnOffCB", kNothing, "20/21", "Turned module on", 0);
        row("module off", "ucModOnOffCB", kNothing, "20/20", "Turned module off", 1);
        row("PDN 255", "kvSetPDNPB", setPdn("255"), "20/02:FF", "Set Korvalo PDN");
        row("PDN 0", "kvSetPDNPB", setPdn("0"), "20/02:00", "Set Korvalo PDN");
        // An empty PDN field is sent as 0.
        row("PDN empty is 0", "kvSetPDNPB", setPdn(""), "20/02:00", "Set Korvalo PDN");
        row("erase events", "ucEraseEventsPB", kNothing, "10/2F", "Erased Events");
        row("UC time", "ucSetTimePB", kNothing, time.constData(), "Set UC time");
        row("sensor time", "kvSetTimePB", kNothing, "20/11", "Set Korvalo Time");
        // Shutdown sends a bare 13 with no sub-command.
        row("shutdown", "ucShutdownPB", kNothing, "13", "Shutdown mode should have been entered");
    }
    void commands()
    {
        QFETCH(QString, name);
        QFETCH(int, choice);
        QFETCH(Setup, setup);
        QFETCH(QString, sent);
        QFETCH(QString, words);
        EmulatedPorts ports;
        ScriptedPrompt prompt;
        ConfigWindow w;
        // Applies the row's adjustment before the click, so the handler reads the chosen value.
        setup(w);
        trigger(w, name, choice);
        // Waits up to five seconds for two requests, discovery's and the command's, before reading
        // the trace.
        QVERIFY(ports->waitForRequests(2, 5000));  // discovery and the command
        QCOMPARE(requestTrace(commandsOf(*ports)), sent);
        QCOMPARE(logOf(w), entry(words));
        QVERIFY(prompt.messages.isEmpty());
        QVERIFY(ports.open());  // the handler closed its port
    }

    // The current flag comes from sensor status byte 17; 0 becomes 1, and any other value, 1 or 2
    // here, becomes 0.
    void mmWriteToggle_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("sent");
        QTest::newRow("0 becomes 1") << 0 << 1;
        QTest::newRow("1 becomes 0") << 1 << 0;
        QTest::newRow("2 becomes 0") << 2 << 0;
    }
    void mmWriteToggle()
    {
        QFETCH(int, flag);
        QFETCH(int, sent);
        EmulatedPorts ports;
        ports->setKvByte(17, quint8(flag));
        ConfigWindow w;
        trigger(w, QStringLiteral("kvTogMMWritePB"));
        // The handler reads the sensor status (20/00) before sending 20/06 with the new flag,
        // formatted as two digits, which read the same in decimal and hex for 0 and 1.
        QCOMPARE(requestTrace(commandsOf(*ports)), QStringLiteral("20/00 20/06:%1").arg(sent, 2, 10, QLatin1Char('0')));
        QCOMPARE(logOf(w), entry(QStringLiteral("Toggled Korvalo MMWrite")));
    }

    void commandFails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("choice");
        // For example, 1 is the handler's first request; kvTogMMWritePB has rows for 1 (its status
        // read) and 2 (the toggle itself).
        QTest::addColumn<int>("failing");  // which request after discovery gets a bad reply
        QTest::addColumn<QString>("message");
        auto row = [](const char *tag, const char *name, int failing, const char *message, int choice = 0) {
            QTest::newRow(tag) << QString::fromLatin1(name) << choice << failing << QString::fromLatin1(message);
        };
        row("UC status", "ucStatusPB", 1, "Could not get UC status");
        row("module on", "ucModOnOffCB", 1, "Could not turn module on", 0);
        row("module off", "ucModOnOffCB", 1, "Could not turn module off", 1);
        row("UC time", "ucSetTimePB", 1, "Could not set UC time");
        row("scan status", "ucWLMeasurePB", 1, "Couldn't get UC status");
        row("UC channel", "ucSetZBPB", 1, "Could not set UC ZigBee Channel");
        row("erase events", "ucEraseEventsPB", 1, "Could not erase captured events");
        row("pair", "ucCopySensPB", 1, "Could not remember module settings");
        row("unpair", "ucForgetSensPB", 1, "Could not forget module settings");
        row("sensor status", "kvStatusPB", 1, "Could not get Korvalo status");
        row("sensor time", "kvSetTimePB", 1, "Could not set Korvalo time");
        row("toggle, status", "kvTogMMWritePB", 1, "Could not get Korvalo status");
        row("toggle, command", "kvTogMMWritePB", 2, "Could not toggle Korvalo MMWrite");
        row("PDN", "kvSetPDNPB", 1, "Could not set Korvalo PDN");
        row("sensor channel", "kvSetZBPB", 1, "Could not set Korvalo ZigBee Channel");
        row("RF mode", "kvSetRFModePB", 1, "Could not set RF Mode");
        row("RF time-out", "kvSetRFTOPB", 1, "Could not set RF Tx Timeout");
    }
    void commandFails()
    {
        QFETCH(QString, name);
        QFETCH(int, choice);
        QFETCH(int, failing);
        QFETCH(QString, message);
        EmulatedPorts ports;
        // Corrupts the checksum of the reply to the request numbered by the row's failing column.
        ports->scheduleFault(UcEmulator::Fault::BadChecksum, 0, failing);
        ScriptedPrompt prompt;
        RecordingProgressFactory progress;
        ConfigWindow w;
        trigger(w, name, choice);
        QCOMPARE(logOf(w), errorEntry(message));
        QCOMPARE(prompt.texts(), QStringList{message});
        // The handler stops at the first bad reply: with failing 2, the toggle sent its status
        // read and the toggle command, and nothing after them.
        QCOMPARE(commandsOf(*ports).size(), failing);  // nothing more was sent
        // Failing commands never open a progress display.
        QVERIFY(progress.records.isEmpty());
        QVERIFY(ports.open());
    }

    void controllerReport()
    {
        EmulatedPorts ports;
        // The status bytes set here show up in the report: byte 28 as the channel, byte 29 in the
        // module line, and the slot PDNs in the last line.
        ports->setStatusByte(4, 27);
        ports->setStatusByte(28, 20);
        ports->setStatusByte(29, 0x03);
        ports->setSlotPdn(0, 17);
        ports->setSlotPdn(2, 200);
        ConfigWindow w;
        trigger(w, QStringLiteral("ucStatusPB"));
        const QString time = QStringLiteral("20120928 080000");  // the emulator's clock is 0
        // Slots are numbered from one in the log: slot 0 with PDN 17 reads "Slot 1-#17", slot 2
        // with PDN 200 reads "Slot 3-#200". The count 2 covers only the slots that have a PDN, and
        // the list ends with ", ".
        QCOMPARE(logOf(w), QStringList({">> UC Status",
                                        "Device ShortID: B   Firmware Version: 258   Time: " + time + "   ZigBee Channel: 20",
                                        "uSD sensor off", "uSD Slot: KV & MM", "2 Associated PDNs: Slot 1-#17, Slot 3-#200, "})
                               + entry(QStringLiteral("Unified Controller Status")));
        // With byte 29 at 0x03 the module combo is set to "Sensor OFF"; below, 0x04 sets it to
        // "Sensor ON".
        QCOMPARE(child<QComboBox>(w, QStringLiteral("ucModOnOffCB"))->currentText(), QStringLiteral("Sensor OFF"));
        QCOMPARE(child<QComboBox>(w, QStringLiteral("ucZBValCB"))->currentText(), QStringLiteral("20"));
        // Only the status request was sent; setting combos from the report does not fire their
        // commands.
        QCOMPARE(commandsOf(*ports).size(), 1);  // setting the combos sent nothing

        // A channel outside the list keeps the previous selection.
        ports->setStatusByte(28, 10);
        ports->setStatusByte(29, 0x04);
        // Triggers the status again on the same window, so the combos start from the first
        // report's values.
        trigger(w, QStringLiteral("ucStatusPB"));
        // Channel 10 is not among the items 11 to 26, so the combo keeps "20".
        QCOMPARE(child<QComboBox>(w, QStringLiteral("ucZBValCB"))->currentText(), QStringLiteral("20"));
        QCOMPARE(child<QComboBox>(w, QStringLiteral("ucModOnOffCB"))->currentText(), QStringLiteral("Sensor ON"));
    }

    void sensorReport_data()
    {
        // mode, timeout and channel go into the sensor's status bytes; rfLine is the expected RF
        // report line; the three index columns give the combos afterwards; sent is the trace after
        // discovery.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("rfLine");
        QTest::addColumn<int>("modeIndex");
        QTest::addColumn<int>("timeoutIndex");
        QTest::addColumn<int>("channelIndex");
        QTest::addColumn<QString>("sent");
        // The combos start at "Always ON" / "30 min" / "12" to show what is kept.
        QTest::newRow("mode 0") << 0 << 2 << 26 << "RF Always Off" << 0 << 2 << 15 << "20/00";
        // Mode 2 selects index 2 and makes the window send mode 3 (20/04:03) right after the
        // status read; channel 11 selects index 0.
        QTest::newRow("mode 2 is rewritten to 3") << 2 << 2 << 11 << "RF On with double tap enabled and timeout of 1 hour" << 2 << 2
                                                   << 0 << "20/00 20/04:03";
        // Time-out 5 has no item, so the combo keeps index 1; channel 15 selects index 4; mode 3
        // prints no RF line.
        QTest::newRow("mode 3, time-out 5") << 3 << 5 << 15 << "" << 2 << 1 << 4 << "20/00";
        // Mode 7 and channel 27 have no items, so both combos keep their starting index 1.
        QTest::newRow("mode 7, channel 27") << 7 << 0 << 27 << "" << 1 << 1 << 1 << "20/00";
    }
    void sensorReport()
    {
        QFETCH(int, mode);
        QFETCH(int, timeout);
        QFETCH(int, channel);
        QFETCH(QString, rfLine);
        QFETCH(QString, sent);
        EmulatedPorts ports;
        // Byte 13 is the PDN, 14 the channel, 15 the RF mode, 17 the memory-module write flag and
        // 18 the time-out; the report and the controls are checked against these.
        ports->setKvByte(13, 254);
        ports->setKvByte(14, quint8(channel));
        ports->setKvByte(15, quint8(mode));
        ports->setKvByte(17, 2);
        ports->setKvByte(18, quint8(timeout));
        ConfigWindow w;
        // Starting every combo at index 1 shows which values the report overwrites and which it
        // keeps.
        child<QComboBox>(w, QStringLiteral("kvRFModeValCB"))->setCurrentIndex(1);
        child<QComboBox>(w, QStringLiteral("kvRFTOValCB"))->setCurrentIndex(1);
        child<QComboBox>(w, QStringLiteral("kvZBValCB"))->setCurrentIndex(1);
        trigger(w, QStringLiteral("kvStatusPB"));
        const QString time = QStringLiteral("20120928 080000");
        QCOMPARE(logOf(w), QStringList({">> Korvalo Status",
                                        QStringLiteral("Paired Device Number: 254   Firmware Version: 515   Time: %1   ZigBee Channel: %2")
                                            .arg(time)
                                            .arg(channel),
                                        rfLine, "Memory Module Write Enabled"})
                               + entry(QStringLiteral("Got Korvalo Status")));
        // The reported PDN is copied into the PDN field.
        QCOMPARE(child<QLineEdit>(w, QStringLiteral("kvPDNValLE"))->text(), QStringLiteral("254"));
        QTEST(child<QComboBox>(w, QStringLiteral("kvRFModeValCB"))->currentIndex(), "modeIndex");
        QTEST(child<QComboBox>(w, QStringLiteral("kvRFTOValCB"))->currentIndex(), "timeoutIndex");
        QTEST(child<QComboBox>(w, QStringLiteral("kvZBValCB"))->currentIndex(), "channelIndex");
        QCOMPARE(requestTrace(commandsOf(*ports)), sent);
    }

    // Mode 2 forces the rewrite to mode 3, and the fault hits that rewrite, the second request
    // after discovery.
    void sensorRewriteFails()
    {
        EmulatedPorts ports;
        ports->setKvByte(13, 9);
        ports->setKvByte(14, 13);
        ports->setKvByte(15, 2);
        ports->setKvByte(18, 2);
        // Request 2 after discovery follows the status read (20/00), so only the rewrite gets the
        // bad checksum.
        ports->scheduleFault(UcEmulator::Fault::BadChecksum, 0, 2);
        ScriptedPrompt prompt;
        ConfigWindow w;
        child<QComboBox>(w, QStringLiteral("kvRFModeValCB"))->setCurrentIndex(1);
        trigger(w, QStringLiteral("kvStatusPB"));
        const QStringList log = logOf(w);
        // Header, device line, then the two-line error entry; no RF line and no write-flag line
        // are printed.
        QCOMPARE(log.size(), 4);
        QCOMPARE(log.at(0), QStringLiteral(">> Korvalo Status"));
        QVERIFY(log.at(1).startsWith(QStringLiteral("Paired Device Number: 9   ")));
        QCOMPARE(log.mid(2), errorEntry(QStringLiteral("Failed to set RF Mode to On with Double Tap and Timeout enabled")));
        // The PDN and the channel were applied from the status before the rewrite failed.
        QCOMPARE(child<QLineEdit>(w, QStringLiteral("kvPDNValLE"))->text(), QStringLiteral("9"));
        QCOMPARE(child<QComboBox>(w, QStringLiteral("kvZBValCB"))->currentText(), QStringLiteral("13"));
        QCOMPARE(child<QComboBox>(w, QStringLiteral("kvRFModeValCB"))->currentIndex(), 1);
        // The time-out combo stays at its default index 0 although byte 18 is 2, and the mode
        // combo keeps the preset index 1.
        QCOMPARE(child<QComboBox>(w, QStringLiteral("kvRFTOValCB"))->currentIndex(), 0);
        QVERIFY(ports.open());
    }

    void channelScan()
    {
        EmulatedPorts ports;
        QString row = QStringLiteral("Maximum ED     : ");
        for (int c = 11; c <= 26; ++c) {
            // Channels 11 to 25 read (c - 11) * 7, so 0, 7, ..., 98; channel 26 reads 255, wider
            // than the two-digit padding.
            const int energy = c == 26 ? 255 : (c - 11) * 7;
            ports->setChannelEnergy(c, energy);
            // Padding is a minimum width: 0 prints as "00", 255 prints as "255", each followed by
            // two spaces.
            row += QStringLiteral("%1  ").arg(energy, 2, 10, QLatin1Char('0'));
        }
        RecordingProgressFactory progress;
        ConfigWindow w;
        trigger(w, QStringLiteral("ucWLMeasurePB"));
        // "Original ZigBee Channel: 15" is the emulator's channel before the scan; the check on
        // status byte 28 below shows it is set back.
        QCOMPARE(logOf(w), QStringList({"Original ZigBee Channel: 15", "Measuring all zigbee channels, please wait",
                                        "ZigBee Channel: 11  12  13  14  15  16  17  18  19  20  21  22  23  24  25  26", row})
                               + entry(QStringLiteral("Wireless Measurements done")));
        QCOMPARE(row, QStringLiteral("Maximum ED     : 00  07  14  21  28  35  42  49  56  63  70  77  84  91  98  255  "));

        // Status, then each channel with its hundred readings, then back to the start.
        QString expected = QStringLiteral("10/01");
        for (int c = 11; c <= 26; ++c)
            expected += QStringLiteral(" 20/08:%1 10/10*100").arg(c, 2, 16, QLatin1Char('0')).toUpper();
        // After the last channel the scan sets channel 0x0F, the one it started on.
        QCOMPARE(requestTrace(commandsOf(*ports)), expected + QStringLiteral(" 20/08:0F"));
        QCOMPARE(int(quint8(ports->status().at(28))), 15);

        QCOMPARE(progress.records.size(), 1);
        const auto &record = progress.records.at(0);
        QCOMPARE(record.spec.label, QStringLiteral("Measuring ZigBee Channels"));
        QVERIFY(record.spec.cancelText.isEmpty());
        QCOMPARE(record.spec.minimum, 0);
        // One progress step per channel, 0 to 15 for the 16 channels, with no cancel button.
        QCOMPARE(record.spec.maximum, 15);
        QCOMPARE(record.values, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    }

    void channelScanFailedMeasurement()
    {
        EmulatedPorts ports;
        // The responder is copied into the emulator, and a lambda's by-value captures are const;
        // the shared int lets the copy record the last channel set.
        auto channel = std::make_shared<int>(0);
        // Energy readings fail while the controller is on channel 12.
        ports->setResponder([channel](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            if (r.dataCode == 0x20 && r.subCommand() == 0x08)
                *channel = quint8(r.payload.at(1));
            if (r.dataCode == 0x10 && r.subCommand() == 0x10 && *channel == 12)
                return notAnAcknowledgement(r.dataCode);
            return std::nullopt;
        });
        ConfigWindow w;
        trigger(w, QStringLiteral("ucWLMeasurePB"));
        const QStringList log = logOf(w);
        // A failed reading does not stop the scan: the log still has its four scan lines and the
        // success entry.
        QCOMPARE(log.size(), 6);
        // Channel 12 is the second column, and its failed reading is reported as -1; the other
        // channels read the emulator's default 0.
        QCOMPARE(log.at(3), QStringLiteral("Maximum ED     : 00  -1  00  00  00  00  00  00  00  00  00  00  00  00  00  00  "));
        QCOMPARE(log.mid(4), entry(QStringLiteral("Wireless Measurements done")));
    }

    void channelScanRestoresAfterAFailure()
    {
        EmulatedPorts ports;
        ports->setResponder(refuse([](const UcEmulator::Request &r) {
            return r.dataCode == 0x20 && r.subCommand() == 0x08 && quint8(r.payload.at(1)) == 13;
        }));
        ScriptedPrompt prompt;
        RecordingProgressFactory progress;
        ConfigWindow w;
        trigger(w, QStringLiteral("ucWLMeasurePB"));
        QCOMPARE(logOf(w), QStringList({"Original ZigBee Channel: 15", "Measuring all zigbee channels, please wait"})
                               + errorEntry(QStringLiteral("Could not set UC ZigBee Channel")));
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("Could not set UC ZigBee Channel")});
        // Channel 13 is refused; the starting channel 15 is set again before the error.
        QCOMPARE(requestTrace(commandsOf(*ports)), QStringLiteral("10/01 20/08:0B 10/10*100 20/08:0C 10/10*100 20/08:0D 20/08:0F"));
        QCOMPARE(int(quint8(ports->status().at(28))), 15);
        QCOMPARE(progress.records.size(), 1);
        // Progress reached only the two channels that completed, values 0 and 1.
        QCOMPARE(progress.records.at(0).values, (QList<int>{0, 1}));
        QVERIFY(ports.open());
    }

    void channelScanRestoreFails()
    {
        EmulatedPorts ports;
        auto seen = std::make_shared<int>(0);
        ports->setResponder(refuse([seen](const UcEmulator::Request &r) {
            // Channel 15 is set twice, once in the scan and once to restore it; the counter
            // refuses only the second. && short-circuits, so the counter counts only set-channel
            // requests for 15.
            return r.dataCode == 0x20 && r.subCommand() == 0x08 && quint8(r.payload.at(1)) == 15 && ++*seen == 2;
        }));
        ScriptedPrompt prompt;
        ConfigWindow w;
        trigger(w, QStringLiteral("ucWLMeasurePB"));
        const QStringList log = logOf(w);
        // The scan itself completed: its four lines, then the restore error entry.
        QCOMPARE(log.size(), 6);
        QVERIFY(log.at(3).startsWith(QStringLiteral("Maximum ED     : ")));
        QCOMPARE(log.mid(4), errorEntry(QStringLiteral("Could not set original UC ZigBee Channel")));
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("Could not set original UC ZigBee Channel")});
        QVERIFY(ports.open());
    }

    void controlsAreDisabledWhileTheScanRuns()
    {
        EmulatedPorts ports;
        ConfigWindow w;
        QStringList enabledDuringScan;
        // A progress whose setValue collects the names of every button, combo and line edit that
        // is still enabled when a value is reported.
        class Watch : public SilentProgress {
        public:
            Watch(ConfigWindow *w, QStringList *out) : m_w(w), m_out(out) {}
            void setValue(int v) override
            {
                SilentProgress::setValue(v);
                for (QWidget *c : m_w->centralWidget()->findChildren<QWidget *>())
                    if (c->isEnabled() && (qobject_cast<QAbstractButton *>(c) || qobject_cast<QComboBox *>(c) ||
                                           qobject_cast<QLineEdit *>(c)))
                        m_out->append(c->objectName());
            }

        private:
            ConfigWindow *m_w;
            QStringList *m_out;
        };
        // The lambda captures the window and the list by reference, so the factory is reset right
        // after the one scan that uses it.
        Progress::setFactory([&](const Progress::Spec &) { return std::unique_ptr<Progress>(new Watch(&w, &enabledDuringScan)); });
        trigger(w, QStringLiteral("ucWLMeasurePB"));
        // Later tests get the default factory back even when a check below fails.
        Progress::setFactory(nullptr);
        QCOMPARE(enabledDuringScan, QStringList());
        // The log is not among the watched types, and must also be enabled afterwards.
        QVERIFY(child<QPlainTextEdit>(w, QStringLiteral("msgPTE"))->isEnabled());
        // Every child is enabled again once the scan has finished.
        for (QWidget *c : w.centralWidget()->findChildren<QWidget *>())
            QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
    }

    void logFormat()
    {
        EmulatedPorts ports;
        ConfigWindow w;
        w.show();
        const QDateTime later(QDate(2027, 1, 2), QTime(23, 4, 5));
        trigger(w, QStringLiteral("kvSetTimePB"));
        // Changing the source between commands shows that each entry takes the time at which it is
        // written.
        Clock::setNowSource([later] { return later; });
        trigger(w, QStringLiteral("ucSetZBPB"));
        QCOMPARE(child<QPlainTextEdit>(w, QStringLiteral("msgPTE"))->toPlainText(),
                 QStringLiteral("<< 2026.12.16 10:11:12 >> Set Korvalo Time\n \n<< 2027.01.02 23:04:05 >> Set UC ZigBee Channel\n "));
        // The log keeps everything and follows its end.
        for (int i = 0; i < 30; ++i)
            trigger(w, QStringLiteral("kvSetTimePB"));
        auto *bar = child<QPlainTextEdit>(w, QStringLiteral("msgPTE"))->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        // 32 commands in all, two lines each, make 64: nothing is dropped from the log.
        QCOMPARE(logOf(w).size(), 64);
    }

    void tagUpload()
    {
        EmulatedPorts ports;
        const qint64 now = ticksFromDateTime(kNow);
        // Three events, 4096 and 8192 ticks after the first.
        ports->setEvents({{now, 1}, {now + 4096, 2}, {now + 8192, 1}});
        QTemporaryDir dir;
        ScriptedPrompt prompt;
        // The folder chooser answers with the temporary directory.
        prompt.answerFile(dir.path());
        ConfigWindow w;
        trigger(w, QStringLiteral("ucReadEventsPB"));
        QCOMPARE(logOf(w), QStringList{QStringLiteral("3 events read out")} + entry(QStringLiteral("Read Events")));
        // Exactly one tag file is written, named to match E*_TAG.txt.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("E*_TAG.txt")}).size(), 1);
        QCOMPARE(ports->eventCount(), 3);  // the events stay; erasing them is a button of its own
        QVERIFY(ports.open());
    }

    // Cancelling the directory chooser is no error: nothing is logged, no box is shown.
    void tagUploadCancelled()
    {
        EmulatedPorts ports;
        ports->setEvents({{ticksFromDateTime(kNow), 1}});
        ScriptedPrompt prompt;  // the chooser gives no directory
        ConfigWindow w;
        trigger(w, QStringLiteral("ucReadEventsPB"));
        // The chooser was asked once and returned no folder.
        QCOMPARE(prompt.files.size(), 1);
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(logOf(w), QStringList());
        QCOMPARE(ports->eventCount(), 1);
        QVERIFY(ports.open());
    }

    void tagUploadWithoutEvents()
    {
        EmulatedPorts ports;
        ScriptedPrompt prompt;
        ConfigWindow w;
        trigger(w, QStringLiteral("ucReadEventsPB"));
        QCOMPARE(logOf(w), QStringList{QStringLiteral("No Events")} + entry(QStringLiteral("Read Events")));
        // With no events the chooser is never asked.
        QVERIFY(prompt.files.isEmpty());
    }

    void tagUploadFails()
    {
        EmulatedPorts ports;
        ports->scheduleFault(UcEmulator::Fault::BadChecksum, 0, 2);  // the event read-out
        ScriptedPrompt prompt;
        ConfigWindow w;
        trigger(w, QStringLiteral("ucReadEventsPB"));
        QCOMPARE(logOf(w), errorEntry(QStringLiteral("Error reading out Events to file")));
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("Error reading out Events to file")});
        QVERIFY(ports.open());
    }

    // A folder the tag file cannot be written into: the error is followed by the file
    // and the system's reason, in the log and in the box; the events stay.
    void tagUploadIntoAnUnwritableFolder_data()
    {
        // Adds the rows of the Kind column, one per way of making a folder unwritable.
        UnwritableFolder::addRows();
    }
    void tagUploadIntoAnUnwritableFolder()
    {
        QFETCH(UnwritableFolder::Kind, unwritable);
        EmulatedPorts ports;
        ports->setEvents({{ticksFromDateTime(kNow), 1}});
        QTemporaryDir work;
        ScriptedPrompt prompt;
        ConfigWindow w;
        QString reasonLine;
        {
            // The block ends before the checks, so the folder is released once the command has
            // run.
            UnwritableFolder target(unwritable, work.path());
            if (target.path().isEmpty())
                QSKIP(qPrintable(target.whyNot()));
            // The expected second line: the full path of the tag file, ": ", and the system's
            // message for the error this kind of folder produces.
            reasonLine = QDir(target.path()).filePath(QStringLiteral("E20261216_101112_TAG.txt")) + QStringLiteral(": ")
                         + qt_error_string(target.expectedError());
            prompt.answerFile(target.path());
            trigger(w, QStringLiteral("ucReadEventsPB"));
        }
        // The error line, the reason line, then the one-space line; the reason sits between the
        // two parts of the usual error entry.
        QCOMPARE(logOf(w), (QStringList{at(QStringLiteral("Error: Error reading out Events to file")), reasonLine,
                                        QStringLiteral(" ")}));
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("Error reading out Events to file")});
        QCOMPARE(prompt.messages.at(0).title, QStringLiteral("Error"));
        QCOMPARE(prompt.messages.at(0).informativeText, reasonLine);
        // The event is still on the controller after the failed write.
        QCOMPARE(ports->eventCount(), 1);
    }

    void memoryModuleReadOut()
    {
        EmulatedPorts ports;
        ports->setMemoryModule(moduleContent(12));
        InTemporaryDirectory dir;
        // The read-out takes 149.9 s by the clock: whole seconds are logged.
        const QDateTime end = kNow.addMSecs(149900);
        // The shared counter makes the first call to the clock return kNow and every later call
        // return end; copies of the lambda share it.
        auto calls = std::make_shared<int>(0);
        Clock::setNowSource([=] { return ++*calls == 1 ? kNow : end; });
        ConfigWindow w;
        trigger(w, QStringLiteral("mmReadPktsPB"));
        // 149.9 seconds are logged as 149: the fraction is dropped, not rounded.
        QCOMPARE(logOf(w), QStringList{QStringLiteral(">> Read 12 MM Packets Successfully in 149s")}
                               + (QStringList{at(QStringLiteral("Read MM Packets"), end), QStringLiteral(" ")}));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("E20120928_080000_9.yrv"))));
        QVERIFY(ports.open());
    }

    void memoryModuleReadOutAborted()
    {
        // An aborted read-out still reports the packets it read as a success.
        EmulatedPorts ports;
        ports->setMemoryModule(moduleContent(250));
        InTemporaryDirectory dir;
        RecordingProgressFactory progress;
        progress.cancelAfter(1);  // Abort once the dialog showed the first hundred
        ConfigWindow w;
        trigger(w, QStringLiteral("mmReadPktsPB"));
        // Of 250 packets, the log counts only the 100 read before the abort.
        QCOMPARE(logOf(w), QStringList{QStringLiteral(">> Read 100 MM Packets Successfully in 0s")} + entry(QStringLiteral("Read MM Packets")));
    }

    // "Upload to .YRV" twice into the same folder, the second aborted in its dialog: the
    // complete file of the first is replaced by the shorter one only when the user says
    // so; kept, nothing is logged, for the user chose it.
    void readOutTwiceTheSecondAborted_data()
    {
        // The answer given to the overwrite question: Ok replaces the file, Cancel keeps it.
        QTest::addColumn<int>("answer");
        QTest::newRow("overwrite") << int(Prompt::Ok);
        QTest::newRow("keep the complete file") << int(Prompt::Cancel);
    }
    void readOutTwiceTheSecondAborted()
    {
        QFETCH(int, answer);
        EmulatedPorts ports;
        const QVector<QByteArray> module = moduleContent(2000);
        ports->setMemoryModule(module);
        InTemporaryDirectory dir;
        ScriptedPrompt prompt;
        ConfigWindow w;
        trigger(w, QStringLiteral("mmReadPktsPB"));
        const QString name = dir.filePath(QStringLiteral("E20120928_080000_9.yrv"));
        // The expected file for the whole module: what mmRawFile builds from the emulator's
        // status, sensor 9 and all 2000 packets.
        const QByteArray complete = mmRawFile(ports->status(), 9, module);
        QFile first(name);
        QVERIFY(first.open(QIODevice::ReadOnly));
        QVERIFY(first.readAll() == complete);
        first.close();
        const QStringList logAfterFirst = logOf(w);
        // The first read-out writes into an empty folder and asks no question.
        QVERIFY(prompt.messages.isEmpty());

        // Switches to real progress dialogs and slows the emulator down, so the second read-out is
        // still running when the timer fires.
        installDialogProgress();
        ports->setPaced(true);
        prompt.answerMessage(answer);
        // scope is the timer's context; when it is destroyed the pending call is dropped, so the
        // lambda, which captures locals by reference, never runs after the test returns.
        QObject scope;
        bool aborted = false;
        // After one second, looks for the shown progress dialog and clicks its Abort button.
        QTimer::singleShot(1000, &scope, [&] {
            QProgressDialog *dialog = shownProgressDialog();
            auto *button = dialog ? dialog->findChild<QPushButton *>() : nullptr;
            if (button && button->text() == QLatin1String("Abort")) {
                QTest::mouseClick(button, Qt::LeftButton);
                aborted = true;
            }
        });
        trigger(w, QStringLiteral("mmReadPktsPB"));
        // Resets the factory that installDialogProgress replaced.
        Progress::setFactory(nullptr);
        QVERIFY(aborted);
        // The question comes from the second read-out, once it has been aborted, because the file
        // already exists.
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("Out file already exists in selected directory.")});
        QCOMPARE(prompt.messages.at(0).informativeText, QStringLiteral("Do you want to overwrite?"));
        QFile second(name);
        QVERIFY(second.open(QIODevice::ReadOnly));
        const QByteArray now = second.readAll();
        const QStringList log = logOf(w);
        // Kept: the file is byte for byte the complete one, and the log has not grown.
        if (answer == Prompt::Cancel) {
            QVERIFY(now == complete);
            QCOMPARE(log, logAfterFirst);
        } else {
            // The log tells the packets the file holds.
            QCOMPARE(log.size(), logAfterFirst.size() + 3);
            const QString line = log.at(logAfterFirst.size());
            static const QRegularExpression read(QStringLiteral("^>> Read (\\d+) MM Packets Successfully in 0s$"));
            const QRegularExpressionMatch m = read.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            const int count = m.captured(1).toInt();
            // Some packets were read before the abort, but not all 2000.
            QVERIFY2(count > 5 && count < module.size(), qPrintable(line));
            // The file holds exactly the packets the log names, no more and no fewer.
            QVERIFY(now == mmRawFile(ports->status(), 9, module.mid(0, count)));
        }
        // The folder holds only the one file, with no leftover temporary file.
        QCOMPARE(dir.files(), QStringList{QStringLiteral("E20120928_080000_9.yrv")});
    }

    // With no module content, nothing is read out and no file is created.
    void memoryModuleEmpty()
    {
        EmulatedPorts ports;
        InTemporaryDirectory dir;
        ConfigWindow w;
        trigger(w, QStringLiteral("mmReadPktsPB"));
        QCOMPARE(logOf(w), QStringList{QStringLiteral("No packets in memory module")} + entry(QStringLiteral("Read MM Packets")));
        QVERIFY(dir.files().isEmpty());
    }

    void memoryModuleReadOutFails()
    {
        EmulatedPorts ports;
        // The first request after discovery gets a bad checksum, and the read-out fails at once.
        ports->scheduleFault(UcEmulator::Fault::BadChecksum, 0, 1);
        ScriptedPrompt prompt;
        ConfigWindow w;
        trigger(w, QStringLiteral("mmReadPktsPB"));
        QCOMPARE(logOf(w), errorEntry(QStringLiteral("Error during packet read from memory module")));
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("Error during packet read from memory module")});
        QVERIFY(ports.open());
    }

    void memoryModuleErase()
    {
        EmulatedPorts ports;
        ports->setMemoryModule({mmStoredPacket(0, 9)});
        const QDateTime end = kNow.addMSecs(149900);
        auto calls = std::make_shared<int>(0);
        // The same two-value clock as in memoryModuleReadOut, so the erase is also logged as 149
        // s.
        Clock::setNowSource([=] { return ++*calls == 1 ? kNow : end; });
        ConfigWindow w;
        trigger(w, QStringLiteral("mmChipErasePB"));
        QCOMPARE(logOf(w), QStringList{QStringLiteral(">> Erased MM in 149s")}
                               + (QStringList{at(QStringLiteral("Erased MM"), end), QStringLiteral(" ")}));
        // The erase sends only 2A/08 after discovery; with a clear acknowledgement the module is
        // not checked afterwards.
        QCOMPARE(requestTrace(ports->requests().mid(1)), QStringLiteral("2A/08"));
        QVERIFY(ports.open());
    }

    // The erase box is painted before the first wait for the controller, and repainted
    // while the erase runs, not once a second.
    void eraseBoxIsPainted_data()
    {
        QTest::addColumn<int>("eraseMs");
        QTest::addColumn<int>("atLeast");  // paints of the box and its parts
        // An erase that ends at once must still show the box at least once.
        QTest::newRow("done at once") << 0 << 1;
        // Events that run once a second paint the box (bar, label) twice in 2.5 s.
        QTest::newRow("done after 2.5 s") << 2500 << 30;
    }
    void eraseBoxIsPainted()
    {
        QFETCH(int, eraseMs);
        QFETCH(int, atLeast);
        EmulatedPorts ports;
        ports->setMemoryModule({mmStoredPacket(0, 9)});
        ports->setEraseDurationMs(eraseMs);
        installDialogProgress();
        // Counts paints of progress dialogs and their parts.
        PaintCounter paints([](QWidget *w) { return qobject_cast<QProgressDialog *>(w) != nullptr; }, 10);
        ConfigWindow w;
        w.show();
        // The window is shown, so the box is drawn on screen.
        trigger(w, QStringLiteral("mmChipErasePB"));
        Progress::setFactory(nullptr);
        // The emulated erase time does not show in the clock, which stays at kNow.
        QCOMPARE(logOf(w).first(), QStringLiteral(">> Erased MM in 0s"));
        // On failure, the message shows the number of paints counted.
        QVERIFY2(paints.count >= atLeast, qPrintable(QString::number(paints.count)));
    }

    // Noise before the replies (all but the status, which discovery reads as it always
    // did): the sensor status is reported, the module read out and erased, without a
    // word of error.
    void noisyLine_data()
    {
        // Adds one noise column, with one row for each kind of stray bytes put before a reply.
        addLineNoiseRows();
    }
    void noisyLine()
    {
        QFETCH(QByteArray, noise);
        EmulatedPorts ports;
        ports->setMemoryModule(moduleContent(12));
        ports->setEraseDurationMs(300);
        // notDiscoveryStatus keeps discovery's status reply free of noise; every other reply gets
        // the stray bytes first.
        ports->setStrayBytesBeforeReplies(noise, notDiscoveryStatus);
        InTemporaryDirectory dir;
        ScriptedPrompt prompt;
        ConfigWindow w;
        trigger(w, QStringLiteral("kvStatusPB"));
        trigger(w, QStringLiteral("mmReadPktsPB"));
        trigger(w, QStringLiteral("mmChipErasePB"));
        // No error box was shown for any of the three commands.
        QCOMPARE(prompt.texts(), QStringList());
        const QStringList log = logOf(w);
        QVERIFY2(log.contains(at(QStringLiteral("Got Korvalo Status"))), qPrintable(log.join('|')));
        QVERIFY2(log.contains(QStringLiteral(">> Read 12 MM Packets Successfully in 0s")), qPrintable(log.join('|')));
        QVERIFY2(log.contains(at(QStringLiteral("Erased MM"))), qPrintable(log.join('|')));
        QFile file(dir.filePath(QStringLiteral("E20120928_080000_9.yrv")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The stray bytes do not reach the file: it equals the file built from the twelve packets
        // without noise.
        QCOMPARE(file.readAll(), mmRawFile(ports->status(), 9, moduleContent(12)));
    }

    void memoryModuleEraseFails()
    {
        EmulatedPorts ports;
        // Asked after the wrong answer, the module shows it still holds its data.
        ports->setMemoryModule(moduleContent(12));
        // Replaces the reply to the erase command (2A/08) with a negative acknowledgement.
        ports->setResponder(answerInstead(0x2A, 0x08, notAnAcknowledgement(0x2A)));
        ScriptedPrompt prompt;
        ConfigWindow w;
        trigger(w, QStringLiteral("mmChipErasePB"));
        QCOMPARE(logOf(w), errorEntry(QStringLiteral("MM did not erase properly")));
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("MM did not erase properly")});
        QVERIFY(ports.open());
    }

    // An unclear answer to the erase is no failure of its own: the module tells, and the
    // window reports the erase done when it reads as erased, its failure otherwise.
    void eraseUnclearAnswer_data()
    {
        // Adds the erased column, with rows for the kinds of unclear erase replies.
        addEraseUnclearAnswerRows();
    }
    void eraseUnclearAnswer()
    {
        QFETCH(bool, erased);
        EmulatedPorts ports;
        ports->setMemoryModule(moduleContent(12));
        // Makes the emulator answer the erase as the current row describes.
        answerEraseAsTheRowSays(*ports);
        ScriptedPrompt prompt;
        ConfigWindow w;
        trigger(w, QStringLiteral("mmChipErasePB"));
        if (erased) {
            QCOMPARE(logOf(w), QStringList{QStringLiteral(">> Erased MM in 0s")} + entry(QStringLiteral("Erased MM")));
            QVERIFY(prompt.messages.isEmpty());
        } else {
            QCOMPARE(logOf(w), errorEntry(QStringLiteral("MM did not erase properly")));
            QCOMPARE(prompt.texts(), QStringList{QStringLiteral("MM did not erase properly")});
        }
        // After the erase the window reads the status (10/01) and then the module
        // (2A/00:00:00:00), in both outcomes.
        QCOMPARE(requestTrace(commandsOf(*ports)), QStringLiteral("2A/08 10/01 2A/00:00:00:00"));
    }

    // While anyone holds the port (a command of the main window, live data), every
    // command of the window says the port is busy and leaves it alone: nothing is logged,
    // the controller hears nothing, and the owner stays who it was.
    void portHeldElsewhere_data()
    {
        QTest::addColumn<int>("owner");
        QTest::addColumn<QString>("control");
        // Four owners times 19 controls make 76 rows; the module combo is tried only with choice
        // 0.
        for (const int owner : {int(PortOwner::Console), int(PortOwner::LiveDisplay), int(PortOwner::Biofeedback),
                                int(PortOwner::TrainingGame)})
            for (const char *control : {"ucStatusPB", "ucModOnOffCB", "ucSetTimePB", "ucWLMeasurePB", "ucSetZBPB",
                                        "ucReadEventsPB", "ucEraseEventsPB", "ucCopySensPB", "ucForgetSensPB",
                                        "kvStatusPB", "kvSetTimePB", "kvTogMMWritePB", "kvSetPDNPB", "kvSetZBPB",
                                        "kvSetRFModePB", "kvSetRFTOPB", "mmReadPktsPB", "mmChipErasePB",
                                        "ucShutdownPB"})
                QTest::addRow("owner %d, %s", owner, control) << owner << QString::fromLatin1(control);
    }
    void portHeldElsewhere()
    {
        QFETCH(int, owner);
        QFETCH(QString, control);
        EmulatedPorts ports;
        ports->setMemoryModule(moduleContent(12));
        // The module and an event are present, so any read, erase or upload would leave a trace.
        ports->setEvents({{ticksFromDateTime(kNow), 1}});
        InTemporaryDirectory dir;
        PortOwnership held;
        // Marks the port as held by the row's owner before the window gets the ownership object.
        held.portOwner = owner;
        ScriptedPrompt prompt;
        ConfigWindow w;
        w.setPortOwnership(&held);
        trigger(w, control);
        // The warning names the busy port; no chooser is opened.
        QCOMPARE(prompt.texts(), QStringList{QStringLiteral("Comport is busy,try again later")});
        QCOMPARE(prompt.messages.at(0).title, QStringLiteral("WARNING"));
        QVERIFY(prompt.files.isEmpty());
        QCOMPARE(logOf(w), QStringList());
        QCOMPARE(held.portOwner, owner);
        QCOMPARE(held.pausedOwner, int(PortOwner::Free));
        // Not even the discovery request reached the controller.
        QCOMPARE(ports->requestCount(), 0);
        // No file was written into the working directory.
        QVERIFY(dir.files().isEmpty());
        QCOMPARE(ports->eventCount(), 1);
        // The port was left alone: nobody holds it open, and the controller answers.
        QVERIFY(ports.open());
    }

    // A free port is held while a command runs, its error box included, and is free
    // again afterwards, whatever the outcome.
    void portHeldWhileACommandRuns_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("done") << false;
        QTest::newRow("failed") << true;
    }
    void portHeldWhileACommandRuns()
    {
        QFETCH(bool, fails);
        EmulatedPorts ports;
        if (fails)
            ports->setResponder(refuse([](const UcEmulator::Request &r) { return r.dataCode == 0x20; }));
        PortOwnership held;
        // A prompt that records who holds the port each time a box is shown.
        class OwnerAtBox : public ScriptedPrompt {
        public:
            explicit OwnerAtBox(PortOwnership *p) : ports(p) {}
            int message(const Prompt::MessageRequest &request) override
            {
                owners.append(ports->portOwner);
                return ScriptedPrompt::message(request);
            }
            PortOwnership *ports;
            QList<int> owners;
        } prompt(&held);
        ConfigWindow w;
        w.setPortOwnership(&held);
        trigger(w, QStringLiteral("kvSetTimePB"));
        // The error box is shown while the window still holds the port as Console; a successful
        // command shows no box.
        QCOMPARE(prompt.owners, fails ? QList<int>{int(PortOwner::Console)} : QList<int>());
        QCOMPARE(logOf(w), fails ? errorEntry(QStringLiteral("Could not set Korvalo time"))
                                 : entry(QStringLiteral("Set Korvalo Time")));
        // The port is free again after either outcome.
        QCOMPARE(held.portOwner, int(PortOwner::Free));
    }
};

// Generates main, which creates the application object and runs every private slot of the class;
// the .moc include below supplies the meta-object code for the Q_OBJECT class defined in this
// file.
QTEST_MAIN(TestConfigWindow)
#include "tst_configwindow.moc"
