#pragma once

#include <QDate>
#include <QString>

#include <optional>

// What a field the user types into holds, and what the user is told when it holds no
// number or no date: the field is named and keeps the value it had.

// The number the whole text is (blanks around it aside): none when the text is no number,
// or one a float cannot hold (NaN, infinities, beyond the float range).
std::optional<float> typedNumber(const QString &text);

// A date written "dd-MMM-yyyy" with the month's English abbreviation in capitals
// ("31-JAN-1990"): none when the text is not so written or names no day of the calendar
// ("31-FEB-2000", "00-JAN-2000").
std::optional<QDate> typedDate(const QString &text);

// "<field> "<typed>" is not a number; it stays <kept>." and the same with "date": one
// line for a message box. A long typed text is cut short.
QString notANumberText(const QString &field, const QString &typed, const QString &kept);
QString notADateText(const QString &field, const QString &typed, const QString &kept);
