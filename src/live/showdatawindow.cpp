/*
 * Shows one sensor's packets as they arrive. receivePacket copies a packet into the window, and
 * processPacket has the LiveDisplayModel decode it, feed the posture viewer, update its buffers
 * and scale the samples. It then adds at most one path item per checked trace to that trace's
 * scene and paints the spectrogram column into a single image item. The model supplies the
 * geometry and the colours; the window turns them into scene items. createScenes must run before
 * resetState, which clears the scenes and replaces the spectrogram's image item.
 */
#include "live/showdatawindow.h"

#include "live/twodaccelviewer.h"
#include "widgets/typedfieldwidgets.h"
#include "widgets/windowfront.h"
#include "widgets/windowlook.h"

#include "ui_showdatawindow.h"

#include <QCloseEvent>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QStyleOptionGraphicsItem>

#include <cstring>

// The spectrogram lives in one image the size of its scene: each column is painted over
// the one drawn at its place a sweep earlier, so the scene holds one item however long
// the window runs.
class SpectrogramImageItem : public QGraphicsItem {
public:
    explicit SpectrogramImageItem(const QRectF &sceneRect)
        : m_rect(sceneRect),
          m_image(sceneRect.size().toSize(), QImage::Format_ARGB32_Premultiplied)
    {
        // The image is transparent until painted, so the scene background shows where no column
        // has been drawn yet.
        m_image.fill(Qt::transparent);
        // This flag makes Qt fill exposedRect with the area being repainted, which paint then
        // copies from the image.
        setFlag(ItemUsesExtendedStyleOption);
    }

    QRectF boundingRect() const override { return m_rect; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *) override
    {
        const QRectF exposed = option->exposedRect.intersected(m_rect);
        // The source rectangle is the exposed area moved into image coordinates, whose origin is
        // the scene rect's top-left.
        painter->drawImage(exposed, m_image, exposed.translated(-m_rect.topLeft()));
    }

    // Each cell is its rectangle under the column pen: filled, and outlined by the pen's
    // width centred on its edges.
    void paintCells(const QVector<SpectrogramCell> &cells, const QPen &pen)
    {
        const qreal half = pen.widthF() / 2;
        QPainter painter(&m_image);
        // This translation maps the cells' scene coordinates onto the image, the reverse of the
        // shift in paint.
        painter.translate(-m_rect.topLeft());
        QRectF dirty;
        for (const SpectrogramCell &cell : cells) {
            // With the window's 2-pixel column pen, each cell grows by 1 pixel on every side.
            const QRectF outer = cell.rect.adjusted(-half, -half, half, half);
            painter.fillRect(outer, QColor::fromHsv(cell.colour.hue, cell.colour.saturation, cell.colour.value,
                                                    cell.colour.alpha));
            dirty |= outer;
        }
        // The painter is ended before update, and only the union of the painted cells is
        // repainted.
        painter.end();
        update(dirty);
    }

    const QImage &image() const { return m_image; }

private:
    QRectF m_rect;
    QImage m_image;
};

namespace {

// Every trace is drawn with this pen.
const QPen &liveTracePen()
{
    // The pen is built once, on first use, and shared by every trace item.
    static const QPen pen(QBrush(Qt::red), 1.0);
    return pen;
}

// One packet's piece of a trace. Its bounds are the segments' extent and the pen's, so
// that adding one costs no outline computation; it draws like a path item.
class TraceItem : public QGraphicsItem {
public:
    explicit TraceItem(const QPainterPath &path)
        : m_path(path), m_bounds(path.controlPointRect().adjusted(-1, -1, 1, 1))
    {
    }
    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        painter->setPen(liveTracePen());
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(m_path);
    }

private:
    QPainterPath m_path;
    QRectF m_bounds;
};

}

showdatawindow::showdatawindow(int *openWindowCount)
    : QMainWindow(nullptr), openWindowCount(openWindowCount), ui((ensureWindowResources(), new Ui::showdatawindow))
{
    ui->setupUi(this);
    // The minimum and maximum are both set to the designed size, so the window cannot be resized
    // and the scenes, made from the views' geometry, keep fitting their views.
    setMinimumSize(size());
    setMaximumSize(size());
    columnPen.setWidth(2);
    // createScenes must come first, because resetState clears these scenes and adds an item to the
    // spectrogram scene.
    createScenes();
    resetState();
}

showdatawindow::~showdatawindow()
{
    delete ui;
}

void showdatawindow::createScenes()
{
    const struct {
        QGraphicsView *view;
        QGraphicsScene **scene;
    } traces[] = {
        {ui->drawTemp, &temperatureScene}, {ui->drawAccx, &xScene}, {ui->drawAccy, &yScene},
        {ui->drawAccz, &zScene},           {ui->drawADC, &adcScene},
    };
    for (const auto &t : traces) {
        *t.scene = new QGraphicsScene(QRectF(t.view->geometry()), this);
        // Items come and go with every packet: an index would only cost.
        (*t.scene)->setItemIndexMethod(QGraphicsScene::NoIndex);
        t.view->setScene(*t.scene);
    }
    const QRect fft = ui->drawfft->geometry();
    spectrogramScene = new QGraphicsScene(QRectF(fft.x(), fft.y(), fft.width() - 2, fft.height() - 2), this);
    spectrogramScene->setItemIndexMethod(QGraphicsScene::NoIndex);
    ui->drawfft->setScene(spectrogramScene);
}

void showdatawindow::resetState()
{
    ui->EDM->clear();
    m_pdn = -1;
    newPacket = false;
    // One spectrogram column per pixel of the scene's width.
    m_model.setSpectrogramColumns(int(spectrogramScene->sceneRect().width()));

    m_model.setGainRange(ui->FFTGainSlider->minimum(), ui->FFTGainSlider->maximum());
    ui->FFTGainSlider->setValue(0);

    for (QGraphicsScene *scene : {temperatureScene, xScene, yScene, zScene, adcScene, spectrogramScene})
        scene->clear();
    // clear() deleted every item, including the previous image item, so a fresh one is made on
    // each reset.
    spectrogramImage = new SpectrogramImageItem(spectrogramScene->sceneRect());
    spectrogramScene->addItem(spectrogramImage);

    m_model.setSpectrumScaling(LiveDisplayModel::kDefaultSpectrumScale, 0.0f);
    ui->fftkfactor->setPlainText(fieldText(m_model.fftScale()));
    ui->fftcofactor->setPlainText(fieldText(m_model.fftOffset()));

    m_model.setZoomRange(ui->zoomctrl->minimum(), ui->zoomctrl->maximum());
    ui->zoomctrl->setValue(0);

    m_model.setTimeSpan(LiveDisplayModel::kDefaultTimeSpan);
    m_model.setShownBins(LiveDisplayModel::kMaxShownBins);
    // Time spans go from 128 to 15360 in steps of 128.
    ui->timeSlider->setMinimum(128);
    ui->timeSlider->setMaximum(15360);
    ui->timeSlider->setSingleStep(128);
    ui->timeSlider->setPageStep(128);
    ui->timeSlider->setValue(LiveDisplayModel::kDefaultTimeSpan);
    ui->FFT_TimeSlider->setValue(LiveDisplayModel::kMaxShownBins);

    // Until attachDevice is called, the title reads "PDN-1".
    title = QString::asprintf("PDN%d", m_pdn);
    setWindowTitle(title);
}

void showdatawindow::attachDevice(int pdn)
{
    m_pdn = pdn;
    title = QString::asprintf("[%d]", pdn);
    setWindowTitle(title);
    // The viewer is made once, as a child of this window; later calls only rebind it to the new
    // PDN.
    if (!accelViewer)
        accelViewer = new twoDaccelviewer(true, uchar(pdn), this);
    else
        accelViewer->setDevice(uchar(pdn));  // the slot may hold another sensor now
    accelViewer->hideReplayControls();
    accelViewer->show();
    // The viewer is placed 25 pixels right of the window and 30 pixels below its top.
    accelViewer->move(x() + width() + 25, y() + 30);
}

int showdatawindow::receivePacket(const UcPacket *p)
{
    packet.dataCode = p->dataCode;
    packet.length = p->length;
    // At most the payload buffer's size is copied, whatever the length field claims.
    std::memcpy(packet.payload, p->payload, qMin<size_t>(p->length, sizeof packet.payload));
    newPacket = true;
    return processPacket();
}

int showdatawindow::processPacket()
{
    if (!newPacket)
        return 0;
    // While paused, newPacket stays set, so a later processPacket call shows the latest packet
    // received.
    if (ui->CheckPauseShow->isChecked())
        return 0;
    newPacket = false;
    if (!decodePacket())
        return 0;  // not a sensor data packet: nothing shown, nothing to record
    updateBuffers();
    m_model.scaleSamples(ui->checkReverse->isChecked());
    if (ui->checkTemp->isChecked())
        drawTrace(ui->drawTemp, temperatureScene, LiveDisplayModel::TemperatureTrace);
    if (ui->checkAccx->isChecked())
        drawTrace(ui->drawAccx, xScene, LiveDisplayModel::XTrace);
    if (ui->checkAccy->isChecked())
        drawTrace(ui->drawAccy, yScene, LiveDisplayModel::YTrace);
    if (ui->checkAccz->isChecked())
        drawTrace(ui->drawAccz, zScene, LiveDisplayModel::ZTrace);
    if (ui->checkADC->isChecked())
        drawTrace(ui->drawADC, adcScene, LiveDisplayModel::SignalTrace);
    if (ui->checkSpectrogram->isChecked())
        drawSpectrogramColumn();
    showRfValue();
    return 1;
}

int showdatawindow::decodePacket()
{
    if (!m_model.decodePacket(packet.payload, packet.length))
        return 0;
    // The posture viewer gets the samples even while its window is hidden.
    if (accelViewer)
        accelViewer->addLiveSamples(&m_model.viewerX(), &m_model.viewerY(), &m_model.viewerZ());
    return 1;
}

int showdatawindow::updateBuffers()
{
    // The model is told which displays are checked, using the same checkboxes that processPacket
    // tests before drawing.
    LiveDisplayModel::Switches on;
    on.temperature = ui->checkTemp->isChecked();
    on.x = ui->checkAccx->isChecked();
    on.y = ui->checkAccy->isChecked();
    on.z = ui->checkAccz->isChecked();
    on.spectrogram = ui->checkSpectrogram->isChecked();
    m_model.updateBuffers(on);
    return 1;
}

void showdatawindow::showRfValue()
{
    ui->EDM->setText(m_model.rfText());
}

void showdatawindow::drawTrace(QGraphicsView *view, QGraphicsScene *scene, LiveDisplayModel::Trace trace)
{
    const TraceUpdate &update = m_model.traceStep(trace, view->geometry());
    // When the model asks for a clear, the items of every earlier packet are deleted before the
    // new piece is added.
    if (update.clear)
        scene->clear();
    if (update.segments.isEmpty())
        return;
    // A line for the traces of one value a packet, one path for Z and the signal.
    QPainterPath path;
    for (const QLineF &segment : update.segments) {
        // Consecutive segments that share an endpoint stay in one subpath; a gap starts a new
        // subpath with moveTo.
        if (path.elementCount() == 0 || path.currentPosition() != segment.p1())
            path.moveTo(segment.p1());
        path.lineTo(segment.p2());
    }
    // One item is added per packet, and the scene owns it.
    scene->addItem(new TraceItem(path));
}

int showdatawindow::drawSpectrogramColumn()
{
    const QVector<SpectrogramCell> &cells = m_model.takeSpectrogramColumn(ui->drawfft->geometry());
    if (cells.isEmpty())
        return 0;
    spectrogramImage->paintCells(cells, columnPen);
    return 1;
}

void showdatawindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // OpenCount counts the window once, however often it is shown again.
    openWindowCount.open();
}

void showdatawindow::closeEvent(QCloseEvent *event)
{
    // The count is given back only if the window was counted, so a second close changes nothing.
    openWindowCount.close();
    if (accelViewer)
        accelViewer->hide();
    event->accept();
}

void showdatawindow::on_zoomctrl_valueChanged(int value)
{
    m_model.setZoom(value);
}

void showdatawindow::on_fftbutton_clicked()
{
    // Text that is no number is refused with a word: taken as 0 it would turn the
    // spectrogram dark with none.
    const float scale = m_model.fftScale(), offset = m_model.fftOffset();
    const QVector<std::optional<float>> typed =
        takeTypedNumbers(this, {{ui->fftkfactor, ui->label_11->text(), fieldText(scale)},
                                {ui->fftcofactor, ui->label_12->text(), fieldText(offset)}});
    // An empty optional keeps the current value for that field.
    m_model.setSpectrumScaling(typed[0].value_or(scale), typed[1].value_or(offset));
}

void showdatawindow::on_timeSlider_valueChanged(int value)
{
    // The old trace was drawn over the previous span, so it is dropped.
    adcScene->clear();
    m_model.setTimeSpan(value);
    ui->timemorelabel->setText(LiveDisplayModel::timeSpanText(value));
}

void showdatawindow::on_FFT_TimeSlider_valueChanged(int value)
{
    m_model.setShownBins(value);
    ui->label_3->setText(LiveDisplayModel::shownBinsText(value));
}

void showdatawindow::on_FFTGainSlider_valueChanged(int value)
{
    m_model.setGain(value);
}

void showdatawindow::on_checkReverse_toggled(bool)
{
    adcScene->clear();
    // Reversing the signal restarts its sweep on an empty scene.
    m_model.restartSignalSweep();
}

void showdatawindow::on_pushButton_2D_accel_clicked()
{
    if (!accelViewer)
        return;
    // A hidden viewer comes forward without its replay controls, as in attachDevice.
    if (!accelViewer->isVisible())
        accelViewer->hideReplayControls();
    bringWindowForward(accelViewer);
}
