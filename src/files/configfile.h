#pragma once

#include <QString>
#include <QStringList>

// The settings file: one "key<TAB>value" line per setting in the working directory,
// written with CR LF line ends. Values are single words: a reader takes the second
// white-space-delimited word of the first line whose first word is the key.

extern const char kConfigFileName[];  // "yrvc_cfg.txt"

// The keys, as stored in the file.
namespace ConfigKey {
extern const char UserLicenseAccepted[];
extern const char Name[];
extern const char Dob[];  // "DOB"
extern const char Sex[];
extern const char Alpha[];
extern const char Sigma[];
extern const char SleepDeltaTh2[];
extern const char SleepDeltaTh1[];
extern const char SleepThetaTh[];
extern const char SleepSigmaTh[];
extern const char SleepBetaTh[];
extern const char SleepG1Th[];
extern const char MedDeltaTh2[];
extern const char MedThetaTh[];
extern const char MedAlphaTh[];
extern const char MedSigmaTh[];
extern const char MedBetaTh[];
extern const char MedG1Th[];
}

// The value of key, or an empty string when the file does not open, no line has the
// key, or that line has no value.
QString readConfigValue(const QString &key);

// Rewrites the file with the first line of key set to "key<TAB>value" (appended when no
// line has the key); empty lines are dropped. 0 on success; -1 when the file does not
// open for reading (it is never created here) or cannot be written.
int writeConfigValue(const QString &key, const QString &value);

// True when the file opens for reading (a later start than the first).
bool configFileExists();

// The lines of a new file, without line ends, in file order.
QStringList defaultConfigLines();

// Creates (or truncates) the file with the given lines, each ended by CR LF.
// 0 on success, -1 when it cannot be written.
int writeConfigFile(const QStringList &lines);
