#pragma once

#include "files/edfheader.h"
#include "signal/powerband.h"

#include <QDataStream>
#include <QString>
#include <QVector>

#include <functional>

class LogSink;
class Progress;

// Data records of the EDF+ files the program writes (headers: files/edfheader.h).
// Each record is built in a buffer and written at once. A writer stops at the first
// record the stream refuses; its result is the number of whole records written, which
// the caller announces in the header (0 means the file holds no data). A tag whose time
// lies more than EdfAnnotation::MaxOnsetTicks from startTicks is left out (no reader
// would take it): it is consumed like a written tag and named in a line to `log`, which
// may be null. recordOffsetTicks (0 .. 4095, 0 for the files we write from whole
// seconds) is how far after the header's whole-second start the first record begins:
// every record's time-keeping onset carries it, so that data that begin inside a second
// keep their time; tag onsets still count from startTicks, the header's start.

// Records of a generic sensor file from one slot of a GenericSignalSet: record k of the
// call holds packets 32k .. 32k+31 (ADC samples 2048k .., Z samples 128k ..); only whole
// records are written. firstRecord (records written by earlier calls) shifts the
// time-keeping onsets; tag onsets count from startTicks. A tag goes into the first record
// whose first packet time (times[32k]) is at most 32768 ticks before it. Written tags are
// removed from the front of tagTimes/tagLabels.
int writeGenericEdfRecords(QDataStream &stream, const QVector<qint16> &adc,
                           const QVector<qint16> &temperature, const QVector<qint16> &accelX,
                           const QVector<qint16> &accelY, const QVector<qint16> &accelZ,
                           const QVector<qint16> &activity, int firstRecord, qint64 startTicks,
                           const QVector<qint64> &times, QVector<qint64> *tagTimes,
                           QVector<QString> *tagLabels, LogSink *log = nullptr,
                           qint64 recordOffsetTicks = 0);

// recordCount records of an HRV file: entries 256k .. 256k+255 of each series, 0 past
// its end. Pending tags are written from record 0 on, whatever their times.
int writeHrvEdfRecords(QDataStream &stream, const QVector<qint16> &rr, const QVector<qint16> &rPeak,
                       const QVector<qint16> &sdnn, const QVector<qint16> &hfPower,
                       const QVector<qint16> &lhRatio, int recordCount, qint64 startTicks,
                       QVector<qint64> *tagTimes, QVector<QString> *tagLabels, LogSink *log = nullptr,
                       qint64 recordOffsetTicks = 0);

// recordCount records of a band-power file from ten per-second level series in band
// order (M2 .. Delta): each level of seconds 8k .. 8k+7 written 8 times; 0 past the end
// of a series (or for a null band). Tags as in the HRV file.
int writeBandPowerEdfRecords(QDataStream &stream, const BandLevelInputs &levels,
                             int recordCount, qint64 startTicks, QVector<qint64> *tagTimes,
                             QVector<QString> *tagLabels, LogSink *log = nullptr,
                             qint64 recordOffsetTicks = 0);

// The record loop of the files whose pending tags go into the records in list order from
// record 0 on, whatever their times (HRV, band-power and state files): fillSamples(k, out)
// puts record k's samples (all but the last 60 bytes of a record of `kind`), the
// annotation area follows. Progress, when given, is set every 10 records.
int writeEdfRecordsWithTagsInOrder(QDataStream &stream, EdfFileKind kind, int recordCount, qint64 startTicks,
                                   QVector<qint64> *tagTimes, QVector<QString> *tagLabels,
                                   const std::function<void(int k, char *out)> &fillSamples,
                                   Progress *progress = nullptr, LogSink *log = nullptr,
                                   qint64 recordOffsetTicks = 0);
