/*
 * Shows one sensor's training game; GameState holds the game's rules and this window mirrors it.
 * setData packs a packet into GameInput, hands it to the state, redraws through showState, and
 * opens a non-modal end box when the state asks for one. The start and hit slots also update the
 * state and then redraw. Zone shapes and holes are built once in the constructor and only shown,
 * moved or recoloured afterwards. retire and closeEvent both mark the state closed, which stops
 * further input; only closeEvent also closes the parent biofeedback window.
 */
#include "live/tutorialgamewindow.h"

#include "live/twodaccelviewer.h"
#include "widgets/windowfront.h"
#include "widgets/windowlook.h"

#include "ui_tutorialgame.h"

#include <QCloseEvent>
#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMessageBox>

namespace {

// Zone outlines and holes.
const QPen &blackPen()
{
    // Cosmetic with width 0, the outlines stay one pixel wide however the view scales.
    static const QPen pen = [] {
        QPen p(Qt::black);
        p.setCosmetic(true);
        p.setWidth(0);
        return p;
    }();
    return pen;
}

const QBrush &blackBrush()
{
    static const QBrush brush(Qt::black, Qt::SolidPattern);
    return brush;
}

QColor colourOf(const HsvColour &c)
{
    return QColor::fromHsv(c.hue, c.saturation, c.value, c.alpha);
}

}

// The comma operator runs ensureWindowResources before the form object is allocated, so it comes
// before setupUi.
tutorialgame::tutorialgame(QWidget *parent)
    : QMainWindow(parent), m_parentWindow(parent), ui((ensureWindowResources(), new Ui::tutorialgame))
{
    ui->setupUi(this);
    // Setting the minimum and maximum to the designed size makes the window non-resizable.
    setMinimumSize(size());
    setMaximumSize(size());
    ui->pushButton_Start->move(270, 240);
    ui->label_start->move(2, GameState::kFieldY + GameState::kFieldHeight - ui->label_start->height());

    m_scene = new QGraphicsScene(QRectF(GameState::sceneRect()), this);
    ui->graphicsView->setScene(m_scene);
    for (int z = 0; z < GameState::ZoneCount; ++z) {
        const QRect r = GameState::zoneRect(GameState::Zone(z));
        // The EMG zone is the one rectangle and every other zone is an ellipse. All share the
        // black outline, get no brush until the state colours them, and start hidden.
        QAbstractGraphicsShapeItem *item = z == GameState::EmgZone
                                               ? static_cast<QAbstractGraphicsShapeItem *>(m_scene->addRect(r, blackPen()))
                                               : m_scene->addEllipse(r, blackPen());
        item->hide();
        m_zones[size_t(z)] = item;
    }
    for (int h = 0; h < GameState::kHoles; ++h) {
        // Holes are built at the origin, filled black; showState moves each one to its position.
        m_holes[size_t(h)] = m_scene->addEllipse(0, 0, GameState::kHoleDiameter, GameState::kHoleDiameter,
                                                 blackPen(), blackBrush());
        m_holes[size_t(h)]->hide();
    }
    ui->BALL->setGeometry(m_state.ballRect());
    ui->BALL->hide();
    ui->HIT->hide();
    ui->pushButton_Start->hide();
    for (QWidget *w : {static_cast<QWidget *>(ui->BALL), static_cast<QWidget *>(ui->label_A),
                       static_cast<QWidget *>(ui->label_B), static_cast<QWidget *>(ui->label_G),
                       static_cast<QWidget *>(ui->label_M), static_cast<QWidget *>(ui->label_start),
                       static_cast<QWidget *>(ui->EDM)})
        w->setAttribute(Qt::WA_TranslucentBackground);
    showState();
}

tutorialgame::~tutorialgame()
{
    delete ui;
}

void tutorialgame::setDevice(int pdn)
{
    setWindowTitle(QString::number(pdn));
    // The viewer is created once in live mode as a child of this window; a later device change
    // only retitles it.
    if (!m_postureViewer)
        m_postureViewer = new twoDaccelviewer(true, uchar(pdn), this);
    else
        m_postureViewer->setDevice(uchar(pdn));
    m_postureViewer->hideReplayControls();
    m_postureViewer->show();
}

void tutorialgame::passAccel(const QVector<short> *x, const QVector<short> *y, const QVector<short> *z)
{
    if (m_postureViewer && !isRetired())
        m_postureViewer->addLiveSamples(x, y, z);
}

void tutorialgame::setData(uchar rfValue, short rr, short rPeak, short m2, short m1, short g2, short g1, short up,
                           short beta, short sigma, short alpha, short theta, short delta, float accX, float accY,
                           float accZ, bool newBands)
{
    if (isRetired())
        return;
    GameInput in;
    in.rfValue = rfValue;
    in.rr = rr;
    in.rPeak = rPeak;
    in.bands = {m2, m1, g2, g1, up, beta, sigma, alpha, theta, delta};
    in.accX = accX;
    in.accY = accY;
    in.accZ = accZ;
    in.newBands = newBands;
    // The state is updated, then shown, then asked whether an end box is due, so the box appears
    // over the latest drawing.
    m_state.setData(in, isVisible());
    showState();
    if (m_state.takeBoxRequest())
        showEndBox();
}

void tutorialgame::showState()
{
    // An empty rf text keeps the label's previous text rather than blanking it.
    ui->EDM->setText(m_state.rfText().isEmpty() ? ui->EDM->text() : m_state.rfText());
    ui->label_start->setText(m_state.statusText());
    ui->label_start->setVisible(m_state.statusVisible());
    ui->pushButton_Start->setVisible(m_state.startButtonVisible());
    ui->label_M->setText(m_state.emgText());
    ui->label_G->setText(m_state.gammaText());
    ui->label_B->setText(m_state.betaText());
    ui->label_A->setText(m_state.alphaText());
    const bool playing = m_state.started();
    ui->HIT->setVisible(playing);
    ui->BALL->setVisible(playing);
    // The ball's geometry is set only when it differs, so packets that leave it in place cost no
    // move.
    if (playing && ui->BALL->geometry() != m_state.ballRect())
        ui->BALL->setGeometry(m_state.ballRect());
    for (int z = 0; z < GameState::ZoneCount; ++z) {
        QAbstractGraphicsShapeItem *zone = m_zones[size_t(z)];
        zone->setVisible(playing);
        // Brushes change only while the state says zones are coloured, and only when colour or
        // style differs from the current brush.
        if (m_state.zonesColoured()) {
            const QColor c = colourOf(m_state.zoneColour(GameState::Zone(z)));
            if (zone->brush().color() != c || zone->brush().style() != Qt::SolidPattern)
                zone->setBrush(QBrush(c, Qt::SolidPattern));
        }
    }
    for (int h = 0; h < GameState::kHoles; ++h) {
        QGraphicsEllipseItem *hole = m_holes[size_t(h)];
        const QPoint at = m_state.holePosition(h);
        if (hole->pos() != QPointF(at))
            hole->setPos(at);
        hole->setVisible(playing && m_state.holeVisible(h));
    }
}

void tutorialgame::showEndBox()
{
    // Not modal: the live run of every sensor goes on while the box is up.
    auto *box = new QMessageBox(this);
    // WA_DeleteOnClose frees the box when it closes, and m_box is a QPointer, so it reads null
    // afterwards.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(QString::fromLatin1(GameText::kBoxTitle));
    box->setStyleSheet(QString::fromLatin1(kMessageBoxStyleSheet));
    box->setText(QString::fromLatin1(GameText::kBoxText));
    // When the box finishes, the state is told and the game closes, which through closeEvent also
    // closes the biofeedback window.
    connect(box, &QMessageBox::finished, this, [this] {
        m_state.boxClosed();
        close();
    });
    m_box = box;
    box->show();
}

QMessageBox *tutorialgame::endBox() const
{
    return m_box;
}

void tutorialgame::retire()
{
    // Marking the state closed first makes isRetired true, so setData and passAccel stop at once.
    m_state.markClosed();
    if (m_box)
        m_box->close();
    if (m_postureViewer)
        m_postureViewer->hide();
    hide();
}

void tutorialgame::closeEvent(QCloseEvent *event)
{
    m_state.markClosed();
    if (m_box) {
        // The box closes with the game; its end has come already.
        m_box->disconnect(this);
        m_box->close();
    }
    if (m_postureViewer)
        m_postureViewer->hide();
    if (m_parentWindow)
        m_parentWindow->close();
    event->accept();
}

void tutorialgame::on_pushButton_Start_clicked()
{
    m_state.start();
    showState();
}

void tutorialgame::on_HIT_clicked()
{
    m_state.hit();
    showState();
}

void tutorialgame::on_pushButton_2D_accel_clicked()
{
    if (!m_postureViewer)
        return;
    // Replay controls are hidden again whenever the viewer is brought up from hidden.
    if (!m_postureViewer->isVisible())
        m_postureViewer->hideReplayControls();
    bringWindowForward(m_postureViewer);
}
