#pragma once

#include "device/ucpacket.h"
#include "device/ucrecords.h"

#include <QDateTime>
#include <QString>

#include <cstdio>

// The raw file of a live run: the controller status of its Start as the 512-byte header,
// then every recorded packet framed as on the serial line.
class LiveRecording {
public:
    static const char kNamePattern[];  // "E%1_ALL"
    static const char kSuffix[];       // ".yrv"
    // Files of the same name that a recording tries (name, name_2, ... ) before it gives up.
    static constexpr int kMaxNameTries = 1000;

    LiveRecording() = default;
    ~LiveRecording();
    LiveRecording(const LiveRecording &) = delete;
    LiveRecording &operator=(const LiveRecording &) = delete;

    // The name of a recording started at `now`, "E<yyyyMMdd_hhmmss>_ALL" (no suffix).
    static QString nameAt(const QDateTime &now);
    // Sets recordName() to nameAt(now); the file is not made.
    void nameFor(const QDateTime &now);

    // Makes a new file in `directory` and writes its header from the status. A file that
    // exists already is never overwritten: "_2", "_3" ... are tried before the suffix.
    // 0 when the file is open with its complete header; -1 otherwise (no file is left).
    // An open recording is closed first.
    int create(const QString &directory, const UcStatus &status);

    // Appends the record's frame and hands it to the system at once. 0 when every byte
    // was written, -1 otherwise (the file stays open; the caller decides).
    int writeRawPacket(const UcPacket &packet);

    void close();
    bool isOpen() const { return !fileClosed; }
    // "E<yyyyMMdd_hhmmss>_ALL", with the suffix (and any "_n") once a file was made.
    QString recordName() const { return m_recordName; }
    QString path() const { return m_path; }

private:
    std::FILE *recordFile = nullptr;
    bool fileClosed = true;
    QString m_recordName;
    QString m_path;
};
