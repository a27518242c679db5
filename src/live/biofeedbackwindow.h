#pragma once

#include "device/ucpacket.h"
#include "live/biofeedbackplots.h"
#include "live/biofeedbackprocessor.h"
#include "live/opencount.h"
#include "live/slidermapping.h"

#include <QMainWindow>
#include <QPointer>

#include <array>

namespace Ui {
class biofeedback;
}
class QComboBox;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class SweepImageItem;
class tutorialgame;
class twoDaccelviewer;

// The biofeedback window of one sensor: five sweeping traces of the RR interval, the
// R-peak value or a band level, each chosen by its selector, with gains, an offset,
// the sweep length and the Alpha and Sigma centres; the radio value; and, in a window
// of its own, the posture viewer. In game mode it stays hidden and feeds a training
// game instead of drawing.
//
// The chooser builds it with the address of its count of open windows; the window
// keeps the count: +1 when it is shown (or, hidden in game mode, marked open) while it
// is not counted, -1 when a counted window closes.
class biofeedback : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kSelectors = SelectorGroup::kSelectors;
    // The sliders' ends take the gains to 0.1 and 11.
    static constexpr float kGainBelowOne = 0.9f;
    static constexpr float kGainAboveOne = 10.0f;

    // openCount: the chooser's count, read and written from now on (may be null). The
    // parent is not used: the window is a top-level window that its owner deletes.
    explicit biofeedback(int *openCount, QWidget *parent = nullptr);
    ~biofeedback() override;

    // A new run (the window is not counted): analyses, traces and controls as at the
    // start, in game mode or not.
    void resetState(bool gameMode);
    // Binds the window to the sensor: title "[pdn]", and the posture viewer, shown
    // beside the window unless in game mode.
    void attachDevice(int pdn);
    // Game mode: a new training game for the sensor, shown; an earlier game of this
    // window is closed and deleted.
    void openTrainingGame(int pdn);
    // Game mode: counts the hidden window as open.
    void markOpen(bool gameMode);

    // Takes a copy of the packet and processes it: 1 when it was processed, 0 while
    // "Pause" is checked or when it is not a sensor data packet. Only packets taken with
    // 1 are to be recorded.
    int receivePacket(const UcPacket *p);
    int processPacket();

    int pdn() const { return m_pdn; }
    bool isShown() const { return m_openCount.counted(); }
    bool gameMode() const { return m_gameMode; }
    twoDaccelviewer *postureViewer() const { return m_postureViewer; }
    tutorialgame *trainingGame() const;
    const BiofeedbackProcessor &processor() const { return m_processor; }
    const SweepTraces &traces() const { return m_traces; }
    float zoomA() const { return m_zoomA; }
    float zoomOthers() const { return m_zoomOthers; }
    float dbOffset() const { return m_dbOffset; }
    // The picture a trace view shows (its scene's one item), for looking at.
    QImage traceImage(int selector) const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_checkSignalA_currentIndexChanged(int index);
    void on_checkSignalB_currentIndexChanged(int index);
    void on_checkSignalC_currentIndexChanged(int index);
    void on_checkSignalD_currentIndexChanged(int index);
    void on_checkSignalE_currentIndexChanged(int index);
    void on_zoomctrl_valueChanged(int value);
    void on_other_zoomctrl_valueChanged(int value);
    void on_fftbutton_clicked();
    void on_pushButton_5_clicked();
    void on_timeSlider_valueChanged(int value);
    void on_pushButton_2D_accel_clicked();

private:
    struct Trace {
        QComboBox *selector = nullptr;
        QGraphicsView *view = nullptr;
        QLabel *label = nullptr;
        QGraphicsScene *scene = nullptr;
        SweepImageItem *image = nullptr;
    };

    void createScenes();
    void clearScene(int selector);
    void selectorChanged(int selector, int item);
    void decodePacket();
    void handToGame();
    void drawTraces();
    void showEdmValue();
    qint16 signalValue(int signal) const;

    Ui::biofeedback *ui;
    OpenCount m_openCount;
    bool m_gameMode = false;
    bool packetNew = false;
    int m_pdn = -1;
    UcPacket packet;
    bool m_decoded = false;  // the last packet was a sensor data packet
    BiofeedbackProcessor m_processor;
    AnalysisChoice m_analyses;
    SelectorGroup m_selectors;
    SweepTraces m_traces;
    std::array<Trace, kSelectors> m_trace;
    SliderGain m_gainA;
    SliderGain m_gainOthers;
    float m_zoomA = 1.0f;
    float m_zoomOthers = 1.0f;
    float m_dbOffset = 0.0f;
    twoDaccelviewer *m_postureViewer = nullptr;
    QPointer<tutorialgame> m_game;
};
