#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <vector>

// The EDF+ header: one builder for every file kind the program writes and one reader.
// All files are continuous EDF+ ("EDF+C") with 8-second records of little-endian int16
// samples and an "EDF Annotations" signal of 30 samples (60 bytes) per record.

enum class EdfFileKind { Generic, Hrv, BandPower, Hypnogram, Meditation };

// One row of a signal table. Physical limits are text because some are not integers.
struct EdfSignalSpec {
    const char *label;
    const char *unit;
    const char *physicalMin;
    const char *physicalMax;
    int digitalMin;
    int digitalMax;
    int samplesPerRecord;
};

namespace Edf {
constexpr int FixedHeaderBytes = 256;
constexpr int SignalHeaderBytes = 256;
constexpr int RecordSeconds = 8;
constexpr int AnnotationSamples = 30;
// Readers also accept an annotation signal of 64 samples.
constexpr int WideAnnotationSamples = 64;
// The largest signal table among the kinds the program reads back.
constexpr int MaxReadableSignals = 11;
// Starts a header can hold: the two-digit year of the start field reads as 1985 .. 2084;
// later years are written "yy" there and read from the recording field's start date.
constexpr int FirstStartYear = 1985;
constexpr int LastTwoDigitYear = 2084;
constexpr int LastStartYear = 9999;
extern const char *const AnnotationLabel;   // "EDF Annotations"
extern const char *const ContinuousTag;     // "EDF+C"
}

const std::vector<EdfSignalSpec> &edfSignalTable(EdfFileKind kind);
int edfHeaderBytes(EdfFileKind kind);
// Bytes of one data record: every signal's samples (2 bytes each), annotations included.
int edfRecordBytes(EdfFileKind kind);

// Header text as printable ASCII: every other character becomes "_".
QByteArray edfHeaderText(const QString &text);

// True when a header can hold `start`: a valid date-time in the years
// Edf::FirstStartYear .. Edf::LastStartYear.
bool edfStartWritable(const QDateTime &start);

// The whole header (256 + 256 x ns bytes) of a file of the given kind. The patient and
// recording fields are made printable ASCII and valid EDF+ (edfValidPatientField,
// edfRecordingFieldWithStart with `start`), then blank-padded or cut to 80 bytes. A start
// after Edf::LastTwoDigitYear is written "dd.MM.yy" with the letters "yy", its year
// standing in the recording field. Empty when the start cannot be written
// (edfStartWritable).
QByteArray buildEdfHeader(EdfFileKind kind, const QString &patient, const QString &recording,
                          const QDateTime &start, int recordCount);

// The header written at the stream's position: 0, or -1 when the start cannot be written
// (nothing is written then) or the stream refuses the bytes.
int writeEdfHeader(QDataStream &stream, EdfFileKind kind, const QString &patient,
                   const QString &recording, const QDateTime &start, int recordCount);
int writeGenericEdfHeader(QDataStream &stream, const QString &patient, const QString &recording,
                          const QDateTime &start, int recordCount);
int writeHrvEdfHeader(QDataStream &stream, const QString &patient, const QString &recording,
                      const QDateTime &start, int recordCount);
int writeBandPowerEdfHeader(QDataStream &stream, const QString &patient, const QString &recording,
                            const QDateTime &start, int recordCount);

// The end of the record count protocol of a file written with the count -1 in its header:
// writes the header again, with the count of records written, at the start of the
// stream's device and returns to the end. 0, or -1 when the device cannot seek, the start
// cannot be written or the write fails.
int rewriteEdfHeader(QDataStream &stream, EdfFileKind kind, const QString &patient, const QString &recording,
                     const QDateTime &start, int recordCount);

// "UTC+01:00": the local offset from UTC in force at the given moment, rounded to quarter
// hours (7 minutes past a quarter round down, 8 round up).
QString utcOffsetString(const QDateTime &at);

// An EDF+ header as read back.
struct EdfHeader {
    QString patient;        // 80 characters, Latin-1, trailing blanks kept
    QString recording;      // 80 characters
    QDateTime start;        // local time, whole seconds
    int recordCount = 0;    // -1 in a file whose writing was interrupted
    int recordSeconds = 0;
    int signalCount = 0;
    QVector<QString> labels;
    QVector<QString> transducers;
    QVector<QString> units;
    QVector<int> physicalMin;   // a field that is not an integer reads as 0
    QVector<int> physicalMax;
    QVector<int> digitalMin;
    QVector<int> digitalMax;
    QVector<QString> prefilters;
    QVector<int> samplesPerRecord;
};

// Reads the header at the stream's position into *header (its vectors are replaced).
// 0 on success, the stream then standing at the first data record; -1 when the stream
// holds no readable continuous EDF+ header: a wrong version or reserved field, a start
// that does not parse, a signal count outside 1 .. Edf::MaxReadableSignals, or a
// header cut short. A start year "yy" is taken from the recording field's start date
// ("Startdate 04-MAR-2090 ..."), which must then lie after Edf::LastTwoDigitYear.
int readEdfHeader(QDataStream &stream, EdfHeader *header);
