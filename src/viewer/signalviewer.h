#pragma once

#include "viewer/signalmodel.h"

#include <QDialog>
#include <QFontMetricsF>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <array>
#include <map>

class QGraphicsLineItem;
class QGraphicsScene;
class QGraphicsTextItem;
class QGraphicsView;
class Spectrogram;
struct CursorFrame;

namespace Ui {
class signalviewer;
}

// Which labels stand beside the plots.
enum ViewerLabelMode { GenericLabels = 0, EcgLabels = 1, BandLabels = 2 };

// The recorded-signal viewer of one sensor, opened modally by the conversion options
// dialog on the series it has prepared: six stacked plots over a stretch of time, a
// cursor line with its time, a strip of tags, tag editing and the range buttons. The
// viewer copies the series and the time index; the range (start, end) and the tags are
// the caller's, edited in place, so every edit reaches the caller at once. After the
// dialog closes the caller reads adcInverted (generic data) and deletes it deferred.
class signalviewer : public QDialog {
    Q_OBJECT

public:
    // Generic sensor data (modes 1 to 4): adc, accelX, accelY, accelZ, temperature. With
    // the packets' short flags the copy takes each packet's ADC samples by its own count.
    signalviewer(QVector<short> *adc, QVector<short> *accelX, QVector<short> *accelY, QVector<short> *accelZ,
                 QVector<short> *temperature, QVector<qint64> *times, qint64 *start, qint64 *end,
                 QVector<qint64> *tagTimes, QVector<QString> *tagLabels, uchar pdn, char mode,
                 QWidget *parent = nullptr, const QVector<quint8> *shortFlags = nullptr);
    // HRV series (modes 5 and 6); the first two arguments are not used (callers pass 1, 0.9).
    signalviewer(int unusedCount, float unusedScale, QVector<short> *rr, QVector<short> *rPeak,
                 QVector<short> *sdnn, QVector<short> *hfPower, QVector<short> *lhRatio,
                 QVector<qint64> *times, qint64 *start, qint64 *end, QVector<qint64> *tagTimes,
                 QVector<QString> *tagLabels, uchar pdn, char mode, QWidget *parent = nullptr);
    // Band levels (modes 7 and 8), in band order M2 .. Delta; the first argument is not
    // used (callers pass 0.9).
    signalviewer(float unusedScale, QVector<short> *m2, QVector<short> *m1, QVector<short> *g2,
                 QVector<short> *g1, QVector<short> *up, QVector<short> *beta, QVector<short> *sigma,
                 QVector<short> *alpha, QVector<short> *theta, QVector<short> *delta,
                 QVector<qint64> *times, qint64 *start, qint64 *end, QVector<qint64> *tagTimes,
                 QVector<QString> *tagLabels, uchar pdn, char mode, QWidget *parent = nullptr);
    ~signalviewer() override;

    // The window title of a viewer on that sensor: "[PDN]".
    static QString titleFor(uchar pdn);

    // Shows or hides the tag-editing widgets together.
    void setTagEditVisible(bool visible);
    bool tagEditVisible() const;
    // Shows the labels (or band combo boxes) of one ViewerLabelMode beside the plots;
    // any other value hides them all.
    void setLabelMode(int labelMode);

    // Whether the Invert box has negated the ADC copy; false each time the viewer is shown.
    bool adcInverted = false;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void on_ShiftSlider_valueChanged(int value);
    void on_pushButton_4_clicked();
    void on_StartTimeButtion_clicked();
    void on_EndTimeButton_clicked();
    void on_pushButton_TP_clicked();
    void on_pushButton_TM_clicked();
    void on_TagText_textChanged();
    void on_TagText_2_textChanged();
    void on_comboBoxSignalA_currentIndexChanged(int index);
    void on_comboBoxSignalB_currentIndexChanged(int index);
    void on_comboBoxSignalC_currentIndexChanged(int index);
    void on_comboBoxSignalD_currentIndexChanged(int index);
    void on_comboBoxSignalE_currentIndexChanged(int index);
    void on_comboBoxTAG_activated(int index);
    void on_TimeSlider_valueChanged(int value);
    void on_adczoom_actionTriggered(int action);
    void on_otherzoom_actionTriggered(int action);
    void on_checkReverse_toggled(bool checked);
    void on_TimeSlider_sliderReleased();
    void on_adczoom_sliderReleased();
    void on_otherzoom_sliderReleased();
    void on_pushButton_2D_accel_clicked();
    void on_comboBoxSignalA_activated(int index);
    void on_pushButton_spectrogram_clicked();

private:
    friend class TestSignalViewer;

    // Construction shared by the three constructors, before and after the copy.
    void buildForm(SignalKind constructedFor);
    void takeCopies(SignalCopies copies, qint64 *start, qint64 *end, QVector<qint64> *tagTimes_,
                    QVector<QString> *tagLabels_);
    void createScenes();

    // Drawing.
    void drawTrace(QGraphicsView *view, QGraphicsScene *scene, int maximum, int minimum, const QVector<short> &series,
                   float gain, qint64 start, int baseline, int rate);
    void drawBandTrace(QGraphicsView *view, QGraphicsScene *scene, float gain, int start, int baseline, int rate,
                       int choice);
    void drawPlot(int plot);
    void redrawPlots(bool withTags);
    void drawTags(QGraphicsView *view, QGraphicsScene *scene, const QVector<qint64> *times,
                  const QVector<QString> *labels, int start, int entriesPerSecond);
    CursorFrame cursorFrame(QGraphicsView *view, int start, int entriesPerSecond) const;
    void updateCursorTime(QGraphicsView *view, int start, int entriesPerSecond);
    void updateCursorTime();
    void fillTagCombo(const QVector<QString> *labels);
    void refillTagCombo();
    void resetView();
    void refreshTagStrip();
    void moveLineTo(int x);
    void keepLineOnTrace();
    void shiftTo(int start);
    void showRange();
    void selectTagsAt(int x);
    void showTagText(int position, const QString &html);
    void layoutTagLabels();
    // Where the tag strip's labels may stand, in scene x: right of its title, left of its
    // right end.
    struct TagTextRoom {
        float left;
        float right;
        QFontMetricsF metrics;  // of the labels' font
    };
    TagTextRoom tagTextRoom(const QGraphicsView *strip) const;
    static float tagTextX(const QGraphicsTextItem *text, const QString &label, float lineX, const TagTextRoom &room);
    void renameSelected(int selection, const QString &text);
    bool selectedAt(int selection) const;

    SignalKind kind() const;
    int entriesPerSecond() const;
    QGraphicsView *plotView(int plot) const;
    QGraphicsScene *plotScene(int plot) const;
    int &plotBaseline(int plot);

    QPointer<Spectrogram> spectrogramWindow;
    bool tagComboReady = false;
    float traceEndX = 0.0f;
    int ticksPerEntry = 1024;
    int halfEntryTicks = 512;
    QVector<short> seriesA;
    QVector<short> seriesB;
    QVector<short> seriesC;
    QVector<short> seriesD;
    QVector<short> seriesE;
    std::array<QVector<short>, PowerBandCount> bandSeries;
    QVector<short> mixSeries;
    QVector<qint64> timeIndex;
    QVector<qint64> *tagTimes = nullptr;
    QVector<QString> *tagLabels = nullptr;
    QVector<int> tagX;
    QVector<QGraphicsLineItem *> tagLineItems;
    QVector<QGraphicsTextItem *> tagTextItems;
    QGraphicsScene *sceneA = nullptr;
    QGraphicsScene *sceneB = nullptr;
    QGraphicsScene *sceneC = nullptr;
    QGraphicsScene *sceneD = nullptr;
    QGraphicsScene *sceneE = nullptr;
    QGraphicsScene *sceneF = nullptr;
    int lastBandIndexA = 0;
    int entryCount = 0;
    int secondsOnScreen = 600;
    int viewStart = 0;
    float adcGain = 1.0f;
    float otherGain = 1.0f;
    float adcStepDown = 0.0f;
    float adcStepUp = 0.0f;
    float otherStepUp = 0.0f;
    float otherStepDown = 0.0f;
    int dragDx = 0;
    int dragDy = 0;
    int pressX = 0;
    int pressY = 0;
    int releaseX = 0;
    int releaseY = 0;
    int dragState = -1;
    int baselineA = 0;
    int baselineB = 0;
    int baselineC = 0;
    int baselineD = 0;
    int baselineE = 0;
    qint64 *startTicks = nullptr;
    qint64 *endTicks = nullptr;
    qint64 cursorTicks = 0;
    qint64 originalStart = 0;
    qint64 originalEnd = 0;
    int tagInsertIndex = 0;
    QVector<int> selectedTags;
    QVector<int> drawnTagIndex;
    char mode = 0;
    uchar pdn = 255;
    qint64 localStart = 0;  // the range the viewer edits when its caller gives none
    qint64 localEnd = 0;
    QVector<qint64> localTagTimes;
    QVector<QString> localTagLabels;
    // The items of a tag strip, kept across drawings: line p and text p go together.
    struct TagStripItems {
        QVector<QGraphicsLineItem *> lines;
        QVector<QGraphicsTextItem *> texts;
    };
    std::map<QGraphicsScene *, TagStripItems> tagStripPool;
    Ui::signalviewer *ui;
};
