// The main window on the offscreen platform: its form, the window buttons, the status
// refresh against the emulated controller, and the exit sequence.
#include "analysis/sleepanalysiswindow.h"
#include "console/configwindow.h"
#include "console/consolewindow.h"
#include "convert/convertwindow.h"
#include "live/displaywindowadapter.h"
#include "live/startwindow.h"
#include "live/startwindowbf.h"
#include "widgets/windowlook.h"
#include "displaydouble.h"
#include "drawntext.h"
#include "scriptedprompt.h"
#include "emulatorfixture.h"
#include "ucemulator.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Collects the application's top-level widgets of type T, found with qobject_cast, so tests can
// reach the windows the console creates without holding pointers to them.
template <class T>
QList<T *> topLevel()
{
    QList<T *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w))
            out << t;
    return out;
}

// Returns the first startwindowbf whose game mode matches, or null when there is none; the
// biofeedback chooser and the game chooser are separate windows.
startwindowbf *chooserBf(bool game)
{
    for (startwindowbf *w : topLevel<startwindowbf>())
        if (w->gameMode() == game)
            return w;
    return nullptr;
}

// Strongly red only: (200, 40, 40) counts, while (170, 40, 40) or (200, 100, 40) does not.
bool isRed(const QColor &c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; }

// True when the widget, as drawn, shows red text.
bool drawsRed(QWidget *w) { return drawsTextIn(w, isRed); }
// True when anything of the widget is drawn red.
bool anyRed(QWidget *w) { return pixelCount(pixelMask(w, isRed)) > 0; }

// Widgets that are hidden and disabled while no controller is known.
const char *const kDeviceWidgets[] = {
    "sensAIndPB", "sensAIDLa", "sensARFRB", "sensAMMRB", "sensADTRB", "sensAUnpairPB",
    "sensBIndPB", "sensBIDLa", "sensBRFRB", "sensBMMRB", "sensBDTRB", "sensBUnpairPB",
    "sensCIndPB", "sensCIDLa", "sensCRFRB", "sensCMMRB", "sensCDTRB", "sensCUnpairPB",
    "sensDIndPB", "sensDIDLa", "sensDRFRB", "sensDMMRB", "sensDDTRB", "sensDUnpairPB",
    "sensUIndPB", "sensUIDLa", "sensUPairPB", "memIndPB", "memIDLa", "memFPktDTLa",
    "memFullQPB", "memUploadPB", "memErasePB",
};
// The controller row stays visible but disabled without a controller.
const char *const kControllerRow[] = {"contIndPB", "contIDLa", "contFTagDTLa", "contTagUploadPB",
                                      "contShutdownPB", "sensShutdownPB"};
// Buttons that stay visible and enabled whatever the controller state.
const char *const kAlwaysOn[] = {"rtDisplayPB", "convertPB", "profMgrPB", "bioFBPB", "medAnalyzePB",
                                 "slpAnalyzePB", "tgPB", "contRefreshPB", "aboutPB"};

}

class TestConsoleWindow : public QObject {
    Q_OBJECT

    UcEmulator *emu = nullptr;

    // Warns on a missing name so a failed check that follows can be traced back to the widget it
    // looked for.
    QWidget *w(ConsoleWindow &window, const char *name) const
    {
        QWidget *found = window.findChild<QWidget *>(QLatin1String(name));
        if (!found)
            qWarning("no widget %s", name);
        return found;
    }
    // No warning here; returns null when the name is missing or the widget is not a T.
    template <class T>
    T *get(ConsoleWindow &window, const char *name) const
    {
        return window.findChild<T *>(QLatin1String(name));
    }

    // The console finds its port through TAMRELO_COM_PORTS, so this points it at the new emulator;
    // cleanup deletes the emulator and points the variable at a path that does not exist.
    void attachEmulator()
    {
        emu = new UcEmulator;
        QVERIFY(emu->isReady());
        qputenv("TAMRELO_COM_PORTS", emu->portPath().toLocal8Bit());
    }

    // Three paired sensors, the third docked and set otherwise than stored; two events;
    // a module three twentieths full.
    void buildScene()
    {
        // Slots A, B and C get PDNs 3, 4 and 7, which the refresh shows as "( 3 )", "( 4 )" and "(
        // 7 )".
        emu->setSlotPdn(0, 3);
        emu->setSlotPdn(1, 4);
        emu->setSlotPdn(2, 7);
        emu->setStatusByte(39 + 24, 0x03);
        emu->setStatusByte(41 + 24, 0x00);
        // Kv byte 13 equals slot C's PDN 7, and the unpaired row stays hidden; in the unpaired
        // test it is 12, which no slot holds, and that row shows "( 12 )".
        emu->setKvByte(13, 7);
        emu->setKvByte(15, 0x01);
        emu->setKvByte(17, 0x01);
        // Two events, so the tag label ends with "(2)".
        emu->setEvents({{4096LL * 3600 + 2048, 1}, {4096LL * 3700, 2}});
        // Memory-module reads with sub-command 0 are answered block by block, by mmBlockFrame with
        // its argument true below address 0xBFFE; every other request keeps the emulator's default
        // answer.
        emu->setResponder([](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            if (r.dataCode != 0x2A || r.subCommand() != 0x00)
                return std::nullopt;
            return mmBlockFrame(mmRequestAddress(r) < 0xBFFE);
        });
    }

    // The main window's live button, then slot A chosen and started: the live display
    // holds the port.
    startwindow *runLiveDisplay(ConsoleWindow &window)
    {
        // CBP1 chooses slot A and pushButton_2 starts the run. Returns null when the chooser did
        // not appear or the port owner is not 2, the live display's number.
        get<QPushButton>(window, "rtDisplayPB")->click();
        startwindow *live = topLevel<startwindow>().value(0);
        if (!live || !live->isVisible())
            return nullptr;
        live->findChild<QPushButton *>("CBP1")->click();
        live->findChild<QPushButton *>("pushButton_2")->click();
        return window.portOwner() == 2 ? live : nullptr;
    }

    // isVisibleTo(&window) keeps these checks valid whether or not the window itself is shown.
    void verifyEmptyDeviceArea(ConsoleWindow &window)
    {
        for (const char *name : kDeviceWidgets) {
            QVERIFY2(!w(window, name)->isVisibleTo(&window), name);
            QVERIFY2(!w(window, name)->isEnabled(), name);
        }
        for (const char *name : kControllerRow) {
            QVERIFY2(w(window, name)->isVisibleTo(&window), name);
            QVERIFY2(!w(window, name)->isEnabled(), name);
        }
        for (const char *name : kAlwaysOn) {
            QVERIFY2(w(window, name)->isVisibleTo(&window), name);
            QVERIFY2(w(window, name)->isEnabled(), name);
        }
        // Empty style sheets on these radio buttons mean no mark from an earlier refresh is left.
        for (const char *name : {"sensARFRB", "sensCMMRB", "sensDDTRB"})
            QVERIFY2(w(window, name)->styleSheet().isEmpty(), name);
    }

private slots:
    void initTestCase()
    {
        // Each live display is built as a DisplayDouble behind the adapter, so a run starts
        // without the real display window; cleanupTestCase removes the factory.
        startwindow::setDisplayFactory([](int *count) {
            return std::make_unique<DisplayWindowAdapter<DisplayDouble>>(new DisplayDouble(count));
        });
    }
    void cleanupTestCase() { startwindow::setDisplayFactory(nullptr); }

    // Runs after each test function, so every test starts without a controller unless it attaches
    // one.
    void cleanup()
    {
        delete emu;
        emu = nullptr;
        qputenv("TAMRELO_COM_PORTS", "/nonexistent/tamrelo-test-port");
    }

    void form()
    {
        ConsoleWindow window;
        QCOMPARE(window.objectName(), QStringLiteral("ConsoleWindow"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Tamrelo"));
        // Size, minimum and maximum are all 581x360, so the window cannot be resized.
        QCOMPARE(window.size(), QSize(581, 360));
        QCOMPARE(window.minimumSize(), QSize(581, 360));
        QCOMPARE(window.maximumSize(), QSize(581, 360));
        QCOMPARE(window.styleSheet(), QString::fromLatin1(kFormStyleSheet));
        // The constant is compared with the window and with the literal, so a change to either
        // shows up.
        QCOMPARE(window.styleSheet(), QStringLiteral("background-image: url(:/images/images/lumafold-BGtiletexturedMixedGloss600px.jpg);\nfont: bold 8pt \"Arial\";"));
        QVERIFY(!QImage(":/images/images/lumafold-BGtiletexturedMixedGloss600px.jpg").isNull());
    }

    void geometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        const struct { const char *name; int x, y, w, h; } rows[] = {
            {"profMgrPB", 10, 270, 76, 76}, {"convertPB", 90, 270, 76, 76}, {"rtDisplayPB", 170, 270, 76, 76},
            {"bioFBPB", 250, 270, 76, 76}, {"medAnalyzePB", 330, 270, 76, 76}, {"slpAnalyzePB", 410, 270, 76, 76},
            {"tgPB", 490, 270, 76, 76}, {"contIndPB", 50, 2, 50, 50}, {"contIDLa", 120, 20, 51, 16},
            {"contFTagDTLa", 170, 20, 151, 20}, {"contTagUploadPB", 330, 10, 51, 27},
            {"contRefreshPB", 405, 5, 40, 40}, {"contShutdownPB", 470, 5, 40, 40}, {"aboutPB", 530, 5, 40, 40},
            {"sensAIndPB", 40, 50, 70, 27}, {"sensAIDLa", 140, 55, 71, 17}, {"sensARFRB", 220, 55, 41, 17},
            {"sensAMMRB", 270, 55, 51, 17}, {"sensADTRB", 320, 55, 51, 17}, {"sensAUnpairPB", 390, 50, 70, 27},
            {"sensBIndPB", 40, 80, 70, 27}, {"sensCRFRB", 220, 115, 41, 17}, {"sensDUnpairPB", 390, 140, 70, 27},
            {"sensShutdownPB", 470, 50, 40, 166}, {"sensUIndPB", 40, 190, 70, 27}, {"sensUIDLa", 130, 195, 51, 17},
            {"sensUPairPB", 390, 190, 70, 27}, {"memIndPB", 40, 230, 70, 27}, {"memIDLa", 130, 235, 51, 17},
            {"memFPktDTLa", 180, 232, 131, 20}, {"memFullQPB", 310, 233, 71, 20}, {"memUploadPB", 390, 230, 70, 27},
            {"memErasePB", 470, 230, 41, 27},
        };
        // Each row is named after the widget's object name, which findChild looks up.
        for (const auto &r : rows)
            QTest::newRow(r.name) << QString::fromLatin1(r.name) << QRect(r.x, r.y, r.w, r.h);
    }
    void geometry()
    {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        ConsoleWindow window;
        QWidget *widget = window.findChild<QWidget *>(name);
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), rect);
        // A button without text must show its icon; a null 16x16 pixmap would mean the image is
        // not in the resources.
        if (auto *button = qobject_cast<QPushButton *>(widget); button && button->text().isEmpty())
            QVERIFY2(!button->icon().pixmap(16, 16).isNull(), "the picture is in the resources");
    }

    void noControllerAtStart()
    {
        ConsoleWindow window;
        verifyEmptyDeviceArea(window);
        QCOMPARE(get<QLabel>(window, "contIDLa")->text(), QStringLiteral("[ ? ]"));
        // Port owner 0 means no one holds the port.
        QCOMPARE(window.portOwner(), 0);
    }

    void iconFromFile_data()
    {
        QTest::addColumn<bool>("fileThere");
        QTest::newRow("file") << true;
        QTest::newRow("no file") << false;
    }
    void iconFromFile()
    {
        QFETCH(bool, fileThere);
        const QString ico = QFINDTESTDATA("../../resources/images/yrv_ico.ico");
        QVERIFY(!ico.isEmpty());
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        // The window reads images/yrv_ico.ico relative to the current directory while it is
        // constructed, so the directory is switched only around the constructor.
        QDir::setCurrent(dir.path());
        if (fileThere) {
            QDir().mkpath("images");
            QVERIFY(QFile::copy(ico, "images/yrv_ico.ico"));
        }
        ConsoleWindow window;
        QDir::setCurrent(previous);
        auto at32 = [](const QIcon &icon) { return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32); };
        const QImage fromFile = at32(QIcon(QPixmap::fromImage(QImage(ico))));
        const QImage fromForm = at32(QIcon(":/images/images/YRVICO.png"));
        QVERIFY(!fromFile.isNull() && !fromForm.isNull());
        // The two icons must differ, or the last comparison could not tell which one the window
        // took.
        QVERIFY(fromFile != fromForm);
        QCOMPARE(at32(window.windowIcon()), fileThere ? fromFile : fromForm);
    }

    void liveDisplayHoldingThePort()
    {
        attachEmulator();
        buildScene();
        ScriptedPrompt prompt;
        ConsoleWindow window;
        startwindow *live = runLiveDisplay(window);
        QVERIFY(live);
        QVERIFY(prompt.messages.isEmpty());
        QPointer<startwindow> before(live);
        // A second press while the live display runs keeps the same chooser and shows no box.
        get<QPushButton>(window, "rtDisplayPB")->click();
        QVERIFY(before);
        QCOMPARE(topLevel<startwindow>().size(), 1);
        QVERIFY(prompt.messages.isEmpty());

        // Biofeedback and the training game each get one busy warning, with no parent, while the
        // live display holds the port.
        for (const char *button : {"bioFBPB", "tgPB"}) {
            prompt.messages.clear();
            get<QPushButton>(window, button)->click();
            QCOMPARE(prompt.messages.size(), 1);
            const Prompt::MessageRequest &box = prompt.messages.first();
            QCOMPARE(box.title, QStringLiteral("WARNING"));
            QCOMPARE(box.text, QStringLiteral("Comport is busy,try again later"));
            QCOMPARE(box.styleSheet, QStringLiteral("background-image: url(:/images/images/lumafold-BGtiletexturedMixedGloss600px.jpg);"));
            QCOMPARE(box.fontPointSize, 10);
            QCOMPARE(box.buttons, int(Prompt::Ok));
            QVERIFY(!box.parent);
        }
        QVERIFY(before);
        QCOMPARE(window.portOwner(), 2);
    }

    // The button of the owner that runs brings the run's windows forward, the display
    // (or the game) with the focus, and does nothing else: the same chooser, no box, no
    // other window hidden, the port where it was.
    void runningOwnerComesForward_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("biofeedbackChooser");
        QTest::addColumn<bool>("game");
        QTest::addColumn<int>("owner");
        QTest::newRow("live display") << "rtDisplayPB" << false << false << 2;
        QTest::newRow("biofeedback") << "bioFBPB" << true << false << 3;
        QTest::newRow("training game") << "tgPB" << true << true << 4;
    }
    void runningOwnerComesForward()
    {
        QFETCH(QString, button);
        QFETCH(bool, biofeedbackChooser);
        QFETCH(bool, game);
        QFETCH(int, owner);
        attachEmulator();
        buildScene();
        ScriptedPrompt prompt;
        ConsoleWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        get<QPushButton>(window, qPrintable(button))->click();
        // The live display has a startwindow chooser; biofeedback and the game use a startwindowbf
        // chosen by game mode.
        QMainWindow *chooser = biofeedbackChooser ? static_cast<QMainWindow *>(chooserBf(game))
                                                  : topLevel<startwindow>().value(0);
        QVERIFY(chooser && chooser->isVisible());
        chooser->findChild<QPushButton *>("CBP1")->click();
        chooser->findChild<QPushButton *>("pushButton_2")->click();
        QCOMPARE(window.portOwner(), owner);
        // The window the run shows: the display, or the game its hidden window feeds.
        QWidget *run = nullptr;
        // The last visible top-level of the run's kind, found by class name, is the window
        // expected to take the focus.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            const QLatin1String kind(top->metaObject()->className());
            const bool isRun = game ? kind == QLatin1String("tutorialgame")
                               : biofeedbackChooser ? kind == QLatin1String("biofeedback")
                                                    : dynamic_cast<DisplayDouble *>(top) != nullptr;
            if (top->isVisible() && isRun)
                run = top;
        }
        QVERIFY(run);
        // The configuration window exists from construction; it is shown over the run, and the
        // main window is made active, so the second press has something to bring forward.
        ConfigWindow *config = topLevel<ConfigWindow>().value(0);
        config->show();
        QVERIFY(QTest::qWaitForWindowExposed(config));
        window.activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == &window);
        QPointer<QMainWindow> same(chooser);
        // Counting the choosers shows that the second press opens no new one.
        const int choosers = topLevel<startwindow>().size() + topLevel<startwindowbf>().size();
        prompt.messages.clear();

        get<QPushButton>(window, qPrintable(button))->click();
        QTRY_VERIFY(QApplication::activeWindow() == run);
        QVERIFY(same && same->isVisible());
        QCOMPARE(topLevel<startwindow>().size() + topLevel<startwindowbf>().size(), choosers);
        QVERIFY(config->isVisible());
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(window.portOwner(), owner);
        if (game)  // the biofeedback window behind the game stays hidden
            for (QWidget *top : QApplication::topLevelWidgets())
                if (QLatin1String(top->metaObject()->className()) == QLatin1String("biofeedback"))
                    QVERIFY(!top->isVisible());
        config->close();
        chooser->close();
    }

    // No emulator is attached, so each chooser shows its "Connect the Device again" warning and
    // the owner stays 0.
    void freePortReplacesTheChooser()
    {
        ScriptedPrompt prompt;
        ConsoleWindow window;
        // A live chooser already exists after construction; pressing the live button deletes it
        // and builds a new one.
        QPointer<startwindow> oldLive(topLevel<startwindow>().value(0));
        get<QPushButton>(window, "bioFBPB")->click();
        startwindowbf *bio = chooserBf(false);
        QVERIFY(bio && bio->isVisible());
        QCOMPARE(window.portOwner(), 0);  // no controller: the chooser holds nothing

        get<QPushButton>(window, "rtDisplayPB")->click();
        QVERIFY(!oldLive);
        QCOMPARE(topLevel<startwindow>().size(), 1);
        QVERIFY(topLevel<startwindow>().first()->isVisible());
        QVERIFY(!bio->isVisible());  // closed first
        // Each chooser looked for the controller as it was shown.
        QCOMPARE(prompt.texts(), QStringList(2, "Connect the Device again"));
        QCOMPARE(prompt.messages.first().title, QStringLiteral("Warning"));

        // The game chooser closes the live one the same way.
        startwindow *live = topLevel<startwindow>().first();
        get<QPushButton>(window, "tgPB")->click();
        QVERIFY(!live->isVisible());
        QVERIFY(chooserBf(true)->isVisible());
        // The biofeedback and game choosers are separate windows, so two exist after the game
        // button.
        QCOMPARE(topLevel<startwindowbf>().size(), 2);
    }

    void converterIsNewEachTime()
    {
        ConsoleWindow window;
        // One hidden converter exists from construction; each press deletes the current one and
        // shows a new one, so exactly one is ever there.
        QPointer<ConvertWindow> first(topLevel<ConvertWindow>().value(0));
        QVERIFY(first && !first->isVisible());
        get<QPushButton>(window, "convertPB")->click();
        QVERIFY(!first);
        QPointer<ConvertWindow> second(topLevel<ConvertWindow>().value(0));
        QVERIFY(second && second->isVisible());
        get<QPushButton>(window, "convertPB")->click();
        QVERIFY(!second);
        QCOMPARE(topLevel<ConvertWindow>().size(), 1);
        QVERIFY(topLevel<ConvertWindow>().first()->isVisible());
    }

    void configurationWindowIsKept()
    {
        ConsoleWindow window;
        get<QPushButton>(window, "rtDisplayPB")->click();
        startwindow *live = topLevel<startwindow>().first();
        QVERIFY(live->isVisible());
        ConfigWindow *config = topLevel<ConfigWindow>().value(0);
        QVERIFY(config);
        // The configuration window is reused: after closing, the next press shows the same
        // instance, and the choosers are hidden.
        get<QPushButton>(window, "profMgrPB")->click();
        QVERIFY(config->isVisible());
        QVERIFY(!live->isVisible());  // the choosers step back
        config->close();
        get<QPushButton>(window, "profMgrPB")->click();
        QCOMPARE(topLevel<ConfigWindow>().size(), 1);
        QCOMPARE(topLevel<ConfigWindow>().first(), config);
        QVERIFY(config->isVisible());
    }

    // A window that lives on comes to the front with the focus at its button's press, also
    // when it is open already behind another window.
    void shownWindowComesForward_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("window");  // its class
        QTest::newRow("configuration") << "profMgrPB" << "ConfigWindow";
        QTest::newRow("sleep analysis") << "slpAnalyzePB" << "SleepAnalysisWindow";
        QTest::newRow("meditation analysis") << "medAnalyzePB" << "MedAnalysisWindow";
    }
    void shownWindowComesForward()
    {
        QFETCH(QString, button);
        QFETCH(QString, window);
        ConsoleWindow main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QWidget *target = nullptr;
        // The target is found by class name before the first press, so the window already exists
        // hidden.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (QLatin1String(w->metaObject()->className()) == window)
                target = w;
        QVERIFY(target);
        get<QPushButton>(main, qPrintable(button))->click();
        // Activation under the window system is asynchronous, hence the long polling timeouts.
        QTRY_VERIFY_WITH_TIMEOUT(target->isVisible() && target->isActiveWindow(), 30000);
        const QPoint at = target->pos();
        // The main window in front, the other behind it; then the button again.
        main.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(main.isActiveWindow(), 30000);
        get<QPushButton>(main, qPrintable(button))->click();
        QTRY_VERIFY_WITH_TIMEOUT(target->isActiveWindow(), 30000);
        QVERIFY(target->isVisible());
        // The same position shows that the second press raised the window rather than recreating
        // or moving it.
        QCOMPARE(target->pos(), at);
    }

    void analysisWindowComesBack()
    {
        ConsoleWindow window;
        SleepAnalysisWindow *sleep = topLevel<SleepAnalysisWindow>().value(0);
        // The sleep window exists hidden from construction; repeated presses show the same
        // instance.
        QVERIFY(sleep && !sleep->isVisible());
        get<QPushButton>(window, "slpAnalyzePB")->click();
        QVERIFY(sleep->isVisible());
        get<QPushButton>(window, "slpAnalyzePB")->click();
        QVERIFY(sleep->isVisible());
        QCOMPARE(topLevel<SleepAnalysisWindow>().first(), sleep);
        QVERIFY(sleep->findChild<QPushButton *>("cnvtPB"));
    }

    void refreshShowsTheDevices()
    {
        attachEmulator();
        buildScene();
        ConsoleWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // An empty controller label means the controller was found, while a missing one shows "[ ?
        // ]"; no refresh is clicked, so construction itself refreshed.
        QCOMPARE(get<QLabel>(window, "contIDLa")->text(), QString());
        QVERIFY(w(window, "contIndPB")->isEnabled());
        QCOMPARE(get<QLabel>(window, "sensAIDLa")->text(), QStringLiteral("( 3 )"));
        QCOMPARE(get<QLabel>(window, "sensBIDLa")->text(), QStringLiteral("( 4 )"));
        QCOMPARE(get<QLabel>(window, "sensCIDLa")->text(), QStringLiteral("( 7 )"));
        for (const char *name : {"sensAIDLa", "sensBIDLa", "sensCIDLa", "sensCUnpairPB"})
            QVERIFY2(w(window, name)->isVisible(), name);
        QVERIFY(!w(window, "sensDIDLa")->isVisible());
        // Slot A's label is disabled while every widget of slot C, the docked sensor, is enabled.
        QVERIFY(!w(window, "sensAIDLa")->isEnabled());
        for (const char *name : {"sensCIndPB", "sensCIDLa", "sensCRFRB", "sensCMMRB", "sensCDTRB", "sensCUnpairPB"})
            QVERIFY2(w(window, name)->isEnabled(), name);
        // Stored for the slot: RF and DTap; the sensor itself: RF and module writing.
        QVERIFY(get<QRadioButton>(window, "sensCRFRB")->isChecked());
        QVERIFY(!get<QRadioButton>(window, "sensCMMRB")->isChecked());
        QVERIFY(get<QRadioButton>(window, "sensCDTRB")->isChecked());
        // Red marks show where the sensor differs from the stored setting: module writing and DTap
        // are red, RF is not.
        QVERIFY(!anyRed(w(window, "sensCRFRB")));
        QVERIFY(drawsRed(w(window, "sensCMMRB")));
        QVERIFY(drawsRed(w(window, "sensCDTRB")));
        QVERIFY(!w(window, "sensUPairPB")->isVisible());

        QCOMPARE(get<QLabel>(window, "contFTagDTLa")->text(), QStringLiteral("20120928_090000 (2)"));
        QVERIFY(w(window, "contTagUploadPB")->isEnabled());
        QVERIFY(!get<QPushButton>(window, "sensShutdownPB")->isChecked());

        QCOMPARE(get<QLabel>(window, "memIDLa")->text(), QStringLiteral("( 9 )"));
        QCOMPARE(get<QLabel>(window, "memFPktDTLa")->text(), QStringLiteral("20120928_090000"));
        // The module's fill shows as 15 on the bar, three twentieths.
        QCOMPARE(get<QProgressBar>(window, "memFullQPB")->value(), 15);
        for (const char *name : {"memFullQPB", "memUploadPB", "memErasePB"}) {
            QVERIFY2(w(window, name)->isVisible(), name);
            QVERIFY2(w(window, name)->isEnabled(), name);
        }
        QCOMPARE(window.portOwner(), 0);

        // For anyone who wants to look at the window: not compared.
        const QString shot = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../consolewindow.png");
        QVERIFY(window.grab().save(shot));

        // A failed command empties the device area; red marks do not survive.
        emu->setResponder([](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            if (r.dataCode == 0x10 && r.subCommand() == 0x20)
                return QByteArray();  // the event list never comes
            return std::nullopt;
        });
        get<QPushButton>(window, "contRefreshPB")->click();
        verifyEmptyDeviceArea(window);
        QVERIFY(!anyRed(w(window, "sensCMMRB")));
        QCOMPARE(window.portOwner(), 0);
    }

    void refreshShowsUnpairedSensorAndEmptyModule()
    {
        attachEmulator();
        // PDN 200 is shown for slot A, whose label stays disabled.
        emu->setSlotPdn(0, 200);
        emu->setKvByte(13, 12);
        // An empty module reads "Empty" and "No Data" with the upload button shown but disabled
        // and the fill bar hidden; with no events the tag label reads "No tags".
        emu->setMemoryModule({});
        ConsoleWindow window;
        QCOMPARE(get<QLabel>(window, "sensAIDLa")->text(), QStringLiteral("( 200 )"));
        QVERIFY(!w(window, "sensAIDLa")->isEnabled());
        for (const char *name : {"sensUIndPB", "sensUIDLa", "sensUPairPB"}) {
            QVERIFY2(w(window, name)->isVisibleTo(&window), name);
            QVERIFY2(w(window, name)->isEnabled(), name);
        }
        QCOMPARE(get<QLabel>(window, "sensUIDLa")->text(), QStringLiteral("( 12 )"));
        QCOMPARE(get<QLabel>(window, "memIDLa")->text(), QStringLiteral("Empty"));
        QCOMPARE(get<QLabel>(window, "memFPktDTLa")->text(), QStringLiteral("No Data"));
        QVERIFY(w(window, "memUploadPB")->isVisibleTo(&window));
        QVERIFY(!w(window, "memUploadPB")->isEnabled());
        QVERIFY(!w(window, "memErasePB")->isEnabled());
        QVERIFY(!w(window, "memFullQPB")->isVisibleTo(&window));
        QCOMPARE(get<QLabel>(window, "contFTagDTLa")->text(), QStringLiteral("No tags"));
        QVERIFY(!w(window, "contTagUploadPB")->isEnabled());
    }

    void refreshPausesAndResumesLiveDisplay()
    {
        attachEmulator();
        buildScene();
        ScriptedPrompt prompt;
        ConsoleWindow window;
        startwindow *live = runLiveDisplay(window);
        QVERIFY(live);
        // Requests are cleared first, so any request seen afterwards comes from this refresh.
        emu->clearRequests();
        get<QPushButton>(window, "contRefreshPB")->click();
        // The refresh ran: it asked the controller. (How far it got is not the point here;
        // under heavy load the emulator can miss discovery's short reads.)
        QTRY_VERIFY(!emu->requests().isEmpty());
        QCOMPARE(window.portOwner(), 2);   // and the live display has its port back
        // The refresh pauses the live display and resumes it: pausedOwner back at 0, the port
        // owned by it again and the same chooser kept.
        QCOMPARE(window.pausedOwner(), 0);
        QCOMPARE(topLevel<startwindow>().first(), live);
    }

    void exitWithController()
    {
        attachEmulator();
        ScriptedPrompt prompt;
        ConsoleWindow window;
        window.show();
        emu->clearRequests();
        QVERIFY(window.close());
        QStringList sent;
        for (const auto &r : emu->requests())
            sent << requestCode(r);
        // Discovery's status request, then the status and the first step of module-off.
        QCOMPARE(sent, (QStringList{"10/01", "10/01", "20/22"}));
        QCOMPARE(prompt.texts(), QStringList{"Shutdown each Sensor for low-power storage"});
        // The shutdown box has an empty title and no parent window.
        QCOMPARE(prompt.messages.first().title, QString());
        QVERIFY(!prompt.messages.first().parent);
        QCOMPARE(window.portOwner(), 0);
    }

    void exitWithoutController()
    {
        ScriptedPrompt prompt;
        ConsoleWindow window;
        window.show();
        // Without a controller the exit only logs this debug message, shows no box and still
        // closes.
        QTest::ignoreMessage(QtDebugMsg, "unable to open com port/set off mode when exiting");
        QVERIFY(window.close());
        QVERIFY(prompt.messages.isEmpty());
        QVERIFY(!window.isVisible());
        QCOMPARE(window.portOwner(), 0);
    }

    void exitWhileBusyIsIgnored()
    {
        attachEmulator();
        ScriptedPrompt prompt;
        ConsoleWindow window;
        window.show();
        // Taking the port as the window itself makes it busy; close is then refused, no request is
        // sent and no box shown until the port is released.
        QCOMPARE(window.acquireComPort(), 0);  // as if a command of ours were running
        emu->clearRequests();
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QVERIFY(emu->requests().isEmpty());
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(window.releaseComPort(), 0);
    }
};

// A full application is needed because windows are shown, activated and drawn.
QTEST_MAIN(TestConsoleWindow)
#include "tst_consolewindow.moc"
