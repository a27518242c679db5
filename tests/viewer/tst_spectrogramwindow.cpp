// The spectrogram window and its image widget on the offscreen platform, fed with
// synthetic series.
#include "viewer/spectrogramwindow.h"

#include "live/levelcolour.h"
#include "platform/clock.h"
#include "viewer/qqwidget.h"
#include "viewer/spectrogramcolumns.h"
#include "widgets/windowlook.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <QtTest>

#include <cmath>

namespace {

const double Pi = std::acos(-1.0);

// seconds of signal at 256 Hz, 64 samples per packet time.
struct Recording {
    QVector<short> series;
    QVector<qint64> times;
    // The first and last packet ticks, used as span bounds to show the whole recording.
    qint64 first() const { return times.first(); }
    qint64 last() const { return times.last(); }
};

// Returns a silent series of 256 samples per second, with 4 times per second 1024 ticks apart from
// tick 81920. 4 * 64 = 256, so the times cover the series exactly.
Recording timesFor(int seconds)
{
    Recording r;
    r.series.resize(qsizetype(seconds) * 256);
    for (int p = 0; p < seconds * 4; ++p)
        r.times.append(81920 + 1024 * qint64(p));
    return r;
}

// A linear chirp from f0 to f1 Hz.
Recording chirp(int seconds, double f0, double f1)
{
    Recording r = timesFor(seconds);
    for (qsizetype i = 0; i < r.series.size(); ++i) {
        const double t = double(i) / 256.0;
        // The derivative of the phase over 2π is f0 + (f1 - f0) t / seconds. For example,
        // chirp(120, 2, 60) is at 31 Hz at t = 60 s. The amplitude 2000 fits in a short.
        const double phase = 2 * Pi * (f0 * t + (f1 - f0) * t * t / (2.0 * seconds));
        r.series[i] = short(std::lround(2000.0 * std::sin(phase)));
    }
    return r;
}

// Gives the colour a cell of this value is expected to take, converted from HSV to the RGBA that
// pixels are compared with.
QRgb cellRgb(double value)
{
    const HsvColour c = levelColour(value, 255);
    return QColor::fromHsv(c.hue, c.saturation, c.value, c.alpha).rgba();
}

// Looks a widget up by object name and logs the name when it is missing, so a failing lookup can
// be told apart.
template <class T>
T *child(QWidget &w, const char *name)
{
    T *found = w.findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no widget %s", name);
    return found;
}

// A size of (-1, -1) grabs the whole widget. Converting to RGB32 gives every grab one format, so
// grabs compare equal pixel for pixel.
QImage grabbed(QWidget *w, const QRect &r = QRect(QPoint(0, 0), QSize(-1, -1)))
{
    return w->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
}

}

class TestSpectrogramWindow : public QObject {
    Q_OBJECT
private slots:
    // Resets the clock source after each test, so the fixed time set in timingLine does not reach
    // later tests.
    void cleanup() { Clock::setNowSource({}); }
    void form();
    void setDataFillsControlsAndImage();
    void chirpRisesUp();
    void everyPaintDrawsTheImage();
    void setDataReusesTheImageWidget();
    void emptySpanClearsTheImage();
    void sliderTakesEffectWithSet();
    void set_data();
    void set();
    void setDataResetsTheControls();
    void closedImageWidgetIsReplaced();
    void everyPixelIsItsCellsColour_data();
    void everyPixelIsItsCellsColour();
    void timingLine();
};

void TestSpectrogramWindow::form()
{
    // The number passed in appears in the title.
    Spectrogram w(12);
    QCOMPARE(w.objectName(), QStringLiteral("Spectrogram"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Spectrogram Viewer [12]"));
    QCOMPARE(w.minimumSize(), QSize(743, 260));
    QCOMPARE(w.maximumSize(), QSize(743, 260));
    QCOMPARE(w.styleSheet(), QString::fromLatin1(kFormStyleSheet));
    QCOMPARE(Spectrogram(255).windowTitle(), QStringLiteral("Spectrogram Viewer [255]"));

    auto *slider = child<QSlider>(w, "FFT_TimeSlider");
    QVERIFY(slider);
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    // The label shows half the slider's value, so 256 is 128Hz.
    QCOMPARE(slider->minimum(), 16);
    QCOMPARE(slider->maximum(), 256);
    QCOMPARE(slider->singleStep(), 16);
    QCOMPARE(slider->pageStep(), 16);
    QCOMPARE(slider->value(), 256);
    QCOMPARE(slider->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(child<QLabel>(w, "label_3")->text(), QStringLiteral("128Hz"));
    QCOMPARE(child<QLabel>(w, "label_11")->text(), QStringLiteral("Gain"));
    QCOMPARE(child<QLabel>(w, "label_12")->text(), QStringLiteral("Offset"));
    QCOMPARE(child<QPushButton>(w, "fftbutton")->text(), QStringLiteral("Set"));
    for (const char *name : {"fftkfactor", "fftcofactor"}) {
        auto *edit = child<QTextEdit>(w, name);
        QVERIFY(edit);
        QCOMPARE(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
    for (const char *name : {"label", "label_2"}) {
        auto *legend = child<QLabel>(w, name);
        // Both legend bars match the image height of 226.
        QCOMPARE(legend->size(), QSize(5, 226));
        QVERIFY(legend->text().contains(QLatin1String(":/images/images/LEDbar.png")));
    }
    QCOMPARE(child<QWidget>(w, "gridLayoutWidget")->geometry(), QRect(10, 10, 722, 226));
    // Only setData creates the image widget.
    QVERIFY(!w.imageWidget()); // no data yet
}

void TestSpectrogramWindow::setDataFillsControlsAndImage()
{
    // 30 s is 7680 samples: (7680 - 513) / 256 gives 27, so 28 columns.
    const Recording r = chirp(30, 5, 20);
    Spectrogram w(3);
    w.setData(&r.series, &r.times, r.first(), r.last());
    // setData fills the fields with the defaults: gain 8 and offset 0.
    QCOMPARE(child<QTextEdit>(w, "fftkfactor")->toPlainText(), QStringLiteral("8"));
    QCOMPARE(child<QTextEdit>(w, "fftcofactor")->toPlainText(), QStringLiteral("0"));

    qqwidget *image = w.imageWidget();
    QVERIFY(image);
    QCOMPARE(image, child<qqwidget>(w, "qqwidget"));
    QCOMPARE(image->parentWidget(), child<QWidget>(w, "gridLayoutWidget"));
    QCOMPARE(image->size(), QSize(722, 226));
    QCOMPARE(image->minimumSize(), image->maximumSize());
    QVERIFY(image->autoFillBackground());
    QCOMPARE(image->columnCount(), 28);
    QCOMPARE(image->binCount(), 256);
    QCOMPARE(image->columns().count(), 28);
}

void TestSpectrogramWindow::chirpRisesUp()
{
    const Recording r = chirp(120, 2, 60);
    Spectrogram w(7);
    w.setData(&r.series, &r.times, r.first(), r.last());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    qqwidget *image = w.imageWidget();
    // 120 s is 30720 samples: (30720 - 513) / 256 gives 117, so 118 columns.
    QCOMPARE(image->columnCount(), 118);

    // For anyone who wants to look at the picture: not compared.
    const QString shot = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../spectrogram.png");
    QVERIFY(w.grab().save(shot));

    // Per column, the centre of the brightest rows, where the chirp's line lies.
    const QImage shown = grabbed(image);
    const std::vector<int> rowBins = spectrogramRowBins(256, 226);
    std::vector<double> centre;
    for (int u = 0; u < image->columnCount(); ++u) {
        int best = -1;
        double sum = 0;
        int rows = 0;
        // The running sum restarts each time a brighter value appears, so only rows at the
        // column's top brightness are averaged.
        for (int y = 0; y < 226; ++y) {
            const int v = shown.pixelColor(u, y).value();
            if (v > best) {
                best = v;
                sum = 0;
                rows = 0;
            }
            if (v == best) {
                sum += y;
                ++rows;
            }
        }
        QCOMPARE(best, 255); // the line is at full brightness
        centre.push_back(sum / rows);
        // It lies where the chirp's frequency at the frame's middle (u + 1 s) is drawn.
        const double hz = 2.0 + 58.0 * (u + 1) / 120.0;
        const int bin = rowBins[size_t(std::lround(centre.back()))];
        // 256 bins over 128 Hz make a bin 0.5 Hz, so bin ≈ 2 hz. At u = 59, hz = 31, the bin is
        // near 62, and the tolerance is 2 + 3.1.
        QVERIFY2(std::abs(bin - 2.0 * hz) <= 2.0 + 0.05 * 2.0 * hz,
                 qPrintable(QStringLiteral("column %1: bin %2 for %3 Hz").arg(u).arg(bin).arg(hz)));
    }
    // The frequency rises and the axis runs up, so the centre's row index never grows.
    for (size_t u = 1; u < centre.size(); ++u)
        QVERIFY(centre[u] <= centre[u - 1]);
    // Over every 10 columns, the line must rise by some amount.
    for (size_t u = 10; u < centre.size(); u += 10)
        QVERIFY(centre[u] < centre[u - 10]);
    QVERIFY(centre.front() - centre.back() > 100);
    // Right of the last column the background shows.
    QCOMPARE(qAlpha(image->image().pixel(118, 100)), 0);
}

void TestSpectrogramWindow::everyPaintDrawsTheImage()
{
    const Recording r = chirp(60, 4, 40);
    Spectrogram w(1);
    w.setData(&r.series, &r.times, r.first(), r.last());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    qqwidget *image = w.imageWidget();

    const QImage first = grabbed(image);
    // repaint() paints at once, while update() is queued until processEvents() delivers it; both
    // must yield the same picture.
    image->repaint();
    image->update();
    QCoreApplication::processEvents();
    const QImage again = grabbed(image);
    QCOMPARE(again, first);
    // 60 s gives 58 columns, so 57 is the last one drawn.
    for (int u : {0, 30, 57})
        for (int y : {0, 100, 225})
            QCOMPARE(again.pixel(u, y), image->image().pixel(u, y));

    // Only part of the widget exposed: that part shows the same pixels.
    const QRect part(20, 50, 64, 80);
    // A grab of a sub-rectangle paints only that region, and it must match the same cut of the
    // full grab.
    QCOMPARE(grabbed(image, part), first.copy(part));
}

void TestSpectrogramWindow::setDataReusesTheImageWidget()
{
    const Recording sine = chirp(40, 10, 10);
    const Recording zeros = timesFor(20);
    Spectrogram w(1);
    w.setData(&sine.series, &sine.times, sine.first(), sine.last());
    qqwidget *image = w.imageWidget();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // 20 s is 5120 samples, which makes the 18 columns checked below.
    w.setData(&zeros.series, &zeros.times, zeros.first(), zeros.last());
    QCOMPARE(w.imageWidget(), image);
    // setData keeps the one image widget rather than adding another.
    QCOMPARE(w.findChildren<qqwidget *>().size(), qsizetype(1));
    // The newest image shows: a silent span is the lowest colour in every cell.
    QCOMPARE(image->columnCount(), 18);
    const QImage shown = grabbed(image);
    for (int u = 0; u < 18; ++u)
        for (int y = 0; y < 226; ++y)
            QCOMPARE(shown.pixel(u, y), cellRgb(0.0));
    QVERIFY(shown.pixel(30, 100) != cellRgb(0.0)); // past the 18 columns: background
}

void TestSpectrogramWindow::emptySpanClearsTheImage()
{
    const Recording r = chirp(40, 10, 10);
    Spectrogram w(1);
    // The start lies after the last packet, so the span is empty but an image widget is still
    // created.
    w.setData(&r.series, &r.times, r.last() + 1, r.last() + 99999); // start after every packet
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    qqwidget *image = w.imageWidget();
    QCOMPARE(image->columnCount(), 0);
    const QImage background = grabbed(image);

    w.setData(&r.series, &r.times, r.first(), r.last());
    QVERIFY(grabbed(image) != background);

    // 512 samples (8 packets) make no column, nor does an empty time index.
    w.setData(&r.series, &r.times, r.first(), r.first() + 7 * 1024);
    QCOMPARE(image->columnCount(), 0);
    QCOMPARE(grabbed(image), background);
    const QVector<qint64> noTimes;
    // Draws a picture first, so that the empty time index is seen to clear something.
    w.setData(&r.series, &r.times, r.first(), r.last());
    w.setData(&r.series, &noTimes, r.first(), r.last());
    QCOMPARE(image->columnCount(), 0);
    QCOMPARE(grabbed(image), background);
    // Samples every 25th pixel of image() itself: all must be fully transparent.
    for (int y = 0; y < 226; y += 25)
        for (int x = 0; x < 722; x += 25)
            QCOMPARE(qAlpha(image->image().pixel(x, y)), 0);
}

void TestSpectrogramWindow::sliderTakesEffectWithSet()
{
    const Recording r = chirp(30, 3, 7);
    Spectrogram w(1);
    w.setData(&r.series, &r.times, r.first(), r.last());
    qqwidget *image = w.imageWidget();
    const QImage before = image->image();

    auto *slider = child<QSlider>(w, "FFT_TimeSlider");
    auto *label = child<QLabel>(w, "label_3");
    // The label is half the value, rounded down: 17 shows 8Hz, as 16 does.
    slider->setValue(17);
    QCOMPARE(label->text(), QStringLiteral("8Hz"));
    slider->setValue(16);
    QCOMPARE(label->text(), QStringLiteral("8Hz"));
    slider->setValue(100);
    QCOMPARE(label->text(), QStringLiteral("50Hz"));
    slider->setValue(16);
    // Moving the slider changes only the label; the image and the bin count wait for Set.
    QCOMPARE(image->image(), before); // nothing recomputed yet
    QCOMPARE(image->binCount(), 256);

    child<QPushButton>(w, "fftbutton")->click();
    // 16 Hz is 16 bins after the slider change above.
    QCOMPARE(image->binCount(), 16);
    // Bins 2..16 fill the whole height: bin 16 at the top, bin 2 at the bottom.
    for (int u : {0, 13, 27}) {
        const double *column = image->columns().column(u);
        QCOMPARE(image->image().pixel(u, 0), cellRgb(column[16]));
        QCOMPARE(image->image().pixel(u, 225), cellRgb(column[2]));
    }
}

void TestSpectrogramWindow::set_data()
{
    QTest::addColumn<QString>("gainText");
    QTest::addColumn<QString>("offsetText");
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("offset");

    // Invalid or empty text leaves the value setData put there, 8 or 0.
    QTest::newRow("defaults") << "8" << "0" << 8.0 << 0.0;
    QTest::newRow("gain and offset") << "0.5" << "-12.5" << 0.5 << -12.5;
    QTest::newRow("gain 0") << "0" << "3" << 0.0 << 3.0;
    // What is no number is refused: the value before stays.
    QTest::newRow("gain no number") << "abc" << "3" << 8.0 << 3.0;
    QTest::newRow("offset no number") << "2" << "x1" << 2.0 << 0.0;
    QTest::newRow("empty fields") << "" << "" << 8.0 << 0.0;
}

void TestSpectrogramWindow::set()
{
    QFETCH(QString, gainText);
    QFETCH(QString, offsetText);
    QFETCH(double, gain);
    QFETCH(double, offset);

    const Recording r = chirp(20, 5, 30);
    Spectrogram w(1);
    w.setData(&r.series, &r.times, r.first(), r.last());
    child<QTextEdit>(w, "fftkfactor")->setPlainText(gainText);
    child<QTextEdit>(w, "fftcofactor")->setPlainText(offsetText);
    child<QPushButton>(w, "fftbutton")->click();

    qqwidget *image = w.imageWidget();
    // 20 s is 5120 samples, so 18 columns.
    QCOMPARE(image->columnCount(), 18);
    DisplaySpectrum spectrum;
    std::vector<double> expected(DisplaySpectrum::BinCount);
    // The window computes the bins its image's rows show, and no other.
    const std::vector<int> shownBins = spectrogramRowBins(256, 226);
    for (int u : {0, 9, 17}) {
        // The span starts at the first packet and frames are 256 apart, so frame u starts at
        // sample 256u. The offset comes before the gain here.
        spectrum.compute(r.series.constData() + 256 * u, offset, gain, expected.data());
        // Only the shown bins are compared, since no others are computed.
        for (int t : shownBins)
            QCOMPARE(image->columns().column(u)[t], expected[size_t(t)]);
    }
    if (gain == 0.0) // a gain of 0 colours every cell as the lowest level
        QCOMPARE(image->image().pixel(9, 100), cellRgb(0.0));
}

void TestSpectrogramWindow::setDataResetsTheControls()
{
    const Recording r = chirp(20, 5, 30);
    Spectrogram w(1);
    w.setData(&r.series, &r.times, r.first(), r.last());
    child<QTextEdit>(w, "fftkfactor")->setPlainText("3");
    child<QTextEdit>(w, "fftcofactor")->setPlainText("7");
    child<QSlider>(w, "FFT_TimeSlider")->setValue(64);
    // Set takes a slider value of 64 as 64 bins.
    child<QPushButton>(w, "fftbutton")->click();
    QCOMPARE(w.imageWidget()->binCount(), 64);

    // A new setData puts the defaults back in every control and recomputes with them.
    w.setData(&r.series, &r.times, r.first(), r.last());
    QCOMPARE(child<QTextEdit>(w, "fftkfactor")->toPlainText(), QStringLiteral("8"));
    QCOMPARE(child<QTextEdit>(w, "fftcofactor")->toPlainText(), QStringLiteral("0"));
    QCOMPARE(child<QSlider>(w, "FFT_TimeSlider")->value(), 256);
    QCOMPARE(child<QLabel>(w, "label_3")->text(), QStringLiteral("128Hz"));
    QCOMPARE(w.imageWidget()->binCount(), 256);
    DisplaySpectrum spectrum;
    std::vector<double> expected(DisplaySpectrum::BinCount);
    spectrum.compute(r.series.constData(), 0.0, 8.0, expected.data());
    // Column 0 matches a computation with offset 0 and gain 8, the defaults.
    QCOMPARE(w.imageWidget()->columns().column(0)[40], expected[40]);
}

void TestSpectrogramWindow::closedImageWidgetIsReplaced()
{
    const Recording r = chirp(20, 5, 30);
    Spectrogram w(1);
    w.setData(&r.series, &r.times, r.first(), r.last());
    QPointer<qqwidget> old = w.imageWidget();
    old->close();
    // Delivers pending deferred deletes; the test expects the closed widget to be gone afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!old);
    // The window no longer refers to the deleted widget.
    QVERIFY(!w.imageWidget());

    // Set makes a new image widget when there is none.
    child<QPushButton>(w, "fftbutton")->click();
    QVERIFY(w.imageWidget());
    QCOMPARE(w.imageWidget()->columnCount(), 18);
    QCOMPARE(w.findChildren<qqwidget *>().size(), qsizetype(1));
}

void TestSpectrogramWindow::everyPixelIsItsCellsColour_data()
{
    QTest::addColumn<int>("binCount");
    QTest::addColumn<float>("gain");
    QTest::addColumn<float>("offset");

    QTest::newRow("256 bins") << 256 << 8.0f << 0.0f;
    QTest::newRow("many cells below the lowest level") << 256 << 20.0f << 40.0f;
    QTest::newRow("many cells above the highest level") << 64 << 20.0f << -40.0f;
    QTest::newRow("16 bins") << 16 << 2.0f << 5.0f;
    QTest::newRow("2 bins") << 2 << 8.0f << 0.0f;
    // A bin count of 1 makes every row bin 0, so every pixel must be 0.
    QTest::newRow("no bin") << 1 << 8.0f << 0.0f;
}

void TestSpectrogramWindow::everyPixelIsItsCellsColour()
{
    QFETCH(int, binCount);
    QFETCH(float, gain);
    QFETCH(float, offset);

    // A long span first, its columns computed and drawn in parts side by side, then a short
    // one into the same picture: nothing of the first may be left over.
    const Recording wide = chirp(800, 1, 100);
    const Recording narrow = chirp(60, 20, 5);
    qqwidget image;
    DisplaySpectrum spectrum;
    // Rows showing bin 0, and columns past those made, must be 0, which is fully transparent
    // black. image() is read directly, so alpha counts.
    const auto checkPixels = [&image](int bins, int made) {
        const std::vector<int> rowBins = spectrogramRowBins(bins, 226);
        const QImage &shown = image.image();
        QCOMPARE(shown.size(), QSize(722, 226));
        for (int y = 0; y < 226; ++y) {
            const int bin = rowBins[size_t(y)];
            for (int u = 0; u < 722; ++u) {
                const QRgb expected = bin != 0 && u < made ? cellRgb(image.columns().column(u)[bin]) : 0;
                // Fails at the first wrong pixel instead of logging up to 722 * 226 mismatches.
                if (shown.pixel(u, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1, %2 of %3 columns").arg(u).arg(y).arg(made)));
            }
        }
    };
    QCOMPARE(image.showSpan(wide.series, wide.times, wide.first(), wide.last(), gain, offset, 720, binCount,
                            spectrum),
             720);
    checkPixels(binCount, 720);
    // QFAIL inside the lambda only leaves the lambda, so the test is stopped here.
    if (QTest::currentTestFailed())
        return;
    const int made = image.showSpan(narrow.series, narrow.times, narrow.first(), narrow.last(), gain, offset, 720,
                                    binCount, spectrum);
    // Fewer columns than before, so columns 58..721 must have been cleared to background.
    QCOMPARE(made, 58);
    QCOMPARE(image.binCount(), binCount);
    QCOMPARE(image.columnCount(), made);
    checkPixels(binCount, made);
}

void TestSpectrogramWindow::timingLine()
{
    // Fixes the clock, so the times that setData logs are known.
    Clock::setNowSource([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 30, 0, 42)); });
    const Recording r = chirp(20, 5, 30);
    Spectrogram w(1);
    // The test fails unless exactly this debug line (the column count and two times from the fixed
    // clock) is emitted.
    QTest::ignoreMessage(QtDebugMsg, "18 \"093000042\" \"093000042\"");
    w.setData(&r.series, &r.times, r.first(), r.last());
}

// Needs a full application, because the tests create and show widgets.
QTEST_MAIN(TestSpectrogramWindow)
#include "tst_spectrogramwindow.moc"
