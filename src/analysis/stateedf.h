#pragma once

#include "files/edfheader.h"

#include <QDataStream>
#include <QString>
#include <QVector>

class LogSink;

// The state files of the analyses ("..._hyp.edf", "..._med.edf"): EDF+ files of 8-s
// records holding one state signal of 8 samples a record (one a second, the state number
// itself) and the annotations. The header is the shared one of the kind
// (writeEdfHeader(stream, EdfFileKind::Hypnogram or ::Meditation, ...)).

// The log line of a tag for which no record was left.
extern const char kStateTagNoRecordLine[];  // "Tag \"%1\" left out: the state file has no record left for it"

// Writes `records` records of a state file of `kind` (Hypnogram or Meditation): record r
// holds states[8r .. 8r+7] (0 past the end of states). Pending tags go into the records
// in list order from record 0 on, whatever their times, as many as fit whole in an area
// (at most two); written tags are removed from the lists. Tags still pending when the
// records run out are removed too, each named in a line to `log` (may be null). Result:
// the number of records written; it is less than `records` when the stream refused one,
// 0 for another kind.
int writeEdfRecords(QDataStream &stream, EdfFileKind kind, const QVector<qint16> &states, int records,
                    qint64 startTicks, QVector<qint64> *tagTimes, QVector<QString> *tagLabels,
                    LogSink *log = nullptr);
