#pragma once

#include <QString>

class LogSink;

// What a file chosen for conversion holds.
enum class InputFileType : qint8 {
    Unknown = 0,
    Raw = 1,
    GenericEdf = 2,
    BandPowerEdf = 3,
    HrvEdf = 4,
    Error = -1,
};

namespace InputTypeText {
extern const char *const OpenProblem;   // "Problem with input file \"%1\""
extern const char *const Raw;
extern const char *const GenericEdf;
extern const char *const BandPowerEdf;
extern const char *const HrvEdf;
}

// Classifies the file at `path` (blanks around it ignored): Error when it cannot be opened
// (logged) or holds 512 bytes or fewer (not logged); Raw for the controller identity at
// bytes 11..16; one of the three EDF+ kinds by their signal tables and 8-s records
// (logged); Unknown for anything else (not logged). At most one line goes to `log`.
InputFileType detectInputType(const QString &path, LogSink *log);
