// The biofeedback window on the offscreen platform, fed with synthetic sensors.
#include "live/biofeedbackwindow.h"

#include "live/tutorialgamewindow.h"
#include "live/twodaccelviewer.h"
#include "widgets/windowlook.h"
#include "livesignal.h"
#include "syntheticecg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <QtTest>

namespace {

// Looks up a descendant by object name and type and returns null when none matches; the warning
// names the missing widget in the test log, because most callers use the result straight away
// without checking it.
template <class T = QWidget>
T *child(const QWidget &w, const char *name)
{
    T *found = w.findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no widget %s", name);
    return found;
}

// The three tables share one order, so index s (0 to 4, A to E) gives the selector, view and label
// of the same slot.
const char *const kSelectors[] = {"checkSignalA", "checkSignalB", "checkSignalC", "checkSignalD", "checkSignalE"};
const char *const kViews[] = {"drawSignalA", "drawSignalB", "drawSignalC", "drawSignalD", "drawSignalE"};
const char *const kLabels[] = {"label_SignalA", "label_SignalB", "label_SignalC", "label_SignalD", "label_SignalE"};

// Rr and RPeak are combo item indices. Item 0 is "Stop" and item 1 is "--". Band items start at
// index 3, so bandItem turns a band with enum value 0 into item 3, value 1 into item 4, and so on.
constexpr int Rr = 1, RPeak = 2;
int bandItem(PowerBand b)
{
    return 3 + int(b);
}

// s must be 0 to 4; anything outside runs past the end of kSelectors.
QComboBox *selector(const biofeedback &w, int s)
{
    return child<QComboBox>(w, kSelectors[s]);
}

QString labelText(const biofeedback &w, int s)
{
    return child<QLabel>(w, kLabels[s])->text();
}

// Red pixels a trace has drawn.
int redPixels(const QImage &image)
{
    // A pixel counts only if it is not fully transparent and its red channel is above 128. The
    // tests read a count above zero as "a trace drew here" and zero as "the picture is wiped".
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0 && qRed(image.pixel(x, y)) > 128)
                ++n;
    return n;
}

// A window of a run not in game mode, bound and shown.
void startRun(biofeedback &w, int pdn = 12)
{
    // The window is reset first and the device is attached next. Showing comes last, and showing
    // is what adds the window to the shared open count, as countFollowsShowAndClose checks.
    w.resetState(false);
    w.attachDevice(pdn);
    w.show();
}

// The run of a game-mode window as the chooser starts it.
void startGame(biofeedback &w, int pdn = 12)
{
    // The window itself is never shown here; markOpen(true) is what counts it, while the game
    // opened for the same device is the visible part.
    w.resetState(true);
    w.attachDevice(pdn);
    w.openTrainingGame(pdn);
    w.markOpen(true);
}

// Builds packets numbered from to from + count - 1. When signal is given, its samples go into each
// record. Each packet goes to receivePacket, which returns 1 when it takes the packet and 0 when
// it refuses it, so the sum is the number taken. For example, three packets fed while paused sum
// to 0.
int feed(biofeedback &w, const SyntheticSensor &sensor, int from, int count, const QVector<short> *signal = nullptr)
{
    int taken = 0;
    for (int n = from; n < from + count; ++n) {
        const UcPacket p = signal ? sensor.recordWith(n, *signal) : sensor.record(n);
        taken += w.receivePacket(&p);
    }
    return taken;
}

}

class TestBiofeedbackWindow : public QObject {
    Q_OBJECT
private slots:
    void form_data();
    void form();
    void constructed();
    void resetForARun();
    void postureViewerBesideTheWindow();
    void heartRateOnScreen();
    void selectorsChooseTheAnalysis();
    void selectorRuleOnTheWidgets();
    void bandCentres_data();
    void bandCentres();
    void gainsAndOffset();
    void pauseHoldsEverything();
    void timeSliderRestartsTheTraces();
    void sweepsStayBounded();
    void countFollowsShowAndClose();
    void gameModeFeedsTheGame();
    void closedGameIsFedNoMore();
    void newRunReplacesTheGame();
};

// One row per named widget gives its expected class and starting text. An empty text is never
// compared, because sliders, views and frames fall through to branches that ignore it.
void TestBiofeedbackWindow::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");

    // The widget name doubles as the row tag, so a failure names the widget.
    auto row = [](const QString &name, const char *kind, const char *text) {
        QTest::newRow(qPrintable(name)) << name << QString::fromLatin1(kind) << QString::fromUtf8(text);
    };
    // Each of the five slots adds three rows: its view, its selector and its label.
    for (const char *letter : {"A", "B", "C", "D", "E"}) {
        row(QStringLiteral("drawSignal%1").arg(letter), "QGraphicsView", "");
        row(QStringLiteral("checkSignal%1").arg(letter), "QComboBox", "Stop");
        row(QStringLiteral("label_Signal%1").arg(letter), "QLabel", "finding");
    }
    row("zoomctrl", "QSlider", "");
    row("other_zoomctrl", "QSlider", "");
    row("label_4", "QLabel", "Gain");
    row("timeSlider", "QSlider", "");
    row("timemorelabel", "QLabel", "1200s");
    row("fftcofactor", "QTextEdit", "0");
    row("label_12", "QLabel", "Offset(-dB)");
    row("fftbutton", "QPushButton", "Set");
    row("alphatextEdit", "QTextEdit", "9");
    row("SigmatextEdit", "QTextEdit", "11.5");
    row("alphalabel", "QLabel", "Alpha");
    row("Sigmalabel", "QLabel", "Sigma");
    row("pushButton_5", "QPushButton", "Set");
    row("EDM", "QLabel", "0");
    row("label_8", "QLabel", "RF:");
    row("CheckPauseShow", "QCheckBox", "Pause");
    row("CheckInvertShow", "QCheckBox", "Invert");
    row("pushButton_2D_accel", "QPushButton", "Posture Viewer");
    row("middle_line_adc", "QFrame", "");
    row("line", "QFrame", "");
}

// Each row builds a fresh, unshown window. isVisibleTo checks that the widget is not hidden inside
// the form, even though the window itself is not on screen.
void TestBiofeedbackWindow::form()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    int count = 0;
    biofeedback w(&count);
    QWidget *widget = w.findChild<QWidget *>(name);
    QVERIFY(widget);
    QVERIFY(widget->inherits(kind.toLatin1()));
    QVERIFY(widget->isVisibleTo(&w));
    // The branch order matters. QLabel, QTextEdit and QGraphicsView all derive from QFrame, so the
    // plain-frame branch comes last and is also guarded by the expected kind. QAbstractButton
    // covers both the push buttons and the check boxes, and none may start checked.
    if (auto *b = qobject_cast<QAbstractButton *>(widget)) {
        QCOMPARE(b->text(), text);
        QVERIFY(!b->isChecked());
    } else if (auto *l = qobject_cast<QLabel *>(widget)) {
        QCOMPARE(l->text(), text);
    } else if (auto *e = qobject_cast<QTextEdit *>(widget)) {
        QCOMPARE(e->toPlainText(), text);
        QCOMPARE(e->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(e->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    } else if (auto *c = qobject_cast<QComboBox *>(widget)) {
        QCOMPARE(c->currentText(), text);
        // The slot comes from the name's last letter: "checkSignalC" gives 'C' - 'A' = 2. Its
        // items must then equal SelectorGroup::items(2).
        const int s = name.back().toLatin1() - 'A';
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        QCOMPARE(items, SelectorGroup::items(s));
    } else if (auto *v = qobject_cast<QGraphicsView *>(widget)) {
        QCOMPARE(v->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(v->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    } else if (auto *f = qobject_cast<QFrame *>(widget); f && kind == "QFrame") {
        // Of the two frames, only "line" is vertical; "middle_line_adc" is horizontal.
        QCOMPARE(f->frameShape(), name == "line" ? QFrame::VLine : QFrame::HLine);
    }
}

// Construction fixes the size by making the minimum and maximum equal. The window has no parent
// and no device (pdn -1), and it creates neither a posture viewer nor a game. The shared counter
// stays at 0 until the window is shown or marked open.
void TestBiofeedbackWindow::constructed()
{
    int count = 0;
    biofeedback w(&count);
    QCOMPARE(w.objectName(), QStringLiteral("biofeedback"));
    QCOMPARE(w.windowTitle(), QStringLiteral("BioFeedback"));
    QCOMPARE(w.size(), QSize(760, 450));
    QCOMPARE(w.minimumSize(), QSize(760, 450));
    QCOMPARE(w.maximumSize(), QSize(760, 450));
    QCOMPARE(w.styleSheet(), QString::fromLatin1(kFormStyleSheet));
    QVERIFY(!w.parent());
    QCOMPARE(w.pdn(), -1);
    QVERIFY(!w.isShown());
    QVERIFY(!w.postureViewer());
    QVERIFY(!w.trainingGame());
    QCOMPARE(count, 0);

    // These are the ranges a new window starts with. resetState later lowers the time slider's
    // minimum from 10 to 1.
    auto *zoom = child<QSlider>(w, "zoomctrl");
    QCOMPARE(zoom->orientation(), Qt::Vertical);
    QCOMPARE(zoom->minimum(), -10);
    QCOMPARE(zoom->maximum(), 10);
    QCOMPARE(zoom->pageStep(), 1);
    auto *others = child<QSlider>(w, "other_zoomctrl");
    QCOMPARE(others->minimum(), -10);
    QCOMPARE(others->maximum(), 10);
    auto *time = child<QSlider>(w, "timeSlider");
    QCOMPARE(time->orientation(), Qt::Horizontal);
    QCOMPARE(time->minimum(), 10);
    QCOMPARE(time->maximum(), 1200);
    QCOMPARE(time->singleStep(), 10);
    QCOMPARE(time->pageStep(), 30);

    // Each view has a scene of its own whose rectangle is the view's place in the window,
    // holding the one picture its trace is drawn into.
    for (const char *name : kViews) {
        auto *view = child<QGraphicsView>(w, name);
        QCOMPARE(view->scene()->sceneRect(), QRectF(view->geometry()));
        QCOMPARE(view->scene()->items().size(), 1);
        QCOMPARE(view->scene()->itemIndexMethod(), QGraphicsScene::NoIndex);
    }
}

// Changes every setting a run can alter, then checks that resetState(false) restores all of them,
// along with the processor's starting RR and R-peak values and the traces' starting last values.
void TestBiofeedbackWindow::resetForARun()
{
    int count = 0;
    biofeedback w(&count);
    // Settings of an earlier run.
    child<QTextEdit>(w, "alphatextEdit")->setPlainText("12");
    child<QPushButton>(w, "pushButton_5")->click();
    child<QTextEdit>(w, "fftcofactor")->setPlainText("5");
    child<QPushButton>(w, "fftbutton")->click();
    child<QSlider>(w, "zoomctrl")->setValue(5);
    child<QSlider>(w, "other_zoomctrl")->setValue(-5);
    child<QSlider>(w, "timeSlider")->setValue(600);

    w.resetState(false);
    // After a reset the RF label is empty, while a new form shows "0".
    QCOMPARE(child<QLabel>(w, "EDM")->text(), QString());
    QCOMPARE(child<QTextEdit>(w, "alphatextEdit")->toPlainText(), QStringLiteral("9"));
    QCOMPARE(child<QTextEdit>(w, "SigmatextEdit")->toPlainText(), QStringLiteral("11.5"));
    QCOMPARE(w.processor().alphaHz(), 9.0f);
    QCOMPARE(child<QTextEdit>(w, "fftcofactor")->toPlainText(), QStringLiteral("0"));
    QCOMPARE(w.dbOffset(), 0.0f);
    QCOMPARE(child<QSlider>(w, "zoomctrl")->value(), 0);
    QCOMPARE(child<QSlider>(w, "other_zoomctrl")->value(), 0);
    QCOMPARE(w.zoomA(), 1.0f);
    QCOMPARE(w.zoomOthers(), 1.0f);
    // Time slider value 1 is shown as "120s" and value 10 as "1200s", so the label is 120 seconds
    // per step.
    QCOMPARE(child<QSlider>(w, "timeSlider")->minimum(), 1);
    QCOMPARE(child<QSlider>(w, "timeSlider")->value(), 1);
    QCOMPARE(child<QLabel>(w, "timemorelabel")->text(), QStringLiteral("120s"));
    QCOMPARE(w.processor().rrValue(), qint16(8000));
    QCOMPARE(w.processor().rPeakValue(), qint16(5000));
    QCOMPARE(w.traces().lastValue(BiofeedbackSignal::RR), qint16(8000));
    QCOMPARE(w.traces().lastValue(BiofeedbackSignal::Band), qint16(100));
    QCOMPARE(w.pdn(), -1);
    QVERIFY(!w.gameMode());
}

// attachDevice titles the window with the device number in brackets and creates the viewer as a
// child. The viewer is shown at once, 25 px past the window's right edge and 30 px below its top:
// with the window at (100, 50) and 760 wide, that is (885, 80).
void TestBiofeedbackWindow::postureViewerBesideTheWindow()
{
    int count = 0;
    biofeedback w(&count);
    w.move(100, 50);
    w.resetState(false);
    w.attachDevice(12);
    QCOMPARE(w.windowTitle(), QStringLiteral("[12]"));
    twoDaccelviewer *viewer = w.postureViewer();
    QVERIFY(viewer);
    QCOMPARE(viewer->parent(), &w);
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->pos(), QPoint(w.x() + w.width() + 25, w.y() + 30));
    w.show();
    // Closing the window also hides the viewer, and the button shows it again even while the
    // window is closed.
    w.close();
    QVERIFY(!viewer->isVisible());
    child<QPushButton>(w, "pushButton_2D_accel")->click();
    QVERIFY(viewer->isVisible());

    // Open behind its window, the button brings it forward with the focus.
    w.show();
    w.activateWindow();
    // Activation arrives through the platform's events, so QTRY polls with a long timeout instead
    // of checking once.
    QTRY_VERIFY_WITH_TIMEOUT(w.isActiveWindow(), 30000);
    child<QPushButton>(w, "pushButton_2D_accel")->click();
    QTRY_VERIFY_WITH_TIMEOUT(viewer->isActiveWindow(), 30000);
    QVERIFY(viewer->isVisible());

    // In game mode the viewer is made and fed, but the game shows its own.
    biofeedback hidden(&count);
    hidden.resetState(true);
    hidden.attachDevice(5);
    QVERIFY(hidden.postureViewer());
    QVERIFY(!hidden.postureViewer()->isVisible());
}

void TestBiofeedbackWindow::heartRateOnScreen()
{
    // A minute of ECG at 75 bpm with RR on A and RPeak on B.
    int count = 0;
    biofeedback w(&count);
    startRun(w);
    // Slot A shows RR and slot B shows R-peak; the other three stay on "Stop".
    selector(w, 0)->setCurrentIndex(Rr);
    selector(w, 1)->setCurrentIndex(RPeak);
    const SyntheticEcg ecg = makeSteadyEcg(60, 205, 1, 0.0, 0.0);
    const SyntheticSensor sensor(12);
    // The first packet still shows the reset values. R-peak 5000 becomes 5000 × 800 / 32767 =
    // 122.074 uV, and RR 8000 becomes 800 ms and 60000 / 800 = 75 bpm.
    QCOMPARE(feed(w, sensor, 0, 1, &ecg.samples), 1);
    QCOMPARE(labelText(w, 0), QStringLiteral("RR: 800ms; 75 bpm"));
    QCOMPARE(labelText(w, 1), QStringLiteral("122.074 uV"));
    // In a run that is not in game mode, the RF label shows the packet's rfValue as a bare number.
    QCOMPARE(child<QLabel>(w, "EDM")->text(), QString::number(sensor.packet(0).rfValue));
    feed(w, sensor, 1, 230, &ecg.samples);
    // After 231 packets RR is 8007. The labels expected at that value are 800 ms and 74 bpm, which
    // fits 60000 / 800.7 = 74.9 truncated and 800.7 cut to whole milliseconds.
    QCOMPARE(w.processor().rrValue(), qint16(8007));
    QCOMPARE(labelText(w, 0), QStringLiteral("RR: 800ms; 74 bpm"));
    QCOMPARE(labelText(w, 1), QStringLiteral("%1 uV").arg(w.processor().rPeakValue() * 800.0 / 32767.0));
    QVERIFY(w.processor().rPeakValue() > 8000);
    QVERIFY(redPixels(w.traceImage(0)) > 0);
    QVERIFY(redPixels(w.traceImage(1)) > 0);

    // For anyone who wants to look at the window: not compared.
    const QString picture = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../biofeedback.png");
    QVERIFY(w.grab().save(picture));
}

// With A on "Stop", neither sample buffer fills and B's Alpha label stays at its starting "0 dB".
// Showing a band on B alone never starts the band analysis.
void TestBiofeedbackWindow::selectorsChooseTheAnalysis()
{
    // Selector A chooses the analysis from the next packet on; B..E only show.
    int count = 0;
    biofeedback w(&count);
    startRun(w);
    const SyntheticSensor sensor(12);
    selector(w, 1)->setCurrentIndex(bandItem(PowerBand::Alpha));
    feed(w, sensor, 0, 20);
    QCOMPARE(w.processor().frameFill(), 0);
    QCOMPARE(w.processor().beatFill(), 0);
    QCOMPARE(labelText(w, 1), QStringLiteral("0 dB"));

    selector(w, 0)->setCurrentIndex(bandItem(PowerBand::Beta));
    feed(w, sensor, 20, 1);  // decoded with the old choice, drawn with the new
    QCOMPARE(w.processor().frameFill(), 0);
    // Packet 20 did not count towards the frame, so these 8 packets of 64 samples are the first 8
    // × 64 = 512. That full frame is what first gives a band level above zero.
    feed(w, sensor, 21, 8);
    QVERIFY(w.processor().bandLevels()[size_t(PowerBand::Alpha)] > 0);
    QCOMPARE(labelText(w, 1), SweepTraces::label(BiofeedbackSignal::Band + int(PowerBand::Alpha),
                                                 w.processor().bandLevels()[size_t(PowerBand::Alpha)]));
    QCOMPARE(w.processor().beatFill(), 0);

    // "Stop" on A keeps the last choice.
    selector(w, 0)->setCurrentIndex(0);
    const int fill = w.processor().frameFill();
    feed(w, sensor, 29, 1);
    // Each packet adds 64 samples, and once the fill reaches or passes 512 it falls back to 256.
    // For example, 448 + 64 = 512 gives 256, 480 + 64 = 544 gives 256, and 256 + 64 gives 320.
    // This shows that "Stop" on A keeps the band analysis running.
    QCOMPARE(w.processor().frameFill(), (fill + 64) % 512 == 0 ? 256 : (fill + 64 > 512 ? 256 : fill + 64));

    // RR on A: the levels stand still, the beats move.
    selector(w, 0)->setCurrentIndex(Rr);
    feed(w, sensor, 30, 1);
    const int frameFill = w.processor().frameFill();
    feed(w, sensor, 31, 1);
    // The beats' copy of the samples lags behind them; from then on it grows with them.
    const int beatFill = w.processor().beatFill();
    QVERIFY(beatFill > 0);
    feed(w, sensor, 32, 2);
    QCOMPARE(w.processor().frameFill(), frameFill);
    QCOMPARE(w.processor().beatFill(), beatFill + 2 * 64);
}

void TestBiofeedbackWindow::selectorRuleOnTheWidgets()
{
    int count = 0;
    biofeedback w(&count);
    startRun(w);
    const SyntheticSensor sensor(12);
    selector(w, 0)->setCurrentIndex(bandItem(PowerBand::Alpha));
    feed(w, sensor, 0, 40);
    QVERIFY(redPixels(w.traceImage(0)) > 0);

    // Alpha in B takes it from A: A stops, its trace is wiped, and the Alpha trace
    // continues in B from the left edge.
    selector(w, 1)->setCurrentIndex(bandItem(PowerBand::Alpha));
    QCOMPARE(selector(w, 0)->currentIndex(), 0);
    QCOMPARE(labelText(w, 0), QStringLiteral("finding"));
    QCOMPARE(redPixels(w.traceImage(0)), 0);
    QCOMPARE(w.traces().position(BiofeedbackSignal::Band + int(PowerBand::Alpha)), 0);

    // "--" in C stops the RR of A.
    selector(w, 0)->setCurrentIndex(Rr);
    selector(w, 2)->setCurrentIndex(1);
    QCOMPARE(selector(w, 0)->currentIndex(), 0);
    QCOMPARE(selector(w, 2)->currentIndex(), 1);
    QCOMPARE(labelText(w, 0), QStringLiteral("finding"));

    // A selector set to Stop writes "finding" into every stopped selector.
    selector(w, 3)->setCurrentIndex(bandItem(PowerBand::Theta));
    // 12 packets give 768 samples, enough for a full 512-sample frame, so D's Theta label has a dB
    // value before D is stopped.
    feed(w, sensor, 40, 12);
    QVERIFY(labelText(w, 3).endsWith(" dB"));
    // E never had a signal; writing "x" into its label shows that stopping D rewrites the label of
    // every stopped slot, not only D's.
    child<QLabel>(w, "label_SignalE")->setText("x");
    selector(w, 3)->setCurrentIndex(0);
    QCOMPARE(labelText(w, 3), QStringLiteral("finding"));
    QCOMPARE(labelText(w, 4), QStringLiteral("finding"));
    QVERIFY(labelText(w, 1).endsWith(" dB"));  // B still shows Alpha
}

// Expected results of the Set button for band centres. Text that is not a number gives alpha 0. An
// alpha above 40 or a negative sigma keeps the earlier value (9 and 11.5). Other values are
// rounded to the nearest half: 9.6 becomes 9.5 and 13.3 becomes 13.5.
void TestBiofeedbackWindow::bandCentres_data()
{
    QTest::addColumn<QString>("alphaText");
    QTest::addColumn<QString>("sigmaText");
    QTest::addColumn<QString>("alphaShown");
    QTest::addColumn<QString>("sigmaShown");
    QTest::newRow("no number") << "abc" << "11.5" << "0" << "11.5";
    QTest::newRow("above 40") << "45" << "12" << "9" << "12";
    QTest::newRow("to the half") << "9.6" << "13.3" << "9.5" << "13.5";
    QTest::newRow("negative sigma") << "10" << "-3" << "10" << "11.5";
}

// One button applies both fields. The text written back into each field must match the value the
// processor now uses.
void TestBiofeedbackWindow::bandCentres()
{
    QFETCH(QString, alphaText);
    QFETCH(QString, sigmaText);
    QFETCH(QString, alphaShown);
    QFETCH(QString, sigmaShown);
    int count = 0;
    biofeedback w(&count);
    startRun(w);
    child<QTextEdit>(w, "alphatextEdit")->setPlainText(alphaText);
    child<QTextEdit>(w, "SigmatextEdit")->setPlainText(sigmaText);
    child<QPushButton>(w, "pushButton_5")->click();
    QCOMPARE(child<QTextEdit>(w, "alphatextEdit")->toPlainText(), alphaShown);
    QCOMPARE(child<QTextEdit>(w, "SigmatextEdit")->toPlainText(), sigmaShown);
    QCOMPARE(w.processor().alphaHz(), alphaShown.toFloat());
    QCOMPARE(w.processor().sigmaHz(), sigmaShown.toFloat());
}

// The factors tested fit 1 + v above zero and 1 + 0.09·v below it: -10 gives 0.1, -5 gives 0.55, 0
// gives 1 and 10 gives 11. The two sliders do not affect each other.
void TestBiofeedbackWindow::gainsAndOffset()
{
    int count = 0;
    biofeedback w(&count);
    startRun(w);
    auto *zoom = child<QSlider>(w, "zoomctrl");
    auto *others = child<QSlider>(w, "other_zoomctrl");
    zoom->setValue(-10);
    QVERIFY(qAbs(w.zoomA() - 0.1f) < 1e-6f);
    zoom->setValue(10);
    QVERIFY(qAbs(w.zoomA() - 11.0f) < 1e-6f);
    others->setValue(-5);
    QVERIFY(qAbs(w.zoomOthers() - 0.55f) < 1e-6f);
    QVERIFY(qAbs(w.zoomA() - 11.0f) < 1e-6f);

    // Typing into the field changes nothing; the offset is read only when the Set button is
    // pressed.
    child<QTextEdit>(w, "fftcofactor")->setPlainText("10");
    QCOMPARE(w.dbOffset(), 0.0f);
    child<QPushButton>(w, "fftbutton")->click();
    QCOMPARE(w.dbOffset(), 10.0f);
    // Text that is no number is refused: the offset stays.
    child<QTextEdit>(w, "fftcofactor")->setPlainText("ten");
    child<QPushButton>(w, "fftbutton")->click();
    QCOMPARE(w.dbOffset(), 10.0f);
    // A refused entry puts the last accepted offset back into the field.
    QCOMPARE(child<QTextEdit>(w, "fftcofactor")->toPlainText(), QStringLiteral("10"));
}

// Checks that while paused the window refuses packets (receivePacket returns 0), so the frame
// fill, the RF label and the trace picture all stay frozen.
void TestBiofeedbackWindow::pauseHoldsEverything()
{
    int count = 0;
    biofeedback w(&count);
    startRun(w);
    selector(w, 0)->setCurrentIndex(bandItem(PowerBand::Alpha));
    const SyntheticSensor sensor(12);
    feed(w, sensor, 0, 5);
    const int fill = w.processor().frameFill();
    const QString rf = child<QLabel>(w, "EDM")->text();
    const QImage trace = w.traceImage(0);

    child<QCheckBox>(w, "CheckPauseShow")->click();
    QCOMPARE(feed(w, sensor, 5, 3), 0);
    QCOMPARE(w.processor().frameFill(), fill);
    QCOMPARE(child<QLabel>(w, "EDM")->text(), rf);
    QCOMPARE(w.traceImage(0), trace);

    // After unpausing, the very next packet is taken and adds its 64 samples, so nothing from the
    // pause was buffered.
    child<QCheckBox>(w, "CheckPauseShow")->click();
    QCOMPARE(feed(w, sensor, 8, 1), 1);
    QCOMPARE(w.processor().frameFill(), fill + 64);
    QCOMPARE(child<QLabel>(w, "EDM")->text(), QString::number(sensor.packet(8).rfValue));

    // A packet that is not sensor data is not taken either.
    QByteArray bytes = sensor.packet(9).encode();
    // The packet is valid except for its first byte, which is set to 2; the window refuses it
    // without touching the frame.
    bytes[0] = 2;
    const UcPacket other = recordOf(bytes);
    QCOMPARE(w.receivePacket(&other), 0);
    QCOMPARE(w.processor().frameFill(), fill + 64);
}

// Checks that moving the time slider wipes every trace picture and restarts every trace position
// at 0, not just the traces on screen.
void TestBiofeedbackWindow::timeSliderRestartsTheTraces()
{
    int count = 0;
    biofeedback w(&count);
    startRun(w);
    selector(w, 0)->setCurrentIndex(Rr);
    selector(w, 1)->setCurrentIndex(RPeak);
    selector(w, 2)->setCurrentIndex(bandItem(PowerBand::Delta));
    feed(w, SyntheticSensor(12), 0, 30);
    QVERIFY(redPixels(w.traceImage(0)) > 0);
    QVERIFY(redPixels(w.traceImage(1)) > 0);
    // A trace moves one point per packet, so 30 packets leave RR at position 30.
    QCOMPARE(w.traces().position(BiofeedbackSignal::RR), 30);

    child<QSlider>(w, "timeSlider")->setValue(10);
    QCOMPARE(child<QLabel>(w, "timemorelabel")->text(), QStringLiteral("1200s"));
    for (int s = 0; s < biofeedback::kSelectors; ++s)
        QCOMPARE(redPixels(w.traceImage(s)), 0);
    QCOMPARE(w.traces().position(BiofeedbackSignal::RR), 0);
    QCOMPARE(w.traces().position(BiofeedbackSignal::Band + int(PowerBand::Delta)), 0);
}

// 3 × 480 + 40 packets: at the shortest time setting a sweep is 480 points, so the traces have
// wrapped three times and are 40 points into the next sweep.
void TestBiofeedbackWindow::sweepsStayBounded()
{
    // Five traces over several sweeps of the shortest length: each scene still holds
    // its one picture, and a wipe at the right edge leaves the next sweep alone.
    int count = 0;
    biofeedback w(&count);
    startRun(w);
    selector(w, 0)->setCurrentIndex(bandItem(PowerBand::Alpha));
    selector(w, 1)->setCurrentIndex(Rr);
    selector(w, 2)->setCurrentIndex(bandItem(PowerBand::Beta));
    selector(w, 3)->setCurrentIndex(bandItem(PowerBand::Theta));
    selector(w, 4)->setCurrentIndex(bandItem(PowerBand::Delta));
    const SyntheticSensor sensor(12);
    feed(w, sensor, 0, 3 * 480 + 40);
    for (const char *name : kViews)
        QCOMPARE(child<QGraphicsView>(w, name)->scene()->items().size(), 1);
    // 40 points into the fourth sweep: the RR line (standing at 8000, the middle of its
    // range) covers about the left 40 pixels.
    const QImage rr = w.traceImage(1);
    // Finds the rightmost column holding any drawn pixel of the RR picture. Anything left over
    // from the earlier sweeps would push it well past 60.
    int rightmost = 0;
    for (int y = 0; y < rr.height(); ++y)
        for (int x = 0; x < rr.width(); ++x)
            if (qAlpha(rr.pixel(x, y)) > 0)
                rightmost = qMax(rightmost, x);
    QVERIFY2(rightmost > 30 && rightmost < 60, qPrintable(QString::number(rightmost)));
}

// Both windows share one counter. Construction, a close that never counted, a hide followed by a
// show, a repeated markOpen(true) and a second close all leave it unchanged. Only the first show
// or markOpen(true) adds one, and the matching close takes it back.
void TestBiofeedbackWindow::countFollowsShowAndClose()
{
    int count = 0;
    biofeedback a(&count);
    biofeedback b(&count);
    // A window that was never counted gives nothing back when it is closed.
    a.close();
    QCOMPARE(count, 0);
    startRun(a, 3);
    QCOMPARE(count, 1);
    a.hide();
    a.show();
    QCOMPARE(count, 1);
    a.markOpen(true);  // already counted
    QCOMPARE(count, 1);
    a.close();
    QCOMPARE(count, 0);
    a.close();
    QCOMPARE(count, 0);

    // Game mode: the hidden window counts once it is marked open.
    b.resetState(true);
    b.attachDevice(4);
    // markOpen(false) never changes the count. The hidden game-mode window counts only once it is
    // marked open, and isShown then reports true although the window is not visible.
    b.markOpen(false);
    QCOMPARE(count, 0);
    b.markOpen(true);
    QCOMPARE(count, 1);
    QVERIFY(b.isShown());
    QVERIFY(!b.isVisible());
    b.markOpen(true);
    QCOMPARE(count, 1);
    b.close();
    QCOMPARE(count, 0);
    b.close();
    QCOMPARE(count, 0);
}

// Checks that in game mode the window stays hidden while the game, its child, is visible. The game
// is titled with the bare device number, not the bracketed one, and shows its own posture viewer.
void TestBiofeedbackWindow::gameModeFeedsTheGame()
{
    int count = 0;
    biofeedback w(&count);
    startGame(w, 12);
    QVERIFY(!w.isVisible());
    QCOMPARE(count, 1);
    tutorialgame *game = w.trainingGame();
    QVERIFY(game);
    QVERIFY(game->isVisible());
    QCOMPARE(game->parent(), &w);
    QCOMPARE(game->windowTitle(), QStringLiteral("12"));
    QVERIFY(game->postureViewer() && game->postureViewer()->isVisible());

    // The bands renew every fourth packet from the eighth on; the beats never run.
    const SyntheticSensor sensor(12);
    QCOMPARE(feed(w, sensor, 0, 16), 16);
    // In game mode the RF value goes to the game's label with the prefix "RF", and the window's
    // own label stays empty.
    QCOMPARE(child<QLabel>(*game, "EDM")->text(), QStringLiteral("RF%1").arg(sensor.packet(15).rfValue));
    QCOMPARE(child<QLabel>(w, "EDM")->text(), QString());
    QCOMPARE(w.processor().rrValue(), qint16(8000));
    QCOMPARE(w.processor().rPeakValue(), qint16(5000));
    QCOMPARE(w.processor().beatFill(), 0);
    QVERIFY(w.processor().bandLevels()[size_t(PowerBand::Alpha)] > 0);
    // The game's EMG figure is the sum of the first two band levels divided by 655.4.
    const QString emg = QStringLiteral("EMG: %1")
                            .arg((w.processor().bandLevels()[0] + w.processor().bandLevels()[1]) / 655.4);
    QCOMPARE(child<QLabel>(*game, "label_M")->text(), emg);
    for (const char *name : kViews)
        QCOMPARE(redPixels(w.traceImage(int(name[10] - 'A'))), 0);

    // Closing the game closes its window, which gives back its count once.
    game->close();
    QVERIFY(!game->isVisible());
    QCOMPARE(count, 0);
    QVERIFY(!w.isShown());
    QVERIFY(!game->postureViewer()->isVisible());
}

// Checks that after the game is closed, packets sent to the window are still counted as taken, but
// the closed game neither updates nor opens its end box, and the count stays at 0.
void TestBiofeedbackWindow::closedGameIsFedNoMore()
{
    int count = 0;
    biofeedback w(&count);
    startGame(w, 12);
    const SyntheticSensor sensor(12);
    feed(w, sensor, 0, 4);
    tutorialgame *game = w.trainingGame();
    const QString rf = child<QLabel>(*game, "EDM")->text();
    game->close();
    // The window still takes the packets routed to it (they are recorded), but the
    // closed game neither moves on nor opens anything.
    QCOMPARE(feed(w, sensor, 4, 40), 40);
    QCOMPARE(child<QLabel>(*game, "EDM")->text(), rf);
    QVERIFY(game->isRetired());
    QVERIFY(!game->endBox());
    QCOMPARE(count, 0);
}

// Checks that starting a new run on the same window counts it again and replaces the closed game
// with a new one titled with the new device number.
void TestBiofeedbackWindow::newRunReplacesTheGame()
{
    int count = 0;
    biofeedback w(&count);
    startGame(w, 12);
    QPointer<tutorialgame> first = w.trainingGame();
    first->close();
    QCOMPARE(count, 0);

    startGame(w, 13);
    QCOMPARE(count, 1);
    QVERIFY(w.trainingGame() != first.data());
    QCOMPARE(w.trainingGame()->windowTitle(), QStringLiteral("13"));
    // The first game is only gone once posted deferred deletions have run. After that, exactly one
    // game child is left, and the new game is the one receiving packets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QCOMPARE(w.findChildren<tutorialgame *>().size(), 1);
    const SyntheticSensor sensor(13);
    feed(w, sensor, 0, 2);
    QCOMPARE(child<QLabel>(*w.trainingGame(), "EDM")->text(), QStringLiteral("RF%1").arg(sensor.packet(1).rfValue));
}

QTEST_MAIN(TestBiofeedbackWindow)
#include "tst_biofeedbackwindow.moc"
