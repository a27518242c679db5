#pragma once

#include "signal/displayspectrum.h"

#include <QMainWindow>
#include <QPointer>
#include <QVector>
#include <QtGlobal>

#include "viewer/qqwidget.h"

namespace Ui {
class Spectrogram;
}

// A recorded ADC series as a time-frequency image: one column per analysis frame of the
// span it is given, one row per 0.5-Hz bin on a logarithmic axis. Gain, offset and the
// highest bin shown are applied with "Set". The window reads no files: its caller keeps
// the series and the time index alive while the window lives.
class Spectrogram : public QMainWindow {
    Q_OBJECT
public:
    Spectrogram(uchar pdn, QWidget *parent = nullptr);
    ~Spectrogram() override;

    // The series (64 samples per entry of times), the packet times and the span [start,
    // end] in device ticks; computes and shows the image. A window already showing an
    // image shows the new one in its place.
    void setData(const QVector<short> *series, const QVector<qint64> *times, qint64 start, qint64 end);

    qqwidget *imageWidget() const { return image; }
    // The gain and offset "Set" took last.
    float spectrumGain() const { return gain; }
    float spectrumOffset() const { return offset; }

private slots:
    void on_FFT_TimeSlider_valueChanged(int value);
    void on_fftbutton_clicked();

private:
    void init();
    void computeColumns();
    qqwidget *ensureImageWidget();

    float gain = 8.0f;
    float offset = 0.0f;
    int maxColumns = 720;
    DisplaySpectrum fft;
    int binCount = 256;
    int columnCounter = 0;
    const QVector<short> *series = nullptr;
    const QVector<qint64> *times = nullptr;
    qint64 start = 0;
    qint64 end = 0;
    QPointer<qqwidget> image;
    Ui::Spectrogram *ui;
};
