/*
 * Turns one sensor's activity counters into the posture-view text and the summary file's bytes,
 * and saves that file where the user chooses. The save asks for a folder, names the file from the
 * start moment and the PDN, asks before replacing an existing file, and writes it through
 * saveWholeFile. Each way it can end is returned as an ActivitySummarySave, and a failed write is
 * also shown to the user.
 */
#include "live/activitysummary.h"

#include "device/devicetime.h"
#include "files/wholefile.h"
#include "platform/prompt.h"

#include <QDir>
#include <QFileInfo>

const char kActivityDirectoryCaption[] = "Activity Summary Output Directory";
const char kActivityFileExistsTitle[] = "Output Text File existed";

namespace {

const char kFileExistsText[] = "Out file %1 existed in selected directory.";
const char kOverwriteQuestion[] = "Do you want to overwrite?";
const char kWriteFailedTitle[] = "Warning";
const char kWriteFailedText[] = "Out file %1 could not be written in selected directory.";

// The four level lines, joined by `lineEnd`, without an end after the last.
QString levelLines(const ActivityCounts &c, const QString &lineEnd)
{
    const auto line = [&c](const char *head, int count) {
        // Seconds are count / 4 and the percentage is of total, both truncated; the product is
        // taken in 64 bits so count * 100 cannot overflow. For example, 7 of 30 packets gives "1s
        // 23%". Callers must ensure total is nonzero.
        return QString::fromLatin1(head) + QStringLiteral("%1s %2%").arg(count / 4).arg(qint64(count) * 100 / c.total);
    };
    return line("LowAct:  ", c.low) + lineEnd + line("MedAct:  ", c.medium) + lineEnd + line("HighAct: ", c.high)
           + lineEnd + line("Intense: ", c.intense);
}

}

QString activityScreenSummary(const ActivityCounts &c)
{
    // levelLines divides by total, so nothing is shown before the first packet is counted.
    if (c.total == 0)
        return QString();
    const QString end = QStringLiteral("\n");
    return QStringLiteral("Activity Time: %1s").arg(c.total / 4) + end
           + QStringLiteral("Pedometer: %1steps").arg(c.steps) + end + levelLines(c, end);
}

QByteArray activityFileSummary(const ActivityCounts &c)
{
    const QString end = QStringLiteral("\n");
    QString text = QStringLiteral("Activity Time: %1s").arg(c.total / 4) + end;
    // With nothing counted only "Activity Time: 0s" is written; the file spells "%1 steps" with a
    // space, unlike the screen text.
    if (c.total != 0)
        text += QStringLiteral("Pedometer: %1 steps").arg(c.steps) + end + levelLines(c, end);
    return text.toLatin1();
}

QString activitySummaryFileName(const QDateTime &start, uchar pdn)
{
    return QStringLiteral("E%1_%2_act.txt").arg(start.toString(QString::fromLatin1(kFileMomentFormat))).arg(pdn);
}

ActivitySummarySave saveActivitySummary(const ActivityCounts &counts, const QDateTime &start, uchar pdn,
                                        QObject *parent)
{
    const QString directory =
        Prompt::existingDirectory(nullptr, QString::fromLatin1(kActivityDirectoryCaption), QDir::currentPath());
    if (directory.isEmpty())
        return ActivitySummarySave::NoDirectory;
    const QString name = activitySummaryFileName(start, pdn);
    const QString path = QDir(directory).filePath(name);

    if (QFileInfo::exists(path)) {
        Prompt::MessageRequest ask;
        ask.title = QString::fromLatin1(kActivityFileExistsTitle);
        ask.text = QString::fromLatin1(kFileExistsText).arg(name);
        ask.informativeText = QString::fromLatin1(kOverwriteQuestion);
        ask.buttons = Prompt::Ok | Prompt::Cancel;
        // Any answer but Ok, cancelling included, leaves the existing file untouched.
        if (Prompt::message(ask) != Prompt::Ok)
            return ActivitySummarySave::Kept;
    }

    // A write that fails midway leaves any earlier file as it was.
    if (!saveWholeFile(path, activityFileSummary(counts))) {
        Prompt::MessageRequest box;
        box.icon = Prompt::Icon::Warning;
        box.title = QString::fromLatin1(kWriteFailedTitle);
        box.text = QString::fromLatin1(kWriteFailedText).arg(name);
        // Only this warning is given the caller's parent; the overwrite question has none.
        box.parent = parent;
        Prompt::message(box);
        return ActivitySummarySave::Failed;
    }
    return ActivitySummarySave::Written;
}
