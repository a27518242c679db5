#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <functional>

// Pixel tests of drawn text. When the font lacks the glyphs, every letter is drawn as the
// same box, in the text's colour: counting coloured pixels would pass on the boxes. Text
// is drawn when the pixels of its colour change with its letters.

using PixelTest = std::function<bool(const QColor &)>;

// The pixels of the widget, as drawn, that pass the test.
inline QImage pixelMask(QWidget *w, const PixelTest &test)
{
    const QImage image = w->grab().toImage();
    QImage mask(image.size(), QImage::Format_Mono);
    mask.fill(0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixelColor(x, y)))
                mask.setPixel(x, y, 1);
    return mask;
}

inline int pixelCount(const QImage &mask)
{
    int n = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            n += mask.pixelIndex(x, y);
    return n;
}

// The text with every letter and digit replaced by one other letter; blanks and
// punctuation stay where they are, so missing glyphs would give the same boxes.
inline QString otherLetters(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c.isLetterOrNumber())
            c = c == QLatin1Char('I') ? QLatin1Char('W') : QLatin1Char('I');
    return out;
}

// The text a widget shows, read and replaced (buttons, labels, the current item of a
// combo box). False for widgets without text of their own.
inline bool swapShownText(QWidget *w, const QString &replacement, QString *previous)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        *previous = b->text();
        b->setText(replacement);
        return true;
    }
    if (auto *l = qobject_cast<QLabel *>(w)) {
        *previous = l->text();
        l->setText(replacement);
        return true;
    }
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        *previous = c->currentText();
        c->setItemText(c->currentIndex(), replacement);
        return true;
    }
    return false;
}

// True when pixels passing the test are drawn and they change when other letters stand
// in the widget's text: the text is drawn with its glyphs, in the tested colour.
inline bool drawsTextIn(QWidget *w, const PixelTest &test)
{
    const QImage asShown = pixelMask(w, test);
    if (pixelCount(asShown) == 0)
        return false;
    QString text;
    if (!swapShownText(w, QString(), &text))
        return false;
    QString ignored;
    swapShownText(w, otherLetters(text), &ignored);
    const QImage withOtherLetters = pixelMask(w, test);
    swapShownText(w, text, &ignored);
    return withOtherLetters != asShown;
}
