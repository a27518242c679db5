/*
 * Writes the state records of the sleep and meditation EDF+ files through the shared tag-aware
 * record writer, supplying each record's samples from the per-second state series.
 */
#include "analysis/stateedf.h"

#include "files/edfannotations.h"
#include "files/edfwriter.h"
#include "platform/progress.h"

#include <QtEndian>

const char kStateTagNoRecordLine[] = "Tag \"%1\" left out: the state file has no record left for it";

int writeEdfRecords(QDataStream &stream, EdfFileKind kind, const QVector<qint16> &states, int records,
                    qint64 startTicks, QVector<qint64> *tagTimes, QVector<QString> *tagLabels, LogSink *log)
{
    if (kind != EdfFileKind::Hypnogram && kind != EdfFileKind::Meditation)
        return 0;
    constexpr int PerRecord = Edf::RecordSeconds;
    const int written = writeEdfRecordsWithTagsInOrder(
        stream, kind, records, startTicks, tagTimes, tagLabels,
        [&](int k, char *out) {
            // Record k gets the 16-bit little-endian states from k*PerRecord onward, zero past the
            // end of states.
            for (int s = 0; s < PerRecord; ++s, out += 2) {
                const qint64 i = qint64(PerRecord) * k + s;
                qToLittleEndian<qint16>(i < states.size() ? states.at(i) : qint16(0), out);
            }
        },
        nullptr, log);
    // Leftover tags are logged and dropped only when every record was written; after a refused
    // record both lists are left as they are.
    if (written == records) {
        if (log)
            for (const QString &label : *tagLabels)
                log->appendLine(QString::fromLatin1(kStateTagNoRecordLine).arg(label));
        tagTimes->clear();
        tagLabels->clear();
    }
    return written;
}
