#pragma once

#include <QDateTimeEdit>

// A date-time edit whose steps carry over, as a clock does: a step of the seconds at :59
// goes on to the next minute, one of the hours at 23 to the next day, from the arrows, the
// keys and the wheel alike. A step that would pass the edit's bounds is refused. The
// section a step moves is the one the user put the cursor in; where the focus chose it
// (Tab into the field, the window's first focus) it is the seconds, the edit's finest
// step, which the bounds of a recording's range leave room for.
class SecondStepDateTimeEdit : public QDateTimeEdit {
    Q_OBJECT
public:
    explicit SecondStepDateTimeEdit(QWidget *parent = nullptr);

    void stepBy(int steps) override;

    // The time a step of `steps` in `section` leads to from `from`, carried over into the
    // larger units; invalid for a section that is no part of a date or a time.
    static QDateTime stepped(const QDateTime &from, Section section, int steps);

protected:
    StepEnabled stepEnabled() const override;
    void focusInEvent(QFocusEvent *event) override;

private:
    bool canStep(int steps) const;

    bool m_hadFocus = false;
};
