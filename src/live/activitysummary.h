#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

// The activity counters of one sensor and the two texts made from them: the summary
// on the posture view and the summary file "E<start>_<PDN>_act.txt". Packets come four
// a second, so seconds are counts / 4.
struct ActivityCounts {
    int low = 0;      // 6 .. 10 dB
    int medium = 0;   // above 10 .. 20 dB
    int high = 0;     // above 20 .. 28 dB
    int intense = 0;  // above 28 dB
    int total = 0;    // every counted packet, below 6 dB too
    int steps = 0;

    bool operator==(const ActivityCounts &o) const
    {
        return low == o.low && medium == o.medium && high == o.high && intense == o.intense
               && total == o.total && steps == o.steps;
    }
    bool operator!=(const ActivityCounts &o) const { return !(*this == o); }
};

// The summary on the posture view; empty while nothing was counted.
QString activityScreenSummary(const ActivityCounts &counts);

// The bytes of the summary file: the activity time alone while nothing was counted.
// Line ends are the platform's (LF), none after the last line.
QByteArray activityFileSummary(const ActivityCounts &counts);

// "E<yyyyMMdd_hhmmss>_<pdn>_act.txt".
QString activitySummaryFileName(const QDateTime &start, uchar pdn);

extern const char kActivityDirectoryCaption[];  // "Activity Summary Output Directory"
extern const char kActivityFileExistsTitle[];   // "Output Text File existed"

enum class ActivitySummarySave {
    Written,
    NoDirectory,  // the directory chooser was cancelled
    Kept,         // the file exists and the user kept it
    Failed,       // the file could not be written; the user was told
};

// Asks for a directory and writes the summary file there (the overwrite question first
// when the file exists).
ActivitySummarySave saveActivitySummary(const ActivityCounts &counts, const QDateTime &start, uchar pdn,
                                        QObject *parent = nullptr);
