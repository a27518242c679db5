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

void qqwidget::setColumn(int binCount, int columnCount)
{
    m_binCount = binCount;
    m_columnCount = std::clamp(columnCount, 0, m_columns.count());
    renderImage(spectrogramRowBins(m_binCount, ImageHeight));
}

int qqwidget::showSpan(const QVector<short> &series, const QVector<qint64> &times, qint64 start, qint64 end,
                       float gain, float offset, int maxColumns, int binCount, DisplaySpectrum &spectrum)
{
    const std::vector<int> rowBins = spectrogramRowBins(binCount, ImageHeight);
    const int made = m_columns.compute(series, times, start, end, gain, offset, maxColumns, spectrum, rowBins);
    m_binCount = binCount;
    m_columnCount = made;
    renderImage(rowBins);
    return made;
}

void qqwidget::renderImage(const std::vector<int> &rowBins)
{
    const QTime started = Clock::now().time();
    // A picture no one else holds is drawn over in place; one a caller still shares stays
    // as it was.
    if (m_image.isNull() || !m_image.isDetached())
        m_image = QImage(ImageWidth, ImageHeight, QImage::Format_ARGB32_Premultiplied);

    const auto &rgb = levelRgb();
    const int columns = std::min(m_columnCount, ImageWidth);
    auto *pixels = reinterpret_cast<QRgb *>(m_image.bits());
    const qsizetype stride = m_image.bytesPerLine() / qsizetype(sizeof(QRgb));
    // Transparent where no cell lies: right of the columns, and rows that show no bin.
    for (int y = 0; y < ImageHeight; ++y) {
        QRgb *line = pixels + qsizetype(y) * stride;
        std::fill(line + (rowBins[size_t(y)] == 0 ? 0 : columns), line + ImageWidth, QRgb(0));
    }
    // The rows showing one bin lie together (the axis only runs up): each cell's colour is
    // looked up once, reading each column's bins in order, and copied into its rows.
    std::vector<int> runBin;
    std::vector<int> runTop{0};
    for (int y = 0; y < ImageHeight; ++y) {
        if (y + 1 == ImageHeight || rowBins[size_t(y + 1)] != rowBins[size_t(y)]) {
            runBin.push_back(rowBins[size_t(y)]);
            runTop.push_back(y + 1);
        }
    }
    const size_t runs = runBin.size();
    constexpr int Block = 64;
    std::vector<QRgb> cells(runs * Block);
    for (int u0 = 0; u0 < columns; u0 += Block) {
        const int width = std::min(Block, columns - u0);
        for (int u = 0; u < width; ++u) {
            const double *column = m_columns.column(u0 + u);
            for (size_t r = 0; r < runs; ++r)
                cells[r * Block + size_t(u)] = rgb[size_t(cellLevel(column[runBin[r]]))];
        }
        for (size_t r = 0; r < runs; ++r) {
            if (runBin[r] == 0)
                continue;
            const QRgb *run = cells.data() + r * Block;
            for (int y = runTop[r]; y < runTop[r + 1]; ++y)
                std::copy(run, run + width, pixels + qsizetype(y) * stride + u0);
        }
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
