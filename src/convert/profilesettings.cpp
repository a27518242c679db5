/*
 * Maps the profile editor's texts to settings-file values and back, by position in one fixed key
 * order. saveProfile normalises the name, the date and the numbers before writing. For each
 * numeric key it falls back to the value shown at open, then to the form's default, so a cleared
 * edit does not by itself erase a stored number.
 */
#include "convert/profilesettings.h"

#include "files/configfile.h"

#include <QRegularExpression>

const char kDefaultDateOfBirth[] = "01-JAN-1900";

const QStringList &profileKeys()
{
    using namespace ConfigKey;
    // Built once, on the first call. Its order must match the dialog's edits() index for index,
    // since values travel by position.
    static const QStringList keys = [] {
        QStringList k;
        for (const char *key : {Name, Dob, Sex, Alpha, Sigma, SleepDeltaTh2, SleepDeltaTh1, SleepThetaTh,
                                SleepSigmaTh, SleepBetaTh, SleepG1Th, MedDeltaTh2, MedThetaTh, MedAlphaTh,
                                MedSigmaTh, MedBetaTh, MedG1Th})
            k.append(QString::fromLatin1(key));
        return k;
    }();
    return keys;
}

QString profileNameForStorage(const QString &name)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString stored = name;
    // "Ann  Lee" becomes "Ann_Lee"; blanks at either end become a "_" there too.
    return stored.replace(blanks, QStringLiteral("_"));
}

QString profileNumberText(const QString &text)
{
    // The mask's blanks may stand between the digits; a slot left blank counts as no digit.
    QString compact = text;
    compact.remove(QLatin1Char(' '));
    // At most two whole digits and one tenth, so "123.4" or "1.25" gives empty.
    static const QRegularExpression number(QStringLiteral("^(\\d{0,2})\\.(\\d?)$"));
    const QRegularExpressionMatch m = number.match(compact);
    if (!m.hasMatch() || (m.capturedLength(1) == 0 && m.capturedLength(2) == 0))
        return QString();
    // toInt drops a leading zero, so "07." gives "7.0".
    const QString whole = m.capturedLength(1) > 0 ? QString::number(m.captured(1).toInt()) : QStringLiteral("0");
    const QString tenths = m.capturedLength(2) > 0 ? m.captured(2) : QStringLiteral("0");
    return whole + QLatin1Char('.') + tenths;
}

bool isCompleteDateOfBirth(const QString &text)
{
    // Checks the shape only: "31-FEB-2000" and "01-XYZ-2000" both pass.
    static const QRegularExpression date(QStringLiteral("^\\d{2}-[A-Z]{3}-\\d{4}$"));
    return date.match(text).hasMatch();
}

QStringList loadProfile()
{
    QStringList values;
    for (const QString &key : profileKeys())
        values.append(readConfigValue(key));
    return values;
}

void saveProfile(const QStringList &texts, const QStringList &shownAtOpen, const QStringList &formDefaults)
{
    const QStringList &keys = profileKeys();
    // A list of any other length is ignored whole, and nothing is written.
    if (texts.size() != kProfileKeyCount)
        return;
    const QString name = texts.at(0);
    if (!name.isEmpty())
        writeConfigValue(keys.at(0), profileNameForStorage(name));
    // A partly cleared date would corrupt the stored one: only a whole date is written.
    const QString dob = texts.at(1);
    if (dob != QLatin1String(kDefaultDateOfBirth) && isCompleteDateOfBirth(dob))
        writeConfigValue(keys.at(1), dob);
    const QString sex = texts.at(2);
    if (!sex.isEmpty())
        writeConfigValue(keys.at(2), sex);
    for (int i = kProfileFirstNumeric; i < kProfileKeyCount; ++i) {
        // A cleared edit holds only the mask's point; storing that would lose the setting.
        QString value = profileNumberText(texts.at(i));
        if (value.isEmpty())
            value = profileNumberText(shownAtOpen.value(i));
        if (value.isEmpty())
            value = formDefaults.value(i);
        writeConfigValue(keys.at(i), value);
    }
}
