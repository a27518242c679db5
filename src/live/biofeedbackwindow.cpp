/*
 * Receives sensor packets, decodes them through a BiofeedbackProcessor, and then either hands the
 * results to a training game or draws them on five sweep traces with the EDM value. A packet is
 * copied by receivePacket, passed through processPacket and decodePacket, then sent to handToGame
 * or to drawTraces and showEdmValue. The item selected in selector A decides which analyses, beats
 * or bands, the processor runs on later packets; game mode always runs bands only. Each trace
 * draws into one fixed-size image item, and selector changes are applied through a SelectorGroup.
 * resetState starts a run, and attachDevice points the posture viewer at a sensor.
 */
#include "live/biofeedbackwindow.h"

#include "convert/convertoptions.h"
#include "live/tutorialgamewindow.h"
#include "live/twodaccelviewer.h"
#include "widgets/typedfieldwidgets.h"
#include "widgets/windowfront.h"
#include "widgets/windowlook.h"

#include "ui_biofeedback.h"

#include <QCloseEvent>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyleOptionGraphicsItem>

#include <cstring>

// A trace's scene holds this one item: the sweep is drawn into an image the size of the
// scene, so a sweep of any length costs the same and the scene never grows.
class SweepImageItem : public QGraphicsItem {
public:
    // The image matches the scene rect in size, so one image pixel is one scene unit.
    explicit SweepImageItem(const QRectF &sceneRect)
        : m_rect(sceneRect), m_image(sceneRect.size().toSize(), QImage::Format_ARGB32_Premultiplied)
    {
        m_image.fill(Qt::transparent);
        // With this flag, option->exposedRect holds just the area to repaint, so paint copies only
        // that part of the image.
        setFlag(ItemUsesExtendedStyleOption);
    }

    QRectF boundingRect() const override { return m_rect; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *) override
    {
        const QRectF exposed = option->exposedRect.intersected(m_rect);
        // The target rect is in scene coordinates and the source is the same rect moved into image
        // coordinates. For a scene rect at (10,20), an exposed rect (15,25,5,5) reads image pixels
        // (5,5,5,5).
        painter->drawImage(exposed, m_image, exposed.translated(-m_rect.topLeft()));
    }

    void drawSegment(const QLineF &segment, const QPen &pen)
    {
        QPainter painter(&m_image);
        // Segments come in scene coordinates; this shift makes them land on the right image
        // pixels.
        painter.translate(-m_rect.topLeft());
        painter.setPen(pen);
        painter.drawLine(segment);
        painter.end();
        // The repainted box is the segment's bounds widened by the pen width plus one, so thick or
        // antialiased edges are repainted too.
        const qreal margin = pen.widthF() + 1.0;
        update(QRectF(segment.p1(), segment.p2()).normalized().adjusted(-margin, -margin, margin, margin));
    }

    void clear()
    {
        m_image.fill(Qt::transparent);
        update();
    }

    const QImage &image() const { return m_image; }

private:
    QRectF m_rect;
    QImage m_image;
};

namespace {

// A band centre as its field shows it: "9", "11.5".
QString centreText(float hz)
{
    return QStringLiteral("%1").arg(double(hz));
}

const QPen &tracePen()
{
    static const QPen pen(Qt::red);
    return pen;
}

}

// The comma expression runs ensureWindowResources before the Ui object is built, so it is done
// before setupUi. The equal minimum and maximum sizes fix the window at its designed size.
biofeedback::biofeedback(int *openCount, QWidget *)
    : QMainWindow(nullptr), ui((ensureWindowResources(), new Ui::biofeedback)), m_openCount(openCount)
{
    ui->setupUi(this);
    setMinimumSize(size());
    setMaximumSize(size());
    // Index 0 to 4 of m_trace is selector A to E. Every per-selector array and loop uses this
    // order.
    m_trace = {{
        {ui->checkSignalA, ui->drawSignalA, ui->label_SignalA},
        {ui->checkSignalB, ui->drawSignalB, ui->label_SignalB},
        {ui->checkSignalC, ui->drawSignalC, ui->label_SignalC},
        {ui->checkSignalD, ui->drawSignalD, ui->label_SignalD},
        {ui->checkSignalE, ui->drawSignalE, ui->label_SignalE},
    }};
    m_gainA = SliderGain(kGainBelowOne, kGainAboveOne, ui->zoomctrl->minimum(), ui->zoomctrl->maximum());
    m_gainOthers =
        SliderGain(kGainBelowOne, kGainAboveOne, ui->other_zoomctrl->minimum(), ui->other_zoomctrl->maximum());
    createScenes();
}

biofeedback::~biofeedback()
{
    delete ui;
}

void biofeedback::createScenes()
{
    for (Trace &t : m_trace) {
        // The scene rect is the view's geometry, so each image is sized to its view.
        t.scene = new QGraphicsScene(QRectF(t.view->geometry()), this);
        // NoIndex, since each scene holds a single item.
        t.scene->setItemIndexMethod(QGraphicsScene::NoIndex);
        t.image = new SweepImageItem(t.scene->sceneRect());
        t.scene->addItem(t.image);
        t.view->setScene(t.scene);
    }
}

void biofeedback::clearScene(int selector)
{
    m_trace[size_t(selector)].image->clear();
}

tutorialgame *biofeedback::trainingGame() const
{
    return m_game;
}

QImage biofeedback::traceImage(int selector) const
{
    return m_trace[size_t(selector)].image->image();
}

// Returns the window to a run's start: no pending packet, no device (-1), fresh processor state,
// cleared traces, default band centres in the fields, sweep length 1, unity zoom and a 0 dB
// offset.
void biofeedback::resetState(bool gameMode)
{
    m_gameMode = gameMode;
    m_analyses = AnalysisChoice();
    packetNew = false;
    m_pdn = -1;
    m_processor.reset();

    ui->EDM->clear();
    for (int s = 0; s < kSelectors; ++s)
        clearScene(s);
    m_traces.reset();
    ui->alphatextEdit->setPlainText(centreText(m_processor.alphaHz()));
    ui->SigmatextEdit->setPlainText(centreText(m_processor.sigmaHz()));
    ui->timeSlider->setMinimum(1);
    ui->timeSlider->setValue(1);
    ui->timemorelabel->setText(SweepTraces::sweepLengthText(ui->timeSlider->value()));
    // Rebuilt from the sliders' current ranges before the sliders are reset to 0.
    m_gainA = SliderGain(kGainBelowOne, kGainAboveOne, ui->zoomctrl->minimum(), ui->zoomctrl->maximum());
    m_gainOthers =
        SliderGain(kGainBelowOne, kGainAboveOne, ui->other_zoomctrl->minimum(), ui->other_zoomctrl->maximum());
    ui->zoomctrl->setValue(0);
    ui->other_zoomctrl->setValue(0);
    m_zoomA = 1.0f;
    m_zoomOthers = 1.0f;
    m_dbOffset = 0.0f;
    ui->fftcofactor->setPlainText(QStringLiteral("0"));
}

void biofeedback::attachDevice(int pdn)
{
    m_pdn = pdn;
    // The title shows only the device number in brackets, for example "[3]".
    setWindowTitle(QString::asprintf("[%d]", pdn));
    if (!m_postureViewer)
        m_postureViewer = new twoDaccelviewer(true, uchar(pdn), this);
    else
        m_postureViewer->setDevice(uchar(pdn));  // the slot may hold another sensor now
    // In game mode the viewer is still created or retargeted and fed samples, but it is not shown.
    if (m_gameMode)
        return;  // fed, but the game shows its own
    m_postureViewer->hideReplayControls();
    m_postureViewer->show();
    m_postureViewer->move(x() + width() + 25, y() + 30);
}

void biofeedback::openTrainingGame(int pdn)
{
    if (m_game) {
        // The game of an earlier run: fed no more, and gone.
        m_game->retire();
        // Retired first, so it is fed nothing more, then deleted later through the event loop.
        m_game->deleteLater();
    }
    m_game = new tutorialgame(this);
    m_game->show();
    m_game->setDevice(pdn);
}

void biofeedback::markOpen(bool gameMode)
{
    // Only game mode counts the window as open here; showEvent counts it on every show.
    if (gameMode)
        m_openCount.open();
}

void biofeedback::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    m_openCount.open();
}

void biofeedback::closeEvent(QCloseEvent *event)
{
    m_openCount.close();
    if (m_postureViewer)
        m_postureViewer->hide();
    event->accept();
}

int biofeedback::receivePacket(const UcPacket *p)
{
    packet.dataCode = p->dataCode;
    packet.length = p->length;
    // The copy is limited to the size of the local payload buffer.
    std::memcpy(packet.payload, p->payload, qMin<size_t>(p->length, sizeof packet.payload));
    packetNew = true;
    return processPacket();
}

// Returns 1 when a decoded packet was shown or handed on, and 0 otherwise. While pause is checked,
// packetNew stays set, so a later call can still process the held packet.
int biofeedback::processPacket()
{
    if (!packetNew)
        return 0;
    if (ui->CheckPauseShow->isChecked())
        return 0;
    packetNew = false;
    decodePacket();
    if (!m_decoded)
        return 0;  // not a sensor data packet: nothing shown, nothing to record
    if (m_gameMode) {
        handToGame();
    } else {
        drawTraces();
        showEdmValue();
    }
    return 1;
}

void biofeedback::decodePacket()
{
    // Both paths start false. Game mode takes bands only, so the RR and R-peak values it hands on
    // stay at whatever the processor last held.
    BiofeedbackProcessor::Paths paths;
    if (m_gameMode) {
        paths.bands = true;
    } else {
        paths.beats = m_analyses.beats;
        paths.bands = m_analyses.bands;
    }
    m_decoded =
        m_processor.decodePacket(packet.payload, packet.length, ui->CheckInvertShow->isChecked(), paths);
    if (!m_decoded)
        return;
    // These point into the processor's vectors, which the next decode overwrites.
    const QVector<short> *x = &m_processor.viewerX();
    const QVector<short> *y = &m_processor.viewerY();
    const QVector<short> *z = &m_processor.viewerZ();
    if (m_postureViewer)
        m_postureViewer->addLiveSamples(x, y, z);
    if (m_gameMode && m_game && !m_game->isRetired())
        m_game->passAccel(x, y, z);
}

void biofeedback::handToGame()
{
    // A closed game is fed no more: it can neither move on nor ask for its box.
    if (!m_game || m_game->isRetired())
        return;
    // The ten levels are passed in band order as b[0] to b[9]. The last argument tells the game
    // whether this packet completed a frame.
    const BandLevels &b = m_processor.bandLevels();
    m_game->setData(m_processor.rfValue(), m_processor.rrValue(), m_processor.rPeakValue(), b[0], b[1], b[2], b[3],
                    b[4], b[5], b[6], b[7], b[8], b[9], m_processor.accelX(), m_processor.accelY(),
                    m_processor.accelZMean(), m_processor.newLevels());
}

qint16 biofeedback::signalValue(int signal) const
{
    if (signal == BiofeedbackSignal::RR)
        return m_processor.rrValue();
    if (signal == BiofeedbackSignal::RPeak)
        return m_processor.rPeakValue();
    // Any other signal code is a band, indexed by its offset from BiofeedbackSignal::Band.
    return m_processor.bandLevels()[size_t(signal - BiofeedbackSignal::Band)];
}

void biofeedback::drawTraces()
{
    // The sweep length in points is the time slider value times kPointsPerStep.
    const int sweepPoints = ui->timeSlider->value() * SweepTraces::kPointsPerStep;
    for (int s = 0; s < kSelectors; ++s) {
        const int item = m_selectors.item(s);
        // Selector A chooses the analysis of the following packets.
        if (s == 0)
            m_analyses = m_analyses.after(item);
        const int signal = SelectorGroup::signalOf(s, item);
        if (signal == BiofeedbackSignal::None)
            continue;
        Trace &t = m_trace[size_t(s)];
        const qint16 value = signalValue(signal);
        // Selector A has its own zoom; B to E share one.
        const SweepStep step = m_traces.step(signal, t.view->geometry(), sweepPoints, value,
                                             s == 0 ? m_zoomA : m_zoomOthers, m_dbOffset);
        if (step.hasSegment)
            t.image->drawSegment(step.segment, tracePen());
        // The segment is drawn first and the image cleared afterwards, so a sweep ends on its last
        // point and the next starts blank.
        if (step.clearAfter)
            t.image->clear();
        t.label->setText(SweepTraces::label(signal, value));
    }
}

void biofeedback::showEdmValue()
{
    ui->EDM->setText(QString::number(uint(m_processor.rfValue())));
}

void biofeedback::selectorChanged(int selector, int item)
{
    // The group works out which selectors fall back to stop, which scenes clear, which labels show
    // the finding text, and which signal restarts.
    const SelectorGroup::Effects e = m_selectors.select(selector, item);
    for (int s = 0; s < kSelectors; ++s) {
        Trace &t = m_trace[size_t(s)];
        if (e.setToStop[size_t(s)]) {
            // The group has run the rule for it already.
            const QSignalBlocker block(t.selector);
            t.selector->setCurrentIndex(SelectorGroup::kStopItem);
        }
        if (e.clearScene[size_t(s)])
            clearScene(s);
        if (e.showFinding[size_t(s)])
            t.label->setText(QString::fromLatin1(BiofeedbackText::kFinding));
    }
    if (e.restartSignal != BiofeedbackSignal::None)
        m_traces.restart(e.restartSignal);
}

void biofeedback::on_checkSignalA_currentIndexChanged(int index)
{
    selectorChanged(0, index);
}

void biofeedback::on_checkSignalB_currentIndexChanged(int index)
{
    selectorChanged(1, index);
}

void biofeedback::on_checkSignalC_currentIndexChanged(int index)
{
    selectorChanged(2, index);
}

void biofeedback::on_checkSignalD_currentIndexChanged(int index)
{
    selectorChanged(3, index);
}

void biofeedback::on_checkSignalE_currentIndexChanged(int index)
{
    selectorChanged(4, index);
}

void biofeedback::on_zoomctrl_valueChanged(int value)
{
    m_zoomA = m_gainA.gain(value);
}

void biofeedback::on_other_zoomctrl_valueChanged(int value)
{
    m_zoomOthers = m_gainOthers.gain(value);
}

void biofeedback::on_fftbutton_clicked()
{
    // Text that is no number is refused with a word, not taken as 0 dB.
    const QVector<std::optional<float>> typed =
        takeTypedNumbers(this, {{ui->fftcofactor, QStringLiteral("Offset"), fieldText(m_dbOffset)}});
    // A refused field yields no value, so the earlier offset stays.
    m_dbOffset = typed[0].value_or(m_dbOffset);
}

void biofeedback::on_pushButton_5_clicked()
{
    // Text that gives no centre falls back to the band's default. The fields are then rewritten
    // with the values actually taken.
    const float alpha = bandCentreFromText(ui->alphatextEdit->toPlainText(), DefaultAlphaHz);
    const float sigma = bandCentreFromText(ui->SigmatextEdit->toPlainText(), DefaultSigmaHz);
    m_processor.setBandCentres(alpha, sigma);
    ui->alphatextEdit->setPlainText(centreText(alpha));
    ui->SigmatextEdit->setPlainText(centreText(sigma));
}

void biofeedback::on_timeSlider_valueChanged(int value)
{
    ui->timemorelabel->setText(SweepTraces::sweepLengthText(value));
    // A new sweep length invalidates points placed for the old one, so every sweep restarts on
    // cleared scenes.
    m_traces.restartAll();
    for (int s = 0; s < kSelectors; ++s)
        clearScene(s);
}

void biofeedback::on_pushButton_2D_accel_clicked()
{
    if (!m_postureViewer)
        return;
    // A viewer opened from here, while hidden, shows without its replay controls, as it does on
    // attachDevice.
    if (!m_postureViewer->isVisible())
        m_postureViewer->hideReplayControls();
    bringWindowForward(m_postureViewer);
}
