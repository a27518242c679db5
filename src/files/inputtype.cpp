/*
 * Classifies an input file in two steps. It reads one raw header's worth of bytes and checks them
 * for the controller identity, then rewinds and parses the bytes as an EDF header. Each known
 * signal table is then matched against the header's samples-per-record.
 */
#include "files/inputtype.h"

#include "files/edfheader.h"
#include "files/edfreader.h"
#include "files/rawfile.h"
#include "platform/progress.h"

#include <QDataStream>
#include <QFile>

namespace InputTypeText {
const char *const OpenProblem = "Problem with input file \"%1\"";
const char *const Raw = "Input File is YRV raw data file";
const char *const GenericEdf = "Input File is generic YRV EDF data file";
const char *const BandPowerEdf = "Input File is YRV EEG EDF data file";
const char *const HrvEdf = "Input File is YRV ECG EDF data file";
}

namespace {

constexpr int ProbeBytes = RawFileHeader::kSize;

void logLine(LogSink *log, const QString &line)
{
    if (log)
        log->appendLine(line);
}

} // namespace

InputFileType detectInputType(const QString &path, LogSink *log)
{
    QFile file(path.trimmed());
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(log, QString::fromLatin1(InputTypeText::OpenProblem).arg(path));
        return InputFileType::Error;
    }
    const QByteArray probe = file.read(ProbeBytes);
    // A file of exactly 512 bytes passes the size test but is already at its end after the read,
    // so it also returns Error.
    if (probe.size() < ProbeBytes || file.atEnd())
        return InputFileType::Error;
    if (probe.mid(RawFileHeader::kIdentityOffset, RawFileHeader::kIdentitySize)
        == QByteArray(kControllerIdentity)) {
        logLine(log, QString::fromLatin1(InputTypeText::Raw));
        return InputFileType::Raw;
    }
    // The EDF parse must start again from byte 0, because the probe moved the file position.
    if (!file.seek(0))
        return InputFileType::Unknown;
    QDataStream stream(&file);
    stream.setByteOrder(QDataStream::LittleEndian);
    EdfHeader header;
    // Unknown is returned before any table is tried when the header fails to parse or its record
    // length differs from Edf::RecordSeconds.
    if (readEdfHeader(stream, &header) != 0 || header.recordSeconds != Edf::RecordSeconds)
        return InputFileType::Unknown;
    const struct {
        EdfFileKind kind;
        InputFileType type;
        const char *text;
    } kinds[] = {
        {EdfFileKind::Generic, InputFileType::GenericEdf, InputTypeText::GenericEdf},
        {EdfFileKind::BandPower, InputFileType::BandPowerEdf, InputTypeText::BandPowerEdf},
        {EdfFileKind::Hrv, InputFileType::HrvEdf, InputTypeText::HrvEdf},
    };
    // The first matching kind wins, tried in the order Generic, BandPower, Hrv.
    for (const auto &k : kinds) {
        if (edfTableMatches(k.kind, header.samplesPerRecord)) {
            logLine(log, QString::fromLatin1(k.text));
            return k.type;
        }
    }
    return InputFileType::Unknown;
}
