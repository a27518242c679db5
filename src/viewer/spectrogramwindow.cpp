/*
 * A spectrogram window around one image widget, which draws the picture from the series pointers,
 * span, gain, offset and bin count that are kept here. setData resets those settings to their
 * defaults and computes the image at once. The slider only records the highest bin, and "Set"
 * reads gain and offset before computing again with all current settings.
 */
#include "viewer/spectrogramwindow.h"

#include "viewer/qqwidget.h"
#include "widgets/typedfieldwidgets.h"
#include "widgets/windowlook.h"

#include "ui_Spectrogram.h"

namespace {

constexpr int DefaultBinCount = 256;
constexpr float DefaultGain = 8.0f;
constexpr float DefaultOffset = 0.0f;

}

Spectrogram::Spectrogram(uchar pdn, QWidget *parent)
    : QMainWindow(parent), ui((ensureWindowResources(), new Ui::Spectrogram))
{
    ui->setupUi(this);
    setFixedSize(size());
    setWindowTitle(QStringLiteral("Spectrogram Viewer [%1]").arg(int(pdn)));
}

Spectrogram::~Spectrogram()
{
    delete ui;
}

qqwidget *Spectrogram::ensureImageWidget()
{
    // One image widget for the window's life; a new one only if the old one was closed.
    if (!image) {
        image = new qqwidget(ui->gridLayoutWidget);
        ui->gridLayout->addWidget(image, 0, 0);
    }
    return image;
}

void Spectrogram::init()
{
    ensureImageWidget();
    // Every new data set starts from the default gain, offset and bin count, dropping values typed
    // for an earlier one.
    columnCounter = 0;
    maxColumns = 720;
    gain = DefaultGain;
    offset = DefaultOffset;
    ui->fftkfactor->setPlainText(fieldText(gain));
    ui->fftcofactor->setPlainText(fieldText(offset));
    binCount = DefaultBinCount;
    ui->FFT_TimeSlider->setValue(DefaultBinCount);
}

void Spectrogram::setData(const QVector<short> *series_, const QVector<qint64> *times_, qint64 start_, qint64 end_)
{
    init();
    series = series_;
    times = times_;
    start = start_;
    end = end_;
    computeColumns();
}

void Spectrogram::computeColumns()
{
    qqwidget *target = ensureImageWidget();
    // Before setData has given pointers, empty vectors are passed, so showSpan gets an empty span
    // instead of a null dereference.
    static const QVector<short> noSeries;
    static const QVector<qint64> noTimes;
    columnCounter = target->showSpan(series ? *series : noSeries, times ? *times : noTimes, start, end, gain,
                                     offset, maxColumns, binCount, fft);
    target->repaint();
}

void Spectrogram::on_FFT_TimeSlider_valueChanged(int value)
{
    // The bin count takes effect only at the next computation. Bins are 0.5 Hz apart, so 256 reads
    // "128Hz".
    binCount = value;
    ui->label_3->setText(QString::number(value / 2) + QStringLiteral("Hz"));
}

void Spectrogram::on_fftbutton_clicked()
{
    // Text that is no number is refused with a word, not drawn as 0.
    const QVector<std::optional<float>> typed =
        takeTypedNumbers(this, {{ui->fftkfactor, ui->label_11->text(), fieldText(gain)},
                                {ui->fftcofactor, ui->label_12->text(), fieldText(offset)}});
    // A field that was refused yields no value and keeps its previous setting.
    gain = typed[0].value_or(gain);
    offset = typed[1].value_or(offset);
    columnCounter = 0;
    computeColumns();
}
