// The windows on a desktop as a user meets them: a real X display (Xvfb) with a window
// manager (openbox), the mouse clicks made through the X server. What is tested here only
// a window manager shows: which window is active and on top, whether a window stays mapped
// and where it stands. Where no such display can be started the tests skip and say why.
#include "console/consolewindow.h"
#include "convert/mmreadout.h"
#include "convert/mmupload.h"
#include "convert/readmmdialog.h"
#include "emulatedport.h"
#include "formlookup.h"
#include "live/showdatawindow.h"
#include "live/twodaccelviewer.h"
#include "mmuploadfixture.h"
#include "modaldriver.h"
#include "scriptedprompt.h"
#include "workingdirectory.h"
#include "xsession.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

XSession *g_session = nullptr;

#define SKIP_WITHOUT_DESKTOP()                                                                          \
    do {                                                                                                \
        if (!g_session || !g_session->ready())                                                          \
            QSKIP(qPrintable(QStringLiteral("no X display with a window manager: %1")                   \
                                 .arg(g_session ? g_session->reason() : QStringLiteral("not started")))); \
    } while (false)

constexpr int kWaitMs = 30000;  // for the window manager and the X server, on a busy machine

QWidget *topLevelOfClass(const char *className)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (QLatin1String(w->metaObject()->className()) == QLatin1String(className))
            return w;
    return nullptr;
}

#ifdef TAMRELO_HAVE_XCB

// Waits until the program has read that its window is mapped, and the X server has what the
// program sent since. The window manager may focus a window as it maps it, before the
// program knows; the program then asks for the activation it held back until the mapping.
// What the user does next comes after that, as it does at a user's pace.
bool programHasSeenItsWindow(QWidget *w)
{
    if (!QTest::qWaitForWindowExposed(w, kWaitMs))
        return false;
    QGuiApplication::sync();
    return true;
}

// Clicks the middle of a widget through the X server, where the window manager put it.
void clickOnScreen(XClient &x, QWidget *widget)
{
    const QPoint inWindow = widget->mapTo(widget->window(), widget->rect().center());
    x.click(x.rootPosition(xcb_window_t(widget->window()->winId())) + inWindow);
}

xcb_window_t idOf(QWidget *w)
{
    return xcb_window_t(w->winId());
}

#endif

// Counts the hides of the window it watches.
class HideCount : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        count += e->type() == QEvent::Hide ? 1 : 0;
        return false;
    }
};

QtMessageHandler g_previousHandler = nullptr;
// The style sheet names a background picture a test build may lack.
void dropMissingPicture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("Could not create pixmap from :/images/")))
        return;
    g_previousHandler(type, context, message);
}

}

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { g_previousHandler = qInstallMessageHandler(dropMissingPicture); }

    // A window that lives on, open behind the main window, comes to the front with the focus
    // when its button is pressed.
    void windowComesForward_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("window");
        QTest::newRow("configuration") << "profMgrPB" << "ConfigWindow";
        QTest::newRow("sleep analysis") << "slpAnalyzePB" << "SleepAnalysisWindow";
        QTest::newRow("meditation analysis") << "medAnalyzePB" << "MedAnalysisWindow";
    }
    void windowComesForward()
    {
        SKIP_WITHOUT_DESKTOP();
#ifdef TAMRELO_HAVE_XCB
        QFETCH(QString, button);
        QFETCH(QString, window);
        XClient x(g_session->display());
        QVERIFY(x.ok());
        ConsoleWindow main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main, kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(x.activeWindow() == idOf(&main), kWaitMs);
        QWidget *target = topLevelOfClass(qPrintable(window));
        QVERIFY(target);
        auto *press = get<QPushButton>(main, qPrintable(button));

        clickOnScreen(x, press);
        QTRY_VERIFY_WITH_TIMEOUT(target->isVisible() && x.activeWindow() == idOf(target), kWaitMs);
        QVERIFY(programHasSeenItsWindow(target));
        // The user picks the main window: it comes over the other one.
        x.activate(idOf(&main));
        QTRY_VERIFY_WITH_TIMEOUT(x.activeWindow() == idOf(&main) && x.above(idOf(&main), idOf(target)), kWaitMs);
        QVERIFY(x.viewable(idOf(target)));
        const QPoint at = x.rootPosition(idOf(target));

        clickOnScreen(x, press);
        QTRY_VERIFY_WITH_TIMEOUT(x.activeWindow() == idOf(target) && x.above(idOf(target), idOf(&main)), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(target->isActiveWindow(), kWaitMs);
        QCOMPARE(x.rootPosition(idOf(target)), at);
        target->close();
#endif
    }

    // The live display's posture viewer, open behind its window, comes forward at its button.
    void postureViewerComesForward()
    {
        SKIP_WITHOUT_DESKTOP();
#ifdef TAMRELO_HAVE_XCB
        XClient x(g_session->display());
        QVERIFY(x.ok());
        int count = 0;
        showdatawindow display(&count);
        display.attachDevice(12);
        display.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display, kWaitMs));
        twoDaccelviewer *viewer = display.postureViewer();
        QVERIFY(viewer && viewer->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(x.viewable(idOf(viewer)), kWaitMs);
        QVERIFY(programHasSeenItsWindow(viewer));
        x.activate(idOf(&display));
        QTRY_VERIFY_WITH_TIMEOUT(x.activeWindow() == idOf(&display) && x.above(idOf(&display), idOf(viewer)),
                                 kWaitMs);

        clickOnScreen(x, get<QPushButton>(display, "pushButton_2D_accel"));
        QTRY_VERIFY_WITH_TIMEOUT(x.activeWindow() == idOf(viewer) && x.above(idOf(viewer), idOf(&display)),
                                 kWaitMs);
        display.close();
#endif
    }

    // The live display, running behind the main window, comes forward at the live button
    // with the focus; nothing else happens: the run, its chooser and their places stay.
    void runningLiveDisplayComesForward()
    {
        SKIP_WITHOUT_DESKTOP();
#ifdef TAMRELO_HAVE_XCB
        XClient x(g_session->display());
        QVERIFY(x.ok());
        TemporaryWorkingDirectory cwd;
        QVERIFY(cwd.isValid());
        EmulatedPorts ports;
        ports->setSlotPdn(0, 12);
        ScriptedPrompt prompt;
        ConsoleWindow main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main, kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(x.activeWindow() == idOf(&main), kWaitMs);
        QVERIFY(programHasSeenItsWindow(&main));
        auto *live = get<QPushButton>(main, "rtDisplayPB");
        clickOnScreen(x, live);
        QWidget *chooser = nullptr;
        QVERIFY(waitFor(kWaitMs, [&] {
            chooser = topLevelOfClass("startwindow");
            return chooser && chooser->isVisible();
        }));
        QVERIFY(programHasSeenItsWindow(chooser));
        get<QPushButton>(*chooser, "CBP1")->click();
        get<QPushButton>(*chooser, "pushButton_2")->click();
        QCOMPARE(main.portOwner(), 2);
        QWidget *display = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<showdatawindow *>(w); d && d->isVisible())
                display = d;
        QVERIFY(display);
        QVERIFY(programHasSeenItsWindow(display));
        // The user picks the main window: it comes over the display.
        x.activate(idOf(&main));
        QTRY_VERIFY_WITH_TIMEOUT(x.activeWindow() == idOf(&main) && x.above(idOf(&main), idOf(display)), kWaitMs);
        const QPoint displayAt = x.rootPosition(idOf(display));
        const QPoint chooserAt = x.rootPosition(idOf(chooser));
        const int windows = QApplication::topLevelWidgets().size();
        x.watch(idOf(display));
        x.watch(idOf(chooser));

        clickOnScreen(x, live);
        QTRY_VERIFY_WITH_TIMEOUT(x.activeWindow() == idOf(display) && x.above(idOf(display), idOf(&main)), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(display->isActiveWindow(), kWaitMs);
        QVERIFY(x.above(idOf(chooser), idOf(&main)));
        QCOMPARE(x.events(), QStringList());  // neither shown anew
        QCOMPARE(x.rootPosition(idOf(display)), displayAt);
        QCOMPARE(x.rootPosition(idOf(chooser)), chooserAt);
        QCOMPARE(QApplication::topLevelWidgets().size(), windows);
        QCOMPARE(topLevelOfClass("startwindow"), chooser);
        QCOMPARE(main.portOwner(), 2);
        QVERIFY(prompt.messages.isEmpty());
        display->close();
        chooser->close();
#endif
    }

    // The upload dialog asks, shows the upload and its end in one window that is never
    // unmapped and never moves: modal while it asks (a click on another window brings it
    // forward), modeless while it reads (the other window takes clicks), modal again at
    // the end.
    void uploadDialogStaysFromItsChoices()
    {
        SKIP_WITHOUT_DESKTOP();
#ifdef TAMRELO_HAVE_XCB
        XClient x(g_session->display());
        QVERIFY(x.ok());
        TemporaryWorkingDirectory cwd;
        QVERIFY(cwd.isValid());
        QTemporaryDir out;
        EmulatedPorts ports;
        ports->setMemoryModule(ModuleBuilder(kNineOClock).packets(6000).stored);
        ScriptedPrompt prompt;
        prompt.answerFile(out.path());
        installReadMMDialog();
        QVERIFY(ports.open());
        QPushButton other(QStringLiteral("other"));
        other.resize(160, 60);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other, kWaitMs));
        int otherClicks = 0;
        connect(&other, &QPushButton::clicked, [&otherClicks] { ++otherClicks; });

        HideCount hides;
        int hidesToTheEnd = -1;
        QPoint asking, whileReading, atTheEnd;
        bool cameForward = false, tookClickWhileReading = false;
        int clicksWhileAsking = -1;
        QStringList mappedToReading, mappedToTheEnd;
        bool ended = false;
        auto *reading = new QTimer(this);
        auto finishWhenModal = [&] {
            whenModalShown([&](QWidget *done) {
                QGuiApplication::sync();
                atTheEnd = x.rootPosition(idOf(done));
                mappedToTheEnd = x.events();
                hidesToTheEnd = hides.count;
                ended = true;
                get<QDialogButtonBox>(*done, "buttonBox")->button(QDialogButtonBox::Ok)->click();
            });
        };
        whenModalShown([&](QWidget *d) {
            if (!programHasSeenItsWindow(d)) {
                d->close();
                return;
            }
            asking = x.rootPosition(idOf(d));
            x.watch(idOf(d));
            d->installEventFilter(&hides);
            // While it asks, a click on the other window is held back and brings it forward.
            x.activate(idOf(&other));
            waitFor(kWaitMs, [&] { return x.activeWindow() == idOf(&other) && x.above(idOf(&other), idOf(d)); });
            clickOnScreen(x, &other);
            cameForward = waitFor(kWaitMs, [&] { return x.activeWindow() == idOf(d); });
            clicksWhileAsking = otherClicks;
            get<QPushButton>(*d, "outDirBrwsPB")->click();
            reading->setInterval(20);
            connect(reading, &QTimer::timeout, [&, d, reading] {
                auto *box = get<QDialogButtonBox>(*d, "buttonBox");
                if (QPushButton *abort = box->button(QDialogButtonBox::Abort); abort && abort->isVisible()) {
                    reading->stop();
                    whileReading = x.rootPosition(idOf(d));
                    mappedToReading = x.events();
                    x.activate(idOf(&other));
                    waitFor(kWaitMs, [&] { return x.activeWindow() == idOf(&other) && x.above(idOf(&other), idOf(d)); });
                    clickOnScreen(x, &other);
                    tookClickWhileReading = waitFor(kWaitMs, [&] { return otherClicks == 1; });
                    finishWhenModal();
                } else if (!box->button(QDialogButtonBox::Ok) && !abort) {
                    return;
                } else if (box->button(QDialogButtonBox::Ok) && d->isModal() &&
                           get<QWidget>(*d, "readMMProgBar")->isVisible()) {
                    reading->stop();  // ended before it was seen reading
                    finishWhenModal();
                }
            });
            reading->start();
            clickOnScreen(x, get<QDialogButtonBox>(*d, "buttonBox")->button(QDialogButtonBox::Ok));
        });
        const int result = uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd);
        reading->stop();
        MmUploadUi::setFactory(nullptr);
        QCOMPARE(result, 6000);
        QVERIFY(ended);
        QVERIFY(cameForward);
        QCOMPARE(clicksWhileAsking, 0);
        QVERIFY(!whileReading.isNull());
        QVERIFY(tookClickWhileReading);
        QCOMPARE(mappedToReading, QStringList());  // not unmapped at OK
        QCOMPARE(mappedToTheEnd, QStringList());
        QCOMPARE(hidesToTheEnd, 0);
        QCOMPARE(whileReading, asking);
        QCOMPARE(atTheEnd, asking);
#endif
    }

    // The upload dialog, from the start of the upload to its OK, stays mapped where it is:
    // at the end it turns modal in place, after a full upload and after Abort alike. The
    // other windows take no click meanwhile; a click there brings the dialog forward.
    void uploadDialogStaysThroughItsEnd_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::newRow("read to the end") << false;
        QTest::newRow("aborted") << true;
    }
    void uploadDialogStaysThroughItsEnd()
    {
        SKIP_WITHOUT_DESKTOP();
#ifdef TAMRELO_HAVE_XCB
        QFETCH(bool, abort);
        XClient x(g_session->display());
        QVERIFY(x.ok());
        TemporaryWorkingDirectory cwd;
        QVERIFY(cwd.isValid());
        QTemporaryDir out;
        EmulatedPorts ports;
        // Long enough to be seen reading, and to be aborted.
        ports->setMemoryModule(ModuleBuilder(kNineOClock).packets(abort ? 60000 : 3000).stored);
        ScriptedPrompt prompt;
        prompt.answerFile(out.path());
        installReadMMDialog();
        QVERIFY(ports.open());
        QPushButton other(QStringLiteral("other"));
        other.resize(160, 60);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other, kWaitMs));
        int otherClicks = 0;
        connect(&other, &QPushButton::clicked, [&otherClicks] { ++otherClicks; });

        QPointer<QWidget> dialog;
        HideCount hides;
        int hidesAtTheEnd = -1;
        QPoint whileReading;
        QStringList mappings;
        QPoint atTheEnd;
        bool mappedAtTheEnd = false;
        int clicksWhileWaiting = -1;
        bool cameForward = false;
        auto *reading = new QTimer(this);
        whenModalShown([&](QWidget *d) {
            dialog = d;
            get<QPushButton>(*d, "outDirBrwsPB")->click();
            x.watch(idOf(d));
            get<QDialogButtonBox>(*d, "buttonBox")->button(QDialogButtonBox::Ok)->click();
            // Reading: mapped, with Abort; where it stands then.
            reading->setInterval(20);
            connect(reading, &QTimer::timeout, [&, d, reading] {
                QPushButton *abortButton = get<QDialogButtonBox>(*d, "buttonBox")->button(QDialogButtonBox::Abort);
                if (!abortButton || !d->isVisible() || !x.viewable(idOf(d)))
                    return;
                reading->stop();
                whileReading = x.rootPosition(idOf(d));
                x.events();  // the mapping for the upload
                d->installEventFilter(&hides);
                if (abort)
                    abortButton->click();
            });
            reading->start();
            whenModalShown([&](QWidget *done) {
                // All that the program asked of the X server is done, and the window
                // manager has mapped what it had to.
                QGuiApplication::sync();
                mappedAtTheEnd = waitFor(kWaitMs, [&] { return x.viewable(idOf(done)); });
                mappings = x.events();
                atTheEnd = x.rootPosition(idOf(done));
                hidesAtTheEnd = hides.count;
                // A click on the other window, then on OK: the X server hands them over in
                // this order, so the first has been dealt with when OK has. Whatever goes
                // wrong, the dialog is ended, and the checks come after the upload.
                x.activate(idOf(&other));
                waitFor(kWaitMs, [&] { return x.activeWindow() == idOf(&other) && x.above(idOf(&other), idOf(done)); });
                clickOnScreen(x, &other);
                cameForward = waitFor(kWaitMs, [&] { return x.activeWindow() == idOf(done); });
                clicksWhileWaiting = otherClicks;
                clickOnScreen(x, get<QDialogButtonBox>(*done, "buttonBox")->button(QDialogButtonBox::Ok));
                if (!waitFor(kWaitMs, [&] { return !done->isVisible(); }))
                    get<QDialogButtonBox>(*done, "buttonBox")->button(QDialogButtonBox::Ok)->click();
            });
        });
        const int result = uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd);
        reading->stop();
        QVERIFY2(result >= 5, qPrintable(QString::number(result)));
        if (!abort)
            QCOMPARE(result, 3000);
        QVERIFY(!whileReading.isNull());
        QCOMPARE(hidesAtTheEnd, 0);
        QCOMPARE(mappings, QStringList());  // never unmapped between reading and OK
        QVERIFY(mappedAtTheEnd);
        QCOMPARE(atTheEnd, whileReading);
        QVERIFY(cameForward);
        QCOMPARE(clicksWhileWaiting, 0);
        QCOMPARE(otherClicks, 0);
        // After the OK the other window takes clicks again.
        clickOnScreen(x, &other);
        QTRY_COMPARE_WITH_TIMEOUT(otherClicks, 1, kWaitMs);
        MmUploadUi::setFactory(nullptr);
#endif
    }
};

int main(int argc, char **argv)
{
    // The display comes first: the application connects to it as it starts.
    XSession session;
    g_session = &session;
    if (session.ready()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", session.display());
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    TestDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
