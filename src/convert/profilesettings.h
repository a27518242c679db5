#pragma once

#include <QString>
#include <QStringList>

// The patient profile and analysis thresholds kept in the settings file, as the
// profile editor reads and writes them.

constexpr int kProfileKeyCount = 17;
// The keys in the order the editor reads and writes them: Name, DOB, Sex, then the
// fourteen numeric values (Alpha, Sigma, six sleep and six meditation thresholds).
const QStringList &profileKeys();
constexpr int kProfileFirstNumeric = 3;

extern const char kDefaultDateOfBirth[];  // "01-JAN-1900", never stored

// Every run of white space becomes one "_": stored values are single words.
QString profileNameForStorage(const QString &name);
// The number a numeric edit's text means, written "d.d" or "dd.d": the digits the mask
// left blank count as none ("12." is 12.0, "9 .0" is 9.0, ".5" is 0.5). Empty when the
// text holds no digit (a cleared edit: the point alone) or is not such a number.
QString profileNumberText(const QString &text);
// "dd-MMM-yyyy" with a capital month abbreviation.
bool isCompleteDateOfBirth(const QString &text);

// The settings file's value of every profile key, in profileKeys() order (empty when
// missing).
QStringList loadProfile();

// Writes the editor's texts (profileKeys() order) to the settings file: the name
// (blanks joined by "_") and sex only when not empty, the date of birth only when
// complete and not the default, every numeric value always, as the number it means. A
// numeric text without a digit is replaced by what the editor showed when it opened
// (shownAtOpen), or by the form's default when that held no number either.
void saveProfile(const QStringList &texts, const QStringList &shownAtOpen, const QStringList &formDefaults);
