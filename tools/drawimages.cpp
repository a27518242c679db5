// Draws the console's pictures: the form icons, the window icon and the background
// tile. Run once when a picture changes; its output is committed under resources/.
//   g++ -std=c++17 -fPIC tools/drawimages.cpp $(pkg-config --cflags --libs Qt6Gui) -o drawimages
//   QT_QPA_PLATFORM=offscreen ./drawimages resources/images
#include <QtEndian>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>

namespace {

// Output directory, set in main before anything is saved; every file path is this plus "/" plus a
// name.
QString g_dir;

QImage canvas(int w, int h)
{
    // Premultiplied ARGB filled with transparency, so whatever is left unpainted (such as the
    // rounded corners) stays clear.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void save(const QImage &image, const QString &name, int quality = -1)
{
    const QString path = g_dir + "/" + name;
    // A null format makes QImage pick the format from the file extension. A failure is only
    // reported on stderr, and the remaining pictures are still drawn.
    if (!image.save(path, nullptr, quality))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

void setup(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
}

// A rounded tile with a soft vertical gradient: the face of every window button.
void tile(QPainter &p, const QRectF &r, const QColor &top, const QColor &bottom)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    // The border and the corner radius scale with the width: at 140 px the pen is about 2.9 px
    // wide and the radius is 20 px.
    p.setPen(QPen(bottom.darker(140), r.width() / 48));
    p.setBrush(g);
    // Insetting by 2 px keeps the outline's stroke inside the image.
    p.drawRoundedRect(r.adjusted(2, 2, -2, -2), r.width() / 7, r.width() / 7);
}

void caption(QPainter &p, const QRectF &r, const QString &text, int pixelSize, const QColor &color = Qt::white)
{
    QFont f(QStringLiteral("Sans"));
    f.setPixelSize(pixelSize);
    f.setBold(true);
    p.setFont(f);
    p.setPen(color);
    p.drawText(r, Qt::AlignCenter, text);
}

// A little trace, used on the live and file pictures.
void trace(QPainter &p, const QRectF &r, const QColor &color, double cycles, double width)
{
    QPainterPath path;
    // Samples 61 points across the width. Every tenth sample, starting at i = 5, gets full
    // amplitude and the others get 0.55, which gives the trace regular peaks.
    for (int i = 0; i <= 60; ++i) {
        const double x = r.left() + r.width() * i / 60.0;
        const double y = r.center().y() - r.height() / 2 * std::sin(i / 60.0 * cycles * 2 * M_PI)
                         * (i % 10 == 5 ? 1.0 : 0.55);
        if (i == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void windowButton(const QString &name, const QColor &top, const QColor &bottom, const QString &label,
                  const std::function<void(QPainter &, const QRectF &)> &symbol)
{
    // Layout of a 140 px button: the symbol box is 104 x 78 at (18, 14), and the caption box sits
    // below it starting at y 96.
    QImage image = canvas(140, 140);
    QPainter p(&image);
    setup(p);
    tile(p, QRectF(0, 0, 140, 140), top, bottom);
    symbol(p, QRectF(18, 14, 104, 78));
    caption(p, QRectF(4, 96, 132, 36), label, 20);
    p.end();
    save(image, name);
}

void sensorPicture(const QString &name, bool paired)
{
    QImage image = canvas(130, 50);
    QPainter p(&image);
    setup(p);
    // The sensor: a small rounded body with a radio arc.
    p.setPen(QPen(QColor(40, 60, 90), 3));
    p.setBrush(paired ? QColor(90, 170, 110) : QColor(200, 200, 200));
    p.drawRoundedRect(QRectF(6, 10, 44, 30), 8, 8);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 2; ++i)
        p.drawArc(QRectF(28 - 10 * i + 22, 25 - 8 * i - 4, 20 * i, 16 * i), -50 * 16, 100 * 16);
    if (paired) {
        // A chain link: paired.
        p.setPen(QPen(QColor(30, 110, 60), 5, Qt::SolidLine, Qt::RoundCap));
        // Two rounded rectangles spanning x 78..100 and x 94..116 overlap by 6 px, so they read as
        // linked rings.
        p.drawRoundedRect(QRectF(78, 16, 22, 18), 9, 9);
        p.drawRoundedRect(QRectF(94, 16, 22, 18), 9, 9);
    } else {
        // A broken link with a plus: ready to pair... or a cross: unpair.
        p.setPen(QPen(QColor(170, 40, 40), 5, Qt::SolidLine, Qt::RoundCap));
        // Two diagonals across the box from x 84 to 112 and y 14 to 36 form a cross.
        p.drawLine(QPointF(84, 14), QPointF(112, 36));
        p.drawLine(QPointF(112, 14), QPointF(84, 36));
    }
    p.end();
    save(image, name);
}

// A Windows icon file holding one 32-bit bitmap (with its AND mask), readable by any
// ICO reader.
void saveIco(const QImage &source, const QString &name)
{
    // Converted to straight, non-premultiplied ARGB32, because the ICO bitmap below is written
    // pixel by pixel as BGRA.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    // Each mask row holds one bit per pixel, padded to a multiple of 4 bytes: a 32 px width gives
    // 4 bytes.
    const int maskRow = ((w + 31) / 32) * 4;
    // The 40-byte header, then the colour data, then the mask. For 32 x 32 this is 40 + 4096 + 128
    // = 4264.
    const quint32 bitmapBytes = 40 + w * h * 4 + maskRow * h;
    QByteArray out;
    auto u8 = [&](int v) { out.append(char(v & 0xFF)); };
    auto u16 = [&](int v) { u8(v); u8(v >> 8); };
    auto u32 = [&](quint32 v) { u16(int(v & 0xFFFF)); u16(int(v >> 16)); };
    u16(0); u16(1); u16(1);  // reserved, type icon, one image
    // A directory width or height byte of 0 stands for 256.
    u8(w >= 256 ? 0 : w); u8(h >= 256 ? 0 : h); u8(0); u8(0);
    // Planes 1, 32 bits per pixel, the bitmap size, and its offset 22: the 6-byte file header plus
    // one 16-byte directory entry.
    u16(1); u16(32); u32(bitmapBytes); u32(6 + 16);
    // BITMAPINFOHEADER; the height counts the colour and the mask rows.
    u32(40); u32(quint32(w)); u32(quint32(2 * h)); u16(1); u16(32); u32(0);
    // Image size, then zero for both resolutions and both colour counts.
    u32(quint32(w * h * 4 + maskRow * h)); u32(0); u32(0); u32(0); u32(0);
    // Rows are written bottom-up, with each pixel stored as blue, green, red, alpha.
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            u8(qBlue(line[x])); u8(qGreen(line[x])); u8(qRed(line[x])); u8(qAlpha(line[x]));
        }
    }
    // The AND mask sets a bit, most significant first, for each fully transparent pixel; its rows
    // are also bottom-up.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(maskRow, '\0');
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[x]) == 0)
                row[x / 8] = char(quint8(row.at(x / 8)) | (0x80 >> (x % 8)));
        out.append(row);
    }
    QFile f(g_dir + "/" + name);
    // A short write is treated the same as a failure to open.
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
}

QImage appIcon(int size)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    setup(p);
    const double s = size;
    // The gradient's centre sits up and to the left of the disc, so the disc is lit from that
    // side.
    QRadialGradient g(QPointF(s * 0.35, s * 0.3), s * 0.8);
    g.setColorAt(0, QColor(80, 160, 230));
    g.setColorAt(1, QColor(20, 60, 130));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QRectF(s * 0.03, s * 0.03, s * 0.94, s * 0.94));
    // The trace's pen grows with the size: about 4.6 px at 64 and about 2.3 px at 32.
    trace(p, QRectF(s * 0.16, s * 0.3, s * 0.68, s * 0.4), Qt::white, 2, s / 14);
    p.end();
    return image;
}

}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    g_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources/images");
    QDir().mkpath(g_dir);

    // Background tile: a light, quiet texture so that black text stays legible.
    {
        // RGB32 has no alpha channel, which suits the JPEG it is saved as.
        QImage image(600, 600, QImage::Format_RGB32);
        // A fixed seed makes every run produce the same grain, so the committed tile does not
        // change unless the code does.
        QRandomGenerator rng(20261216);
        for (int y = 0; y < 600; ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < 600; ++x) {
                // Waves that repeat across the tile's edges, plus a little grain.
                const double wave = std::sin(2 * M_PI * (x + 0.5 * y) / 300.0) + std::sin(2 * M_PI * (y - 0.3 * x) / 200.0);
                // bounded(9) yields 0..8, so the grain ranges over -4..4.
                const int grain = int(rng.bounded(9)) - 4;
                // The two waves sum to between -2 and 2, so v stays within 212..244. For example,
                // wave 2 with grain 4 gives 244, which becomes the bluish grey (236, 242, 250).
                const int v = qBound(0, int(228 + 6 * wave + grain), 255);
                line[x] = qRgb(qBound(0, v - 8, 255), qBound(0, v - 2, 255), qBound(0, v + 6, 255));
            }
        }
        save(image, "lumafold-BGtiletexturedMixedGloss600px.jpg", 85);
    }

    // The same drawing is rendered at 64 px as a PNG and at 32 px as an ICO.
    save(appIcon(64), "YRVICO.png");
    saveIco(appIcon(32), "yrv_ico.ico");

    windowButton("Live-Display.png", QColor(70, 150, 220), QColor(25, 75, 150), "LIVE",
                 [](QPainter &p, const QRectF &r) {
                     p.setPen(QPen(Qt::white, 3));
                     p.setBrush(QColor(10, 30, 60));
                     p.drawRoundedRect(r.adjusted(6, 4, -6, -4), 6, 6);
                     trace(p, r.adjusted(14, 14, -14, -14), QColor(120, 255, 140), 3, 4);
                 });
    windowButton("Data-File-Convert.png", QColor(240, 170, 60), QColor(180, 100, 20), "CONVERT",
                 [](QPainter &p, const QRectF &r) {
                     p.setPen(QPen(QColor(90, 50, 10), 3));
                     p.setBrush(Qt::white);
                     p.drawRect(QRectF(r.left() + 4, r.top() + 8, 34, 46));
                     p.drawRect(QRectF(r.right() - 38, r.top() + 20, 34, 46));
                     p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
                     // An arrow pointing right, a shaft and two head strokes, sits between the two
                     // page rectangles.
                     p.drawLine(QPointF(r.center().x() - 12, r.center().y()), QPointF(r.center().x() + 10, r.center().y()));
                     p.drawLine(QPointF(r.center().x() + 2, r.center().y() - 9), QPointF(r.center().x() + 11, r.center().y()));
                     p.drawLine(QPointF(r.center().x() + 2, r.center().y() + 9), QPointF(r.center().x() + 11, r.center().y()));
                 });
    windowButton("Data-Setting.png", QColor(150, 150, 160), QColor(80, 80, 95), "SETUP",
                 [](QPainter &p, const QRectF &r) {
                     const QPointF c = r.center();
                     p.setPen(Qt::NoPen);
                     p.setBrush(Qt::white);
                     // Eight teeth, one every 45°, each spanning radius 22 to 36; the body of
                     // radius 26 then covers their inner ends.
                     for (int i = 0; i < 8; ++i) {
                         p.save();
                         p.translate(c);
                         p.rotate(45 * i);
                         p.drawRect(QRectF(-6, -36, 12, 14));
                         p.restore();
                     }
                     p.drawEllipse(c, 26, 26);
                     p.setBrush(QColor(80, 80, 95));
                     // The hole is filled with the tile's bottom colour rather than cut out.
                     p.drawEllipse(c, 10, 10);
                 });
    windowButton("Live-Biofeedback.png", QColor(120, 200, 120), QColor(40, 120, 60), "FEEDBACK",
                 [](QPainter &p, const QRectF &r) {
                     p.setPen(Qt::NoPen);
                     for (int i = 0; i < 5; ++i) {
                         // (i * 7) % 5 gives 0, 2, 4, 1, 3, so the bar heights are 14, 38, 62, 26
                         // and 50. The hue steps from 120 down to 32, green to orange.
                         const double h = 14 + 12 * ((i * 7) % 5);
                         p.setBrush(QColor::fromHsv(120 - 22 * i, 200, 255));
                         p.drawRect(QRectF(r.left() + 8 + 18 * i, r.bottom() - h, 14, h));
                     }
                 });
    windowButton("Meditation.png", QColor(170, 120, 210), QColor(90, 50, 140), "MEDITATE",
                 [](QPainter &p, const QRectF &r) {
                     const QPointF c = r.center();
                     p.setPen(QPen(Qt::white, 4));
                     p.setBrush(Qt::NoBrush);
                     // Three concentric ellipses with radii 12/10, 24/20 and 36/30.
                     for (int i = 0; i < 3; ++i)
                         p.drawEllipse(c, 12 + 12 * i, 10 + 10 * i);
                     p.setBrush(Qt::white);
                     p.drawEllipse(c, 6, 6);
                 });
    windowButton("Sleep.png", QColor(60, 70, 140), QColor(20, 25, 70), "SLEEP",
                 [](QPainter &p, const QRectF &r) {
                     QPainterPath moon;
                     moon.addEllipse(QRectF(r.left() + 18, r.top() + 6, 60, 60));
                     QPainterPath bite;
                     bite.addEllipse(QRectF(r.left() + 36, r.top() - 2, 56, 56));
                     p.setPen(Qt::NoPen);
                     p.setBrush(QColor(250, 230, 140));
                     // The crescent is the moon disc minus an offset disc.
                     p.drawPath(moon.subtracted(bite));
                     caption(p, QRectF(r.right() - 36, r.top(), 34, 30), "z", 24, QColor(250, 230, 140));
                 });
    windowButton("game-applet-logo.png", QColor(230, 90, 80), QColor(150, 30, 30), "GAME",
                 [](QPainter &p, const QRectF &r) {
                     // The pad is 92 px wide inside the 104 px symbol box, with a cross on the
                     // left and two round buttons on the right.
                     const QRectF pad(r.left() + 6, r.top() + 18, r.width() - 12, 44);
                     p.setPen(QPen(QColor(60, 10, 10), 3));
                     p.setBrush(Qt::white);
                     p.drawRoundedRect(pad, 20, 20);
                     p.setBrush(QColor(60, 10, 10));
                     p.drawRect(QRectF(pad.left() + 18, pad.center().y() - 4, 24, 8));
                     p.drawRect(QRectF(pad.left() + 26, pad.center().y() - 12, 8, 24));
                     p.drawEllipse(QPointF(pad.right() - 28, pad.center().y()), 6, 6);
                     p.drawEllipse(QPointF(pad.right() - 14, pad.center().y()), 6, 6);
                 });

    {  // The controller picture.
        QImage image = canvas(96, 96);
        QPainter p(&image);
        setup(p);
        tile(p, QRectF(0, 0, 96, 96), QColor(90, 110, 140), QColor(40, 55, 80));
        p.setPen(QPen(Qt::white, 4));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(18, 34, 60, 40), 6, 6);
        // An antenna: a stem up to y 18, topped by a ring.
        p.drawLine(QPointF(48, 34), QPointF(48, 18));
        p.drawEllipse(QPointF(48, 14), 4, 4);
        caption(p, QRectF(18, 34, 60, 40), "UC", 22);
        p.end();
        save(image, "logo.png");
    }
    {
        QImage image = canvas(40, 40);
        QPainter p(&image);
        setup(p);
        QPainterPath arrow;
        arrow.moveTo(20, 3);
        arrow.lineTo(36, 20);
        arrow.lineTo(26, 20);
        arrow.lineTo(26, 37);
        arrow.lineTo(14, 37);
        arrow.lineTo(14, 20);
        arrow.lineTo(4, 20);
        arrow.closeSubpath();
        p.setPen(QPen(QColor(20, 80, 30), 2));
        p.setBrush(QColor(60, 170, 80));
        p.drawPath(arrow);
        p.end();
        save(image, "uparrow.png");
    }
    {
        QImage image = canvas(76, 76);
        QPainter p(&image);
        setup(p);
        p.setPen(QPen(QColor(30, 110, 190), 9, Qt::SolidLine, Qt::FlatCap));
        // The arc starts at 60° and sweeps 280° counter-clockwise, leaving a gap of 80°.
        p.drawArc(QRectF(12, 12, 52, 52), 60 * 16, 280 * 16);
        QPainterPath head;
        // The head is built around the arc's start point, 26 px at 60° from the centre (38, 38),
        // which is about (51, 15.5).
        head.moveTo(38 + 26 * std::cos(M_PI / 3) + 12, 38 - 26 * std::sin(M_PI / 3));
        head.lineTo(38 + 26 * std::cos(M_PI / 3) - 10, 38 - 26 * std::sin(M_PI / 3) - 13);
        head.lineTo(38 + 26 * std::cos(M_PI / 3) - 8, 38 - 26 * std::sin(M_PI / 3) + 13);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 110, 190));
        p.drawPath(head);
        p.end();
        save(image, "refresh.png");
    }
    {
        QImage image = canvas(76, 76);
        QPainter p(&image);
        setup(p);
        p.setPen(QPen(QColor(190, 40, 40), 8, Qt::SolidLine, Qt::RoundCap));
        // The arc starts at 115° and sweeps 310°, leaving a 50° gap centred on the top, where the
        // vertical stroke goes.
        p.drawArc(QRectF(12, 14, 52, 52), 115 * 16, 310 * 16);
        p.drawLine(QPointF(38, 8), QPointF(38, 38));
        p.end();
        save(image, "shutdown-button.png");
    }
    sensorPicture("Paired-Device.png", true);
    sensorPicture("Unpaired-Device.png", false);
    {  // The memory module: a card with contacts.
        QImage image = canvas(136, 50);
        QPainter p(&image);
        setup(p);
        p.setPen(QPen(QColor(40, 40, 70), 3));
        p.setBrush(QColor(70, 90, 160));
        p.drawRoundedRect(QRectF(6, 6, 96, 38), 5, 5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 190, 80));
        for (int i = 0; i < 5; ++i)
            p.drawRect(QRectF(104, 10 + 6.5 * i, 22, 4));
        caption(p, QRectF(6, 6, 96, 38), "MM", 24);
        p.end();
        save(image, "MM.png");
    }
    {
        QImage image = canvas(32, 32);
        QPainter p(&image);
        setup(p);
        QRadialGradient g(QPointF(12, 11), 18);
        g.setColorAt(0, QColor(255, 255, 255));
        g.setColorAt(1, QColor(40, 120, 220));
        p.setPen(QPen(QColor(20, 60, 120), 1.5));
        p.setBrush(g);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.end();
        save(image, "Button-ball.png");
    }
    {  // The spectrogram's colour legend, 5 x 226: strong levels red at the top, then
       // yellow, green and light blue, weak levels on an indigo base; indigo lines between.
        const QColor indigo(40, 0, 110);
        // No antialiasing is set up, so the bands have hard edges; the indigo fill shows through
        // wherever no band is painted.
        QImage image(5, 226, QImage::Format_ARGB32);
        image.fill(indigo);
        QPainter p(&image);
        p.setPen(Qt::NoPen);
        // Both band limits are inclusive (0..27 is 28 rows). Rows 28, 71 and 114 remain indigo as
        // separators, and rows 171..225 remain indigo as the base.
        const struct { int top; int bottom; QColor colour; } bands[] = {
            {0, 27, QColor(230, 20, 20)},
            {29, 70, QColor(240, 220, 30)},
            {72, 113, QColor(40, 200, 60)},
            {115, 170, QColor(90, 200, 240)},
        };
        for (const auto &b : bands)
            p.fillRect(QRect(0, b.top, 5, b.bottom - b.top + 1), b.colour);
        p.end();
        save(image, "LEDbar.png");
    }
    // Returns 0 even when a picture failed to save; failures show only on stderr.
    return 0;
}
