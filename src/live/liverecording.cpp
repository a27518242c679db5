#include "live/liverecording.h"

#include "device/devicetime.h"
#include "files/rawfile.h"

#include <QDir>
#include <QFile>

#include <cerrno>

const char LiveRecording::kNamePattern[] = "E%1_ALL";
const char LiveRecording::kSuffix[] = ".yrv";

LiveRecording::~LiveRecording()
{
    close();
}

QString LiveRecording::nameAt(const QDateTime &now)
{
    return QString::fromLatin1(kNamePattern).arg(now.toString(QString::fromLatin1(kFileMomentFormat)));
}

void LiveRecording::nameFor(const QDateTime &now)
{
    m_recordName = nameAt(now);
}

int LiveRecording::create(const QString &directory, const UcStatus &status)
{
    close();
    const QDir dir(directory);
    const QString base = m_recordName;
    for (int n = 1; n <= kMaxNameTries && !recordFile; ++n) {
        const QString name = (n == 1 ? base : QStringLiteral("%1_%2").arg(base).arg(n)) + QLatin1String(kSuffix);
        const QString path = dir.filePath(name);
        // "x": the file is made here or not at all, so an earlier recording of the same
        // second is never emptied.
        std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb+x");
        if (file) {
            recordFile = file;
            m_recordName = name;
            m_path = path;
        } else if (errno != EEXIST) {
            return -1;
        }
    }
    if (!recordFile)
        return -1;
    fileClosed = false;

    const RawFileHeader header = RawFileHeader::fromStatus(status);
    const bool written = std::fwrite(header.bytes, 1, RawFileHeader::kSize, recordFile) == size_t(RawFileHeader::kSize)
                         && std::fflush(recordFile) == 0;
    if (!written) {
        // A file without its whole header is no recording: nothing of value is lost.
        close();
        QFile::remove(m_path);
        return -1;
    }
    return 0;
}

int LiveRecording::writeRawPacket(const UcPacket &packet)
{
    if (fileClosed || packet.length > UcPacket::kPayloadCapacity)
        return -1;
    const QByteArray frame = UcFrame::encode(packet);
    // Each frame goes to the system as it comes: a crash of the program or of the
    // machine's user session then loses nothing that was shown.
    if (std::fwrite(frame.constData(), 1, size_t(frame.size()), recordFile) != size_t(frame.size()))
        return -1;
    return std::fflush(recordFile) == 0 ? 0 : -1;
}

void LiveRecording::close()
{
    if (fileClosed)
        return;
    std::fclose(recordFile);
    recordFile = nullptr;
    fileClosed = true;
}
