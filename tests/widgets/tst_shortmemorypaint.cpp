// The windows the program shows when memory runs short, painted for the first time under
// an address-space bound that leaves no room for a new thread's stack: every paint ends
// (Qt's raster engine hands the parts of a large fill to threads and waits for them), and
// draws what it draws with memory to spare. In fresh processes, twelve at a time, as on a
// busy machine.
#include "convert/convertoptions.h"
#include "convert/convertoptionswindow.h"
#include "convert/convertwindow.h"
#include "files/signalsets.h"
#include "live/twodaccelviewer.h"
#include "platform/prompt.h"
#include "viewer/mixsignaldialog.h"
#include "viewer/signalviewer.h"
#include "viewer/spectrogramwindow.h"
#include "widgets/promptdialogs.h"
#include "addressspace.h"
#include "edffixtures.h"
#include "modaldriver.h"
#include "signalsetfixtures.h"
#include "workingdirectory.h"

#include <QApplication>
#include <QMessageBox>
#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

// Set in the fresh processes that paint.
const char kPaintChildVariable[] = "TAMRELO_SHORT_MEMORY_PAINT_CHILD";

// Less than a thread's stack (8 MiB, the usual RLIMIT_STACK), more than a window's paint
// needs: its backing store and a grab of it.
constexpr qint64 kRoom = qint64(6) << 20;

// Each data row stores one of these as an int. MemoryBox names no window that openWindow builds:
// for it, openWindow returns nullptr, and the test reaches the message box through the Prompt path
// instead.
enum class Window { Converter, Options, GenericViewer, HrvViewer, BandViewer, Spectrogram, Posture, BandMix, MemoryBox };

// Used only to size the band power slot: 8 * 86400 / 24 gives 28800 values.
constexpr int kDay = 86400;
// The first time value given to every slot fixture below.
constexpr qint64 kFirst = qint64(3600) * 4096;

// What the windows show, kept while they live.
struct Recordings {
    // Declared before genericSet, so it is built first: members are initialised in declaration
    // order, and the constructor body can then put it into slot 0.
    GenericSlotData generic = makeGenericSlot(4 * 600, kFirst);
    GenericSignalSet genericSet;
    HrvSignalSet hrv;
    BandPowerSignalSet band;
    // openWindow overwrites start and end before each window is built. The viewers receive their
    // addresses, so recordings is declared in the test before the window, which is then destroyed
    // first.
    qint64 start = 0;
    qint64 end = 0;
    QVector<qint64> tagTimes;
    QVector<QString> tagLabels;
    ConvertOptions options;
    float alphaHz = DefaultAlphaHz;
    float sigmaHz = DefaultSigmaHz;
    // Set last in the constructor, once options, alphaHz, sigmaHz and genericSet hold their
    // values. It is given the addresses of those members, so it refers into this same object.
    ConvertOptionsBinding binding;

    Recordings()
    {
        putGenericSlot(genericSet, 0, generic);
        putHrvSlot(hrv, 0, 32 * 600, kFirst);
        putBandPowerSlot(band, 0, 8 * kDay / 24, kFirst);
        // The same 42 is passed as a uchar to each viewer and to the spectrogram below.
        options.slotPdn[0] = 42;
        binding = options.bind(ConvertMode::RawToEdf, &alphaHz, &sigmaHz, &genericSet);
    }
};

// Sets start and end to the generic slot's first and last times. The HRV and band power cases
// replace them with their own set's range. The converter, the options dialog and the band mix do
// not read them.
std::unique_ptr<QWidget> openWindow(Window which, Recordings &r)
{
    GenericSlotData &g = r.generic;
    r.start = g.times.first();
    r.end = g.times.last();
    switch (which) {
    case Window::Converter:
        return std::make_unique<ConvertWindow>();
    case Window::Options:
        return std::make_unique<ConvertOptionsWindow>(r.binding, nullptr);
    case Window::GenericViewer:
        return std::make_unique<signalviewer>(&g.adc, &g.accelX, &g.accelY, &g.accelZ, &g.temperature, &g.times,
                                              &r.start, &r.end, &r.tagTimes, &r.tagLabels, uchar(42), char(3), nullptr,
                                              &g.shortFlags);
    case Window::HrvViewer: {
        HrvSignalSet &h = r.hrv;
        // times[0] is a pointer to slot 0's time vector, so the range is read through it.
        r.start = h.times[0]->first();
        r.end = h.times[0]->last();
        return std::make_unique<signalviewer>(1, 0.9f, h.rr[0].get(), h.rPeak[0].get(), h.sdnn[0].get(),
                                              h.hfPower[0].get(), h.lhRatio[0].get(), h.times[0].get(), &r.start,
                                              &r.end, &r.tagTimes, &r.tagLabels, uchar(42), char(5));
    }
    case Window::BandViewer: {
        BandPowerSignalSet &b = r.band;
        r.start = b.times[0]->first();
        r.end = b.times[0]->last();
        return std::make_unique<signalviewer>(0.9f, b.m2[0].get(), b.m1[0].get(), b.g2[0].get(), b.g1[0].get(),
                                              b.up[0].get(), b.beta[0].get(), b.sigma[0].get(), b.alpha[0].get(),
                                              b.theta[0].get(), b.delta[0].get(), b.times[0].get(), &r.start, &r.end,
                                              &r.tagTimes, &r.tagLabels, uchar(42), char(7));
    }
    case Window::Spectrogram: {
        auto w = std::make_unique<Spectrogram>(uchar(42));
        // Takes start and end by value, so it gets the generic range set at the top of openWindow.
        w->setData(&g.adc, &g.times, r.start, r.end);
        return w;
    }
    case Window::Posture: {
        auto w = std::make_unique<twoDaccelviewer>(false, uchar(42));
        w->loadSeries(&g.accelX, &g.accelY, &g.accelZ, &g.times, r.start, r.end);
        return w;
    }
    case Window::BandMix: {
        BandPowerSignalSet &b = r.band;
        return std::make_unique<mixsignaldialog>(b.m2[0].get(), b.m1[0].get(), b.g2[0].get(), b.g1[0].get(),
                                                 b.up[0].get(), b.beta[0].get(), b.sigma[0].get(), b.alpha[0].get(),
                                                 b.theta[0].get(), b.delta[0].get());
    }
    // Falls through to the nullptr at the end. The test never calls openWindow for this value.
    case Window::MemoryBox:
        break;
    }
    return nullptr;
}

// Both grabs are converted to one pixel format, so QCOMPARE on the images compares their pixels
// and not the format that grab happened to produce.
QImage picture(QWidget *w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}

class TestShortMemoryPaint : public QObject {
    Q_OBJECT
private slots:
    void firstPaintUnderABound_data();
    void firstPaintUnderABound();
};

void TestShortMemoryPaint::firstPaintUnderABound_data()
{
    QTest::addColumn<int>("window");
    QTest::newRow("converter") << int(Window::Converter);
    QTest::newRow("options dialog") << int(Window::Options);
    QTest::newRow("generic viewer") << int(Window::GenericViewer);
    QTest::newRow("HRV viewer") << int(Window::HrvViewer);
    QTest::newRow("band power viewer") << int(Window::BandViewer);
    QTest::newRow("spectrogram") << int(Window::Spectrogram);
    QTest::newRow("posture viewer") << int(Window::Posture);
    QTest::newRow("band mix") << int(Window::BandMix);
    QTest::newRow("not enough memory") << int(Window::MemoryBox);
}

// The same function plays two roles. Without the child variable it starts fresh processes and
// reports their failures. With the variable set, it is one of those processes and paints a single
// window under the bound.
void TestShortMemoryPaint::firstPaintUnderABound()
{
    QFETCH(int, window);
    const Window which = Window(window);
    if (!qEnvironmentVariableIsSet(kPaintChildVariable)) {
        if (kAddressSanitized)
            QSKIP("an AddressSanitizer build cannot run under an address-space limit");
        const QStringList failures = failuresInFreshProcesses(kPaintChildVariable, 12);
        for (const QString &failure : failures)
            VERIFY_FRESH_PROCESS_PASSED(failure);
        return;
    }
    TemporaryWorkingDirectory dir;  // the windows read and write their settings here
    QVERIFY(dir.isValid());
    Recordings recordings;
    QImage under, after;
    // Records whether boundAddressSpace(kRoom) took effect. It is checked only after the bound has
    // been lifted.
    bool bound = false;
    if (which == Window::MemoryBox) {
        // The message the viewers give, in the program's own box.
        DialogPromptHandler dialogs;
        Prompt::setHandler(&dialogs);
        QString title;
        // Runs while notEnoughMemoryToShow is blocked in its modal box. It grabs once under the
        // bound, lifts the bound, and grabs again. It then accepts the box so that the prompt call
        // returns. Dialogs that are not a QMessageBox are left alone.
        whenModalShown([&](QWidget *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            if (!box)
                return;
            title = box->windowTitle();
            under = picture(box);
            boundAddressSpace(-1);
            after = picture(box);
            box->accept();
        });
        // Bounded only after the handler and the callback are in place, so only the prompt's own
        // work runs under the limit.
        bound = boundAddressSpace(kRoom);
        Prompt::notEnoughMemoryToShow(nullptr, QStringLiteral("[42]"));
        // Lifted again here in case the callback never ran, so the checks below always run
        // unbounded.
        boundAddressSpace(-1);
        Prompt::setHandler(nullptr);
        QCOMPARE(title, QStringLiteral("[42]"));
    } else {
        // Built before the bound is set, so only showing and painting run with little room.
        const std::unique_ptr<QWidget> w = openWindow(which, recordings);
        QVERIFY(w);
        bound = boundAddressSpace(kRoom);
        // Shown and painted on screen, then drawn again whole.
        w->show();
        const bool exposed = QTest::qWaitForWindowExposed(w.get());
        w->repaint();
        under = picture(w.get());
        // Lifted before any check. A failed QVERIFY returns at once, and lifting first means no
        // failure leaves the process bounded.
        boundAddressSpace(-1);
        QVERIFY(exposed);
        after = picture(w.get());
    }
    // A false result means boundAddressSpace(kRoom) did not take effect for this paint.
    QVERIFY(bound);
    QVERIFY(!under.isNull());
    // The picture painted under the bound must equal one painted with memory to spare, pixel for
    // pixel.
    QCOMPARE(under, after);
}

QTEST_MAIN(TestShortMemoryPaint)
#include "tst_shortmemorypaint.moc"
