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
    m_image = QImage(ImageWidth, ImageHeight, QImage::Format_ARGB32_Premultiplied);
    m_image.fill(Qt::transparent);

    const auto &rgb = levelRgb();
    const int columns = std::min(m_columnCount, ImageWidth);
    auto *pixels = reinterpret_cast<QRgb *>(m_image.bits());
    const qsizetype stride = m_image.bytesPerLine() / qsizetype(sizeof(QRgb));
    // Blocks of columns keep both the columns read and the image lines written in cache.
    constexpr int Block = 16;
    for (int u0 = 0; u0 < columns; u0 += Block) {
        const int u1 = std::min(u0 + Block, columns);
        for (int y = 0; y < ImageHeight; ++y) {
            const int bin = rowBins[size_t(y)];
            if (bin == 0)
                continue;
            QRgb *line = pixels + qsizetype(y) * stride;
            for (int u = u0; u < u1; ++u)
                line[u] = rgb[size_t(levelIndex(m_columns.column(u)[bin], UpperLevel))];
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
