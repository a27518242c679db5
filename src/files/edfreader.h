#pragma once

#include "files/edfheader.h"
#include "files/signalsets.h"
#include "files/taglist.h"
#include "signal/powerband.h"

#include <QDataStream>
#include <QDateTime>
#include <QString>
#include <QVector>

// Data records of the program's own EDF+ files back into signal-set series (slot 0)
// and a tag list. The stream stands at the first data record (after readEdfHeader);
// start and samplesPerRecord are the header's. Records are read whole until the end of
// the stream (the header's record count is not relied on; a short last record is
// ignored). Entry i of record k is at startTicks + onset + 32768 k + i x step ticks,
// startTicks being the header's start in device ticks and onset the first record's
// time-keeping onset (0 in the files we write from whole seconds; "+0.25" in a file that
// starts inside a second). Tags come from the annotations, their onsets counted from the
// header's start like the records', in time order. Result: the number of records read,
// or -1 (nothing appended) when the signal table is not the kind's or the start is
// invalid, or kEdfNotEnoughMemory (the series emptied) when the series of the file's
// records cannot have the memory they need.
constexpr int kEdfNotEnoughMemory = -2;

int readGenericEdfData(QDataStream &stream, const QDateTime &start, const QVector<int> &samplesPerRecord,
                       QVector<qint64> *times, QVector<quint8> *shortFlags, QVector<quint8> *fillFlags,
                       QVector<qint16> *adc, QVector<qint16> *temperature, QVector<qint16> *accelX,
                       QVector<qint16> *accelY, QVector<qint16> *accelZ, QVector<qint16> *activity,
                       QVector<quint8> *rfValues, QVector<qint64> *tagTimes, QVector<QString> *tagLabels);

// bands: the ten series in band order (M2 .. Delta), eight entries a second.
int readBandPowerEdfData(QDataStream &stream, const QDateTime &start, const QVector<int> &samplesPerRecord,
                         const BandLevelOutputs &bands, QVector<qint64> *tagTimes,
                         QVector<QString> *tagLabels, QVector<qint64> *times, QVector<quint8> *shortFlags,
                         QVector<quint8> *fillFlags, QVector<quint8> *rfValues);

// 32 entries a second.
int readHrvEdfData(QDataStream &stream, const QDateTime &start, const QVector<int> &samplesPerRecord,
                   QVector<qint16> *rr, QVector<qint16> *rPeak, QVector<qint16> *sdnn,
                   QVector<qint16> *hfPower, QVector<qint16> *lhRatio, QVector<qint64> *tagTimes,
                   QVector<QString> *tagLabels, QVector<qint64> *times, QVector<quint8> *shortFlags,
                   QVector<quint8> *fillFlags, QVector<quint8> *rfValues);

// True when samplesPerRecord is the table of `kind`'s files as read back: every data
// signal's count, then an annotation signal of 30 or 64 samples, nothing more.
bool edfTableMatches(EdfFileKind kind, const QVector<int> &samplesPerRecord);

// The same into slot 0 of a signal set (its vectors created when missing) and a tag list.
int readGenericEdfData(QDataStream &stream, const QDateTime &start, const QVector<int> &samplesPerRecord,
                       GenericSignalSet *set, TagList *tags);
int readBandPowerEdfData(QDataStream &stream, const QDateTime &start, const QVector<int> &samplesPerRecord,
                         BandPowerSignalSet *set, TagList *tags);
int readHrvEdfData(QDataStream &stream, const QDateTime &start, const QVector<int> &samplesPerRecord,
                   HrvSignalSet *set, TagList *tags);
