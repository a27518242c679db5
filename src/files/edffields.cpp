#include "files/edffields.h"

#include "files/configfile.h"
#include "files/edfheader.h"

#include <QRegularExpression>
#include <QStringList>

const char *const EdfAnonymousPatient = "X X X X";

namespace {

const char *const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The blanks of a regular expression's \s (space, tab, line feed, vertical tab, form
// feed, carriage return), looked for without one: the header writers run on worker
// threads, and a thread's first match has Qt keep memory for the thread in a way whose
// failure ends the process.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || (u >= 9 && u <= 13);
}

// The text split at every run of blanks.
QStringList splitAtBlanks(const QString &text, Qt::SplitBehavior behavior = Qt::KeepEmptyParts)
{
    QStringList parts;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (!isBlank(text.at(i))) {
            ++i;
            continue;
        }
        const qsizetype run = i;
        while (i < text.size() && isBlank(text.at(i)))
            ++i;
        if (behavior == Qt::KeepEmptyParts || run > from)
            parts.append(text.mid(from, run - from));
        from = i;
    }
    if (behavior == Qt::KeepEmptyParts || text.size() > from)
        parts.append(text.mid(from));
    return parts;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isEdfDate(const QString &text)
{
    return edfDateFromText(text).isValid();
}

} // namespace

QString edfMonthWord(int month)
{
    if (month < 1 || month > 12)
        return QString();
    return QLatin1String(kMonths[month - 1]);
}

QString edfDateText(const QDate &date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(edfMonthWord(date.month()))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

QDate edfDateFromText(const QString &text)
{
    // dd-MMM-yyyy, ASCII digits; a line feed may end it.
    QStringView date(text);
    if (date.endsWith(u'\n'))
        date.chop(1);
    if (date.size() != 11 || date.at(2) != u'-' || date.at(6) != u'-')
        return QDate();
    for (int i : {0, 1, 7, 8, 9, 10})
        if (!isAsciiDigit(date.at(i)))
            return QDate();
    const QStringView word = date.mid(3, 3);
    for (int month = 1; month <= 12; ++month)
        if (word == QLatin1String(kMonths[month - 1]))
            return QDate(date.mid(7, 4).toInt(), month, date.mid(0, 2).toInt());
    return QDate();
}

QString edfPatientField(const QString &sex, const QString &dob, const QString &name)
{
    const QString x = QStringLiteral("X");
    const QString validSex = (sex == QLatin1String("M") || sex == QLatin1String("F")) ? sex : x;
    const QString validDob = isEdfDate(dob) ? dob : x;
    QString validName = name.trimmed();
    validName = splitAtBlanks(validName).join(QLatin1Char('_'));
    if (validName.isEmpty())
        validName = x;
    return QStringLiteral("X %1 %2 %3").arg(validSex, validDob, validName);
}

QString edfProfilePatientField()
{
    return edfPatientField(readConfigValue(QLatin1String(ConfigKey::Sex)),
                           readConfigValue(QLatin1String(ConfigKey::Dob)),
                           readConfigValue(QLatin1String(ConfigKey::Name)));
}

QString edfRecordingField(const QDateTime &start, int pdn)
{
    return QStringLiteral("Startdate %1 X X %2_YRVKV%3")
        .arg(edfDateText(start.date()), utcOffsetString(start))
        .arg(pdn, 3, 10, QLatin1Char('0'));
}

QString edfRecordingFieldWithStart(const QString &recording, const QDateTime &start)
{
    const QString x = QStringLiteral("X");
    QStringList words = splitAtBlanks(recording.trimmed(), Qt::SkipEmptyParts);
    QStringList rest;
    if (!words.isEmpty() && words.first() == QLatin1String("Startdate")) {
        // Appended one by one: QList::mid does not report memory it cannot have.
        for (qsizetype i = 2; i < words.size(); ++i)
            rest.append(words.at(i));
    } else if (!words.isEmpty()) {
        rest.append(words.join(QLatin1Char('_')));
    }
    // Admin code, technician and equipment must all be present.
    while (rest.size() < 3)
        rest.prepend(x);
    // The header holds 80 bytes of it, and the full start date can make a field that fitted
    // its file longer than that. Rather than lose the last subfields (the equipment, which
    // names the sensor) to the cut, shorten the subfields before it, then drop the further
    // ones between technician and the last, and only then shorten the last.
    const QString head = QStringLiteral("Startdate %1 ").arg(edfDateText(start.date()));
    const auto excess = [&] { return head.size() + rest.join(QLatin1Char(' ')).size() - kEdfIdentificationBytes; };
    while (excess() > 0) {
        int longest = -1;
        for (int i = 0; i + 1 < rest.size(); ++i)
            if (rest.at(i).size() > 1 && (longest < 0 || rest.at(i).size() > rest.at(longest).size()))
                longest = i;
        if (longest >= 0)
            rest[longest].chop(qMin(excess(), rest.at(longest).size() - 1));
        else if (rest.size() > 3)
            rest.removeAt(rest.size() - 2);
        else
            rest.last().chop(excess());
    }
    return head + rest.join(QLatin1Char(' '));
}

QString edfValidPatientField(const QString &patient)
{
    const QString x = QStringLiteral("X");
    QStringList words = splitAtBlanks(patient.trimmed(), Qt::SkipEmptyParts);
    if (words.size() < 4)
        return QStringLiteral("X X X %1").arg(words.isEmpty() ? x : words.join(QLatin1Char('_')));
    if (words[1] != QLatin1String("M") && words[1] != QLatin1String("F"))
        words[1] = x;
    if (!isEdfDate(words[2]))
        words[2] = x;
    return words.join(QLatin1Char(' '));
}

int pdnFromRecordingField(const QString &recording)
{
    const QStringList words = splitAtBlanks(recording.trimmed());
    const QString token = words.isEmpty() ? QString() : words.last();
    static const QRegularExpression decimal(QStringLiteral("YRVKV([0-9]{3})"));
    static const QRegularExpression hex(QStringLiteral("YRVKV([A-Fa-f0-9]{2})"));
    QRegularExpressionMatch m = decimal.match(token);
    if (m.hasMatch())
        return m.captured(1).toInt();
    m = hex.match(token);
    if (m.hasMatch())
        return m.captured(1).toInt(nullptr, 16);
    return 255;
}
