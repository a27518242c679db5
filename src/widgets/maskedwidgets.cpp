#include "widgets/maskedwidgets.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QVector>

namespace {

// The positions of an input mask ("mask;blank"): true for those that take a character.
// "!", "<" and ">" change the case and take no place; "\" makes the next character
// literal.
struct MaskSlots {
    QVector<bool> takes;  // per position: it takes a character
    QChar blank = QLatin1Char(' ');
};

MaskSlots maskSlots(const QString &inputMask)
{
    MaskSlots m;
    const qsizetype delimiter = inputMask.indexOf(QLatin1Char(';'));
    const QString mask = delimiter < 0 ? inputMask : inputMask.left(delimiter);
    if (delimiter >= 0 && delimiter + 1 < inputMask.size())
        m.blank = inputMask.at(delimiter + 1);
    static const QString slotChars = QStringLiteral("AaNnXx90Dd#HhBb");
    bool escaped = false;
    for (const QChar c : mask) {
        if (escaped) {
            m.takes.append(false);
            escaped = false;
        } else if (c == QLatin1Char('\\')) {
            escaped = true;
        } else if (c == QLatin1Char('!') || c == QLatin1Char('<') || c == QLatin1Char('>')) {
            continue;
        } else {
            m.takes.append(slotChars.contains(c));
        }
    }
    return m;
}

// Where a click past the last slot puts the cursor: after the last filled slot, on the
// first slot when none is filled, on the last one when all are.
int slotAfterFilled(const MaskSlots &m, const QString &shown)
{
    int first = -1, last = -1, lastFilled = -1;
    for (int i = 0; i < m.takes.size(); ++i) {
        if (!m.takes.at(i))
            continue;
        if (first < 0)
            first = i;
        last = i;
        if (i < shown.size() && shown.at(i) != m.blank)
            lastFilled = i;
    }
    if (lastFilled < 0)
        return first;
    for (int i = lastFilled + 1; i < m.takes.size(); ++i)
        if (m.takes.at(i))
            return i;
    return last;
}

class MaskSlotClicks : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        auto *edit = qobject_cast<QLineEdit *>(watched);
        auto *press = static_cast<QMouseEvent *>(event);
        if (!edit || edit->inputMask().isEmpty() || press->button() != Qt::LeftButton
            || (press->modifiers() & Qt::ShiftModifier))
            return false;
        const MaskSlots m = maskSlots(edit->inputMask());
        const int lastSlot = int(m.takes.lastIndexOf(true));
        if (lastSlot < 0 || edit->cursorPositionAt(press->position().toPoint()) <= lastSlot)
            return false;
        // The click as the edit takes it (focus, selection dropped), then the cursor on a slot.
        edit->event(event);
        edit->setCursorPosition(slotAfterFilled(m, edit->displayText()));
        return true;
    }
};

}

void keepClicksOnMaskSlots(QWidget *form)
{
    for (QLineEdit *edit : form->findChildren<QLineEdit *>()) {
        if (!edit->inputMask().isEmpty())
            edit->installEventFilter(new MaskSlotClicks(edit));
    }
}
