#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

class QIODevice;

// The RR interval text for heart-rate-variability software: one line per interval between
// consecutive R-peaks, "<time of the later peak> <interval>", both in seconds with three
// decimals ("1.800 0.800"), each line ended by a line feed alone.

enum RrTextResult : int {
    RrTextWritten = 0,
    RrTextFailed = -1,   // fs not positive, the file cannot be opened, or a write failed
    RrTextDeclined = 1,  // the file exists and the user kept it
};

// The text for peaks (sample indices, ascending) at fs samples per second (fs > 0).
QByteArray rrText(const QVector<int> &peaks, int fs);

// Writes rrText(peaks, fs) to path. An existing file is replaced only after the
// overwrite question (asked with parent as the asking window), and only by a whole text:
// a write that fails leaves it as it was. Where it fails, *reason (when given) gets the
// system's reason, when there is one.
int writeRrText(const QString &path, const QVector<int> &peaks, int fs, QObject *parent = nullptr,
                QString *reason = nullptr);

// The RR text's own overwrite question for path, asked only when the file exists; true
// when there is none or the user answered OK.
bool rrTextOverwriteAllowed(const QString &path, QObject *parent = nullptr);
// rrText(peaks, fs) into an open device; false when fs is not positive or the device
// refused part of it.
bool writeRrTextTo(QIODevice &device, const QVector<int> &peaks, int fs);
