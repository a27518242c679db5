// The signal viewer on the offscreen platform: its form, what it copies and writes back,
// drawing, the mouse, tag editing, the range buttons and the windows it opens.
#include "viewer/signalviewer.h"

#include "convert/convertoptionswindow.h"
#include "convert/convertwindow.h"
#include "device/devicetime.h"
#include "live/twodaccelviewer.h"
#include "widgets/windowlook.h"
#include "addresssanitizer.h"
#include "addressspace.h"
#include "edffixtures.h"
#include "modaldriver.h"
#include "scriptedprompt.h"
#include "signalsetfixtures.h"
#include "workingdirectory.h"
#include "viewer/mixsignaldialog.h"
#include "viewer/qqwidget.h"
#include "viewer/spectrogramwindow.h"
#include "viewer/tagedits.h"
#include "viewer/tracegeometry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTextEdit>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <memory>

#include <malloc.h>

namespace {

const double Pi = std::acos(-1.0);

// One sensor's generic series: an ADC sine with a slow swell, slow accelerometer swings and
// a warming temperature, packets 1024 ticks apart.
struct Generic {
    QVector<short> adc, x, y, z, temperature;
    QVector<qint64> times;
    QVector<quint8> shortFlags;
    qint64 start = 0;
    qint64 end = 0;
    QVector<qint64> tagTimes;
    QVector<QString> tagLabels;

    explicit Generic(int packets, qint64 first = 3600 * 4096 + 1234)
    {
        for (int p = 0; p < packets; ++p) {
            times.append(first + 1024 * qint64(p));
            shortFlags.append(0);
            for (int s = 0; s < 64; ++s) {
                const double t = (p * 64 + s) / 256.0;
                adc.append(short(std::lround((300 + 200 * std::sin(2 * Pi * t / 40)) * std::sin(2 * Pi * 10 * t))));
            }
            const double sec = p / 4.0;
            x.append(short(std::lround(16000 * std::sin(2 * Pi * sec / 60))));
            y.append(short(std::lround(12000 * std::cos(2 * Pi * sec / 90))));
            for (int k = 0; k < 4; ++k)
                z.append(short(std::lround(20000 * std::sin(2 * Pi * (sec + k / 16.0) / 5))));
            temperature.append(short(1100 + (p * 100) / std::max(1, packets)));
        }
        start = first + 5000;
        end = times.isEmpty() ? 0 : times.last() + 99999;
    }

    std::unique_ptr<signalviewer> viewer(char mode = 3)
    {
        auto v = std::make_unique<signalviewer>(&adc, &x, &y, &z, &temperature, &times, &start, &end, &tagTimes,
                                                &tagLabels, uchar(3), mode, nullptr, &shortFlags);
        v->setTagEditVisible(true);
        return v;
    }
};

struct Hrv {
    QVector<short> rr, peak, sdnn, hf, lh;
    QVector<qint64> times;
    qint64 start = 0;
    qint64 end = 0;
    QVector<qint64> tagTimes;
    QVector<QString> tagLabels;

    explicit Hrv(int entries)
    {
        for (int i = 0; i < entries; ++i) {
            times.append(8192 + 128 * qint64(i));
            rr.append(short(8000 + 1000 * std::sin(i / 300.0)));
            peak.append(short(i % 26 == 0 ? 12000 : 0));
            sdnn.append(short(500 + i % 700));
            hf.append(short(20000 + 5000 * std::cos(i / 500.0)));
            lh.append(short(3000 * std::sin(i / 800.0)));
        }
        start = times.value(0);
    }
    std::unique_ptr<signalviewer> viewer()
    {
        return std::make_unique<signalviewer>(1, 0.9f, &rr, &peak, &sdnn, &hf, &lh, &times, &start, &end, &tagTimes,
                                              &tagLabels, uchar(7), char(5));
    }
};

struct Band {
    std::array<QVector<short>, PowerBandCount> bands;
    QVector<qint64> times;
    qint64 start = 0;
    qint64 end = 0;
    QVector<qint64> tagTimes;
    QVector<QString> tagLabels;

    explicit Band(int entries)
    {
        for (int i = 0; i < entries; ++i) {
            times.append(512 * qint64(i));
            for (int b = 0; b < PowerBandCount; ++b)
                bands[size_t(b)].append(short(1000 * b + 500 * std::sin(i / (20.0 + b))));
        }
    }
    std::unique_ptr<signalviewer> viewer()
    {
        auto &b = bands;
        return std::make_unique<signalviewer>(0.9f, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8],
                                              &b[9], &times, &start, &end, &tagTimes, &tagLabels, uchar(9), char(7));
    }
};

template <class T>
T *child(QWidget *w, const char *name)
{
    T *found = w->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no widget %s", name);
    return found;
}

bool show(QWidget *w)
{
    w->show();
    return QTest::qWaitForWindowExposed(w);
}

QList<QGraphicsPathItem *> paths(QWidget *w, const char *view)
{
    QList<QGraphicsPathItem *> found;
    for (QGraphicsItem *item : child<QGraphicsView>(w, view)->scene()->items()) {
        if (auto *p = qgraphicsitem_cast<QGraphicsPathItem *>(item))
            found.append(p);
    }
    return found;
}

// The tag strip's items on show, left to right and top to bottom.
template <class Item>
QList<Item *> stripItems(QWidget *w)
{
    QList<Item *> found;
    for (QGraphicsItem *item : child<QGraphicsView>(w, "drawSignalF")->scene()->items()) {
        if (auto *it = qgraphicsitem_cast<Item *>(item); it && it->isVisible())
            found.append(it);
    }
    std::sort(found.begin(), found.end(), [](Item *a, Item *b) {
        return a->sceneBoundingRect().left() != b->sceneBoundingRect().left()
                   ? a->sceneBoundingRect().left() < b->sceneBoundingRect().left()
                   : a->sceneBoundingRect().top() < b->sceneBoundingRect().top();
    });
    return found;
}
QList<QGraphicsTextItem *> stripTexts(QWidget *w) { return stripItems<QGraphicsTextItem>(w); }
QList<QGraphicsLineItem *> stripLines(QWidget *w) { return stripItems<QGraphicsLineItem>(w); }

int lineX(QWidget *w)
{
    return child<QFrame>(w, "line")->x();
}

// A press, a move and a release with the left button, in dialog coordinates.
void drag(QWidget *w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

void click(QWidget *w, const char *button)
{
    QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton);
}

// The span slider dragged to `seconds` and let go, as the mouse does it: the value follows
// the handle while it is held.
void dragSpan(QWidget *w, int seconds)
{
    auto *span = child<QSlider>(w, "TimeSlider");
    span->setSliderDown(true);
    span->setSliderPosition(seconds);
    span->setSliderDown(false);
}

bool isTraceRed(const QColor &c)
{
    return c.red() > 200 && c.green() < 80 && c.blue() < 80;
}

// Acts on the next signal viewer once it is shown modally, over a modal options dialog
// or not.
void whenViewerShown(const std::function<void(signalviewer *)> &action)
{
    whenModalShown([action](QWidget *dialog) {
        if (auto *v = qobject_cast<signalviewer *>(dialog))
            action(v);
        else
            whenViewerShown(action);
    });
}

// Set in the fresh process that views a recording under a memory limit.
const char kMemoryChildVariable[] = "TAMRELO_VIEWER_MEMORY_CHILD";

// The columns of a plot, as the dialog draws it, that hold trace pixels.
QVector<int> tracedColumns(QWidget *w, const char *view)
{
    const QImage picture = w->grab().toImage();
    const QRect r = child<QGraphicsView>(w, view)->geometry();
    QVector<int> columns;
    for (int x = r.left(); x <= r.right(); ++x) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            if (isTraceRed(picture.pixelColor(x, y))) {
                columns.append(x);
                break;
            }
        }
    }
    return columns;
}

}

class TestSignalViewer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void form();
    void widgets_data();
    void widgets();
    void labelsByKind_data();
    void labelsByKind();
    void copyAndWriteBack();
    void emptyCopyKeepsTheEnd();
    void showDrawsTheWholeRecording();
    void shortRecordings_data();
    void shortRecordings();
    void nothingToShow();
    void invertAndRestore();
    void rangeButtonsMoveTheCallersRange();
    void cursorLineFollowsTheMouse();
    void tagPlusTwice();
    void selectingTagsKeepsTheirLabels();
    void panAndMoveTraces();
    void spanChangeDrawsTheWholeWindow();
    void spanChangePlacesTheCursor_data();
    void spanChangePlacesTheCursor();
    void tagLabelsStandApart_data();
    void tagLabelsStandApart();
    void longSpanShowsTheSwing();
    void tagStripLabelsFitTheStrip();
    void zoom();
    void tagJump();
    void bandMix();
    void spectrogramAndPosture();
    void renderedPicture();
    void openedFromTheOptionsView_data();
    void openedFromTheOptionsView();
    void viewThatCannotBeHad_data();
    void viewThatCannotBeHad();

private:
    // Where a view runs out of memory.
    enum class MemoryStep { Load, Invert, Range };
    void viewUnderAMemoryLimit(SignalKind kind, MemoryStep step);
    // The dialog's own state, where no widget shows it.
    static int viewStartOf(signalviewer *v) { return v->viewStart; }
    static int secondsOf(signalviewer *v) { return v->secondsOnScreen; }
    static qint64 cursorOf(signalviewer *v) { return v->cursorTicks; }
    static const QVector<short> &seriesAOf(signalviewer *v) { return v->seriesA; }
    static int baselineOf(signalviewer *v, int plot) { return v->plotBaseline(plot); }
    static float traceEndOf(signalviewer *v) { return v->traceEndX; }
    static float gainOf(signalviewer *v, bool adc) { return adc ? v->adcGain : v->otherGain; }
    static float drawnAt(signalviewer *v, const QVector<qint64> &times, qint64 ticks);
};

void TestSignalViewer::initTestCase()
{
    ensureWindowResources();
    // The offscreen platform cannot grab the mouse for the window; Qt still routes the
    // grabbed widget's events, which is what the tests use.
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!message.contains(QLatin1String("does not support grabbing the mouse")))
            previous(type, context, message);
    });
}

void TestSignalViewer::form()
{
    Generic g(400);
    auto v = g.viewer();
    QCOMPARE(v->objectName(), QStringLiteral("signalviewer"));
    QCOMPARE(v->windowTitle(), QStringLiteral("[3]"));
    QCOMPARE(v->size(), QSize(773, 556));
    QCOMPARE(v->minimumSize(), QSize(773, 556));
    QCOMPARE(v->maximumSize(), QSize(773, 556));
    QCOMPARE(v->styleSheet(), QString::fromLatin1(kFormStyleSheet));

    const char *plots[] = {"drawSignalA", "drawSignalB", "drawSignalC", "drawSignalD", "drawSignalE", "drawSignalF"};
    const int heights[] = {201, 51, 51, 51, 51, 41};
    for (int i = 0; i < 6; ++i) {
        auto *view = child<QGraphicsView>(v.get(), plots[i]);
        QCOMPARE(view->width(), 721);
        QCOMPARE(view->height(), heights[i]);
        QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(view->cursor().shape(), Qt::OpenHandCursor);
        // Scene coordinates are dialog coordinates.
        QCOMPARE(view->scene()->sceneRect(), QRectF(view->geometry()));
        QCOMPARE(view->scene()->parent(), v.get());
        if (i > 0)
            QVERIFY(view->y() > child<QGraphicsView>(v.get(), plots[i - 1])->y());
    }
    auto *line = child<QFrame>(v.get(), "line");
    QCOMPARE(line->frameShape(), QFrame::VLine);
    QCOMPARE(line->frameShadow(), QFrame::Sunken);
    QCOMPARE(child<QFrame>(v.get(), "middle_line_adc")->frameShape(), QFrame::HLine);

    struct Slider {
        const char *name;
        Qt::Orientation orientation;
        int minimum, maximum, single, page, value;
    };
    for (const Slider &s : {Slider{"ShiftSlider", Qt::Horizontal, 0, 86400, 8, 128, 0},
                            Slider{"TimeSlider", Qt::Horizontal, 10, 86400, 10, 30, 600},
                            Slider{"adczoom", Qt::Vertical, -20, 20, 1, 1, 0},
                            Slider{"otherzoom", Qt::Vertical, -20, 20, 1, 1, 0}}) {
        auto *slider = child<QSlider>(v.get(), s.name);
        QCOMPARE(slider->orientation(), s.orientation);
        QCOMPARE(slider->minimum(), s.minimum);
        QCOMPARE(slider->maximum(), s.maximum);
        QCOMPARE(slider->singleStep(), s.single);
        QCOMPARE(slider->pageStep(), s.page);
        QCOMPARE(slider->value(), s.value);
        QCOMPARE(slider->cursor().shape(), Qt::PointingHandCursor);
    }
    for (const char *name : {"stDTE", "endDTE", "middleDTE"}) {
        auto *edit = child<QDateTimeEdit>(v.get(), name);
        QVERIFY(edit->isReadOnly());
        QCOMPARE(edit->buttonSymbols(), QAbstractSpinBox::NoButtons);
        QCOMPARE(edit->displayFormat(), QStringLiteral("M/d HH:mm:ss.zzz"));
    }
    for (const char *name : {"TagText", "TagText_2"}) {
        auto *edit = child<QTextEdit>(v.get(), name);
        QVERIFY(edit->acceptRichText());
        QVERIFY(!edit->acceptDrops());
        QCOMPARE(edit->lineWrapMode(), QTextEdit::WidgetWidth);
        QCOMPARE(edit->tabStopDistance(), 80.0);
        QCOMPARE(edit->cursor().shape(), Qt::IBeamCursor);
    }
    QVERIFY(!child<QPushButton>(v.get(), "pushButton_4")->icon().isNull());
    QCOMPARE(child<QPushButton>(v.get(), "pushButton_spectrogram")->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(child<QCheckBox>(v.get(), "checkReverse")->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!child<QCheckBox>(v.get(), "checkReverse")->isChecked());

    const QStringList bands = {"M2", "M1", "G2", "G1", "UP", "Beta", "Sigma", "Alpha", "Theta", "Delta"};
    const struct {
        const char *name;
        int current;
    } combos[] = {{"comboBoxSignalA", 1}, {"comboBoxSignalB", 3}, {"comboBoxSignalC", 6}, {"comboBoxSignalD", 7},
                  {"comboBoxSignalE", 9}};
    for (const auto &c : combos) {
        auto *combo = child<QComboBox>(v.get(), c.name);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        QCOMPARE(items, c.current == 1 ? bands + QStringList{"Mix"} : bands);
        QCOMPARE(combo->currentIndex(), c.current);
        QCOMPARE(combo->cursor().shape(), Qt::PointingHandCursor);
    }
    QCOMPARE(child<QComboBox>(v.get(), "comboBoxTAG")->count(), 0);

    v->setTagEditVisible(false);
    for (const char *name : {"TagText", "label_11", "pushButton_TM", "pushButton_TP", "TagText_2"})
        QVERIFY(child<QWidget>(v.get(), name)->isHidden());
    QVERIFY(!v->tagEditVisible());
    v->setTagEditVisible(true);
    QVERIFY(!child<QWidget>(v.get(), "TagText_2")->isHidden());
    QVERIFY(v->tagEditVisible());
}

void TestSignalViewer::widgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    const char *texts[][2] = {
        {"label_4", "Gain"},           {"timemorelabel", "600s"},   {"timemorelabel_now", "0s"},
        {"timemorelabel_total", "86400s"}, {"StartTimeButtion", "Set Start"}, {"EndTimeButton", "Set End"},
        {"pushButton_4", ""},          {"pushButton_2D_accel", "Posture "}, {"pushButton_spectrogram", "spectrogram"},
        {"checkReverse", "Invert"},    {"label", "Tag"},            {"labelSignalF", "Tag"},
        {"pushButton_TP", "T+"},       {"pushButton_TM", "T-"},     {"label_11", "Tag"},
        {"GenericlabelADC", "Signal"}, {"GenericlabelX", "X"},      {"GenericlabelY", "Y"},
        {"GenericlabelZ", "Z"},        {"GenericlabelTemp", "Temp"}, {"ECGlabelRR", "RR"},
        {"ECGlabelamp", "RPeak"},      {"ECGlabelLF", "SDNN*10"},   {"ECGlabelHF", "logHFp"},
        {"ECGlabelLH", "logLF/HF"},
    };
    for (const auto &t : texts)
        QTest::newRow(t[0]) << QString::fromLatin1(t[0]) << QString::fromLatin1(t[1]);
}

void TestSignalViewer::widgets()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    Generic g(40);
    auto v = g.viewer();
    QWidget *w = v->findChild<QWidget *>(name);
    QVERIFY(w);
    if (auto *label = qobject_cast<QLabel *>(w))
        QCOMPARE(label->text(), text);
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        QCOMPARE(button->text(), text);
    else
        QFAIL("neither a label nor a button");
    if (qobject_cast<QPushButton *>(w) && name != QLatin1String("pushButton_spectrogram"))
        QCOMPARE(w->cursor().shape(), Qt::PointingHandCursor);
}

void TestSignalViewer::labelsByKind_data()
{
    QTest::addColumn<int>("kind");  // 0 generic, 1 HRV, 2 band
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    const QStringList generic = {"GenericlabelADC", "GenericlabelX", "GenericlabelY", "GenericlabelZ",
                                 "GenericlabelTemp"};
    const QStringList ecg = {"ECGlabelRR", "ECGlabelamp", "ECGlabelLF", "ECGlabelHF", "ECGlabelLH"};
    const QStringList combos = {"comboBoxSignalA", "comboBoxSignalB", "comboBoxSignalC", "comboBoxSignalD",
                                "comboBoxSignalE"};
    const QStringList genericOnly = {"checkReverse", "pushButton_2D_accel", "pushButton_spectrogram"};
    QTest::newRow("generic") << 0 << generic + genericOnly << ecg + combos;
    QTest::newRow("HRV") << 1 << ecg << generic + combos + genericOnly;
    QTest::newRow("band") << 2 << combos << generic + ecg + genericOnly;
}

void TestSignalViewer::labelsByKind()
{
    QFETCH(int, kind);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    Generic g(400);
    Hrv h(3200);
    Band b(800);
    std::unique_ptr<signalviewer> v = kind == 0 ? g.viewer() : kind == 1 ? h.viewer() : b.viewer();
    QVERIFY(show(v.get()));
    for (const QString &name : shown)
        QVERIFY2(v->findChild<QWidget *>(name)->isVisible(), qPrintable(name));
    for (const QString &name : hidden)
        QVERIFY2(!v->findChild<QWidget *>(name)->isVisible(), qPrintable(name));
    // Every plot holds a trace.
    for (const char *view : {"drawSignalA", "drawSignalB", "drawSignalC", "drawSignalD", "drawSignalE"})
        QCOMPARE(paths(v.get(), view).size(), 1);
    v->setLabelMode(5);
    for (const QString &name : shown + hidden) {
        if (name.contains(QLatin1String("label")) || name.contains(QLatin1String("comboBoxSignal")))
            QVERIFY2(!v->findChild<QWidget *>(name)->isVisible(), qPrintable(name));
    }
}

void TestSignalViewer::copyAndWriteBack()
{
    // 100 packets: three whole chunks; the caller's end becomes packet 95, its start stays.
    Generic g(100);
    const qint64 start = g.start;
    auto v = g.viewer();
    QCOMPARE(g.end, g.times[95]);
    QCOMPARE(g.start, start);
    QCOMPARE(seriesAOf(v.get()).size(), 96 * 64);
    // The range fields show whole seconds, rounded up.
    const QDateTime shownStart = child<QDateTimeEdit>(v.get(), "stDTE")->dateTime();
    QCOMPARE(shownStart.time().msec(), 0);
    QVERIFY(shownStart >= dateTimeFromTicks(start));
    QVERIFY(shownStart.addMSecs(-1000) < dateTimeFromTicks(start));
    QCOMPARE(child<QDateTimeEdit>(v.get(), "endDTE")->dateTime(), rangeTimeShown(g.times[95]));

    // Closing with nothing done keeps both.
    QVERIFY(show(v.get()));
    v->hide();
    QCOMPARE(g.end, g.times[95]);
    QCOMPARE(g.start, start);
    QVERIFY(!v->adcInverted);
}

void TestSignalViewer::emptyCopyKeepsTheEnd()
{
    Generic g(0);
    g.end = 777;
    auto v = g.viewer();
    QCOMPARE(g.end, qint64(777));
    // A mode that does not fit the constructor copies nothing either.
    Generic other(100);
    other.end = 888;
    auto hrvMode = other.viewer(5);
    QCOMPARE(other.end, qint64(888));
    QVERIFY(seriesAOf(hrvMode.get()).isEmpty());
}

void TestSignalViewer::showDrawsTheWholeRecording()
{
    Generic g(400);  // 384 packets copied: 96 s
    g.tagTimes = {g.times[10], g.times[200]};
    g.tagLabels = {"first", "second"};
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    auto *time = child<QSlider>(v.get(), "TimeSlider");
    QCOMPARE(time->maximum(), 95);
    QCOMPARE(time->value(), 95);
    QCOMPARE(secondsOf(v.get()), 95);
    QCOMPARE(child<QLabel>(v.get(), "timemorelabel")->text(), QStringLiteral("95s"));
    QCOMPARE(child<QLabel>(v.get(), "timemorelabel_total")->text(), QStringLiteral("96s"));
    QCOMPARE(child<QLabel>(v.get(), "timemorelabel_now")->text(), QStringLiteral("0s"));
    QCOMPARE(child<QSlider>(v.get(), "ShiftSlider")->maximum(), 384);
    // The line starts in the middle and snaps to the entry under it.
    QVERIFY(std::abs(lineX(v.get()) - 370) <= 1);
    const qint64 cursor = cursorOf(v.get());
    QVERIFY(g.times.contains(cursor));
    QCOMPARE(child<QDateTimeEdit>(v.get(), "middleDTE")->dateTime(), dateTimeFromTicks(cursor));
    // The window is full: the traces reach the right end.
    QCOMPARE(traceEndOf(v.get()), 731.0f);
    for (const char *view : {"drawSignalA", "drawSignalB", "drawSignalC", "drawSignalD", "drawSignalE"}) {
        const QList<QGraphicsPathItem *> p = paths(v.get(), view);
        QCOMPARE(p.size(), 1);
        QCOMPARE(p[0]->pen().color(), QColor(Qt::red));
        QCOMPARE(p[0]->pen().width(), 0);
        QVERIFY(p[0]->path().boundingRect().right() > 720);
    }
    // The tags in the strip and the tag combo.
    auto *tagCombo = child<QComboBox>(v.get(), "comboBoxTAG");
    QCOMPARE(tagCombo->count(), 2);
    QCOMPARE(tagCombo->itemText(1), QStringLiteral("second"));
    QStringList drawn;
    for (QGraphicsTextItem *text : stripTexts(v.get()))
        drawn.append(text->toPlainText());
    QCOMPARE(drawn, (QStringList{"first", "second"}));
}

// An hour on screen: plot A draws each pixel column over the swing of all its samples, so
// a 10-Hz rhythm keeps its amplitude rather than the one phase that a point a second meets.
void TestSignalViewer::longSpanShowsTheSwing()
{
    Generic g(4 * 3600);
    for (qsizetype i = 0; i < g.adc.size(); ++i)
        g.adc[i] = short(std::lround(600 * std::sin(2 * Pi * 10 * double(i) / 256.0)));
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    QVERIFY(secondsOf(v.get()) > 3500);
    const QImage picture = v->grab().toImage();
    const QRect r = child<QGraphicsView>(v.get(), "drawSignalA")->geometry();
    const int baseline = r.y() + r.height() / 2;
    const double reach = 600.0 * r.height() / 1600.0;
    int traced = 0;
    for (int x = r.left() + 1; x < r.right() - 1; ++x) {
        int top = r.bottom() + 1, bottom = r.top() - 1;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            if (isTraceRed(picture.pixelColor(x, y))) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        if (top > bottom)
            continue;
        ++traced;
        QVERIFY2(top <= baseline - reach + 2 && bottom >= baseline + reach - 2,
                 qPrintable(QStringLiteral("column %1: %2..%3").arg(x).arg(top).arg(bottom)));
    }
    QVERIFY2(traced > r.width() * 9 / 10, qPrintable(QString::number(traced)));
}

void TestSignalViewer::shortRecordings_data()
{
    QTest::addColumn<int>("packets");
    QTest::addColumn<int>("maximum");
    QTest::newRow("5 packets") << 5 << 1;
    QTest::newRow("1 packet") << 1 << 1;
    QTest::newRow("8 packets: 2 s") << 8 << 1;
    QTest::newRow("12 packets: 3 s") << 12 << 2;
}

void TestSignalViewer::shortRecordings()
{
    QFETCH(int, packets);
    QFETCH(int, maximum);
    Generic g(packets);
    g.start = g.times.first();
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    QCOMPARE(child<QSlider>(v.get(), "TimeSlider")->maximum(), maximum);
    QCOMPARE(secondsOf(v.get()), maximum);
    // The sliders bring the line back onto the data; Set Start, T+ and the pan work
    // without fault.
    child<QSlider>(v.get(), "ShiftSlider")->setValue(1);
    QVERIFY(float(lineX(v.get())) <= traceEndOf(v.get()));
    drag(v.get(), QPoint(400, 300), QPoint(100, 300));
    click(v.get(), "pushButton_TP");
    click(v.get(), "StartTimeButtion");
    QVERIFY(g.start <= g.end);
    child<QSlider>(v.get(), "ShiftSlider")->setValue(1000);
    QCOMPARE(viewStartOf(v.get()), std::max(0, packets - 6));
}

void TestSignalViewer::nothingToShow()
{
    Generic g(0);
    g.start = 100;
    g.end = 200;
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    for (const char *button : {"pushButton_TP", "StartTimeButtion", "EndTimeButton", "pushButton_spectrogram",
                               "pushButton_2D_accel", "pushButton_4"})
        click(v.get(), button);
    drag(v.get(), QPoint(400, 100), QPoint(300, 120));
    drag(v.get(), QPoint(lineX(v.get()), 100), QPoint(200, 100));
    QCOMPARE(g.start, qint64(100));
    QCOMPARE(g.end, qint64(200));
    QVERIFY(g.tagTimes.isEmpty());
    QVERIFY(!v->findChild<Spectrogram *>());
    QVERIFY(!v->findChild<twoDaccelviewer *>());
}

void TestSignalViewer::invertAndRestore()
{
    Generic g(400);
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    const QVector<short> original = seriesAOf(v.get());
    const QPainterPath before = paths(v.get(), "drawSignalA").value(0)->path();
    auto *invert = child<QCheckBox>(v.get(), "checkReverse");

    QTest::mouseClick(invert, Qt::LeftButton);
    QVERIFY(invert->isChecked());
    QVERIFY(v->adcInverted);
    QCOMPARE(seriesAOf(v.get())[5], short(-original[5]));
    QVERIFY(paths(v.get(), "drawSignalA").value(0)->path() != before);
    QCOMPARE(g.adc[5], original[5]);  // the caller's series is never touched

    // Restore brings the box and the data back together.
    click(v.get(), "pushButton_4");
    QVERIFY(!invert->isChecked());
    QVERIFY(!v->adcInverted);
    QCOMPARE(seriesAOf(v.get()), original);

    // Ticked twice: as before; and showing again starts unticked with the data as it came.
    QTest::mouseClick(invert, Qt::LeftButton);
    QTest::mouseClick(invert, Qt::LeftButton);
    QCOMPARE(seriesAOf(v.get()), original);
    QTest::mouseClick(invert, Qt::LeftButton);
    v->hide();
    QVERIFY(v->adcInverted);  // what the caller reads after the dialog closed
    QVERIFY(show(v.get()));
    QVERIFY(!invert->isChecked());
    QVERIFY(!v->adcInverted);
    QCOMPARE(seriesAOf(v.get()), original);
}

void TestSignalViewer::rangeButtonsMoveTheCallersRange()
{
    Generic g(4 * 100);
    const qint64 originalStart = g.start;
    auto v = g.viewer();
    const qint64 originalEnd = g.end;
    QVERIFY(show(v.get()));
    auto *startField = child<QDateTimeEdit>(v.get(), "stDTE");
    auto *endField = child<QDateTimeEdit>(v.get(), "endDTE");

    // The line to a quarter of the plots: Set Start takes its time, up to the second.
    drag(v.get(), QPoint(lineX(v.get()), 100), QPoint(190, 100));
    const qint64 first = cursorOf(v.get());
    click(v.get(), "StartTimeButtion");
    const QDateTime startShown = startField->dateTime();
    QCOMPARE(startShown.time().msec(), 0);
    QCOMPARE(g.start, ticksFromDateTime(startShown));
    QVERIFY(g.start >= first && g.start - first < 4096);
    QCOMPARE(g.tagLabels, QVector<QString>{"START"});
    QCOMPARE(g.tagTimes, QVector<qint64>{g.start});

    // Set End 20 s or so later: whole 8-s lengths from the start.
    drag(v.get(), QPoint(lineX(v.get()), 100), QPoint(lineX(v.get()) + 170, 100));
    QVERIFY(cursorOf(v.get()) - g.start >= 16 * 4096);
    click(v.get(), "EndTimeButton");
    QCOMPARE((g.end - g.start) % 32768, qint64(0));
    QVERIFY(g.end > g.start && g.end <= cursorOf(v.get()));
    QCOMPARE(endField->dateTime(), dateTimeFromTicks(g.end));
    QCOMPARE(g.tagLabels, (QVector<QString>{"START", "END"}));
    QStringList strip;
    for (QGraphicsLineItem *line : stripLines(v.get()))
        strip.append(line->pen().color().name());
    QCOMPARE(strip, (QStringList{"#000000", "#000000"}));

    // Set Start at the end's time or later is refused.
    const qint64 start = g.start;
    drag(v.get(), QPoint(lineX(v.get()), 100), QPoint(700, 100));
    click(v.get(), "StartTimeButtion");
    QCOMPARE(g.start, start);
    // Set End before the start is refused too.
    drag(v.get(), QPoint(lineX(v.get()), 100), QPoint(20, 100));
    const qint64 end = g.end;
    click(v.get(), "EndTimeButton");
    QCOMPARE(g.end, end);

    // Restore: the range the viewer was opened with; the tags stay.
    click(v.get(), "pushButton_4");
    QCOMPARE(g.start, originalStart);
    QCOMPARE(g.end, originalEnd);
    QCOMPARE(startField->dateTime(), rangeTimeShown(originalStart));
    QCOMPARE(g.tagLabels, (QVector<QString>{"START", "END"}));
    QCOMPARE(child<QComboBox>(v.get(), "comboBoxTAG")->count(), 2);
}

void TestSignalViewer::cursorLineFollowsTheMouse()
{
    Generic g(400);
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    const int x = lineX(v.get());
    // Taken 19 pixels beside it on plot C, it follows the mouse and snaps to an entry.
    QTest::mousePress(v.get(), Qt::LeftButton, {}, QPoint(x + 19, 300));
    QTest::mouseMove(v.get(), QPoint(200, 300));
    QVERIFY(std::abs(lineX(v.get()) - 200) <= 1);
    QCOMPARE(child<QDateTimeEdit>(v.get(), "middleDTE")->dateTime(), dateTimeFromTicks(cursorOf(v.get())));
    // Left of plot A it stays.
    QTest::mouseMove(v.get(), QPoint(3, 300));
    QVERIFY(std::abs(lineX(v.get()) - 200) <= 1);
    QTest::mouseRelease(v.get(), Qt::LeftButton, {}, QPoint(3, 300));
    QCOMPARE(v->cursor().shape(), Qt::ArrowCursor);
    // Released, moves do not take it along.
    QTest::mouseMove(v.get(), QPoint(500, 300));
    QVERIFY(std::abs(lineX(v.get()) - 200) <= 1);
    const int viewStart = viewStartOf(v.get());
    QCOMPARE(viewStart, 0);

    // A recording shorter than the window: the line stops at its last entry.
    Generic shortOne(400);
    auto w = shortOne.viewer();
    QVERIFY(show(w.get()));
    child<QSlider>(w.get(), "TimeSlider")->setValue(95);
    child<QSlider>(w.get(), "ShiftSlider")->setValue(200);
    QVERIFY(traceEndOf(w.get()) < 731.0f);
    drag(w.get(), QPoint(lineX(w.get()), 100), QPoint(720, 100));
    QCOMPARE(lineX(w.get()), int(traceEndOf(w.get())));
    QCOMPARE(cursorOf(w.get()), shortOne.times[383]);
}

void TestSignalViewer::tagPlusTwice()
{
    Generic g(400);
    g.tagTimes = {g.times[0]};
    g.tagLabels = {"early"};
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    const qint64 cursor = cursorOf(v.get());
    click(v.get(), "pushButton_TP");
    QCOMPARE(child<QTextEdit>(v.get(), "TagText")->toPlainText(), QStringLiteral("New Tag"));
    click(v.get(), "pushButton_TP");
    QCOMPARE(child<QTextEdit>(v.get(), "TagText_2")->toPlainText(), QStringLiteral("New Tag"));
    click(v.get(), "pushButton_TP");  // two tags at that time already
    QCOMPARE(g.tagLabels, (QVector<QString>{"early", "New Tag", "New Tag"}));
    QCOMPARE(g.tagTimes, (QVector<qint64>{g.times[0], cursor, cursor}));
    QCOMPARE(child<QComboBox>(v.get(), "comboBoxTAG")->count(), 3);
}

void TestSignalViewer::selectingTagsKeepsTheirLabels()
{
    Generic g(400);
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    // Three tags close together at the cursor; labels that look like markup.
    const qint64 t = cursorOf(v.get());
    g.tagTimes = {t, t, t + 1024};
    g.tagLabels = {"<b>bold</b>", "a &amp; b", "third"};
    child<QSlider>(v.get(), "ShiftSlider")->setValue(1);
    child<QSlider>(v.get(), "ShiftSlider")->setValue(0);
    const int x = lineX(v.get());

    QTest::mousePress(v.get(), Qt::LeftButton, {}, QPoint(x + 2, 470));
    QTest::mouseRelease(v.get(), Qt::LeftButton, {}, QPoint(x + 2, 470));
    auto *first = child<QTextEdit>(v.get(), "TagText");
    auto *second = child<QTextEdit>(v.get(), "TagText_2");
    QCOMPARE(first->toPlainText(), QStringLiteral("<b>bold</b>"));
    QCOMPARE(second->toPlainText(), QStringLiteral("a &amp; b"));
    QCOMPARE(g.tagLabels, (QVector<QString>{"<b>bold</b>", "a &amp; b", "third"}));
    QVERIFY(!child<QPushButton>(v.get(), "pushButton_TP")->isEnabled());
    QVERIFY(child<QPushButton>(v.get(), "pushButton_TM")->isEnabled());
    QStringList texts;
    for (QGraphicsTextItem *text : stripTexts(v.get()))
        texts.append(text->toPlainText());
    texts.sort();
    QCOMPARE(texts, (QStringList{"<b>bold</b>", "a &amp; b", "third"}));
    for (QGraphicsLineItem *line : stripLines(v.get()))
        QCOMPARE(line->pen().color(), QColor(Qt::green));
    QCOMPARE(stripLines(v.get()).size(), 3);

    // Typing renames the tag the field shows.
    second->setPlainText(QStringLiteral("renamed"));
    QCOMPARE(g.tagLabels, (QVector<QString>{"<b>bold</b>", "renamed", "third"}));
    QCOMPARE(child<QComboBox>(v.get(), "comboBoxTAG")->itemText(1), QStringLiteral("renamed"));

    // T- removes every selected tag.
    click(v.get(), "pushButton_TM");
    QVERIFY(g.tagTimes.isEmpty());
    QVERIFY(g.tagLabels.isEmpty());
    QCOMPARE(child<QComboBox>(v.get(), "comboBoxTAG")->count(), 0);
    QVERIFY(first->toPlainText().isEmpty());
    QVERIFY(child<QPushButton>(v.get(), "pushButton_TP")->isEnabled());

    // START and END cannot be selected.
    click(v.get(), "StartTimeButtion");
    QTest::mousePress(v.get(), Qt::LeftButton, {}, QPoint(x, 470));
    QTest::mouseRelease(v.get(), Qt::LeftButton, {}, QPoint(x, 470));
    QVERIFY(first->toPlainText().isEmpty());
    QVERIFY(!child<QPushButton>(v.get(), "pushButton_TM")->isEnabled());
}

void TestSignalViewer::panAndMoveTraces()
{
    Generic g(4 * 1000);  // 998 s copied: 600 s fit on screen
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    child<QSlider>(v.get(), "TimeSlider")->setValue(600);
    QCOMPARE(secondsOf(v.get()), 600);

    // 50 pixels to the left on plot A: 0.011 x 50 x 600 = 330 entries later.
    drag(v.get(), QPoint(300, 60), QPoint(250, 60));
    QCOMPARE(viewStartOf(v.get()), 330);
    QCOMPARE(child<QSlider>(v.get(), "ShiftSlider")->value(), 330);
    QCOMPARE(child<QLabel>(v.get(), "timemorelabel_now")->text(), QStringLiteral("82s"));
    // And back, on the tag strip.
    drag(v.get(), QPoint(250, 470), QPoint(300, 470));
    QCOMPARE(viewStartOf(v.get()), 0);

    // Vertical: 5 pixels do not move a trace, 6 pixels up move it 9 up.
    const int b = baselineOf(v.get(), 1);
    drag(v.get(), QPoint(300, 260), QPoint(300, 255));
    QCOMPARE(baselineOf(v.get(), 1), b);
    drag(v.get(), QPoint(300, 260), QPoint(300, 254));
    QCOMPARE(baselineOf(v.get(), 1), b - 9);
    QVERIFY(paths(v.get(), "drawSignalB").value(0)->path().boundingRect().center().y() < b);
    QCOMPARE(viewStartOf(v.get()), 0);

    // Past the end the window starts six entries before it.
    child<QSlider>(v.get(), "ShiftSlider")->setValue(child<QSlider>(v.get(), "ShiftSlider")->maximum());
    QCOMPARE(viewStartOf(v.get()), int(seriesAOf(v.get()).size() / 64) - 6);
}

void TestSignalViewer::spanChangeDrawsTheWholeWindow()
{
    Generic g(4 * 8 * 3600);  // eight hours
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    const char *views[] = {"drawSignalA", "drawSignalB", "drawSignalC", "drawSignalD", "drawSignalE"};
    const QRect a = child<QGraphicsView>(v.get(), "drawSignalA")->geometry();
    // Panned on plot A until the whole-recording span overhangs the end: the data end
    // about three quarters across.
    drag(v.get(), QPoint(500, 100), QPoint(405, 100));
    const float dataEnd = traceEndOf(v.get());
    QVERIFY2(dataEnd > a.x() + 0.7f * a.width() && dataEnd < a.x() + 0.78f * a.width(),
             qPrintable(QString::number(dataEnd)));

    // Ten seconds from there lie deep inside the data: every trace crosses the whole plot.
    dragSpan(v.get(), 10);
    QCOMPARE(secondsOf(v.get()), 10);
    for (const char *view : views) {
        const QRect r = child<QGraphicsView>(v.get(), view)->geometry();
        const QVector<int> columns = tracedColumns(v.get(), view);
        QVERIFY2(!columns.isEmpty() && columns.last() > r.x() + r.width() * 9 / 10,
                 qPrintable(QStringLiteral("%1 ends at x %2").arg(view).arg(columns.value(columns.size() - 1, -1))));
    }

    // The line near the right end, then the whole recording again: the window overhangs
    // the end once more and the line comes back onto the data.
    drag(v.get(), QPoint(lineX(v.get()), 100), QPoint(700, 100));
    QVERIFY(float(lineX(v.get())) > dataEnd + 100);
    dragSpan(v.get(), child<QSlider>(v.get(), "TimeSlider")->maximum());
    QVERIFY(std::abs(traceEndOf(v.get()) - dataEnd) <= 1.0f);
    const QVector<int> traced = tracedColumns(v.get(), "drawSignalB");
    QVERIFY(!traced.isEmpty());
    QVERIFY2(lineX(v.get()) <= traced.last() + 1 && float(lineX(v.get())) <= traceEndOf(v.get()),
             qPrintable(QStringLiteral("line at %1, trace ends at %2").arg(lineX(v.get())).arg(traced.last())));
}

namespace {

// How the span slider is changed: a key, a click in its groove left or right of the
// handle, the wheel, or the program acting for the user.
enum class SpanChange { Key, GrooveLeft, GrooveRight, WheelUp, WheelDown, Action, Value };

void changeSpan(QSlider *span, SpanChange how, int arg)
{
    switch (how) {
    case SpanChange::Key:
        QTest::keyClick(span, Qt::Key(arg));
        break;
    case SpanChange::GrooveLeft:
        QTest::mouseClick(span, Qt::LeftButton, {}, QPoint(3, span->height() / 2));
        break;
    case SpanChange::GrooveRight:
        QTest::mouseClick(span, Qt::LeftButton, {}, QPoint(span->width() - 3, span->height() / 2));
        break;
    case SpanChange::WheelUp:
    case SpanChange::WheelDown: {
        const QPointF at(span->width() / 2.0, span->height() / 2.0);
        QWheelEvent wheel(at, span->mapToGlobal(at), QPoint(), QPoint(0, how == SpanChange::WheelUp ? 120 : -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(span, &wheel);
        break;
    }
    case SpanChange::Action:
        span->triggerAction(QAbstractSlider::SliderAction(arg));
        break;
    case SpanChange::Value:
        span->setValue(arg);
        break;
    }
}

}

// Where the window's tag strip draws an entry's time (generic mode), or far off.
float TestSignalViewer::drawnAt(signalviewer *v, const QVector<qint64> &times, qint64 ticks)
{
    auto *a = child<QGraphicsView>(v, "drawSignalA");
    const QVector<TagMark> at =
        tagStripMarks({a->x(), a->width(), secondsOf(v), 4, viewStartOf(v)}, times, {ticks}, 512);
    return at.size() == 1 ? at.first().x : -1000.0f;
}

// However the span changes, the cursor time is that of the entry under the line, as a
// release of the handle makes it, and T+ puts its tag there: on the line.
void TestSignalViewer::spanChangePlacesTheCursor_data()
{
    QTest::addColumn<int>("spanFrom");  // seconds on screen before, set with the handle
    QTest::addColumn<int>("how");       // a SpanChange
    QTest::addColumn<int>("arg");       // the key, the action or the value
    const int key = int(SpanChange::Key);
    QTest::newRow("Home on one hour") << 3600 << key << int(Qt::Key_Home);
    QTest::newRow("End on one hour") << 3600 << key << int(Qt::Key_End);
    QTest::newRow("Right on one hour") << 3600 << key << int(Qt::Key_Right);
    QTest::newRow("Left on one hour") << 3600 << key << int(Qt::Key_Left);
    QTest::newRow("Up on one hour") << 3600 << key << int(Qt::Key_Up);
    QTest::newRow("Down on one hour") << 3600 << key << int(Qt::Key_Down);
    QTest::newRow("Page Up on one hour") << 3600 << key << int(Qt::Key_PageUp);
    QTest::newRow("Page Down on one hour") << 3600 << key << int(Qt::Key_PageDown);
    QTest::newRow("Right on 95 s") << 95 << key << int(Qt::Key_Right);
    QTest::newRow("Page Down on 100 s") << 100 << key << int(Qt::Key_PageDown);
    QTest::newRow("Home on 45 s") << 45 << key << int(Qt::Key_Home);
    QTest::newRow("End on 20 s") << 20 << key << int(Qt::Key_End);
    QTest::newRow("groove left of the handle") << 3600 << int(SpanChange::GrooveLeft) << 0;
    QTest::newRow("groove right of the handle") << 3600 << int(SpanChange::GrooveRight) << 0;
    QTest::newRow("groove right on 40 s") << 40 << int(SpanChange::GrooveRight) << 0;
    QTest::newRow("wheel up") << 3600 << int(SpanChange::WheelUp) << 0;
    QTest::newRow("wheel down on 120 s") << 120 << int(SpanChange::WheelDown) << 0;
    QTest::newRow("a step from the program") << 3600 << int(SpanChange::Action)
                                             << int(QAbstractSlider::SliderSingleStepAdd);
    QTest::newRow("to the minimum from the program") << 600 << int(SpanChange::Action)
                                                     << int(QAbstractSlider::SliderToMinimum);
    // 631 and 637 s leave the line (at x 370) between two entries of the window.
    for (int value : {33, 57, 95, 113, 127, 250, 631, 637, 1800})
        QTest::addRow("value %d from 3600", value) << 3600 << int(SpanChange::Value) << value;
}

void TestSignalViewer::spanChangePlacesTheCursor()
{
    QFETCH(int, spanFrom);
    QFETCH(int, how);
    QFETCH(int, arg);
    Generic g(4 * 7200);  // two hours
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    auto *span = child<QSlider>(v.get(), "TimeSlider");
    dragSpan(v.get(), spanFrom);
    QCOMPARE(secondsOf(v.get()), spanFrom);
    const qint64 before = cursorOf(v.get());

    changeSpan(span, SpanChange(how), arg);
    QVERIFY2(secondsOf(v.get()) != spanFrom, "the span did not change");
    const qint64 cursor = cursorOf(v.get());
    const int line = lineX(v.get());
    QCOMPARE(child<QDateTimeEdit>(v.get(), "middleDTE")->dateTime(), dateTimeFromTicks(cursor));
    QVERIFY(g.times.contains(cursor));
    // The line stands where the window's tag strip draws the cursor's entry.
    QVERIFY2(std::abs(drawnAt(v.get(), g.times, cursor) - float(line)) < 1.0f,
             qPrintable(QStringLiteral("the line at %1, its time drawn at %2 (%3 s from the time before)")
                            .arg(line)
                            .arg(drawnAt(v.get(), g.times, cursor))
                            .arg(double(cursor - before) / 4096.0)));
    // A release places it as well (the line kept to a pixel of where it stood).
    emit span->sliderReleased();
    QVERIFY(std::abs(lineX(v.get()) - line) <= 1);
    QVERIFY(std::abs(drawnAt(v.get(), g.times, cursorOf(v.get())) - float(lineX(v.get()))) < 1.0f);

    // T+ tags that time, drawn on the line.
    click(v.get(), "pushButton_TP");
    QCOMPARE(g.tagTimes, QVector<qint64>{cursorOf(v.get())});
    const QList<QGraphicsLineItem *> lines = stripLines(v.get());
    QCOMPARE(lines.size(), 1);
    QVERIFY2(std::abs(lines.first()->line().x1() - lineX(v.get())) < 1.0,
             qPrintable(QStringLiteral("the tag at %1, the line at %2").arg(lines.first()->line().x1()).arg(lineX(v.get()))));
}

// Where the labels of the tag strip are drawn, in dialog coordinates, against the strip's
// title and the part of the strip on show: each label measured in the font it is drawn in.
QStringList tagLabelsOutOfPlace(QWidget *w)
{
    auto *view = child<QGraphicsView>(w, "drawSignalF");
    const QRect title = child<QLabel>(w, "labelSignalF")->geometry();
    const QRect strip(view->viewport()->mapTo(w, QPoint(0, 0)), view->viewport()->size());
    QStringList wrong;
    for (QGraphicsTextItem *text : stripTexts(w)) {
        const QString label = text->toPlainText();
        const QFontMetricsF fm(text->font());
        const QPointF at = text->mapToScene(QPointF(text->document()->documentMargin(), 0));
        const qreal left = view->viewport()->mapTo(w, view->mapFromScene(at)).x();
        const qreal right = left + fm.horizontalAdvance(label);
        if (left < title.x() + title.width() || right > strip.x() + strip.width())
            wrong << QStringLiteral("\"%1\" from x %2 to %3 (title ends at %4, strip at %5)")
                         .arg(label)
                         .arg(left)
                         .arg(right)
                         .arg(title.x() + title.width())
                         .arg(strip.x() + strip.width());
    }
    return wrong;
}

void TestSignalViewer::tagStripLabelsFitTheStrip()
{
    Generic g(400);  // 384 packets: 95 s on screen from the first, the window full
    g.tagTimes = {g.times[0], g.times[0], g.times[200], g.times[379]};
    g.tagLabels = {"DataStart", "lights off", "eyes closed", "DataEnd"};
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    const QList<QGraphicsTextItem *> texts = stripTexts(v.get());
    QCOMPARE(texts.size(), 4);
    // Arial as the forms ask for it, or Liberation Sans with its metrics.
    const QString family = QFontInfo(texts[0]->font()).family();
    QVERIFY2(family == QLatin1String("Arial") || family == QLatin1String("Liberation Sans"), qPrintable(family));
    const QList<QGraphicsLineItem *> lines = stripLines(v.get());
    QCOMPARE(lines.first()->line().x1(), 10.0);  // the first entry, at the strip's left end
    QVERIFY(lines.last()->line().x1() > 725);    // the last one, at its right end
    QStringList wrong = tagLabelsOutOfPlace(v.get());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String("; "))));
    // A label in the middle stays beside its line; the two at the first entry stay one
    // above the other.
    auto beside = [](QGraphicsTextItem *t) { return t->scenePos().x(); };
    QCOMPARE(beside(texts[2]), lines[2]->line().x1());
    QCOMPARE(beside(texts[0]), beside(texts[1]));
    QVERIFY(texts[0]->scenePos().y() != texts[1]->scenePos().y());

    // Renamed to a longer label at the right end: still inside the strip.
    const int x = int(lines.last()->line().x1());
    QTest::mousePress(v.get(), Qt::LeftButton, {}, QPoint(x, 470));
    QTest::mouseRelease(v.get(), Qt::LeftButton, {}, QPoint(x, 470));
    auto *field = child<QTextEdit>(v.get(), "TagText");
    QCOMPARE(field->toPlainText(), QStringLiteral("DataEnd"));
    field->setPlainText(QStringLiteral("DataEnd of the night"));
    QCOMPARE(g.tagLabels.last(), QStringLiteral("DataEnd of the night"));
    wrong = tagLabelsOutOfPlace(v.get());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String("; "))));
}

// The rectangle each label on show takes in the strip, in scene coordinates: its text,
// measured in the font it is drawn in.
QList<QPair<QString, QRectF>> tagLabelRects(QWidget *w)
{
    QList<QPair<QString, QRectF>> rects;
    for (QGraphicsTextItem *text : stripTexts(w)) {
        const QString label = text->toPlainText();
        const QFontMetricsF fm(text->font());
        const qreal margin = text->document()->documentMargin();
        const QPointF at = text->mapToScene(QPointF(margin, margin));
        rects.append({label, QRectF(at, QSizeF(fm.horizontalAdvance(label), fm.height()))});
    }
    return rects;
}

// Tag labels that would cover each other are stacked or shifted apart, whatever their
// entries and labels, in long views and short, at the ends of the strip and inside it.
void TestSignalViewer::tagLabelsStandApart_data()
{
    QTest::addColumn<int>("hours");           // of the recording
    QTest::addColumn<int>("span");            // seconds on screen; 0: the whole recording
    QTest::addColumn<QVector<double>>("at");  // the tags' seconds from the first packet
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<bool>("allShown");       // room for every label
    QTest::newRow("START and a tag 294 s later, eight hours")
        << 8 << 0 << QVector<double>{0, 294} << QStringList{"START", "eyes closed"} << true;
    QTest::newRow("the same pair 4000 s in") << 8 << 0 << QVector<double>{4000, 4294}
                                             << QStringList{"START", "eyes closed"} << true;
    QTest::newRow("a tag and END, two hours") << 2 << 0 << QVector<double>{3000, 3020}
                                              << QStringList{"lights off", "END"} << true;
    QTest::newRow("adjacent entries, one hour") << 2 << 3600 << QVector<double>{600, 600.25, 600.5}
                                                << QStringList{"blink", "eyes closed", "blink"} << true;
    QTest::newRow("three on one entry") << 2 << 3600 << QVector<double>{1200, 1200, 1200}
                                        << QStringList{"a", "second tag", "third"} << true;
    QTest::newRow("crowding the right end") << 1 << 0 << QVector<double>{3590, 3592, 3594, 3596, 3598}
                                            << QStringList{"one", "two", "three", "four", "DataEnd"} << true;
    QTest::newRow("crowding the left end") << 1 << 0 << QVector<double>{0, 0, 3, 9, 15}
                                           << QStringList{"DataStart", "START", "n1", "lights off", "x"} << true;
    QTest::newRow("one a minute over an hour")
        << 1 << 0 << [] {
               QVector<double> t;
               for (int m = 0; m < 60; ++m)
                   t.append(m * 60.0);
               return t;
           }()
        << [] {
               QStringList l;
               for (int m = 0; m < 60; ++m)
                   l.append(QStringLiteral("tag %1").arg(m));
               return l;
           }()
        << false;
    QTest::newRow("short view, near tags") << 1 << 30 << QVector<double>{5, 5.5, 6, 20, 20.25}
                                           << QStringList{"START", "lights off", "x", "END", "DataEnd"} << true;
}

void TestSignalViewer::tagLabelsStandApart()
{
    QFETCH(int, hours);
    QFETCH(int, span);
    QFETCH(QVector<double>, at);
    QFETCH(QStringList, labels);
    QFETCH(bool, allShown);
    Generic g(4 * 3600 * hours);
    for (int k = 0; k < at.size(); ++k) {
        g.tagTimes.append(g.times[0] + qint64(at[k] * 4096));
        g.tagLabels.append(labels[k]);
    }
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    if (span > 0)
        dragSpan(v.get(), span);
    QCOMPARE(stripLines(v.get()).size(), at.size());  // every tag has its line
    const QList<QPair<QString, QRectF>> rects = tagLabelRects(v.get());
    if (allShown)
        QCOMPARE(rects.size(), at.size());
    else
        QVERIFY(rects.size() > 10);
    QStringList covered;
    for (int i = 0; i < rects.size(); ++i)
        for (int j = i + 1; j < rects.size(); ++j)
            if (rects[i].second.intersects(rects[j].second)) {
                const QRectF both = rects[i].second.intersected(rects[j].second);
                covered << QStringLiteral("\"%1\" and \"%2\" (%3 x %4 px)")
                               .arg(rects[i].first, rects[j].first)
                               .arg(both.width())
                               .arg(both.height());
            }
    QVERIFY2(covered.isEmpty(), qPrintable(covered.join(QLatin1String("; "))));
    // Inside the strip, across and down.
    const QStringList wrong = tagLabelsOutOfPlace(v.get());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String("; "))));
    const QRect strip = child<QGraphicsView>(v.get(), "drawSignalF")->geometry();
    for (const auto &r : rects)
        QVERIFY2(r.second.top() >= strip.top() && r.second.bottom() <= strip.bottom(), qPrintable(r.first));
}

void TestSignalViewer::zoom()
{
    Generic g(400);
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    auto *adc = child<QSlider>(v.get(), "adczoom");
    // The gain follows one action behind: the first step still sees 0.
    adc->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(adc->value(), 1);
    QCOMPARE(gainOf(v.get(), true), 1.0f);
    adc->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(gainOf(v.get(), true), 2.0f);
    QCOMPARE(gainOf(v.get(), false), 1.0f);
    const QRectF tall = paths(v.get(), "drawSignalA").value(0)->path().boundingRect();
    auto *other = child<QSlider>(v.get(), "otherzoom");
    other->setValue(-20);
    other->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QVERIFY(std::abs(gainOf(v.get(), false) - 1.0f / 30.0f) < 1e-5f);
    QCOMPARE(paths(v.get(), "drawSignalA").value(0)->path().boundingRect(), tall);
    QVERIFY(paths(v.get(), "drawSignalB").value(0)->path().boundingRect().height() < 3);
}

void TestSignalViewer::tagJump()
{
    Generic g(4 * 1000);
    g.tagTimes = {g.times[50], g.times[3000] + 300};
    g.tagLabels = {"near", "far"};
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    child<QSlider>(v.get(), "TimeSlider")->setValue(100);
    const int x = lineX(v.get());
    auto *combo = child<QComboBox>(v.get(), "comboBoxTAG");
    // The window moves until the tag's entry lies under the line, which keeps its place.
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    QCOMPARE(cursorOf(v.get()), g.times[3000]);
    QVERIFY(std::abs(lineX(v.get()) - x) <= 1);
    QVERIFY(viewStartOf(v.get()) > 2000);
    // A tag too early to come under the line: the window stops at the start.
    emit combo->activated(0);
    QCOMPARE(viewStartOf(v.get()), 0);
    QVERIFY(std::abs(lineX(v.get()) - x) <= 1);
    const qint64 cursor = cursorOf(v.get());
    QVERIFY(cursor > g.times[50]);
    emit combo->activated(7);  // no such tag
    QCOMPARE(cursorOf(v.get()), cursor);
}

void TestSignalViewer::bandMix()
{
    Band b(8 * 200);
    auto v = b.viewer();
    QVERIFY(show(v.get()));
    auto *combo = child<QComboBox>(v.get(), "comboBoxSignalA");
    QCOMPARE(combo->currentIndex(), 1);
    const QPainterPath m1 = paths(v.get(), "drawSignalA").value(0)->path();

    // Cancelled: back to the band it showed.
    whenModalShown([](QWidget *dialog) {
        QVERIFY(qobject_cast<mixsignaldialog *>(dialog));
        static_cast<QDialog *>(dialog)->reject();
    });
    combo->setCurrentIndex(10);
    emit combo->activated(10);
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(paths(v.get(), "drawSignalA").value(0)->path(), m1);

    // Accepted: plot A shows the mix, here twice the Alpha band.
    whenModalShown([](QWidget *dialog) {
        QVERIFY(qobject_cast<mixsignaldialog *>(dialog));
        dialog->findChild<QTextEdit *>(QStringLiteral("alphatextEdit"))->setPlainText(QStringLiteral("2"));
        static_cast<QDialog *>(dialog)->accept();
    });
    combo->setCurrentIndex(10);
    emit combo->activated(10);
    QCOMPARE(combo->currentIndex(), 10);
    const QPainterPath mix = paths(v.get(), "drawSignalA").value(0)->path();
    QVERIFY(mix != m1);
    // Alpha (7000 + swing) doubled lies above the top of the band range: at the top.
    QVERIFY(mix.boundingRect().bottom() < 60);

    // Another band on B redraws B alone.
    auto *comboB = child<QComboBox>(v.get(), "comboBoxSignalB");
    const QPainterPath g1 = paths(v.get(), "drawSignalB").value(0)->path();
    comboB->setCurrentIndex(0);
    QVERIFY(paths(v.get(), "drawSignalB").value(0)->path() != g1);
    QCOMPARE(paths(v.get(), "drawSignalA").value(0)->path(), mix);
}

void TestSignalViewer::spectrogramAndPosture()
{
    Generic g(4 * 300);
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    child<QSlider>(v.get(), "TimeSlider")->setValue(60);
    child<QSlider>(v.get(), "ShiftSlider")->setValue(40);

    click(v.get(), "pushButton_spectrogram");
    const QList<Spectrogram *> spectrograms = v->findChildren<Spectrogram *>();
    QCOMPARE(spectrograms.size(), 1);
    QVERIFY(spectrograms[0]->isVisible());
    QCOMPARE(spectrograms[0]->windowTitle(), QStringLiteral("Spectrogram Viewer [3]"));
    // 60 s from entry 40: frames one second apart.
    const int columns = spectrograms[0]->imageWidget()->columnCount();
    QVERIFY2(columns > 50 && columns < 60, qPrintable(QString::number(columns)));
    click(v.get(), "pushButton_spectrogram");
    QCOMPARE(v->findChildren<Spectrogram *>().size(), 1);
    spectrograms[0]->hide();
    click(v.get(), "pushButton_spectrogram");
    QCOMPARE(v->findChildren<Spectrogram *>().size(), 2);

    click(v.get(), "pushButton_2D_accel");
    click(v.get(), "pushButton_2D_accel");
    const QList<twoDaccelviewer *> postures = v->findChildren<twoDaccelviewer *>();
    QCOMPARE(postures.size(), 2);
    QVERIFY(postures[0]->isVisible());
    QCOMPARE(postures[0]->geometry().topLeft(), QPoint(v->x() + v->width() + 25, v->y() + 30));
}

void TestSignalViewer::renderedPicture()
{
    Generic g(4 * 120);
    g.tagTimes = {g.times[40], g.times[40], g.times[300]};
    g.tagLabels = {"eyes closed", "blink", "START"};
    auto v = g.viewer();
    QVERIFY(show(v.get()));
    const QImage picture = v->grab().toImage();
    QCOMPARE(picture.size(), QSize(773, 556));
    const QString shot = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../signalviewer.png");
    QVERIFY(picture.save(shot));
    // The trace of plot A is red on the picture, inside plot A.
    int red = 0;
    for (int y = 32; y < 233; ++y) {
        for (int x = 10; x < 731; ++x) {
            const QColor c = picture.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    }
    QVERIFY(red > 500);
}

void TestSignalViewer::openedFromTheOptionsView_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("generic") << int(ConvertMode::RawToEdf);
    QTest::newRow("HRV") << int(ConvertMode::HrvEdfToEdf);
    QTest::newRow("band power") << int(ConvertMode::BandPowerEdfToWav);
}

void TestSignalViewer::openedFromTheOptionsView()
{
    QFETCH(int, mode);
    TemporaryWorkingDirectory dir;  // the options dialog reads its configuration here
    ScriptedPrompt prompt;
    // The caller's side: one slot of five minutes, from a whole second plus 100 ticks.
    const qint64 t0 = ticksFromDateTime(QDateTime(QDate(2014, 1, 5), QTime(12, 30, 45))) + 100;
    QString outDir;
    std::array<quint8, kSignalSlots> slotPdn;
    slotPdn.fill(255);
    slotPdn[2] = 12;
    DataType dataType = DataType::Generic;
    float alphaHz = DefaultAlphaHz, sigmaHz = DefaultSigmaHz;
    bool useProfile = false, rrFile = false;
    GenericSignalSet generic;
    HrvSignalSet hrv;
    BandPowerSignalSet band;
    TagList tags;
    std::unique_ptr<ConvertOptionsWindow> d;
    const bool isGeneric = mode <= 4;
    if (isGeneric) {
        putGenericSlot(generic, 2, makeGenericSlot(4 * 300, t0));
        d = std::make_unique<ConvertOptionsWindow>(&outDir, slotPdn.data(), &dataType, &alphaHz, &sigmaHz, &generic,
                                                   &tags.times, &tags.labels, ConvertMode(mode), &useProfile,
                                                   nullptr, &rrFile);
    } else if (mode <= 6) {
        putHrvSlot(hrv, 2, 32 * 300, t0);
        d = std::make_unique<ConvertOptionsWindow>(&outDir, slotPdn.data(), &alphaHz, &sigmaHz, &dataType, &hrv,
                                                   &tags.times, &tags.labels, ConvertMode(mode), &useProfile, nullptr);
    } else {
        putBandPowerSlot(band, 2, 8 * 300, t0);
        d = std::make_unique<ConvertOptionsWindow>(&outDir, &alphaHz, &sigmaHz, slotPdn.data(), &dataType, &band,
                                                   &tags.times, &tags.labels, ConvertMode(mode), &useProfile, nullptr);
    }
    auto *optionsStart = child<QDateTimeEdit>(d.get(), "stDTE");
    auto *optionsEnd = child<QDateTimeEdit>(d.get(), "endDTE");
    auto *view = child<QPushButton>(d.get(), "viewPB");

    // Set Start a quarter into the plots and Set End further on; Invert (generic data).
    QDateTime start, end;
    QString labels;
    whenModalShown([&](QWidget *dialog) {
        auto *v = qobject_cast<signalviewer *>(dialog);
        if (!v)
            return;
        labels = isGeneric ? QStringLiteral("GenericlabelADC") : mode <= 6 ? QStringLiteral("ECGlabelRR")
                                                                           : QStringLiteral("comboBoxSignalA");
        if (!v->findChild<QWidget *>(labels)->isVisible())
            labels.clear();
        drag(v, QPoint(lineX(v), 100), QPoint(190, 100));
        click(v, "StartTimeButtion");
        drag(v, QPoint(lineX(v), 100), QPoint(600, 100));
        click(v, "EndTimeButton");
        if (isGeneric)
            QTest::mouseClick(child<QCheckBox>(v, "checkReverse"), Qt::LeftButton);
        start = child<QDateTimeEdit>(v, "stDTE")->dateTime();
        end = child<QDateTimeEdit>(v, "endDTE")->dateTime();
        v->close();
    });
    view->click();
    QVERIFY(!labels.isEmpty());
    QVERIFY(start.isValid() && end.isValid());
    QVERIFY(end > start);
    // The dialog shows the range the viewer set, and has its tags; generic: its Invert box.
    QCOMPARE(optionsStart->dateTime(), start);
    QCOMPARE(optionsEnd->dateTime(), end);
    QCOMPARE(tags.labels, (QVector<QString>{"START", "END"}));
    QCOMPARE(tags.times.first(), ticksFromDateTime(start));
    QCOMPARE(child<QCheckBox>(d.get(), "checkReverse")->isChecked(), isGeneric);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!d->findChild<signalviewer *>());

    // Viewed again: the viewer holds only that range; a new start, then Restore, gives
    // the dialog back the range this view began with.
    QDateTime shownStart;
    whenModalShown([&](QWidget *dialog) {
        auto *v = qobject_cast<signalviewer *>(dialog);
        if (!v)
            return;
        shownStart = child<QDateTimeEdit>(v, "stDTE")->dateTime();
        drag(v, QPoint(lineX(v), 100), QPoint(400, 100));
        click(v, "StartTimeButtion");
        click(v, "pushButton_4");
        v->reject();  // Escape: closed without the close handler
    });
    view->click();
    QCOMPARE(shownStart, start);
    QCOMPARE(optionsStart->dateTime(), start);
    QCOMPARE(optionsEnd->dateTime(), end);
    QCOMPARE(tags.labels.count(QStringLiteral("START")), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!d->findChild<signalviewer *>());

    // Ok converts that range: the viewed slot is cut to it.
    child<QDialogButtonBox>(d.get(), "buttonBox")->button(QDialogButtonBox::Ok)->click();
    const QVector<qint64> *times = isGeneric ? generic.times[2].get() : mode <= 6 ? hrv.times[2].get() : band.times[2].get();
    QVERIFY(!times->isEmpty());
    QVERIFY(times->first() >= ticksFromDateTime(start) - 4);
    QVERIFY(times->last() <= ticksFromDateTime(end) + 4);
}

void TestSignalViewer::viewThatCannotBeHad_data()
{
    // Where the memory runs out: the viewer's copies of a recording that ends off a whole
    // chunk, the ADC copy that Invert needs of a recording it shares whole, or the options
    // dialog's range step, which rebuilds the series cut to a narrowed range before any
    // viewer is built.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("step");
    QTest::newRow("generic load") << int(SignalKind::Generic) << int(MemoryStep::Load);
    QTest::newRow("HRV load") << int(SignalKind::Hrv) << int(MemoryStep::Load);
    QTest::newRow("band power load") << int(SignalKind::Band) << int(MemoryStep::Load);
    QTest::newRow("invert") << int(SignalKind::Generic) << int(MemoryStep::Invert);
    QTest::newRow("generic range") << int(SignalKind::Generic) << int(MemoryStep::Range);
    QTest::newRow("HRV range") << int(SignalKind::Hrv) << int(MemoryStep::Range);
    QTest::newRow("band power range") << int(SignalKind::Band) << int(MemoryStep::Range);
}

void TestSignalViewer::viewThatCannotBeHad()
{
    QFETCH(int, kind);
    QFETCH(int, step);
    if (qEnvironmentVariableIsSet(kMemoryChildVariable)) {
        viewUnderAMemoryLimit(SignalKind(kind), MemoryStep(step));
        return;
    }
    if (kAddressSanitized)
        QSKIP("an AddressSanitizer build cannot run under an address-space limit");
    // In a fresh process: its address space is bounded, and a crash must not end the test.
    VERIFY_FRESH_PROCESS_PASSED(failureInFreshProcess(kMemoryChildVariable));
}

// A long recording viewed from the options dialog, with the address space bound to what
// the process holds and less than the viewer's copies (a day of generic or HRV data, three
// days of band levels: 44, 50 and 58 MB); then a small EDF+ recording
// viewed from the same converter window. An EDF+ recording holds whole chunks, which the
// viewer shares with the caller until Invert. One read from raw packets, or cut to a
// range, ends anywhere, and the viewer copies it whole at once. With the range narrowed,
// the series are cut before the viewer comes, under a bound that leaves less than the
// larger of them: the dialog says so, builds no viewer and stays until cancelled.
void TestSignalViewer::viewUnderAMemoryLimit(SignalKind kind, MemoryStep step)
{
    // Large blocks each get a mapping of their own, and give it back when freed: what the
    // bound leaves is what a new block can have.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    TemporaryWorkingDirectory dir;  // the options dialog reads its configuration here
    QVERIFY(dir.isValid());
    constexpr qint64 kRoom = qint64(24) << 20;
    constexpr int kDay = 86400;
    const QDateTime start(QDate(2014, 1, 5), QTime(12, 30, 45));
    const QString big = dir.filePath(QStringLiteral("E20140105_123045_42.edf"));
    if (step == MemoryStep::Invert)
        QVERIFY(writeGenericEdfFile(big, makeGenericSlot(4 * kDay, ticksFromDateTime(start)), start, {}, {}) > 0);
    const QString small = dir.filePath(QStringLiteral("E20140106_080000_42.edf"));
    QVERIFY(writeGenericEdfFile(small, makeGenericSlot(4 * 64, ticksFromDateTime(start.addDays(1))),
                                start.addDays(1), {}, {}) > 0);

    ScriptedPrompt prompt;
    ConvertWindow w;
    w.show();
    const QString memoryText = QStringLiteral("Not enough memory to show [42]");
    auto plotsDrawn = [](signalviewer *v) {
        int drawn = 0;
        for (const char *view : {"drawSignalA", "drawSignalB", "drawSignalC", "drawSignalD", "drawSignalE"})
            drawn += paths(v, view).isEmpty() ? 0 : 1;
        return drawn;
    };
    // Views once from the next options dialog, `look` acting on the viewer, the address
    // space bound while the viewer is built when asked; then cancels. `viewed` says whether
    // it viewed.
    using Look = std::function<void(signalviewer *)>;
    auto viewNextOptions = [](const Look &look, bool bound, bool &viewed) {
        viewed = false;
        whenModalShown([look, bound, &viewed](QWidget *dialog) {
            auto *options = qobject_cast<ConvertOptionsWindow *>(dialog);
            if (!options)
                return;
            whenViewerShown([look, &viewed](signalviewer *v) {
                viewed = true;
                look(v);
                v->close();
            });
            if (bound && !boundAddressSpace(kRoom))
                qWarning("the address space could not be bound");
            child<QPushButton>(options, "viewPB")->click();
            boundAddressSpace(-1);
            child<QDialogButtonBox>(options, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
        });
    };
    auto viewFile = [&](const QString &input, const Look &look) {
        bool viewed = false;
        viewNextOptions(look, false, viewed);
        child<QLineEdit>(&w, "inLE")->setText(input);
        child<QPushButton>(&w, "cnvtPB")->click();
        return viewed;
    };

    // A small recording first, as the user may view one before: the threads the options
    // dialog starts are there before the address space is bound.
    QVERIFY(viewFile(small, [](signalviewer *) {}));

    // The big recording: the message, and the viewer stays up and usable.
    bool usable = false;
    QString title;
    QStringList said;
    bool changed = true;
    int drawn = -1;
    QString total;
    const Look failing = [&](signalviewer *v) {
        title = v->windowTitle();
        if (step == MemoryStep::Invert) {
            const short first = seriesAOf(v).value(0);
            if (!boundAddressSpace(kRoom))
                qWarning("the address space could not be bound");
            QTest::mouseClick(child<QCheckBox>(v, "checkReverse"), Qt::LeftButton);
            boundAddressSpace(-1);
            changed = child<QCheckBox>(v, "checkReverse")->isChecked() || v->adcInverted
                      || seriesAOf(v).value(0) != first;
        }
        said = prompt.texts();
        drawn = plotsDrawn(v);
        total = child<QLabel>(v, "timemorelabel_total")->text();
        // The window answers: Restore resets the view, and with data the span slider redraws.
        click(v, "pushButton_4");
        usable = v->isVisible() && child<QLabel>(v, "timemorelabel_now")->text() == QLatin1String("0s");
        if (step == MemoryStep::Invert) {
            dragSpan(v, 10);
            usable = usable && child<QLabel>(v, "timemorelabel")->text() == QLatin1String("10s");
        }
    };
    if (step == MemoryStep::Invert) {
        QVERIFY(viewFile(big, failing));
    } else {
        // Three entries past whole chunks.
        constexpr int past = 3;
        const qint64 first = ticksFromDateTime(start);
        GenericSignalSet generic;
        HrvSignalSet hrv;
        BandPowerSignalSet band;
        ConvertOptions options;
        options.slotPdn[0] = 42;
        float alphaHz = DefaultAlphaHz, sigmaHz = DefaultSigmaHz;
        ConvertOptionsBinding binding;
        if (kind == SignalKind::Generic) {
            putGenericSlot(generic, 0, makeGenericSlot(4 * kDay + past, first));
            binding = options.bind(ConvertMode::RawToEdf, &alphaHz, &sigmaHz, &generic);
        } else if (kind == SignalKind::Hrv) {
            putHrvSlot(hrv, 0, 32 * kDay + past, first);
            binding = options.bind(ConvertMode::HrvEdfToEdf, &alphaHz, &sigmaHz, &hrv);
        } else {
            putBandPowerSlot(band, 0, 8 * 3 * kDay + past, first);
            binding = options.bind(ConvertMode::BandPowerEdfToEdf, &alphaHz, &sigmaHz, &band);
        }
        bool viewed = false;
        if (step == MemoryStep::Range) {
            constexpr qint64 kRangeRoom = qint64(4) << 20;
            whenModalShown([&](QWidget *dialog) {
                auto *options = qobject_cast<ConvertOptionsWindow *>(dialog);
                if (!options)
                    return;
                // The second half of the recording.
                auto *st = child<QDateTimeEdit>(options, "stDTE");
                const QDateTime end = child<QDateTimeEdit>(options, "endDTE")->dateTime();
                st->setDateTime(st->dateTime().addMSecs(st->dateTime().msecsTo(end) / 2));
                // A viewer that comes anyway is noted and closed, not waited on.
                QTimer closer;
                closer.setInterval(10);
                QObject::connect(&closer, &QTimer::timeout, [&viewed] {
                    if (auto *v = qobject_cast<signalviewer *>(QApplication::activeModalWidget())) {
                        viewed = true;
                        v->close();
                    }
                });
                closer.start();
                if (!boundAddressSpace(kRangeRoom))
                    qWarning("the address space could not be bound");
                child<QPushButton>(options, "viewPB")->click();
                boundAddressSpace(-1);
                closer.stop();
                said = prompt.texts();
                title = prompt.messages.isEmpty() ? QString() : prompt.messages.first().title;
                usable = options->isVisible() && child<QPushButton>(options, "viewPB")->isEnabled()
                         && !options->findChild<signalviewer *>();
                child<QDialogButtonBox>(options, "buttonBox")->button(QDialogButtonBox::Cancel)->click();
            });
            QCOMPARE(ConvertOptionsWindow(binding, &w).exec(), int(QDialog::Rejected));
            QVERIFY(!viewed);
        } else {
            viewNextOptions(failing, true, viewed);
            ConvertOptionsWindow(binding, &w).exec();
            QVERIFY(viewed);
        }
    }
    QCOMPARE(title, QStringLiteral("[42]"));
    QCOMPARE(said, QStringList{memoryText});
    QVERIFY(usable);
    if (step == MemoryStep::Load) {
        // Nothing of the recording is shown.
        QCOMPARE(total, QStringLiteral("0s"));
        QCOMPARE(drawn, 0);
    } else if (step == MemoryStep::Invert) {
        // The copy, the box and the plots stay as they were.
        QVERIFY(!changed);
        QCOMPARE(total, QString::number(kDay) + QLatin1Char('s'));
        QCOMPARE(drawn, 5);
    }

    // A small recording then views, and inverts, as ever.
    short small0 = 0, inverted0 = 0;
    bool checked = false;
    QVERIFY(viewFile(small, [&](signalviewer *v) {
        drawn = plotsDrawn(v);
        total = child<QLabel>(v, "timemorelabel_total")->text();
        small0 = seriesAOf(v).value(0);
        QTest::mouseClick(child<QCheckBox>(v, "checkReverse"), Qt::LeftButton);
        checked = child<QCheckBox>(v, "checkReverse")->isChecked();
        inverted0 = seriesAOf(v).value(0);
    }));
    QCOMPARE(total, QStringLiteral("64s"));
    QCOMPARE(drawn, 5);
    QVERIFY(checked);
    QVERIFY(small0 != 0);
    QCOMPARE(inverted0, short(-small0));
    QCOMPARE(prompt.texts(), QStringList{memoryText});
}

QTEST_MAIN(TestSignalViewer)
#include "tst_signalviewer.moc"
