#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QtMath>
#include <QWidget>

// How much room a widget gives its text, measured with the widget's own style (the
// style sheet's, where one applies), against the room the text needs in the widget's
// font. A text that needs more is drawn cut.

struct CutText {
    QString widget;
    QString text;
    int needed = 0;
    int room = 0;
    QString describe() const
    {
        return QStringLiteral("%1 \"%2\": needs %3 px, has %4 px").arg(widget, text).arg(needed).arg(room);
    }
};

namespace TextRoom {

// The buttons a button box makes have no names of their own: they go by the box's.
inline QString nameOf(const QWidget *w)
{
    if (!w->objectName().isEmpty())
        return w->objectName();
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty())
            return p->objectName() + QLatin1Char('/') + QLatin1String(w->metaObject()->className());
    }
    return QLatin1String(w->metaObject()->className());
}

// The width an icon takes before a button's text, with the styles' fixed gap of 4 px.
inline int iconRoom(const QIcon &icon, const QSize &size)
{
    return icon.isNull() ? 0 : icon.actualSize(size).width() + 4;
}

inline void check(QList<CutText> *cuts, const QWidget *w, const QString &text, int needed, int room,
                  const QString &part = QString())
{
    if (needed > room)
        cuts->append(CutText{nameOf(w) + part, text, needed, room});
}

// A label draws its text in its contents rect less its margin and indent; a word-wrapped
// label breaks it into lines, and those must fit the height too. A label breaks its text
// only where the text itself has a line break: a word-wrapped label that moves words of
// a line onto a line of their own cuts that line.
inline void checkLabel(const QLabel *label, QList<CutText> *cuts)
{
    const QString text = label->text();
    if (text.isEmpty())
        return;
    const int margin = label->margin();
    QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QFontMetrics fm(label->font());
    int indent = label->indent();
    if (indent < 0 && label->frameWidth() > 0)
        indent = fm.horizontalAdvance(QLatin1Char('x')) / 2 - margin;
    const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    if (indent > 0) {
        if (align & Qt::AlignLeft)
            room.setLeft(room.left() + indent);
        if (align & Qt::AlignRight)
            room.setRight(room.right() - indent);
    }
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    int width = 0;
    int height = 0;
    int lineWidth = 0;  // the widest line, unbroken
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        lineWidth = qCeil(doc.idealWidth());
        if (label->wordWrap())
            doc.setTextWidth(room.width());
        width = qCeil(doc.idealWidth());
        height = qCeil(doc.size().height());
    } else {
        const int flags = Qt::TextExpandTabs | (label->buddy() ? Qt::TextShowMnemonic : 0);
        lineWidth = fm.size(flags, text).width();
        const QRect need = label->wordWrap()
                               ? fm.boundingRect(QRect(0, 0, room.width(), 100000), flags | Qt::TextWordWrap, text)
                               : QRect(QPoint(), fm.size(flags, text));
        width = need.width();
        height = need.height();
    }
    if (label->wordWrap())
        check(cuts, label, text, lineWidth, room.width(), QStringLiteral(" (wraps)"));
    check(cuts, label, text, width, room.width());
    if (label->wordWrap() && height > room.height())
        cuts->append(CutText{nameOf(label) + QLatin1String(" (lines)"), text, height, room.height()});
}

inline QStyleOptionButton buttonOption(const QAbstractButton *b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    if (b->isDown())
        opt.state |= QStyle::State_Sunken;
    opt.state |= b->isChecked() ? QStyle::State_On : QStyle::State_Off;
    return opt;
}

// A push button draws its icon and text in its contents rect (less a menu indicator).
inline void checkPushButton(const QPushButton *b, QList<CutText> *cuts)
{
    if (b->text().isEmpty())
        return;
    QStyleOptionButton opt = buttonOption(b);
    opt.features = QStyleOptionButton::None;
    if (b->isFlat())
        opt.features |= QStyleOptionButton::Flat;
    if (b->menu())
        opt.features |= QStyleOptionButton::HasMenu;
    if (b->autoDefault())
        opt.features |= QStyleOptionButton::AutoDefaultButton;
    if (b->isDefault())
        opt.features |= QStyleOptionButton::DefaultButton;
    if (!b->isFlat() && !b->isDown())
        opt.state |= QStyle::State_Raised;
    int room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
    if (b->menu())
        room -= b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, b);
    const int needed = QFontMetrics(b->font()).size(Qt::TextShowMnemonic, b->text()).width() + iconRoom(b->icon(), b->iconSize());
    check(cuts, b, b->text(), needed, room);
}

// A check box or radio button draws its text beside the indicator, in the style's
// contents rect.
inline void checkIndicatorButton(const QAbstractButton *b, QStyle::SubElement contents, QList<CutText> *cuts)
{
    if (b->text().isEmpty())
        return;
    const QStyleOptionButton opt = buttonOption(b);
    const int room = b->style()->subElementRect(contents, &opt, b).width();
    const int needed = QFontMetrics(b->font()).size(Qt::TextShowMnemonic, b->text()).width() + iconRoom(b->icon(), b->iconSize());
    check(cuts, b, b->text(), needed, room);
}

// A combo box shows the chosen item in its edit field, one pixel in on either side; any
// item may be the chosen one. Under a style sheet that gives the combo box no box of its
// own, the sheet's style draws the frame and the arrow by its geometry and leaves the
// text to the application's style, which places the field by its own: the text must fit
// both fields.
inline void checkComboBox(const QComboBox *cb, QList<CutText> *cuts)
{
    QStyleOptionComboBox opt;
    opt.initFrom(cb);
    opt.editable = cb->isEditable();
    opt.frame = cb->hasFrame();
    opt.iconSize = cb->iconSize();
    opt.subControls = QStyle::SC_All;
    const QFontMetrics fm(cb->font());
    for (int i = 0; i < cb->count(); ++i) {
        const QString text = cb->itemText(i);
        if (text.isEmpty())
            continue;
        opt.currentText = text;
        opt.currentIcon = cb->itemIcon(i);
        QRect field = cb->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, cb);
        if (cb->style() != QApplication::style())
            field &= QApplication::style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, cb);
        check(cuts, cb, text, fm.horizontalAdvance(text) + iconRoom(opt.currentIcon, opt.iconSize), field.width() - 2);
    }
}

// The options a list view gives its items when it draws them.
struct ItemViewOptions : QAbstractItemView {
    static QStyleOptionViewItem of(const QAbstractItemView *view)
    {
        QStyleOptionViewItem opt;
        const auto init = &ItemViewOptions::initViewItemOption;
        (view->*static_cast<void (QAbstractItemView::*)(QStyleOptionViewItem *) const>(init))(&opt);
        return opt;
    }
};

// How far right the text of an item of a combo's list is drawn, in a row as wide as
// needed: the last column where the item, drawn by the list's own delegate, differs from
// the same item without its text (the check mark and the background stay). -1 when the
// item draws nothing of its text.
inline int listTextRight(const QComboBox *cb, int row)
{
    const QAbstractItemView *view = cb->view();
    QStyleOptionViewItem opt = ItemViewOptions::of(view);
    const QRect item = view->visualRect(cb->model()->index(row, 0));
    opt.rect = QRect(0, 0, qMax(item.width(), 2000), qMax(item.height(), 1));
    QStandardItemModel blank(cb->count(), 1);
    auto draw = [&](const QModelIndex &index) {
        QImage image(opt.rect.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        view->itemDelegateForIndex(index)->paint(&painter, opt, index);
        return image;
    };
    const QImage withText = draw(cb->model()->index(row, 0));
    const QImage without = draw(blank.index(row, 0));
    int right = -1;
    for (int y = 0; y < withText.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(withText.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(without.constScanLine(y));
        for (int x = withText.width() - 1; x > right; --x) {
            if (a[x] != b[x]) {
                right = x;
                break;
            }
        }
    }
    return right;
}

// Every item of the list a combo box opens is drawn whole: its text ends inside the
// list's viewport as the list opens (the style's check-mark column before the text
// included).
inline void checkComboList(QComboBox *cb, QList<CutText> *cuts)
{
    if (cb->count() == 0)
        return;
    cb->showPopup();
    QCoreApplication::processEvents();
    const int room = cb->view()->viewport()->width();
    for (int row = 0; row < cb->count(); ++row) {
        if (cb->itemText(row).isEmpty())
            continue;
        check(cuts, cb, cb->itemText(row), listTextRight(cb, row) + 1, room, QStringLiteral(" (list)"));
    }
    cb->hidePopup();
    QCoreApplication::processEvents();
}

// Every text of the window that needs more room than its widget gives: labels, buttons,
// check boxes, radio buttons, combo box items and the lists the combo boxes open, of the
// widgets shown in the window itself (not in windows of their own).
inline QList<CutText> cutTexts(QWidget *window)
{
    QList<CutText> cuts;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->window() != window || !w->isVisibleTo(window) || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (auto *label = qobject_cast<QLabel *>(w))
            checkLabel(label, &cuts);
        else if (auto *button = qobject_cast<QPushButton *>(w))
            checkPushButton(button, &cuts);
        else if (auto *box = qobject_cast<QCheckBox *>(w))
            checkIndicatorButton(box, QStyle::SE_CheckBoxContents, &cuts);
        else if (auto *radio = qobject_cast<QRadioButton *>(w))
            checkIndicatorButton(radio, QStyle::SE_RadioButtonContents, &cuts);
        else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            checkComboBox(combo, &cuts);
            checkComboList(combo, &cuts);
        }
    }
    return cuts;
}

}
