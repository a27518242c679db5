/*
 * A dialog that shows recorded signal series in five plots (A to E) above a tag strip (F), with a
 * time cursor line, scrolling, zoom, baseline dragging, tag editing and a start/end range. Each of
 * the three constructors builds the form, copies the series its mode calls for, and hands them to
 * takeCopies, which points the tag and range pointers at the caller's storage or at the dialog's
 * own. showEvent runs resetView, shows the whole recording and draws; from then on the slider,
 * combo and mouse handlers redraw through drawPlot and drawTags and keep cursorTicks current
 * through updateCursorTime. Drawn tags are tracked in the parallel vectors tagLineItems, tagX,
 * tagTextItems and drawnTagIndex, which share one position per drawn tag; selectedTags holds
 * positions into them. The spectrogram and posture windows read the dialog's own copies.
 */
#include "viewer/signalviewer.h"

#include "device/devicetime.h"
#include "files/taglist.h"
#include "live/twodaccelviewer.h"
#include "platform/prompt.h"
#include "viewer/mixsignaldialog.h"
#include "widgets/windowlook.h"
#include "viewer/qqwidget.h"  // Spectrogram::imageWidget() needs the whole type
#include "viewer/signalnavigation.h"
#include "viewer/spectrogramwindow.h"
#include "viewer/tagedits.h"
#include "viewer/tracegeometry.h"

#include "ui_signalviewer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QHash>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPen>
#include <QSignalBlocker>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

// One-pixel pens of the traces, the tag lines and the selection.
QPen cosmeticPen(Qt::GlobalColor colour)
{
    // A pen of width 0 is cosmetic in Qt: it stays one pixel wide at any view scale.
    QPen pen{QColor(colour)};
    pen.setWidth(0);
    return pen;
}
// The pen colour of a tag line doubles as its state: selectTagsAt only selects lines drawn with
// redPen and turns them green, selectedAt only counts green ones, and black range lines are never
// selected.
const QPen redPen = cosmeticPen(Qt::red);
const QPen greenPen = cosmeticPen(Qt::green);
const QPen blackPen = cosmeticPen(Qt::black);

// drawBandTrace draws mixSeries for this index, and lastBandIndexA never takes it, so a cancelled
// or failed mix can go back to a real band.
constexpr int kMixChoice = 10;          // the eleventh item of combo A
constexpr int kTagSelectReach = 5;      // pixels between a release and a tag line it selects
// In generic mode plot A starts at viewStart times this, so entry 10 starts at sample 640.
constexpr int kAdcSamplesPerEntry = 64;
// Plot D starts at viewStart times 4 in generic mode, and the posture window needs four Z values
// per packet time.
constexpr int kZPerEntry = 4;
constexpr int kPostureOffsetX = 25;     // the posture window opens beside the dialog
constexpr int kPostureOffsetY = 30;
// A text item holding no value here shows HTML rather than a plain label; showTagText clears it.
constexpr int kPlainLabelKey = 0;       // item data: the plain label a tag text shows

// Value ranges mapped onto a plot's height at gain 1.
struct ValueRange {
    int maximum;
    int minimum;
};
constexpr ValueRange kBandRange = {10000, -2000};

// All pending events run here, so handlers, a close and even a deletion of this dialog can happen
// inside the caller.
void letEventsRun()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString seconds(int s)
{
    return QStringLiteral("%1s").arg(s);
}

// The label is HTML-escaped, so a tag named with < or & shows literally.
QString greenLabel(const QString &label)
{
    return QStringLiteral("<font color=green>") + label.toHtmlEscaped() + QStringLiteral("</font>");
}

// The font of the tag strip's labels.
QFont tagFont()
{
    return QFont(QStringLiteral("Arial"), 8);
}

// Tags with the start or end label are drawn black and so cannot be selected.
bool isRangeLabel(const QString &label)
{
    return label == QLatin1String(kTagStartLabel) || label == QLatin1String(kTagEndLabel);
}

}

signalviewer::signalviewer(QVector<short> *adc, QVector<short> *accelX, QVector<short> *accelY,
                           QVector<short> *accelZ, QVector<short> *temperature, QVector<qint64> *times,
                           qint64 *start, qint64 *end, QVector<qint64> *tagTimes_, QVector<QString> *tagLabels_,
                           uchar pdn_, char mode_, QWidget *parent, const QVector<quint8> *shortFlags)
    : QDialog(parent), mode(mode_), pdn(pdn_), ui((ensureWindowResources(), new Ui::signalviewer))
{
    // The comma operator in the ui initialiser runs ensureWindowResources before Ui::signalviewer
    // is built; the copies are taken only when mode is at most 4, otherwise the viewer holds no
    // series.
    buildForm(SignalKind::Generic);
    SignalCopies copies;
    if (mode <= 4)
        copies = copyGenericChunks({adc, accelX, accelY, accelZ, temperature, times, shortFlags});
    takeCopies(std::move(copies), start, end, tagTimes_, tagLabels_);
}

// The unnamed int and float parameters only pick this overload; series are copied only for mode at
// most 6.
signalviewer::signalviewer(int, float, QVector<short> *rr, QVector<short> *rPeak, QVector<short> *sdnn,
                           QVector<short> *hfPower, QVector<short> *lhRatio, QVector<qint64> *times, qint64 *start,
                           qint64 *end, QVector<qint64> *tagTimes_, QVector<QString> *tagLabels_, uchar pdn_,
                           char mode_, QWidget *parent)
    : QDialog(parent), mode(mode_), pdn(pdn_), ui((ensureWindowResources(), new Ui::signalviewer))
{
    buildForm(SignalKind::Hrv);
    SignalCopies copies;
    if (mode <= 6)
        copies = copyHrvChunks({rr, rPeak, sdnn, hfPower, lhRatio, times});
    takeCopies(std::move(copies), start, end, tagTimes_, tagLabels_);
}

// The unnamed float picks this overload; the ten band series are copied only for mode 7 or 8.
signalviewer::signalviewer(float, QVector<short> *m2, QVector<short> *m1, QVector<short> *g2, QVector<short> *g1,
                           QVector<short> *up, QVector<short> *beta, QVector<short> *sigma, QVector<short> *alpha,
                           QVector<short> *theta, QVector<short> *delta, QVector<qint64> *times, qint64 *start,
                           qint64 *end, QVector<qint64> *tagTimes_, QVector<QString> *tagLabels_, uchar pdn_,
                           char mode_, QWidget *parent)
    : QDialog(parent), mode(mode_), pdn(pdn_), ui((ensureWindowResources(), new Ui::signalviewer))
{
    buildForm(SignalKind::Band);
    SignalCopies copies;
    if (mode == 7 || mode == 8)
        copies = copyBandChunks({{m2, m1, g2, g1, up, beta, sigma, alpha, theta, delta}, times});
    takeCopies(std::move(copies), start, end, tagTimes_, tagLabels_);
}

signalviewer::~signalviewer()
{
    // The spectrogram and posture windows read this dialog's copies: they go first.
    const QList<QWidget *> windows = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // Only direct children that are top-level windows are deleted here; ui goes after them.
    for (QWidget *w : windows) {
        if (w->isWindow())
            delete w;
    }
    delete ui;
}

QString signalviewer::titleFor(uchar pdn)
{
    // The number is shown in brackets: pdn 7 gives "[7]".
    return QStringLiteral("[%1]").arg(int(pdn));
}

void signalviewer::buildForm(SignalKind constructedFor)
{
    // setupUi must run before createScenes, which sizes each scene from its view's geometry.
    ui->setupUi(this);
    createScenes();
    const bool generic = constructedFor == SignalKind::Generic;
    // The Invert box and the 2D accel button exist only for generic recordings.
    ui->checkReverse->setVisible(generic);
    ui->pushButton_2D_accel->setVisible(generic);
    setLabelMode(generic ? GenericLabels : constructedFor == SignalKind::Hrv ? EcgLabels : BandLabels);
    setWindowTitle(titleFor(pdn));
    // The size is frozen at the designed one, matching the scenes made from the views' geometry.
    setFixedSize(size());
}

void signalviewer::takeCopies(SignalCopies copies, qint64 *start, qint64 *end, QVector<qint64> *tagTimes_,
                              QVector<QString> *tagLabels_)
{
    // The copies are moved in, so no series is held twice.
    seriesA = std::move(copies.seriesA);
    seriesB = std::move(copies.seriesB);
    seriesC = std::move(copies.seriesC);
    seriesD = std::move(copies.seriesD);
    seriesE = std::move(copies.seriesE);
    bandSeries = std::move(copies.bandSeries);
    timeIndex = std::move(copies.timeIndex);

    // A caller that gives no range or tags gets a viewer that edits its own.
    tagTimes = tagTimes_ ? tagTimes_ : &localTagTimes;
    tagLabels = tagLabels_ ? tagLabels_ : &localTagLabels;
    startTicks = start ? start : &localStart;
    endTicks = end ? end : &localEnd;
    // From here on the caller's end is the last entry the viewer holds; with nothing
    // copied it stays as it was.
    if (!timeIndex.isEmpty())
        *endTicks = timeIndex.last();
    // These are what the reset button restores.
    originalStart = *startTicks;
    originalEnd = *endTicks;
    showRange();
    selectedTags.clear();
    // The cursor starts on the first entry held, or on the range start when nothing was copied.
    cursorTicks = timeIndex.isEmpty() ? *startTicks : timeIndex.first();
    // Until updateCursorTime finds the real end, the trace is taken to reach plot A's right edge.
    traceEndX = float(ui->drawSignalA->x() + ui->drawSignalA->width());
    // Copies too large for the memory left leave the viewer empty, and it says so.
    if (copies.outOfMemory)
        Prompt::notEnoughMemoryToShow(this, windowTitle());
}

void signalviewer::createScenes()
{
    // Each scene's rect is its view's geometry, so scene x equals dialog x: drawTrace passes
    // view->x() as the left of the trace and tag lines use the same coordinates.
    QGraphicsScene **scenes[6] = {&sceneA, &sceneB, &sceneC, &sceneD, &sceneE, &sceneF};
    for (int v = 0; v < 6; ++v) {
        QGraphicsView *view = plotView(v);
        *scenes[v] = new QGraphicsScene(QRectF(view->geometry()), this);
        // The scenes are cleared and built anew at every redraw: an item index would
        // only be rebuilt each time.
        (*scenes[v])->setItemIndexMethod(QGraphicsScene::NoIndex);
        view->setScene(*scenes[v]);
    }
}

void signalviewer::setTagEditVisible(bool visible)
{
    // These five widgets appear and vanish together; tagEditVisible reads only TagText.
    for (QWidget *w : {static_cast<QWidget *>(ui->TagText), static_cast<QWidget *>(ui->label_11),
                       static_cast<QWidget *>(ui->pushButton_TM), static_cast<QWidget *>(ui->pushButton_TP),
                       static_cast<QWidget *>(ui->TagText_2)})
        w->setVisible(visible);
}

bool signalviewer::tagEditVisible() const
{
    return !ui->TagText->isHidden();
}

void signalviewer::setLabelMode(int labelMode)
{
    const QList<QWidget *> generic = {ui->GenericlabelADC, ui->GenericlabelTemp, ui->GenericlabelX,
                                      ui->GenericlabelY, ui->GenericlabelZ};
    const QList<QWidget *> ecg = {ui->ECGlabelamp, ui->ECGlabelRR, ui->ECGlabelHF, ui->ECGlabelLH,
                                  ui->ECGlabelLF};
    const QList<QWidget *> combos = {ui->comboBoxSignalA, ui->comboBoxSignalB, ui->comboBoxSignalC,
                                     ui->comboBoxSignalD, ui->comboBoxSignalE};
    // All three groups are hidden first and one is shown; an unknown labelMode leaves all of them
    // hidden.
    for (const QList<QWidget *> *group : {&generic, &ecg, &combos}) {
        for (QWidget *w : *group)
            w->hide();
    }
    const QList<QWidget *> *shown = labelMode == GenericLabels ? &generic
                                    : labelMode == EcgLabels   ? &ecg
                                    : labelMode == BandLabels  ? &combos
                                                               : nullptr;
    if (shown) {
        for (QWidget *w : *shown)
            w->show();
    }
}

SignalKind signalviewer::kind() const
{
    return signalKindForMode(mode);
}

int signalviewer::entriesPerSecond() const
{
    return signalKindConstants(kind()).entriesPerSecond;
}

QGraphicsView *signalviewer::plotView(int plot) const
{
    // plot must be 0 to 5; plot 5 is the tag strip.
    QGraphicsView *views[6] = {ui->drawSignalA, ui->drawSignalB, ui->drawSignalC,
                               ui->drawSignalD, ui->drawSignalE, ui->drawSignalF};
    return views[plot];
}

QGraphicsScene *signalviewer::plotScene(int plot) const
{
    QGraphicsScene *scenes[6] = {sceneA, sceneB, sceneC, sceneD, sceneE, sceneF};
    return scenes[plot];
}

int &signalviewer::plotBaseline(int plot)
{
    // plot must be 0 to 4: the tag strip has no baseline.
    int *baselines[5] = {&baselineA, &baselineB, &baselineC, &baselineD, &baselineE};
    return *baselines[plot];
}

// Drawing ------------------------------------------------------------------------------

void signalviewer::drawTrace(QGraphicsView *view, QGraphicsScene *scene, int maximum, int minimum,
                             const QVector<short> &series, float gain, qint64 start, int baseline, int rate)
{
    // The view's geometry and the dialog's span and trace end go into one request for tracePoints.
    TraceRequest request;
    request.x0 = view->x();
    request.width = view->width();
    request.height = view->height();
    request.secondsOnScreen = secondsOnScreen;
    request.maximum = maximum;
    request.minimum = minimum;
    request.gain = gain;
    request.start = start;
    request.baseline = baseline;
    request.rate = rate;
    request.traceEndX = traceEndX;
    const TracePoints trace = tracePoints(request, series);
    // When nothing is to be drawn the scene is left as it was, so the previous trace stays on
    // screen.
    if (!trace.drawn)
        return;
    scene->clear();
    // Each join is a subpath of its own.
    QPainterPath path;
    for (const QLineF &join : trace.joins) {
        path.moveTo(join.p1());
        path.lineTo(join.p2());
    }
    path.moveTo(trace.closingStart);
    path.lineTo(trace.closingEnd);
    scene->addPath(path, redPen, Qt::NoBrush);
}

void signalviewer::drawBandTrace(QGraphicsView *view, QGraphicsScene *scene, float gain, int start, int baseline,
                                 int rate, int choice)
{
    const QVector<short> *series = nullptr;
    // A choice outside the bands, or the mix while mixSeries is empty, draws nothing and leaves
    // the previous trace.
    if (choice >= 0 && choice < PowerBandCount)
        series = &bandSeries[size_t(choice)];
    else if (choice == kMixChoice && !mixSeries.isEmpty())
        series = &mixSeries;
    if (series)
        drawTrace(view, scene, kBandRange.maximum, kBandRange.minimum, *series, gain, start, baseline, rate);
}

// Plot A .. E (0 .. 4) as the mode shows it.
void signalviewer::drawPlot(int plot)
{
    QGraphicsView *view = plotView(plot);
    QGraphicsScene *scene = plotScene(plot);
    const int baseline = plotBaseline(plot);
    // Plot A has its own zoom slider; B to E share the other one.
    const float gain = plot == 0 ? adcGain : otherGain;
    switch (kind()) {
    case SignalKind::Generic: {
        struct Plot {
            const QVector<short> *series;
            ValueRange range;
            int rate;
            qint64 start;
        };
        // The start is in each series' own units: with viewStart 100, ADC starts at sample 6400, Z
        // at value 400, and the others at 100.
        const Plot plots[5] = {
            {&seriesA, {800, -800}, 256, qint64(viewStart) * kAdcSamplesPerEntry},
            {&seriesB, {32767, -32767}, 4, viewStart},
            {&seriesC, {32767, -32767}, 4, viewStart},
            {&seriesD, {32767, -32767}, 16, qint64(viewStart) * kZPerEntry},
            {&seriesE, {1250, 1050}, 4, viewStart},
        };
        const Plot &g = plots[plot];
        drawTrace(view, scene, g.range.maximum, g.range.minimum, *g.series, gain, g.start, baseline, g.rate);
        return;
    }
    case SignalKind::Hrv: {
        // HRV plots all run at rate 32 from viewStart; only the value ranges differ.
        const QVector<short> *series[5] = {&seriesA, &seriesB, &seriesC, &seriesD, &seriesE};
        const ValueRange ranges[5] = {{15000, 0}, {15000, 0}, {15000, 0}, {32767, 0}, {32767, -32767}};
        drawTrace(view, scene, ranges[plot].maximum, ranges[plot].minimum, *series[plot], gain, viewStart, baseline,
                  32);
        return;
    }
    case SignalKind::Band:
        break;
    }
    // Band plots show whatever each plot's combo picks, at rate 8.
    QComboBox *combos[5] = {ui->comboBoxSignalA, ui->comboBoxSignalB, ui->comboBoxSignalC, ui->comboBoxSignalD,
                            ui->comboBoxSignalE};
    drawBandTrace(view, scene, gain, viewStart, baseline, 8, combos[plot]->currentIndex());
}

void signalviewer::redrawPlots(bool withTags)
{
    for (int plot = 0; plot < 5; ++plot)
        drawPlot(plot);
    // The tag strip is redrawn only when asked and when there are tags.
    if (withTags && !tagTimes->isEmpty())
        drawTags(ui->drawSignalF, sceneF, tagTimes, tagLabels, viewStart, entriesPerSecond());
}

void signalviewer::drawTags(QGraphicsView *view, QGraphicsScene *scene, const QVector<qint64> *times,
                            const QVector<QString> *labels, int start, int entries)
{
    // Drawing resets the editing state: T+ is enabled, T- disabled, and any selection is dropped,
    // since every line gets a red or black pen again.
    ui->pushButton_TP->setEnabled(true);
    ui->TagText->setEnabled(true);
    ui->TagText_2->setEnabled(true);
    ui->pushButton_TM->setEnabled(false);
    selectedTags.clear();
    tagX.clear();
    tagLineItems.clear();
    tagTextItems.clear();
    drawnTagIndex.clear();

    const CursorFrame frame = cursorFrame(view, start, entries);
    // Each mark gives an x and the index of its tag in times and labels.
    const QVector<TagMark> marks = tagStripMarks(frame, timeIndex, *times, halfEntryTicks);
    const qreal top = view->y();
    // The strip's items are kept from one drawing to the next and only moved, relabelled
    // or hidden: a text item costs far more to build and to relabel than to move. A tag
    // takes an item that shows its label already where there is one.
    TagStripItems &pool = tagStripPool[scene];
    // showing maps a plain label to the pool items that show it; the list is built from the
    // highest index down, so takeLast hands out the lowest index first.
    QHash<QString, QVector<int>> showing;
    for (int p = int(pool.texts.size()) - 1; p >= 0; --p) {
        const QVariant plain = pool.texts[p]->data(kPlainLabelKey);
        if (plain.isValid())
            showing[plain.toString()].append(p);
    }
    QVector<int> item(marks.size(), -1);
    QVector<bool> taken(pool.texts.size(), false);
    // First pass: a mark takes an item already showing its label, sparing a relabel.
    for (int q = 0; q < marks.size(); ++q) {
        auto same = showing.find(labels->value(marks[q].tag));
        if (same != showing.end() && !same->isEmpty()) {
            item[q] = same->takeLast();
            taken[item[q]] = true;
        }
    }
    int free = 0;
    // Second pass: each remaining mark takes the lowest free item, and the pool grows by one line
    // and one text when none is free, keeping taken the same size as the pool. Example: items
    // showing "A" and "B", marks "B" and "C": "B" keeps item 1, "C" takes item 0, and no item is
    // added.
    for (int q = 0; q < marks.size(); ++q) {
        if (item[q] >= 0)
            continue;
        while (free < taken.size() && taken[free])
            ++free;
        if (free == pool.texts.size()) {
            pool.lines.append(scene->addLine(QLineF(), redPen));
            auto *text = new QGraphicsTextItem;
            text->setFont(tagFont());
            scene->addItem(text);
            pool.texts.append(text);
            taken.append(false);
        }
        item[q] = free;
        taken[free] = true;
    }
    for (int q = 0; q < marks.size(); ++q) {
        const TagMark &m = marks[q];
        const QString label = labels->value(m.tag);
        QGraphicsLineItem *line = pool.lines[item[q]];
        line->setLine(m.x, top, m.x, top + view->height());
        // Range tags are black, the others red, which also turns any green selection back to red.
        line->setPen(isRangeLabel(label) ? blackPen : redPen);
        line->show();
        QGraphicsTextItem *text = pool.texts[item[q]];
        const QVariant plain = text->data(kPlainLabelKey);
        // The text is set only when the item does not already show this label in plain form.
        if (!plain.isValid() || plain.toString() != label) {
            text->setPlainText(label);
            text->setData(kPlainLabelKey, label);
        }
        text->show();
        // The four vectors are appended in mark order, so position q in each belongs to mark q.
        tagLineItems.append(line);
        tagX.append(int(m.x));
        tagTextItems.append(text);
        drawnTagIndex.append(m.tag);
    }
    // Pool items no mark took are hidden, not deleted, ready for the next drawing.
    for (int p = 0; p < taken.size(); ++p) {
        if (!taken[p]) {
            pool.lines[p]->hide();
            pool.texts[p]->hide();
        }
    }
    layoutTagLabels();
}

void signalviewer::showTagText(int position, const QString &html)
{
    QGraphicsTextItem *text = tagTextItems[position];
    text->setHtml(html);
    // Without the key, drawTags will not match this item to its label and sets the plain text
    // again next time.
    text->setData(kPlainLabelKey, QVariant());  // no longer its plain label
    // A renamed label may be longer: the labels are placed again.
    layoutTagLabels();
}

// The labels stand beside their lines where they cover no other label: those that would
// are stacked below or shifted along. Only as many rows as the strip shows whole.
void signalviewer::layoutTagLabels()
{
    QGraphicsView *strip = ui->drawSignalF;
    // room gives the left and right limits for labels and the metrics of the tag font.
    const TagTextRoom room = tagTextRoom(strip);
    const qreal top = strip->y();
    QVector<TagLabelWish> wishes;
    wishes.reserve(tagTextItems.size());
    float margin = 0.0f;
    for (int p = 0; p < tagTextItems.size(); ++p) {
        const QGraphicsTextItem *text = tagTextItems[p];
        const QString label = text->toPlainText();
        // The text begins one document margin right of the item's position.
        margin = float(text->document()->documentMargin());
        const float x = tagTextX(text, label, float(tagLineItems[p]->line().x1()), room) + margin;
        wishes.append({x, float(std::ceil(room.metrics.horizontalAdvance(label)))});
    }
    const float bottom = float(strip->height() - strip->frameWidth());
    // rows counts the stacked rows that fit: with, say, margin 4, step 12, line height 14 and
    // bottom 40, row 1 fits (4+12+14=30) and row 2 does not (42), so rows is 2. Row 0 is always
    // counted.
    int rows = 1;
    while (margin + float(rows * kTagStackStep) + float(room.metrics.height()) <= bottom)
        ++rows;
    const QVector<TagLabelPlace> places = placeTagLabels(wishes, room.left, room.right, rows);
    for (int p = 0; p < tagTextItems.size(); ++p) {
        QGraphicsTextItem *text = tagTextItems[p];
        // A label placeTagLabels finds no room for is hidden, while its line stays.
        if (!places[p].shown) {
            text->hide();
            continue;
        }
        // The margin is taken off again, turning the text's start back into the item's position.
        text->setPos(places[p].x - margin, top + places[p].row * kTagStackStep);
        text->show();
    }
}

signalviewer::TagTextRoom signalviewer::tagTextRoom(const QGraphicsView *strip) const
{
    // The scene is the view's geometry, and the view's frame covers its outermost pixels.
    const QRect title = ui->labelSignalF->geometry();
    // Labels start right of the strip's title when it is shown, else at the strip's left edge.
    const int left = ui->labelSignalF->isHidden() ? strip->x() : title.x() + title.width();
    return TagTextRoom{float(left), float(strip->x() + strip->width() - strip->frameWidth()),
                       QFontMetricsF(tagFont())};
}

// A tag's label stands right of its line, but starts clear of the strip's title and ends
// inside the strip: where it does not fit right of its line it is shifted to the left, to
// end as far left of the line as it would begin right of it.
float signalviewer::tagTextX(const QGraphicsTextItem *text, const QString &label, float lineX,
                             const TagTextRoom &room)
{
    // The text begins one document margin right of the item's position.
    const float margin = float(text->document()->documentMargin());
    const float width = float(std::ceil(room.metrics.horizontalAdvance(label)));
    float x = lineX;
    // Example: line at 300, margin 4, width 50, right limit 330: 354 exceeds 330, so x = min(330,
    // 296) - 4 - 50 = 242, and the text runs from 246 to 296, ending 4 left of the line.
    if (lineX + margin + width > room.right)
        x = std::min(room.right, lineX - margin) - margin - width;
    // The text never begins left of room.left.
    return std::max(x, room.left - margin);
}

CursorFrame signalviewer::cursorFrame(QGraphicsView *view, int start, int entries) const
{
    return CursorFrame{view->x(), view->width(), secondsOnScreen, entries, start};
}

void signalviewer::updateCursorTime(QGraphicsView *view, int start, int entries)
{
    const CursorFrame frame = cursorFrame(view, start, entries);
    const CursorScan scan = placeCursor(frame, timeIndex, ui->line->x(), traceEndX, cursorTicks);
    // The trace end is taken even when the cursor does not snap.
    traceEndX = scan.traceEndX;
    if (!scan.snapped)
        return;
    // Only a snap moves the line and the time shown.
    cursorTicks = scan.cursorTicks;
    moveLineTo(scan.lineX);
    ui->middleDTE->setDateTime(dateTimeFromTicks(cursorTicks));
}

void signalviewer::updateCursorTime()
{
    updateCursorTime(ui->drawSignalA, viewStart, entriesPerSecond());
}

void signalviewer::fillTagCombo(const QVector<QString> *labels)
{
    // Events run after every item; a refill that starts meanwhile (a tag edit) leaves the
    // combo with the current list, and this one stops.
    static int generation = 0;
    const int mine = ++generation;
    // The labels are copied, so a change to them while events run does not disturb this loop.
    const QVector<QString> items = *labels;
    ui->comboBoxTAG->clear();
    // Events may delete the dialog (closeEvent calls deleteLater); alive tells this loop to stop.
    QPointer<signalviewer> alive(this);
    for (const QString &label : items) {
        ui->comboBoxTAG->addItem(label);
        letEventsRun();
        if (!alive || generation != mine)
            return;
    }
}

void signalviewer::refillTagCombo()
{
    // While the combo refills, on_comboBoxTAG_activated ignores activations, since combo indices
    // stand for tag indices.
    tagComboReady = false;
    fillTagCombo(tagLabels);
    tagComboReady = true;
}

void signalviewer::resetView()
{
    letEventsRun();
    // Back to a band combo A shows, for a cancelled band mix.
    const int shownBand = ui->comboBoxSignalA->currentIndex();
    // Any index outside the bands, the mix or none included, gives band 0.
    lastBandIndexA = shownBand >= 0 && shownBand < PowerBandCount ? shownBand : 0;
    // The copy is shown as it came, and the Invert box says so. Once negated it holds its
    // own samples, so negating it back needs no memory.
    if (adcInverted)
        negateSamples(seriesA);
    adcInverted = false;
    {
        // Blocked so on_checkReverse_toggled does not negate the copy a second time.
        const QSignalBlocker quiet(ui->checkReverse);
        ui->checkReverse->setChecked(false);
    }
    // The span shown before showEvent sets it from the time slider.
    secondsOnScreen = 600;
    dragDx = dragDy = pressX = pressY = 0;
    letEventsRun();
    releaseX = releaseY = 0;

    refillTagCombo();

    // Only the pointer is forgotten; the window stays a child of the dialog.
    spectrogramWindow = nullptr;
    letEventsRun();
    ui->timemorelabel_now->setText(seconds(0));

    const SignalKindConstants constants = signalKindConstants(kind());
    ticksPerEntry = constants.ticksPerEntry;
    halfEntryTicks = constants.halfEntryTicks;
    ui->pushButton_spectrogram->setVisible(kind() == SignalKind::Generic);
    // entryCount depends on the kind: for example 1000 entries at 4 per second show a total of
    // "250s", integer division dropping any remainder.
    entryCount = signalEntryCount(kind(), seriesB, timeIndex, bandSeries[0]);
    ui->timemorelabel_total->setText(seconds(entryCount / constants.entriesPerSecond));

    letEventsRun();
    ui->adczoom->setValue(0);
    ui->otherzoom->setValue(0);
    const ZoomSteps adc = zoomSteps(ui->adczoom->minimum(), ui->adczoom->maximum());
    const ZoomSteps other = zoomSteps(ui->otherzoom->minimum(), ui->otherzoom->maximum());
    adcStepUp = adc.up;
    adcStepDown = adc.down;
    otherStepUp = other.up;
    otherStepDown = other.down;
    // Gain 1 matches the zoom sliders just set to 0.
    adcGain = otherGain = 1.0f;
    dragState = kDragNone;

    letEventsRun();
    for (int plot = 0; plot < 5; ++plot)
        plotBaseline(plot) = plotView(plot)->y() + plotView(plot)->height() / 2;

    letEventsRun();
    ui->timemorelabel->setText(seconds(secondsOnScreen));
    letEventsRun();
    letEventsRun();
    {
        // Blocked so a clamped slider value does not redraw before the view is set up.
        const QSignalBlocker quiet(ui->ShiftSlider);
        ui->ShiftSlider->setMaximum(entryCount);
    }
    letEventsRun();
    // viewStart goes back to 0, while the shift slider keeps its value.
    viewStart = 0;
}

void signalviewer::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // resetView runs at every show, so a shown-again dialog starts over.
    resetView();
    // The whole recording (up to a day) on screen. The slider's own redraw would be
    // replaced by the one below at once, so it is left out.
    const int size = signalSliderSeriesSize(kind(), seriesB, bandSeries[0]);
    {
        const QSignalBlocker quiet(ui->TimeSlider);
        const int maximum = timeSliderMaximum(size, entriesPerSecond());
        ui->TimeSlider->setMaximum(maximum);
        ui->TimeSlider->setValue(maximum);
    }
    secondsOnScreen = secondsOnScreenFor(ui->TimeSlider->value());
    ui->timemorelabel->setText(seconds(secondsOnScreen));
    // The cursor line starts in the middle of plot A and is snapped before and after the redraw,
    // as the shift handler does.
    moveLineTo(ui->drawSignalA->x() + ui->drawSignalA->width() / 2);
    updateCursorTime();
    redrawPlots(false);
    updateCursorTime();
    if (!tagTimes->isEmpty())
        drawTags(ui->drawSignalF, sceneF, tagTimes, tagLabels, viewStart, entriesPerSecond());
}

void signalviewer::closeEvent(QCloseEvent *event)
{
    // deleteLater destroys the dialog once closed, and its destructor removes the child windows
    // first.
    letEventsRun();
    deleteLater();
    QDialog::closeEvent(event);
}

void signalviewer::moveLineTo(int x)
{
    ui->line->move(x, ui->line->y());
}

// The line never stays beyond the last entry drawn.
void signalviewer::keepLineOnTrace()
{
    // Example: trace end 420 and line at 450 move the line to 420, and the time is read there.
    if (float(ui->line->x()) >= traceEndX) {
        moveLineTo(int(traceEndX));
        updateCursorTime();
    }
}

void signalviewer::shiftTo(int start)
{
    {
        // Blocked so the slider emits nothing, and the handler below runs exactly once, even when
        // the value is unchanged.
        const QSignalBlocker quiet(ui->ShiftSlider);
        ui->ShiftSlider->setValue(start);
    }
    on_ShiftSlider_valueChanged(start);
}

void signalviewer::showRange()
{
    // The range fields show what the start and end pointers hold now.
    ui->stDTE->setDateTime(rangeTimeShown(*startTicks));
    ui->endDTE->setDateTime(rangeTimeShown(*endTicks));
}

void signalviewer::on_TimeSlider_valueChanged(int value)
{
    // A slider value maps to a span of seconds shown; the label follows.
    secondsOnScreen = secondsOnScreenFor(value);
    ui->timemorelabel->setText(seconds(secondsOnScreen));
    // The traces reach as far as the new span has data, not as far as the old one did.
    traceEndX = windowTraceEndX(cursorFrame(ui->drawSignalA, viewStart, entriesPerSecond()), timeIndex, traceEndX);
    redrawPlots(true);
    keepLineOnTrace();
    // The same line stands over another time now: a key, a click in the groove or the
    // wheel change the span without a release, and T+ tags what the time shows.
    updateCursorTime();
}

void signalviewer::on_ShiftSlider_valueChanged(int value)
{
    // Example: viewStart 1200 at 4 entries per second shows "300s".
    viewStart = viewStartForShift(value, entryCount);
    ui->timemorelabel_now->setText(seconds(viewStart / entriesPerSecond()));
    updateCursorTime();
    redrawPlots(true);
    updateCursorTime();
    keepLineOnTrace();
}

void signalviewer::on_adczoom_actionTriggered(int)
{
    // Reported before the slider takes the new value: the gain follows one action behind.
    adcGain = zoomGain(ui->adczoom->value(), {adcStepUp, adcStepDown});
    drawPlot(0);
}

void signalviewer::on_otherzoom_actionTriggered(int)
{
    // HRV redraws from plot A, the other modes from plot B, which has the gains of both sliders.
    otherGain = zoomGain(ui->otherzoom->value(), {otherStepUp, otherStepDown});
    for (int plot = kind() == SignalKind::Hrv ? 0 : 1; plot < 5; ++plot)
        drawPlot(plot);
}

void signalviewer::on_adczoom_sliderReleased()
{
    updateCursorTime();
}

void signalviewer::on_otherzoom_sliderReleased()
{
    updateCursorTime();
}

void signalviewer::on_TimeSlider_sliderReleased()
{
    updateCursorTime();
}

void signalviewer::on_checkReverse_toggled(bool checked)
{
    // A copy still sharing the caller's samples needs memory of its own to be negated;
    // without it the copy and the box stay as they were.
    if (!negateSamples(seriesA)) {
        {
            const QSignalBlocker quiet(ui->checkReverse);
            ui->checkReverse->setChecked(!checked);
        }
        Prompt::notEnoughMemoryToShow(this, windowTitle());
        return;
    }
    // Only generic plots draw seriesA, so only they are redrawn.
    if (kind() == SignalKind::Generic)
        drawPlot(0);
    // adcInverted follows the box only after a negation that worked, so resetView negates back
    // exactly when needed.
    adcInverted = checked;
}

void signalviewer::on_comboBoxSignalA_currentIndexChanged(int index)
{
    // -1 (a cleared combo) and the mix are not remembered as bands.
    if (index >= 0 && index != kMixChoice)
        lastBandIndexA = index;
    updateCursorTime();
    if (kind() == SignalKind::Band)
        drawPlot(0);
    updateCursorTime();
}

void signalviewer::on_comboBoxSignalB_currentIndexChanged(int)
{
    // Combos B to E only draw in band mode; the cursor is placed before and after, as for combo A.
    updateCursorTime();
    if (kind() == SignalKind::Band)
        drawPlot(1);
    updateCursorTime();
}

void signalviewer::on_comboBoxSignalC_currentIndexChanged(int)
{
    updateCursorTime();
    if (kind() == SignalKind::Band)
        drawPlot(2);
    updateCursorTime();
}

void signalviewer::on_comboBoxSignalD_currentIndexChanged(int)
{
    updateCursorTime();
    if (kind() == SignalKind::Band)
        drawPlot(3);
    updateCursorTime();
}

void signalviewer::on_comboBoxSignalE_currentIndexChanged(int)
{
    updateCursorTime();
    if (kind() == SignalKind::Band)
        drawPlot(4);
    updateCursorTime();
}

// The mouse -----------------------------------------------------------------------------

void signalviewer::mousePressEvent(QMouseEvent *event)
{
    // Only the left button drags; other buttons go to QDialog.
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    const PlotViews views = {ui->drawSignalA->geometry(), ui->drawSignalB->geometry(), ui->drawSignalC->geometry(),
                             ui->drawSignalD->geometry(), ui->drawSignalE->geometry(), ui->drawSignalF->geometry()};
    // pressDragState decides what a press grabs; a press over nothing draggable is ignored.
    const std::optional<int> state = pressDragState(views, ui->line->x(), p);
    if (!state)
        return;
    dragState = *state;
    // A line drag keeps no press point; the others measure from it on release.
    if (dragState != kDragLine) {
        pressX = p.x();
        pressY = p.y();
    }
    setCursor(Qt::ClosedHandCursor);
    // The grab sends moves and the release here even outside the dialog.
    grabMouse();
}

void signalviewer::mouseMoveEvent(QMouseEvent *event)
{
    // Only the cursor line follows the mouse; pans and baselines move at release.
    if (dragState != kDragLine)
        return;
    // draggedLineX gives nothing where the line may not go, and the line then stays.
    const std::optional<int> x = draggedLineX(int(event->position().x()), traceEndX, ui->drawSignalA->geometry());
    if (!x)
        return;
    moveLineTo(*x);
    updateCursorTime();
}

void signalviewer::mouseReleaseEvent(QMouseEvent *event)
{
    // The arrow comes back even when nothing was dragged.
    setCursor(Qt::ArrowCursor);
    if (dragState == kDragNone)
        return;
    if (dragState == kDragLine) {
        releaseMouse();
        dragState = kDragNone;
        return;
    }
    const QPoint p = event->position().toPoint();
    releaseX = p.x();
    releaseY = p.y();
    // The distance runs from release to press: dragging 30 pixels left gives dragDx 30.
    dragDx = pressX - releaseX;
    dragDy = pressY - releaseY;
    if (const std::optional<int> start = pannedViewStart(viewStart, dragDx, ui->TimeSlider->value())) {
        viewStart = *start;
        shiftTo(viewStart);
    }
    // A tag strip drag redraws the tags, which drops the old selection, then selects the tags at
    // the release; selectedTags is cleared before the fields so their textChanged renames nothing.
    if (dragState == kDragTagStrip) {
        if (!tagTimes->isEmpty())
            drawTags(ui->drawSignalF, sceneF, tagTimes, tagLabels, viewStart, entriesPerSecond());
        releaseMouse();
        dragState = kDragNone;
        selectedTags.clear();
        ui->TagText->setPlainText(QString());
        ui->TagText_2->setPlainText(QString());
        ui->pushButton_TM->setEnabled(false);
        selectTagsAt(releaseX);
        return;
    }
    // The remaining states number the plots from 1, so state 1 moves baseline A.
    int &baseline = plotBaseline(dragState - 1);
    if (const std::optional<int> moved = movedBaseline(baseline, dragDy)) {
        baseline = *moved;
        // The baseline takes effect through the redraw shiftTo runs.
        shiftTo(viewStart);
    }
    releaseMouse();
    dragState = kDragNone;
    ui->pushButton_TP->setEnabled(true);
    ui->pushButton_TM->setEnabled(false);
    if (!tagTimes->isEmpty())
        drawTags(ui->drawSignalF, sceneF, tagTimes, tagLabels, viewStart, entriesPerSecond());
    updateCursorTime();
    ui->TagText->setPlainText(QString());
    ui->TagText_2->setPlainText(QString());
}

// Tags ----------------------------------------------------------------------------------

bool signalviewer::selectedAt(int selection) const
{
    // A selection counts only while its line is still green.
    if (selection < 0 || selection >= selectedTags.size())
        return false;
    const int p = selectedTags[selection];
    return p >= 0 && p < tagLineItems.size() && tagLineItems[p]->pen() == greenPen;
}

void signalviewer::selectTagsAt(int x)
{
    for (int p = 0; p < tagX.size(); ++p) {
        // Example: a release at x 200 selects tags drawn at 197 and 204, both within 5 pixels; the
        // first fills TagText, the second TagText_2.
        if (std::abs(x - tagX[p]) > kTagSelectReach || tagLineItems[p]->pen() != redPen)
            continue;
        tagLineItems[p]->setPen(greenPen);
        selectedTags.append(p);
        const QString label = tagLabels->value(drawnTagIndex[p]);
        // The two fields show the two tags they rename; further tags are only selected.
        if (selectedTags.size() == 1) {
            ui->TagText->setPlainText(label);
            ui->TagText->setEnabled(true);
            ui->TagText_2->setEnabled(false);
        } else if (selectedTags.size() == 2) {
            ui->TagText_2->setPlainText(label);
            ui->TagText_2->setEnabled(true);
        }
        ui->pushButton_TP->setEnabled(false);
        ui->pushButton_TM->setEnabled(true);
        showTagText(p, greenLabel(label));
    }
}

void signalviewer::renameSelected(int selection, const QString &text)
{
    if (!selectedAt(selection))
        return;
    const int p = selectedTags[selection];
    // When renameTag declines, the shown label and the combo stay as they were.
    if (!renameTag(tagLabels, drawnTagIndex[p], text))
        return;
    showTagText(p, greenLabel(text));
    refillTagCombo();
}

void signalviewer::on_TagText_textChanged()
{
    // Nothing is renamed with no selection: the callers clear selectedTags before clearing this
    // field.
    if (selectedTags.isEmpty())
        return;
    ui->TagText->setEnabled(true);
    renameSelected(0, ui->TagText->toPlainText());
}

void signalviewer::on_TagText_2_textChanged()
{
    // TagText_2 renames the second selection only.
    if (selectedTags.size() < 2)
        return;
    ui->TagText_2->setEnabled(true);
    renameSelected(1, ui->TagText_2->toPlainText());
}

void signalviewer::refreshTagStrip()
{
    // Unlike the other callers this draws even with no tags, so the items of a last removed tag
    // are hidden.
    drawTags(ui->drawSignalF, sceneF, tagTimes, tagLabels, viewStart, entriesPerSecond());
    refillTagCombo();
}

void signalviewer::on_pushButton_TP_clicked()
{
    // A tag is added only with no selection, with data held, and with the line and cursor not
    // beyond the last entry.
    if (!selectedTags.isEmpty() || timeIndex.isEmpty() || float(ui->line->x()) > traceEndX
        || cursorTicks > timeIndex.last())
        return;
    // The insert position is stored before addCursorTag changes the tag lists.
    tagInsertIndex = ::tagInsertIndex(*tagTimes, cursorTicks);
    const TagAddition added = addCursorTag(tagTimes, tagLabels, cursorTicks, ui->TagText->toPlainText(),
                                           ui->TagText_2->toPlainText());
    // addCursorTag may hand back new texts for the two fields.
    if (added.firstText)
        ui->TagText->setPlainText(*added.firstText);
    if (added.secondText)
        ui->TagText_2->setPlainText(*added.secondText);
    refreshTagStrip();
}

void signalviewer::on_pushButton_TM_clicked()
{
    ui->pushButton_TP->setEnabled(true);
    QVector<int> doomed;
    // Selections whose lines are no longer green are left out; the tag indices are gathered from
    // the last selection to the first.
    for (int s = int(selectedTags.size()) - 1; s >= 0; --s) {
        if (selectedAt(s))
            doomed.append(drawnTagIndex[selectedTags[s]]);
    }
    removeTags(tagTimes, tagLabels, doomed);
    // selectedTags is cleared before the fields, so their textChanged renames nothing.
    selectedTags.clear();
    ui->TagText->clear();
    ui->TagText_2->clear();
    refreshTagStrip();
}

void signalviewer::on_comboBoxTAG_activated(int index)
{
    // Combo indices match tag indices because the combo is filled from tagLabels in order.
    if (!tagComboReady || index < 0 || index >= tagTimes->size())
        return;
    const int j = tagJumpEntry(timeIndex, (*tagTimes)[index]);
    updateCursorTime();
    // c is the entry the cursor stands on; jumpedViewStart takes it and the tag's entry j to find
    // the new start.
    const int c = firstEntryAt(timeIndex, cursorTicks);
    viewStart = jumpedViewStart(viewStart, j, c, kind());
    shiftTo(viewStart);
    updateCursorTime();
}

// The range -----------------------------------------------------------------------------

void signalviewer::on_StartTimeButtion_clicked()
{
    if (timeIndex.isEmpty())
        return;
    // rangeStartAt is given the current end; when it gives nothing the range stays as it was.
    const std::optional<RangeMark> start = rangeStartAt(cursorTicks, *endTicks);
    if (!start)
        return;
    *startTicks = start->ticks;
    ui->stDTE->setDateTime(start->shown);
    // Setting the start writes through the pointer, so a caller that passed one sees the change,
    // and a start tag is placed at it.
    tagInsertIndex = ::tagInsertIndex(*tagTimes, *startTicks);
    placeRangeTag(tagTimes, tagLabels, QString::fromLatin1(kTagStartLabel), *startTicks);
    refreshTagStrip();
}

void signalviewer::on_EndTimeButton_clicked()
{
    if (timeIndex.isEmpty())
        return;
    // rangeEndAt is given the current start; when it gives nothing the range stays as it was.
    const std::optional<RangeMark> end = rangeEndAt(cursorTicks, *startTicks);
    if (!end)
        return;
    *endTicks = end->ticks;
    ui->endDTE->setDateTime(end->shown);
    // The end is written through the pointer too and gets its end tag.
    tagInsertIndex = ::tagInsertIndex(*tagTimes, *endTicks);
    placeRangeTag(tagTimes, tagLabels, QString::fromLatin1(kTagEndLabel), *endTicks);
    refreshTagStrip();
}

void signalviewer::on_pushButton_4_clicked()
{
    // resetView sets viewStart to 0 but keeps the shift slider's value; the handler below
    // recomputes viewStart from that value and redraws.
    resetView();
    *startTicks = originalStart;
    *endTicks = originalEnd;
    showRange();
    on_ShiftSlider_valueChanged(ui->ShiftSlider->value());
}

// The windows beside ---------------------------------------------------------------------

void signalviewer::on_comboBoxSignalA_activated(int index)
{
    if (index != kMixChoice)
        return;
    // The mix dialog is given the ten band copies and is a child of this dialog.
    auto *mixer = new mixsignaldialog(&bandSeries[0], &bandSeries[1], &bandSeries[2], &bandSeries[3], &bandSeries[4],
                                      &bandSeries[5], &bandSeries[6], &bandSeries[7], &bandSeries[8], &bandSeries[9],
                                      this);
    QPointer<signalviewer> alive(this);
    // exec runs events, which may delete this dialog; the mixer, its child, goes with it.
    const int result = mixer->exec();
    if (!alive)
        return;
    if (result == QDialog::Accepted) {
        mixSeries.clear();
        mixSeries = mixer->mixedSignal();
        // The mix is as long as the dialog's M2 copy, or empty when it could not have its
        // memory: then plot A keeps its band, and combo A says so again.
        if (mixSeries.size() != mixer->bandCopies()[0].size()) {
            Prompt::notEnoughMemoryToShow(this, windowTitle());
            ui->comboBoxSignalA->setCurrentIndex(lastBandIndexA);
        } else if (!mixSeries.isEmpty()) {
            drawTrace(ui->drawSignalA, sceneA, kBandRange.maximum, kBandRange.minimum, mixSeries, adcGain, viewStart,
                      baselineA, 8);
        }
    } else {
        // A cancel restores the last band, which redraws plot A through the index change.
        ui->comboBoxSignalA->setCurrentIndex(lastBandIndexA);
    }
    // The mixer is deleted once control is back in the event loop.
    mixer->deleteLater();
}

void signalviewer::on_pushButton_spectrogram_clicked()
{
    // With no span to show nothing happens.
    const std::optional<ShownSpan> span = shownSpan(timeIndex, viewStart, secondsOnScreen);
    if (!span)
        return;
    // A new window is made when there is none or it is hidden; a hidden old one stays a child of
    // the dialog.
    if (!spectrogramWindow || !spectrogramWindow->isVisible()) {
        spectrogramWindow = new Spectrogram(pdn, this);
        // The window reads the dialog's seriesA and timeIndex through these pointers.
        spectrogramWindow->setData(&seriesA, &timeIndex, span->start, span->end);
        spectrogramWindow->show();
        return;
    }
    // A visible window is given the span shown now.
    spectrogramWindow->setData(&seriesA, &timeIndex, span->start, span->end);
}

void signalviewer::on_pushButton_2D_accel_clicked()
{
    const std::optional<ShownSpan> span = shownSpan(timeIndex, viewStart, secondsOnScreen);
    // The posture viewer reads X, Y and four Z values for every packet time.
    const qsizetype packets = timeIndex.size();
    // Example: 1000 packet times need 1000 X, 1000 Y and 4000 Z values, or no window opens.
    if (!span || seriesB.size() < packets || seriesC.size() < packets || seriesD.size() < packets * kZPerEntry)
        return;
    // Each click opens another posture window, placed right of the dialog once shown.
    auto *posture = new twoDaccelviewer(false, pdn, this);
    posture->loadSeries(&seriesB, &seriesC, &seriesD, &timeIndex, span->start, span->end);
    posture->show();
    posture->setGeometry(QRect(x() + width() + kPostureOffsetX, y() + kPostureOffsetY, posture->width(),
                               posture->height()));
}
