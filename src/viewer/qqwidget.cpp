#include "viewer/qqwidget.h"

#include "live/levelcolour.h"
#include "platform/clock.h"

#include <QCloseEvent>
#include <QColor>
#include <QDebug>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int UpperLevel = 255;

// One colour per level index: the map only depends on the whole level.
const std::array<QRgb, UpperLevel + 1> &levelRgb()
{
    static const std::array<QRgb, UpperLevel + 1> table = [] {
        std::array<QRgb, UpperLevel + 1> t{};
        for (int i = 1; i <= UpperLevel; ++i) {
            const HsvColour c = levelColour(i, UpperLevel);
            t[size_t(i)] = QColor::fromHsv(c.hue, c.saturation, c.value, c.alpha).rgba();
        }
        t[0] = t[1];
        return t;
    }();
    return table;
}

// levelIndex(level, UpperLevel) without branches, the same for every double (NaN included):
// neighbouring cells of a noisy recording fall below, inside and above the bounds at
// random, and a mispredicted branch per cell costs more than the whole lookup.
inline int cellLevel(double level)
{
#if defined(__SSE2__)
    // maxsd gives its second operand where the first is NaN: a NaN level comes out as 1.
    const __m128d atLeastOne = _mm_max_sd(_mm_set_sd(level), _mm_set_sd(1.0));
    return _mm_cvttsd_si32(_mm_min_sd(atLeastOne, _mm_set_sd(double(UpperLevel))));
#else
    return levelIndex(level, UpperLevel);
#endif
}

}

qqwidget::qqwidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("qqwidget"));
    setFixedSize(ImageWidth, ImageHeight);
    setAutoFillBackground(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

namespace {

// The rows showing one bin lie together (the axis only runs up): runs of rows, each with
// its bin (0: no bin) and its top row; top.back() is the image's height.
struct RowRuns {
    std::vector<int> bin;
    std::vector<int> top{0};
};

RowRuns rowRuns(const std::vector<int> &rowBins)
{
    RowRuns runs;
    const int height = int(rowBins.size());
    for (int y = 0; y < height; ++y) {
        if (y + 1 == height || rowBins[size_t(y + 1)] != rowBins[size_t(y)]) {
            runs.bin.push_back(rowBins[size_t(y)]);
            runs.top.push_back(y + 1);
        }
    }
    return runs;
}

// Draws the cells of columns first .. last - 1 into their pixel columns: each cell's colour
// is looked up once, reading each column's bins in order, and copied into its rows. Writes
// nothing outside those pixel columns, so parts of the image can be drawn side by side.
void drawColumns(QRgb *pixels, qsizetype stride, const SpectrogramColumns &columns, const RowRuns &runs, int first,
                 int last)
{
    const auto &rgb = levelRgb();
    constexpr int Block = 16;
    const size_t count = runs.bin.size();
    std::array<QRgb, size_t(qqwidget::ImageHeight) * Block> cells;
    for (int u0 = first; u0 < last; u0 += Block) {
        const int width = std::min(Block, last - u0);
        for (int u = 0; u < width; ++u) {
            const double *column = columns.column(u0 + u);
            for (size_t r = 0; r < count; ++r)
                cells[r * Block + size_t(u)] = rgb[size_t(cellLevel(column[runs.bin[r]]))];
        }
        for (size_t r = 0; r < count; ++r) {
            if (runs.bin[r] == 0)
                continue;
            const QRgb *run = cells.data() + r * Block;
            for (int y = runs.top[r]; y < runs.top[r + 1]; ++y)
                std::copy(run, run + width, pixels + qsizetype(y) * stride + u0);
        }
    }
}

}

void qqwidget::setColumn(int binCount, int columnCount)
{
    const QTime started = Clock::now().time();
    m_binCount = binCount;
    m_columnCount = std::clamp(columnCount, 0, m_columns.count());
    const std::vector<int> rowBins = spectrogramRowBins(m_binCount, ImageHeight);
    prepareImage();
    drawColumns(reinterpret_cast<QRgb *>(m_image.bits()), m_image.bytesPerLine() / qsizetype(sizeof(QRgb)),
                m_columns, rowRuns(rowBins), 0, std::min(m_columnCount, int(ImageWidth)));
    finishImage(rowBins, started);
}

int qqwidget::showSpan(const QVector<short> &series, const QVector<qint64> &times, qint64 start, qint64 end,
                       float gain, float offset, int maxColumns, int binCount, DisplaySpectrum &spectrum)
{
    const QTime started = Clock::now().time();
    const std::vector<int> rowBins = spectrogramRowBins(binCount, ImageHeight);
    const RowRuns runs = rowRuns(rowBins);
    prepareImage();
    // Each batch of columns is drawn as soon as it is computed, by the thread that computed
    // it, into its own pixel columns of the picture.
    QRgb *pixels = reinterpret_cast<QRgb *>(m_image.bits());
    const qsizetype stride = m_image.bytesPerLine() / qsizetype(sizeof(QRgb));
    const int made = m_columns.compute(series, times, start, end, gain, offset, maxColumns, spectrum, rowBins,
                                       [&](int first, int last) {
                                           drawColumns(pixels, stride, m_columns, runs, std::min(first, int(ImageWidth)),
                                                       std::min(last, int(ImageWidth)));
                                       });
    m_binCount = binCount;
    m_columnCount = made;
    finishImage(rowBins, started);
    return made;
}

void qqwidget::prepareImage()
{
    // A picture no one else holds is drawn over in place; one a caller still shares stays
    // as it was.
    if (m_image.isNull() || !m_image.isDetached())
        m_image = QImage(ImageWidth, ImageHeight, QImage::Format_ARGB32_Premultiplied);
}

void qqwidget::finishImage(const std::vector<int> &rowBins, const QTime &started)
{
    const int columns = std::min(m_columnCount, int(ImageWidth));
    auto *pixels = reinterpret_cast<QRgb *>(m_image.bits());
    const qsizetype stride = m_image.bytesPerLine() / qsizetype(sizeof(QRgb));
    // Transparent where no cell lies: right of the columns, and rows that show no bin.
    for (int y = 0; y < ImageHeight; ++y) {
        QRgb *line = pixels + qsizetype(y) * stride;
        std::fill(line + (rowBins[size_t(y)] == 0 ? 0 : columns), line + ImageWidth, QRgb(0));
    }
    const QTime finished = Clock::now().time();
    qDebug() << m_columnCount << started.toString(QStringLiteral("hhmmsszzz"))
             << finished.toString(QStringLiteral("hhmmsszzz"));
}

void qqwidget::paintEvent(QPaintEvent *event)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(event->rect(), m_image, event->rect());
}

void qqwidget::closeEvent(QCloseEvent *event)
{
    event->accept();
    deleteLater();
}
