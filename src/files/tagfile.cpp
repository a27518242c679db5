#include "files/tagfile.h"

#include "device/devicetime.h"
#include "device/uccommands.h"
#include "files/wholefile.h"
#include "platform/clock.h"
#include "platform/prompt.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <numeric>

#include <unistd.h>

const char kTagUploadTitle[] = "TAG Upload";
const char kTagDirectoryCaption[] = "Tag File Out Directory";
const char kTagFileExists[] = "Out file already exists in selected directory.";
const char kTagOverwriteQuestion[] = "Do you want to overwrite?";
const char kTagUploadFailed[] = "Error reading out Events to file";

namespace {

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");
constexpr int kDateTimeLength = 15;
// "<date-time>_TAG.txt" at the end of every tag file path.
constexpr int kNameTailLength = kDateTimeLength + 8;
// Tag times beyond this many ms from the file's origin (about 3000 years) are not
// times the device can produce; refusing them keeps the tick arithmetic in range.
constexpr qint64 kMaxTagMs = Q_INT64_C(100000000000000);

bool withinWindow(qint64 t, qint64 now, qint64 window) { return t - now >= -window && t - now <= window; }

void appendLine(QByteArray *bytes, const QString &line)
{
    *bytes += line.toUtf8();
    *bytes += kLineEnd;
}

// Milliseconds of a decimal "<digits>[.<digits>]" text, truncated, computed from the
// digits so that every three-decimal time comes back exactly; other numeric forms go
// through double precision. False when the text is not a finite number in range.
bool parseSeconds(const QString &word, qint64 *ms)
{
    static const QRegularExpression decimal(QStringLiteral("^([+-]?)(\\d{1,12})(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch m = decimal.match(word);
    if (m.hasMatch()) {
        qint64 value = m.captured(2).toLongLong() * 1000;
        const QString fraction = (m.captured(3) + QStringLiteral("000")).left(3);
        value += fraction.toLongLong();
        *ms = m.captured(1) == QLatin1String("-") ? -value : value;
        return true;
    }
    bool ok = false;
    const double seconds = word.toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return false;
    const double value = std::trunc(seconds * 1000.0);
    if (std::fabs(value) > double(kMaxTagMs))
        return false;
    *ms = qint64(value);
    return true;
}

// Merges tags given in any order into a list in time order: sorted by time, tags of equal
// time in the order given, each after the list's own tags of its time.
void mergeTags(QVector<qint64> *tagTimes, QVector<QString> *tagLabels, const QVector<qint64> &times,
               QVector<QString> *labels)
{
    QVector<qsizetype> order(times.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&times](qsizetype a, qsizetype b) { return times[a] < times[b]; });
    QVector<qint64> mergedTimes;
    QVector<QString> mergedLabels;
    mergedTimes.reserve(tagTimes->size() + times.size());
    mergedLabels.reserve(tagLabels->size() + times.size());
    qsizetype kept = 0;
    const auto keep = [&] {
        mergedTimes.append(tagTimes->at(kept));
        mergedLabels.append(std::move((*tagLabels)[kept]));
        ++kept;
    };
    for (const qsizetype i : std::as_const(order)) {
        while (kept < tagTimes->size() && tagTimes->at(kept) <= times[i])
            keep();
        mergedTimes.append(times[i]);
        mergedLabels.append(std::move((*labels)[i]));
    }
    while (kept < tagTimes->size())
        keep();
    *tagTimes = std::move(mergedTimes);
    *tagLabels = std::move(mergedLabels);
}

// Puts the tag file in place whole, or leaves the file that was there; the system's
// reason when it could not.
bool saveTagFile(const QString &path, const QByteArray &bytes, QString *reason)
{
    WholeFile file(path);
    if (!file.open()) {
        *reason = file.errorString();
        return false;
    }
    if (file.file().write(bytes) != bytes.size()) {
        // A write cut short says no more than that; the next one says why.
        *reason = file.writeRefusal();
        if (reason->isEmpty())
            *reason = file.file().errorString();
        file.discard();
        return false;
    }
    // A small file standing alone reaches the disk before it replaces the old one, so a
    // power cut leaves one of the two whole.
    if (::fsync(file.file().handle()) != 0 && errno != EINVAL) {  // EINVAL: a device
        *reason = qt_error_string(errno);
        file.discard();
        return false;
    }
    if (!file.finish(true, true)) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

}

QString tagsDiscardedMessage(int count)
{
    return QStringLiteral("%1 invalid tags discarded").arg(count);
}

QString TagFileContent::fileName() const
{
    return QStringLiteral("E") + dateTime + QStringLiteral("_TAG.txt");
}

QString formatTagSeconds(qint64 ms)
{
    return QStringLiteral("%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

TagFileContent formatTagFile(const QVector<UcEventRecord> &events, qint64 nowTicks)
{
    TagFileContent content;
    const int count = int(events.size());
    int first = 0;
    // The first event must lie strictly inside the window; later ones may lie on its edge.
    while (first < count && !withinWindow(events.at(first).time, nowTicks, kTagValidityWindow - 1))
        ++first;
    if (first == count) {
        content.invalidCount = count;
        return content;
    }
    content.firstValid = first;

    const qint64 firstMs = msFromTicks(events.at(first).time);
    const QDateTime named = deviceEpoch().addMSecs(firstMs);
    content.dateTime = named.toString(QString::fromLatin1(kFileMomentFormat));
    // Lines count from the whole second the file is named after, so that a reader
    // that takes the name as the origin puts every tag back at its own time.
    const qint64 originMs = firstMs - (firstMs % 1000 + 1000) % 1000;

    appendLine(&content.bytes, QStringLiteral("0.000\tS") + content.dateTime);
    content.invalidCount = first;
    qint64 prev = events.at(first).time;
    qint64 last = prev;
    for (int j = first; j < count; ++j) {
        const UcEventRecord &e = events.at(j);
        if (e.time < prev || !withinWindow(e.time, nowTicks, kTagValidityWindow)) {
            ++content.invalidCount;
            continue;
        }
        const QString at = formatTagSeconds(msFromTicks(e.time) - originMs);
        if (e.type == UcEventRecord::Neg)
            appendLine(&content.bytes, at + QStringLiteral("\tNEG"));
        else if (e.type == UcEventRecord::Pos)
            appendLine(&content.bytes, at + QStringLiteral("\tPOS"));
        prev = last = e.time;
    }
    appendLine(&content.bytes, formatTagSeconds(msFromTicks(last) - originMs) + QStringLiteral("\tEND"));
    return content;
}

int uploadEventsToTagFile(PortHandle *port, TagFileProblem *problem)
{
    if (problem)
        *problem = TagFileProblem();
    UcPacket reply;
    if (ucGetStatus(port, &reply) != 0)
        return TagUploadResult::Failed;
    if (ucReadEvents(port, &reply) != 0)
        return TagUploadResult::Failed;
    if (reply.length < 2)
        return TagUploadResult::NoFile;
    const QVector<UcEventRecord> events = ucEventList(reply);
    const int count = int(events.size());

    const TagFileContent content = formatTagFile(events, ticksFromDateTime(Clock::now()));
    if (content.firstValid < 0) {
        Prompt::MessageRequest box;
        box.text = tagsDiscardedMessage(count);
        Prompt::message(box);
        return TagUploadResult::NoFile;
    }

    const QString directory = Prompt::existingDirectory(nullptr, QString::fromLatin1(kTagDirectoryCaption),
                                                        QDir::currentPath());
    if (directory.isEmpty())
        return TagUploadResult::Cancelled;
    const QString path = QDir(directory).filePath(content.fileName());

    if (QFile::exists(path)) {
        Prompt::MessageRequest ask;
        ask.title = QString::fromLatin1(kTagUploadTitle);
        ask.text = QString::fromLatin1(kTagFileExists);
        ask.informativeText = QString::fromLatin1(kTagOverwriteQuestion);
        ask.buttons = Prompt::Ok | Prompt::Cancel;
        if (Prompt::message(ask) != Prompt::Ok)
            return TagUploadResult::Failed;
    }

    // A file that cannot be written whole is a failed upload: the caller must not offer
    // to clear events that were never saved.
    QString reason;
    if (!saveTagFile(path, content.bytes, &reason)) {
        if (problem)
            *problem = TagFileProblem{path, reason};
        return TagUploadResult::Failed;
    }

    if (content.invalidCount != 0) {
        Prompt::MessageRequest box;
        box.title = QString::fromLatin1(kTagUploadTitle);
        box.text = tagsDiscardedMessage(content.invalidCount);
        Prompt::message(box);
    }
    return count;
}

int readTagFile(const QString &path, QVector<qint64> *tagTimes, QVector<QString> *tagLabels)
{
    if (tagTimes->size() != tagLabels->size())
        return -1;
    const int length = int(path.size());
    if (length < kNameTailLength)
        return -1;
    if (path.mid(length - 7, 3) != QLatin1String("TAG"))
        return -1;
    const QString dateTime = path.mid(length - kNameTailLength, kDateTimeLength);
    const QDateTime origin = QDateTime::fromString(dateTime, QStringLiteral("yyyyMMdd_HHmmss"));
    if (!origin.isValid())
        return -1;
    const qint64 originTicks = ticksFromDateTime(origin);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = file.readAll();
    file.close();

    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression firstWord(QStringLiteral("\\S+"));
    // The file's tags in file order, merged into the list once all are read: inserting
    // them one by one would move the list's tail for every line out of time order.
    QVector<qint64> times;
    QVector<QString> labels;
    qsizetype from = 0;
    while (from < all.size()) {  // nothing after the last line end
        qsizetype end = all.indexOf('\n', from);
        if (end < 0)
            end = all.size();
        QString line = QString::fromUtf8(all.constData() + from, end - from);
        from = end + 1;
        while (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (times.isEmpty()) {
            // The first line names the file's start: its last word is "S" + the date-time.
            const QStringList parts = line.split(blanks);
            if (parts.last().mid(1) != dateTime)
                return -1;
        }
        const QRegularExpressionMatch word = firstWord.match(line);
        if (!word.hasMatch())
            continue;
        QString label = line.mid(word.capturedEnd() + 1);
        if (label.isEmpty())
            continue;
        qint64 ms = 0;
        if (!parseSeconds(word.captured(), &ms))
            continue;
        times.append(originTicks + ticksFromMs(ms));
        labels.append(std::move(label));
    }
    mergeTags(tagTimes, tagLabels, times, &labels);
    return int(times.size());
}

void trimTagsToRange(qint64 *start, qint64 *end, QVector<qint64> *tagTimes, QVector<QString> *tagLabels)
{
    // Four ticks (about a millisecond) of slack at the start, none at the end.
    while (!tagTimes->isEmpty() && !tagLabels->isEmpty() && tagTimes->first() < *start - 4) {
        tagTimes->removeFirst();
        tagLabels->removeFirst();
    }
    while (!tagTimes->isEmpty() && !tagLabels->isEmpty() && tagTimes->last() > *end) {
        tagTimes->removeLast();
        tagLabels->removeLast();
    }
}
