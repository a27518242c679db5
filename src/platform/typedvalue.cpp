/*
 * Parses numbers and dates typed into fields, and builds the message shown when a typed text is
 * refused. The message names the field, gives a shortened copy of the text and states the value
 * that is kept.
 */
#include "platform/typedvalue.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

constexpr int kTypedShown = 40;  // characters of a typed text a message repeats

QString shownTyped(const QString &typed)
{
    QString t = typed;
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Newlines have already become spaces so the message stays on one line. A text over 40
    // characters keeps its first 37 plus three dots, so the shown part is 40 characters long.
    if (t.size() > kTypedShown)
        t = t.left(kTypedShown - 3) + QStringLiteral("...");
    return t;
}

QString refusedText(const QString &field, const QString &typed, const char *what, const QString &kept)
{
    return QStringLiteral("%1 \"%2\" is not a %3; it stays %4.")
        .arg(field, shownTyped(typed), QLatin1String(what), kept);
}

}

std::optional<float> typedNumber(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Values outside float's range, such as 1e39, are refused instead of becoming infinite floats,
    // and so are infinities and NaN. Surrounding spaces are allowed.
    if (!ok || !std::isfinite(v) || std::abs(v) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return float(v);
}

std::optional<QDate> typedDate(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{2})-([A-Z]{3})-(\\d{4})$"));
    static const char *const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (m.captured(2) == QLatin1String(months[i]))
            month = i + 1;
    // The text is matched untrimmed, and month names only in upper case. An unknown name leaves
    // month 0 and is refused, like a day past the month's end that QDate finds invalid.
    const QDate date(m.captured(3).toInt(), month, m.captured(1).toInt());
    if (month == 0 || !date.isValid())
        return std::nullopt;
    return date;
}

QString notANumberText(const QString &field, const QString &typed, const QString &kept)
{
    return refusedText(field, typed, "number", kept);
}

QString notADateText(const QString &field, const QString &typed, const QString &kept)
{
    return refusedText(field, typed, "date", kept);
}
