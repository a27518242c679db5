// The live display window on the offscreen platform, fed with a synthetic sensor.
#include "live/showdatawindow.h"

#include "files/rawfile.h"
#include "live/twodaccelviewer.h"
#include "widgets/windowlook.h"
#include "livesignal.h"

#include <QCheckBox>
#include <QFrame>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <QtTest>

namespace {

// The six buttons pressAll clicks, in form order; the view list below names the same six displays
// in a different order, so the two lists are never walked together.
const char *const kToggles[] = {"checkADC", "checkTemp", "checkAccx", "checkAccy", "checkAccz", "checkSpectrogram"};
const char *const kViews[] = {"drawTemp", "drawAccx", "drawAccy", "drawAccz", "drawADC", "drawfft"};

// Looks a child up by object name, logging the missing name before returning null so a failing
// test names the widget it could not find.
template <class T = QWidget>
T *child(const QWidget &w, const char *name)
{
    T *found = w.findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no widget %s", name);
    return found;
}

QGraphicsScene *sceneOf(const QWidget &w, const char *view)
{
    return child<QGraphicsView>(w, view)->scene();
}

// Clicks each display button once; form() checks they all start unchecked, so afterwards every
// display is switched on.
void pressAll(showdatawindow &w)
{
    for (const char *name : kToggles)
        child<QPushButton>(w, name)->click();
}

// What a view shows, as pixels.
QImage shown(const QWidget &w, const char *view)
{
    // Grabs the viewport rather than the view so that the pixels compared are only the scene's
    // drawing, without the view's frame.
    return child<QGraphicsView>(w, view)->viewport()->grab().toImage();
}

// Snapshots of the six views in kViews order, compared as whole lists to tell whether any display
// changed.
QList<QImage> allViews(const QWidget &w)
{
    QList<QImage> images;
    for (const char *name : kViews)
        images << shown(w, name);
    return images;
}

// Binds the window to the sensor, shows it with every button down and feeds it the
// sensor's first packets; true when the window took every one.
bool startFed(showdatawindow &w, const SyntheticSensor &sensor, int packets)
{
    // Binding comes before show() so the counter and the posture viewer see a device number, and
    // the buttons are pressed before any packet so every display draws from the first one.
    w.attachDevice(sensor.pdn);
    w.show();
    pressAll(w);
    bool taken = true;
    for (int n = 0; n < packets; ++n) {
        const UcPacket p = sensor.record(n);
        // receivePacket is evaluated before the && so every packet is still fed after one is
        // refused.
        taken = w.receivePacket(&p) == 1 && taken;
    }
    return taken;
}

// rgb() always reports an opaque colour, so the colour's alpha takes no part in a pixel
// comparison.
QRgb rgbOf(const HsvColour &c)
{
    return QColor::fromHsv(c.hue, c.saturation, c.value, c.alpha).rgb();
}

// Scene y of the middle of bin i's band in the spectrogram of the form's view, all bins shown.
double binMiddle(int i)
{
    // The band runs from scene y 426 up to 200, 226 units tall like the view. Bin i's top is 426
    // minus its log distance from bin 1 times yScale, so bin 256's top is exactly 200. The middle
    // averages the tops of bins i and i-1. yScale is worked out in float before widening, so it
    // carries float rounding.
    const double *binLog = DisplaySpectrum::binLogTable();
    const double yScale = double(float(226) / float(binLog[256] - binLog[1]));
    const double bottom = 200 + 226;
    const double top = bottom - (binLog[i] - binLog[1]) * yScale;
    const double below = bottom - (binLog[i - 1] - binLog[1]) * yScale;
    return (top + below) / 2;
}

}

// Each private slot is one test run by QTest; a slot ending in _data supplies the rows for the
// slot of the same name, which runs once per row.
class TestShowDataWindow : public QObject {
    Q_OBJECT
private slots:
    void form_data();
    void form();
    void constructed();
    void bindFeedAndDraw();
    void otherPacketsChangeNothing_data();
    void otherPacketsChangeNothing();
    void shortPacketReadInItsLayout();
    void pauseHoldsEverything();
    void countFollowsShowAndClose();
    void postureViewerFollowsTheWindow();
    void sliderLabels_data();
    void sliderLabels();
    void controlsReachTheDisplay();
    void scenesStayBounded();
};

void TestShowDataWindow::form_data()
{
    // kind is a class name checked with inherits(), size is compared only when valid, and hand
    // says whether a pointing-hand cursor is required or forbidden.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("hand");

    // A row with no size gets an invalid QSize, which form() leaves unchecked.
    auto row = [](const char *name, const char *kind, const char *text, QSize size = QSize(), bool hand = false) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << QString::fromUtf8(text)
                            << size << hand;
    };
    row("drawADC", "QGraphicsView", "", QSize(401, 141));
    row("drawAccx", "QGraphicsView", "", QSize(141, 101));
    row("drawAccy", "QGraphicsView", "", QSize(141, 101));
    row("drawAccz", "QGraphicsView", "", QSize(141, 101));
    row("drawTemp", "QGraphicsView", "", QSize(141, 81));
    row("drawfft", "QGraphicsView", "", QSize(402, 226));
    row("checkADC", "QPushButton", "Signal", QSize(), true);
    row("checkTemp", "QPushButton", "Temp", QSize(), true);
    row("checkAccx", "QPushButton", "X", QSize(), true);
    row("checkAccy", "QPushButton", "Y", QSize(), true);
    row("checkAccz", "QPushButton", "Z", QSize(), true);
    row("checkSpectrogram", "QPushButton", "Spectrogram", QSize(), true);
    row("CheckPauseShow", "QCheckBox", "Pause");
    row("checkReverse", "QCheckBox", "Signal Invert", QSize(), true);
    row("zoomctrl", "QSlider", "", QSize(), true);
    row("timeSlider", "QSlider", "", QSize(), true);
    row("timemorelabel", "QLabel", "4s");
    row("FFT_TimeSlider", "QSlider", "", QSize(), true);
    row("label_3", "QLabel", "128Hz");
    row("FFTGainSlider", "QSlider", "", QSize(), true);
    row("label_4", "QLabel", "Gain");
    row("fftkfactor", "QTextEdit", "8");
    row("fftcofactor", "QTextEdit", "0");
    row("label_11", "QLabel", "Gain");
    row("label_12", "QLabel", "Offset");
    row("fftbutton", "QPushButton", "Set");
    row("pushButton_2D_accel", "QPushButton", "Posture Viewer", QSize(), true);
    row("label_8", "QLabel", "RF: ");
    row("EDM", "QLabel", "");
    // Rich-text labels are matched by containment, since the label's text may wrap the image tag
    // in further markup.
    row("label", "QLabel", "<img src=\":/images/images/LEDbar.png\"/>", QSize(5, 226));
    row("label_2", "QLabel", "<img src=\":/images/images/LEDbar.png\"/>", QSize(5, 226));
    row("middle_line_adc", "QFrame", "");
    row("middle_line_x", "QFrame", "");
    row("middle_line_y", "QFrame", "");
    row("middle_line_z", "QFrame", "");
    row("middle_line_z_2", "QFrame", "");
}

void TestShowDataWindow::form()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QSize, size);
    QFETCH(bool, hand);
    int count = 0;
    // A fresh window per row, so every check sees the form as constructed, before any click or
    // packet.
    showdatawindow w(&count);
    QWidget *widget = w.findChild<QWidget *>(name);
    QVERIFY(widget);
    QVERIFY(widget->inherits(kind.toLatin1()));
    QVERIFY(widget->isVisibleTo(&w));
    // Buttons, including the Pause and Invert check boxes, must carry their caption and start
    // unpressed.
    if (auto *b = qobject_cast<QAbstractButton *>(widget)) {
        QCOMPARE(b->text(), text);
        QVERIFY(!b->isChecked());
    } else if (auto *l = qobject_cast<QLabel *>(widget)) {
        if (text.startsWith('<'))
            QVERIFY(l->text().contains(text));
        else
            QCOMPARE(l->text(), text);
    } else if (auto *e = qobject_cast<QTextEdit *>(widget)) {
        QCOMPARE(e->toPlainText(), text);
        QCOMPARE(e->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(e->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    } else if (auto *v = qobject_cast<QGraphicsView *>(widget)) {
        QCOMPARE(v->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(v->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    } else if (auto *f = qobject_cast<QFrame *>(widget); f && kind == "QFrame") {
        QCOMPARE(f->frameShape(), QFrame::HLine);
        QCOMPARE(f->frameShadow(), QFrame::Sunken);
    }
    if (size.isValid())
        QCOMPARE(widget->size(), size);
    // Compared both ways: a row without hand fails if the widget shows a pointing hand.
    QCOMPARE(widget->cursor().shape() == Qt::PointingHandCursor, hand);
}

void TestShowDataWindow::constructed()
{
    int count = 0;
    // The counter is passed by pointer and shared; constructing a window must leave it at zero.
    showdatawindow w(&count);
    QCOMPARE(w.objectName(), QStringLiteral("showdatawindow"));
    QCOMPARE(w.windowTitle(), QStringLiteral("PDN-1"));
    QCOMPARE(w.size(), QSize(590, 460));
    QCOMPARE(w.minimumSize(), QSize(590, 460));
    QCOMPARE(w.maximumSize(), QSize(590, 460));
    QCOMPARE(w.styleSheet(), QString::fromLatin1(kFormStyleSheet));
    // -1 is the device number before any attachDevice call.
    QCOMPARE(w.pdn(), -1);
    QVERIFY(!w.isShown());
    QVERIFY(!w.postureViewer());
    QCOMPARE(count, 0);

    auto *zoom = child<QSlider>(w, "zoomctrl");
    QCOMPARE(zoom->orientation(), Qt::Vertical);
    QCOMPARE(zoom->minimum(), -100);
    QCOMPARE(zoom->maximum(), 100);
    QCOMPARE(zoom->value(), 0);
    auto *gain = child<QSlider>(w, "FFTGainSlider");
    QCOMPARE(gain->orientation(), Qt::Vertical);
    QCOMPARE(gain->minimum(), -100);
    QCOMPARE(gain->maximum(), 100);
    QCOMPARE(gain->value(), 0);
    // The time span moves in steps of 128 between 128 and 15360 and starts at 1024, which the
    // form's label shows as 4s.
    auto *time = child<QSlider>(w, "timeSlider");
    QCOMPARE(time->minimum(), 128);
    QCOMPARE(time->maximum(), 15360);
    QCOMPARE(time->singleStep(), 128);
    QCOMPARE(time->pageStep(), 128);
    QCOMPARE(time->value(), 1024);
    // The highest bin shown moves in steps of 16 up to 256 and starts at all bins.
    auto *bins = child<QSlider>(w, "FFT_TimeSlider");
    QCOMPARE(bins->minimum(), 16);
    QCOMPARE(bins->maximum(), 256);
    QCOMPARE(bins->singleStep(), 16);
    QCOMPARE(bins->value(), 256);
    QCOMPARE(w.model().zoomFactor(), 1.0f);
    QCOMPARE(w.model().gainFactor(), 1.0f);
    QCOMPARE(w.model().fftScale(), 8.0f);
    QCOMPARE(w.model().fftOffset(), 0.0f);
    QCOMPARE(w.model().spectrogramColumns(), 200);

    // Each view has a scene of its own whose rectangle is the view's place in the window
    // (the spectrogram's two pixels smaller); none keeps an index of its items.
    for (const char *name : kViews) {
        auto *view = child<QGraphicsView>(w, name);
        QVERIFY(view->scene());
        QRectF expected(view->geometry());
        if (QByteArray(name) == "drawfft")
            expected.setSize(expected.size() - QSizeF(2, 2));
        QCOMPARE(view->scene()->sceneRect(), expected);
        QCOMPARE(view->scene()->itemIndexMethod(), QGraphicsScene::NoIndex);
    }
    // The signal scene starts empty; items appear only once packets arrive.
    QVERIFY(sceneOf(w, "drawADC")->items().isEmpty());
}

void TestShowDataWindow::bindFeedAndDraw()
{
    int count = 0;
    showdatawindow w(&count);
    QCOMPARE(w.windowTitle(), QStringLiteral("PDN-1"));
    // Binding alone retitles the window to the bracketed number, before it is shown.
    w.attachDevice(12);
    QCOMPARE(w.windowTitle(), QStringLiteral("[12]"));
    QCOMPARE(w.pdn(), 12);
    w.show();
    // Showing a bound window raises the shared count by one.
    QCOMPARE(count, 1);
    twoDaccelviewer *viewer = w.postureViewer();
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    // The posture viewer is a child of the window, titled with the same device number.
    QCOMPARE(viewer->parent(), &w);
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Posture Viewer [12]"));
    pressAll(w);

    const SyntheticSensor sensor(12);
    for (int n = 0; n < 800; ++n) {
        const UcPacket p = sensor.record(n);
        QCOMPARE(w.receivePacket(&p), 1);
        // The radio label is rewritten with each packet's own value, checked after every packet.
        QCOMPARE(child<QLabel>(w, "EDM")->text(), QString::number(sensor.packet(n).rfValue));
        // Packet index 8, the ninth packet, is the first after which a spectrum column is drawn.
        if (n == 8) {
            // The first spectrum, in column 1 at the view's left edge: the 10 Hz band full
            // red, high bands dark violet.
            auto *view = child<QGraphicsView>(w, "drawfft");
            const QImage image = shown(w, "drawfft");
            // Scene x 30.5 sits half a pixel inside column 1, so the grabbed pixel is not on a
            // column border.
            const QPoint at10Hz = view->mapFromScene(QPointF(30.5, binMiddle(20)));
            // The expected colour comes from levelColour at the model's gain times bin 20's level;
            // the next check also pins it to full red.
            const HsvColour colour = levelColour(double(w.model().gainFactor()) * w.model().spectrum()[20], 255);
            QCOMPARE(image.pixel(at10Hz), rgbOf(colour));
            QCOMPARE(image.pixel(at10Hz), QColor::fromHsv(0, 255, 255).rgb());
            const QPoint at100Hz = view->mapFromScene(QPointF(30.5, binMiddle(200)));
            // Bin 200, about 100 Hz, carries almost no power, which gives hue 255 with value 35.
            QCOMPARE(image.pixel(at100Hz), QColor::fromHsv(255, 255, 35).rgb());
            // Right of the column nothing is painted yet.
            const QPoint beyond = view->mapFromScene(QPointF(40.5, binMiddle(20)));
            QVERIFY(image.pixel(beyond) != image.pixel(at10Hz));
        }
    }
    const SensorDataPayload last = sensor.packet(799);
    // The viewer's X holds a single value, the last packet's X reading converted to a raw count; Z
    // ends with the last of that packet's four Z readings.
    QCOMPARE(w.model().viewerX(), QVector<short>{accelByteToRaw(last.accelX)});
    QCOMPARE(w.model().viewerZ().last(), accelByteToRaw(last.accelZ[3]));
    for (const char *name : kViews)
        QVERIFY2(!sceneOf(w, name)->items().isEmpty(), name);

    // For anyone who wants to look at the window: not compared.
    const QString picture = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../showdatawindow.png");
    // Only the save is verified; the image itself is never compared.
    QVERIFY(w.grab().save(picture));
}

void TestShowDataWindow::otherPacketsChangeNothing_data()
{
    // Each row makes a packet the window must refuse: no bytes, one byte short of or one past the
    // 145 bytes the type-2 row keeps, a first byte of 2 at that length, or a whole record.
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("type");
    QTest::newRow("empty") << 0 << 1;
    QTest::newRow("144 bytes") << 144 << 1;
    QTest::newRow("146 bytes") << 146 << 1;
    QTest::newRow("type 2") << 145 << 2;
    QTest::newRow("whole record") << 1024 << 1;
}

void TestShowDataWindow::otherPacketsChangeNothing()
{
    QFETCH(int, length);
    QFETCH(int, type);
    int count = 0;
    showdatawindow w(&count);
    const SyntheticSensor sensor(12);
    // Twelve good packets first, so the views hold drawings that a wrongly taken packet would
    // alter.
    QVERIFY(startFed(w, sensor, 12));
    const QList<QImage> before = allViews(w);
    const QString rf = child<QLabel>(w, "EDM")->text();
    const float temperature = w.model().temperature();

    // Starts from a real encoded packet, so only length and type differ; bytes added by resize are
    // 0x55 and the first byte becomes the type.
    QByteArray bytes = SyntheticSensor(12).packet(40).encode();
    bytes.resize(length, char(0x55));
    if (length > 0)
        bytes[0] = char(type);
    const UcPacket bad = recordOf(bytes);
    // A refused packet returns 0 and must leave the views, the radio label and the temperature as
    // they were.
    QCOMPARE(w.receivePacket(&bad), 0);
    QCOMPARE(allViews(w), before);
    QCOMPARE(child<QLabel>(w, "EDM")->text(), rf);
    QCOMPARE(w.model().temperature(), temperature);

    // The next good packet is shown as usual.
    const UcPacket good = sensor.record(12);
    QCOMPARE(w.receivePacket(&good), 1);
    // The refusal leaves no state behind that would block the next packet.
    QVERIFY(allViews(w) != before);
}

void TestShowDataWindow::shortPacketReadInItsLayout()
{
    // Two windows fed alike, then one gets the 13th packet in the short form and the other
    // in the full form: temperature, accelerometer and radio value look the same.
    int count = 0;
    showdatawindow shortFed(&count);
    showdatawindow fullFed(&count);
    const SyntheticSensor sensor(12);
    QVERIFY(startFed(shortFed, sensor, 12));
    QVERIFY(startFed(fullFed, sensor, 12));
    const UcPacket shortPacket = sensor.record(12, true);
    // The short form is 141 bytes long.
    QCOMPARE(shortPacket.length, quint16(141));
    const UcPacket fullPacket = sensor.record(12);
    QCOMPARE(shortFed.receivePacket(&shortPacket), 1);
    QCOMPARE(fullFed.receivePacket(&fullPacket), 1);
    for (const char *name : {"drawTemp", "drawAccx", "drawAccy", "drawAccz"})
        QVERIFY2(shown(shortFed, name) == shown(fullFed, name), name);
    QCOMPARE(child<QLabel>(shortFed, "EDM")->text(), child<QLabel>(fullFed, "EDM")->text());
    // The short form adds two fewer samples to the FFT buffer than the full one.
    QCOMPARE(shortFed.model().fftFill(), fullFed.model().fftFill() - 2);
}

void TestShowDataWindow::pauseHoldsEverything()
{
    int count = 0;
    showdatawindow w(&count);
    const SyntheticSensor sensor(12);
    // Five packets give each display something drawn before pausing.
    QVERIFY(startFed(w, sensor, 5));
    const QList<QImage> before = allViews(w);
    const QString rf = child<QLabel>(w, "EDM")->text();
    const int fill = w.model().fftFill();
    const float temperature = w.model().temperature();

    // Checking Pause makes receivePacket return 0; the same packet is sent twice to show nothing
    // builds up while paused.
    child<QCheckBox>(w, "CheckPauseShow")->click();
    const UcPacket next = sensor.record(5);
    QCOMPARE(w.receivePacket(&next), 0);
    QCOMPARE(w.receivePacket(&next), 0);
    QCOMPARE(allViews(w), before);
    QCOMPARE(child<QLabel>(w, "EDM")->text(), rf);
    QCOMPARE(w.model().fftFill(), fill);
    QCOMPARE(w.model().temperature(), temperature);

    child<QCheckBox>(w, "CheckPauseShow")->click();
    QCOMPARE(w.receivePacket(&next), 1);
    // After unpausing, the held packet is taken as new and adds 64 samples to the FFT buffer, the
    // share of one full packet.
    QCOMPARE(w.model().fftFill(), fill + 64);
    QCOMPARE(child<QLabel>(w, "EDM")->text(), QString::number(sensor.packet(5).rfValue));
}

// count is the shared number of windows currently shown: show raises it once per window and close
// lowers it only for a shown window.
void TestShowDataWindow::countFollowsShowAndClose()
{
    int count = 0;
    showdatawindow a(&count);
    showdatawindow b(&count);
    // A window that was never shown gives nothing back when it is closed.
    a.close();
    QCOMPARE(count, 0);

    a.attachDevice(3);
    a.show();
    QCOMPARE(count, 1);
    QVERIFY(a.isShown());
    // Shown again without a close in between: counted once.
    a.hide();
    a.show();
    QCOMPARE(count, 1);
    b.attachDevice(4);
    b.show();
    QCOMPARE(count, 2);

    a.close();
    QCOMPARE(count, 1);
    QVERIFY(!a.isShown());
    // Closing the window also hides its posture viewer.
    QVERIFY(!a.postureViewer()->isVisible());
    // A second close of an already closed window leaves the count alone.
    a.close();
    QCOMPARE(count, 1);
    b.close();
    QCOMPARE(count, 0);

    // Bound and shown again by the next run.
    a.attachDevice(3);
    a.show();
    QCOMPARE(count, 1);
    a.close();
    QCOMPARE(count, 0);
}

void TestShowDataWindow::postureViewerFollowsTheWindow()
{
    int count = 0;
    showdatawindow w(&count);
    // The window is moved before binding because binding places the viewer from the window's
    // position.
    w.move(100, 50);
    w.attachDevice(12);
    twoDaccelviewer *viewer = w.postureViewer();
    QVERIFY(viewer->isVisible());
    // The viewer sits 25 pixels right of the window's right edge and 30 below its top.
    QCOMPARE(viewer->pos(), QPoint(w.x() + w.width() + 25, w.y() + 30));
    w.show();

    w.close();
    QVERIFY(!viewer->isVisible());
    // The posture button reopens the viewer even while its window is closed.
    child<QPushButton>(w, "pushButton_2D_accel")->click();
    QVERIFY(viewer->isVisible());

    // Open behind its window, the button brings it forward with the focus.
    w.show();
    w.activateWindow();
    // Activation is asynchronous on the platform, so both focus checks poll, for up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(w.isActiveWindow(), 30000);
    child<QPushButton>(w, "pushButton_2D_accel")->click();
    QTRY_VERIFY_WITH_TIMEOUT(viewer->isActiveWindow(), 30000);
    QVERIFY(viewer->isVisible());

    // The next run reuses the viewer and places it beside the window again.
    viewer->hide();
    w.move(300, 80);
    w.attachDevice(7);
    // Binding again reuses the same viewer object, shows it, moves it beside the window's new
    // place and retitles both.
    QCOMPARE(w.postureViewer(), viewer);
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->pos(), QPoint(w.x() + w.width() + 25, w.y() + 30));
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Posture Viewer [7]"));
    QCOMPARE(w.windowTitle(), QStringLiteral("[7]"));
}

void TestShowDataWindow::sliderLabels_data()
{
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    // Every row fits seconds as the value divided by 256 and rounded down (128 gives 0s, 15360
    // gives 60s) and hertz as half the highest bin (16 gives 8Hz).
    QTest::newRow("0.5 s") << "timeSlider" << 128 << "timemorelabel" << "0s";
    QTest::newRow("60 s") << "timeSlider" << 15360 << "timemorelabel" << "60s";
    QTest::newRow("8 s") << "timeSlider" << 2048 << "timemorelabel" << "8s";
    QTest::newRow("8 Hz") << "FFT_TimeSlider" << 16 << "label_3" << "8Hz";
    QTest::newRow("64 Hz") << "FFT_TimeSlider" << 128 << "label_3" << "64Hz";
}

void TestShowDataWindow::sliderLabels()
{
    QFETCH(QString, slider);
    QFETCH(int, value);
    QFETCH(QString, label);
    QFETCH(QString, text);
    int count = 0;
    showdatawindow w(&count);
    // setValue alone, without user input, must update the label.
    child<QSlider>(w, slider.toLatin1())->setValue(value);
    QCOMPARE(child<QLabel>(w, label.toLatin1())->text(), text);
}

void TestShowDataWindow::controlsReachTheDisplay()
{
    int count = 0;
    showdatawindow w(&count);
    const SyntheticSensor sensor(12);
    QVERIFY(startFed(w, sensor, 10));
    // The ADC view's scene, held across the steps below to watch it being cleared.
    QGraphicsScene *signal = sceneOf(w, "drawADC");

    // A new time span wipes the signal and starts its sweep at the left edge.
    QVERIFY(!signal->items().isEmpty());
    // Changing the span clears every signal item and starts the sweep counter again at 0.
    child<QSlider>(w, "timeSlider")->setValue(2048);
    QVERIFY(signal->items().isEmpty());
    QCOMPARE(w.model().timeSpan(), 2048);
    QCOMPARE(w.model().adcXCounter(), 0);

    // So does inverting it, either way.
    UcPacket p = sensor.record(10);
    w.receivePacket(&p);
    QVERIFY(!signal->items().isEmpty());
    // Inverting clears the trace too; the next packet's samples are then drawn negated, checked on
    // sample 5.
    child<QCheckBox>(w, "checkReverse")->click();
    QVERIFY(signal->items().isEmpty());
    QCOMPARE(w.model().adcXCounter(), 0);
    p = sensor.record(11);
    w.receivePacket(&p);
    QCOMPARE(w.model().shownSamples()[5], -int(sensor.packet(11).adc[5]));
    child<QCheckBox>(w, "checkReverse")->click();
    QVERIFY(signal->items().isEmpty());

    // The highest bin changes later columns only: the spectrogram stays as it is.
    const QImage spectrogram = shown(w, "drawfft");
    // Lowering the highest bin to 16 takes effect in the model, but the columns already painted
    // are left as they were.
    child<QSlider>(w, "FFT_TimeSlider")->setValue(16);
    QCOMPARE(w.model().shownBins(), 16);
    QCOMPARE(shown(w, "drawfft"), spectrogram);

    child<QSlider>(w, "zoomctrl")->setValue(-100);
    // The slider ends map to 0.2 for the zoom and 6 for the colour gain, the values the slider
    // mapping test works out.
    QVERIFY(qAbs(w.model().zoomFactor() - 0.2f) < 1e-6f);
    child<QSlider>(w, "FFTGainSlider")->setValue(100);
    QVERIFY(qAbs(w.model().gainFactor() - 6.0f) < 1e-6f);

    // "Set" takes both boxes; text that is no number is refused, the scale kept.
    child<QTextEdit>(w, "fftkfactor")->setPlainText("abc");
    child<QTextEdit>(w, "fftcofactor")->setPlainText("12.5");
    QCOMPARE(w.model().fftScale(), 8.0f);
    // The two boxes are read separately: the unreadable scale is refused and its box reset to 8,
    // while the valid offset 12.5 is still taken.
    child<QPushButton>(w, "fftbutton")->click();
    QCOMPARE(w.model().fftScale(), 8.0f);
    QCOMPARE(child<QTextEdit>(w, "fftkfactor")->toPlainText(), QStringLiteral("8"));
    QCOMPARE(w.model().fftOffset(), 12.5f);
    child<QTextEdit>(w, "fftkfactor")->setPlainText("0.5");
    child<QPushButton>(w, "fftbutton")->click();
    QCOMPARE(w.model().fftScale(), 0.5f);
}

void TestShowDataWindow::scenesStayBounded()
{
    // Four minutes at the longest sweep: the spectrogram wraps and still is one image, and
    // no trace holds more than a sweep.
    int count = 0;
    showdatawindow w(&count);
    // The longest span, 15360, set before feeding so the whole run draws at it.
    child<QSlider>(w, "timeSlider")->setValue(15360);
    QVERIFY(startFed(w, SyntheticSensor(12), 1000));
    // 1000 packets fill more than the 200 spectrogram columns, so the column has wrapped back to
    // the left.
    QVERIFY(w.model().spectrogramColumn() < 60);  // past column 200 and round again
    // The spectrogram stays one item however many columns are painted.
    QCOMPARE(sceneOf(w, "drawfft")->items().size(), 1);
    for (const char *name : {"drawTemp", "drawAccx", "drawAccy", "drawAccz"})
        QVERIFY2(sceneOf(w, name)->items().size() <= 90, name);
    // The signal trace keeps at most one item per 64-sample packet of a sweep plus one: 15360 / 64
    // + 1 = 241.
    QVERIFY(sceneOf(w, "drawADC")->items().size() <= 15360 / 64 + 1);
}

QTEST_MAIN(TestShowDataWindow)
#include "tst_showdatawindow.moc"
