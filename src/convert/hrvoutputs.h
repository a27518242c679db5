#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

class LogSink;
class QDataStream;
class WorkerPool;

// The files of the HRV features (signal/hrv.h): the ECG WAV file and the HRV EDF+ file,
// each from a fresh RR series.

// The sample frames of the ECG WAV file from a fresh RR series (32 frames a second, five
// channels): per entry rr, rPeak, SDNN, HF and LF/HF levels. 0, or -1 as the WAV sample
// writers report it (rPeak shorter than rr: nothing written).
int writeHrvWav(QDataStream &stream, const QVector<qint16> &rr, const QVector<qint16> &rPeak);

// The data records of the HRV EDF+ file from a fresh RR series built with `step` ECG samples
// per entry: `records` records of the HRV layout (256 entries of each series per 8-second
// record, 0 past the end of rr and rPeak) with the feature levels above and the front-loaded
// tags of the HRV file, which are removed from the tag vectors. Only step 8 gives 32 entries
// a second, the spacing the file declares; any other step writes nothing. The result is the
// number of records written. Tags too far from startTicks are left out and logged, as by
// every EDF+ record writer; recordOffsetTicks as for writeHrvEdfRecords.
int writeHrvEdfFromRr(QDataStream &stream, const QVector<qint16> &rr, const QVector<qint16> &rPeak,
                      int step, int records, qint64 startTicks, QVector<qint64> *tagTimes,
                      QVector<QString> *tagLabels, LogSink *log = nullptr, qint64 recordOffsetTicks = 0,
                      WorkerPool *pool = nullptr);
