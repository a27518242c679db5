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
// "d.d" or "dd.d", as the editor's masks make them.
bool isCompleteProfileNumber(const QString &text);
// "dd-MMM-yyyy" with a capital month abbreviation.
bool isCompleteDateOfBirth(const QString &text);

// The settings file's value of every profile key, in profileKeys() order (empty when
// missing).
QStringList loadProfile();

// Writes the editor's texts (profileKeys() order) to the settings file: the name
// (blanks joined by "_") and sex only when not empty, the date of birth only when
// complete and not the default, every numeric value always. A numeric text that is not
// a complete number is replaced by what the editor showed when it opened
// (shownAtOpen), or by the form's default when that was not complete either.
void saveProfile(const QStringList &texts, const QStringList &shownAtOpen, const QStringList &formDefaults);
