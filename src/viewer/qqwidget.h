#pragma once

#include "viewer/spectrogramcolumns.h"

#include <QImage>
#include <QTime>
#include <QWidget>

// The spectrogram image: the columns of one computation, one pixel column each, on a
// logarithmic frequency axis (bin 2, 1 Hz, at the bottom; the chosen highest bin at the
// top), each cell coloured by levelColour with the upper bound 255. The picture is rendered
// once per computation and every paint event copies the exposed part of it; where no
// column lies, the widget's own background shows.
class qqwidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int ImageWidth = 722;
    static constexpr int ImageHeight = 226;

    explicit qqwidget(QWidget *parent = nullptr);

    // The owner computes into columns() and then hands them over: the first columnCount
    // columns are drawn with binCount as the top row, and the picture is rendered anew.
    SpectrogramColumns &columns() { return m_columns; }
    void setColumn(int binCount, int columnCount);
    // What a window showing a span does: computes the span's columns for the rows of
    // binCount only (no other bin is computed, so columns() then holds just those) and
    // renders them. Returns the number of columns.
    int showSpan(const QVector<short> &series, const QVector<qint64> &times, qint64 start, qint64 end, float gain,
                 float offset, int maxColumns, int binCount, DisplaySpectrum &spectrum);

    int binCount() const { return m_binCount; }
    int columnCount() const { return m_columnCount; }
    // The rendered picture (transparent where there is no cell).
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // A picture of its own to draw over, before the cells are drawn.
    void prepareImage();
    // After the cells: clears what shows no cell and writes the drawing's timing line.
    void finishImage(const std::vector<int> &rowBins, const QTime &started);

    int m_binCount = 256;
    int m_columnCount = 0;
    SpectrogramColumns m_columns;
    QImage m_image;
};
