#pragma once

#include "device/ucpacket.h"
#include "live/livedisplaymodel.h"
#include "live/opencount.h"

#include <QMainWindow>
#include <QPen>
#include <QString>

namespace Ui {
class showdatawindow;
}
class QGraphicsScene;
class QGraphicsView;
class SpectrogramImageItem;
class twoDaccelviewer;

// The live display of one sensor: signal, accelerometer and temperature traces, a running
// spectrogram of the signal, the radio value and, in a window of its own, the posture
// viewer. The live chooser builds it with the address of its count of open display
// windows, binds it to a sensor with attachDevice, shows it and hands it every packet of
// that sensor through receivePacket. The window keeps the count: +1 when it is shown
// (once), -1 when a counted window closes.
class showdatawindow : public QMainWindow {
    Q_OBJECT
public:
    // openWindowCount: the chooser's count, read and written from now on (may be null).
    // The window has no parent; its owner deletes it.
    explicit showdatawindow(int *openWindowCount);
    ~showdatawindow() override;

    // Binds the window to the sensor with this PDN: title "[pdn]", and the posture viewer
    // (made on the first call) shown beside the window.
    void attachDevice(int pdn);
    // Takes a copy of the packet and processes it: 1 when it was shown, 0 while "Pause"
    // is checked or when it is not a sensor data packet. Only packets taken with 1 are to
    // be recorded.
    int receivePacket(const UcPacket *p);
    int processPacket();

    // The bound sensor's PDN; -1 until attachDevice, which no packet's PDN matches.
    int pdn() const { return m_pdn; }
    // The window is counted in the chooser's count.
    bool isShown() const { return openWindowCount.counted(); }
    twoDaccelviewer *postureViewer() const { return accelViewer; }
    const LiveDisplayModel &model() const { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_zoomctrl_valueChanged(int value);
    void on_fftbutton_clicked();
    void on_timeSlider_valueChanged(int value);
    void on_FFT_TimeSlider_valueChanged(int value);
    void on_FFTGainSlider_valueChanged(int value);
    void on_checkReverse_toggled(bool checked);
    void on_pushButton_2D_accel_clicked();

private:
    void createScenes();
    void resetState();
    int decodePacket();
    int updateBuffers();
    void showRfValue();
    void drawTrace(QGraphicsView *view, QGraphicsScene *scene, LiveDisplayModel::Trace trace);
    int drawSpectrogramColumn();

    twoDaccelviewer *accelViewer = nullptr;
    UcPacket packet;
    QString title;
    LiveDisplayModel m_model;
    QPen columnPen;
    QGraphicsScene *temperatureScene = nullptr;
    QGraphicsScene *xScene = nullptr;
    QGraphicsScene *yScene = nullptr;
    QGraphicsScene *zScene = nullptr;
    QGraphicsScene *adcScene = nullptr;
    QGraphicsScene *spectrogramScene = nullptr;
    SpectrogramImageItem *spectrogramImage = nullptr;  // the scene's one item
    OpenCount openWindowCount;
    bool newPacket = false;
    int m_pdn = -1;
    Ui::showdatawindow *ui;
};
