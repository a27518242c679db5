#include "widgets/secondstepwidget.h"

#include <QFocusEvent>

SecondStepDateTimeEdit::SecondStepDateTimeEdit(QWidget *parent) : QDateTimeEdit(parent) {}

QDateTime SecondStepDateTimeEdit::stepped(const QDateTime &from, Section section, int steps)
{
    switch (section) {
    case MSecSection: return from.addMSecs(steps);
    case SecondSection: return from.addSecs(steps);
    case MinuteSection: return from.addSecs(60LL * steps);
    case HourSection: return from.addSecs(3600LL * steps);
    case DaySection: return from.addDays(steps);
    case MonthSection: return from.addMonths(steps);
    case YearSection: return from.addYears(steps);
    default: return QDateTime();
    }
}

bool SecondStepDateTimeEdit::canStep(int steps) const
{
    if (isReadOnly())
        return false;
    const QDateTime next = stepped(dateTime(), currentSection(), steps);
    return next.isValid() && next != dateTime() && next >= minimumDateTime() && next <= maximumDateTime();
}

QAbstractSpinBox::StepEnabled SecondStepDateTimeEdit::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    if (canStep(1))
        enabled |= StepUpEnabled;
    if (canStep(-1))
        enabled |= StepDownEnabled;
    return enabled;
}

void SecondStepDateTimeEdit::stepBy(int steps)
{
    if (!canStep(steps))
        return;
    const Section section = currentSection();
    setDateTime(stepped(dateTime(), section, steps));
    // The step's section stays chosen, for the next step.
    setSelectedSection(section);
}

void SecondStepDateTimeEdit::focusInEvent(QFocusEvent *event)
{
    const bool first = !m_hadFocus;
    m_hadFocus = true;
    QDateTimeEdit::focusInEvent(event);
    // The focus chooses the first or the last section, for which a step is a year or is
    // refused at a bound. A click chooses its own, and a window coming back keeps the one
    // chosen before.
    switch (event->reason()) {
    case Qt::MouseFocusReason:
    case Qt::PopupFocusReason:
        return;
    case Qt::ActiveWindowFocusReason:
        if (!first)
            return;
        break;
    default:
        break;
    }
    setSelectedSection(SecondSection);
}
