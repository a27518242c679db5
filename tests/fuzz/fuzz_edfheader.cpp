// EDF+ files: the input type detection and the header reader. The input is the whole
// file.
//
// Properties: a header that reads has a signal count the reader accepts, one entry per
// signal in every field, a valid start in the two-digit-year window and the stream at
// the first data record; the detection's answer agrees with the header (a raw file only
// by its identity bytes, an EDF+ kind only for a readable 8-s header with that kind's
// signal table); the PDN found in the recording field is one a PDN token can spell; and
// a header written from the fields read (as the EDF+-to-EDF+ conversion does) is
// printable ASCII and reads back to the same fields, again and again.

#include "fuzzcheck.h"

#include "files/edffields.h"
#include "files/edfheader.h"
#include "files/edfreader.h"
#include "files/inputtype.h"
#include "files/rawfile.h"
#include "platform/progress.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>

namespace {

class CountingLog : public LogSink {
public:
    void appendLine(const QString &) override { ++lines; }
    int lines = 0;
};

int readHeader(const QByteArray &bytes, EdfHeader *header, qint64 *position)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    stream.setByteOrder(QDataStream::LittleEndian);
    const int result = readEdfHeader(stream, header);
    *position = buffer.pos();
    return result;
}

EdfFileKind kindOf(InputFileType type)
{
    switch (type) {
    case InputFileType::BandPowerEdf: return EdfFileKind::BandPower;
    case InputFileType::HrvEdf: return EdfFileKind::Hrv;
    default: return EdfFileKind::Generic;
    }
}

void checkWrittenBack(EdfFileKind kind, const EdfHeader &read)
{
    const QByteArray written = buildEdfHeader(kind, read.patient, read.recording, read.start, read.recordCount);
    FUZZ_CHECK(written.size() == edfHeaderBytes(kind));
    for (char c : written)
        FUZZ_CHECK(c >= 0x20 && c <= 0x7E);

    EdfHeader again;
    qint64 position = 0;
    FUZZ_CHECK(readHeader(written, &again, &position) == 0);
    FUZZ_CHECK(position == written.size());
    FUZZ_CHECK(again.start == read.start);
    FUZZ_CHECK(again.recordCount == read.recordCount);
    FUZZ_CHECK(again.recordSeconds == Edf::RecordSeconds);
    FUZZ_CHECK(edfTableMatches(kind, again.samplesPerRecord));

    // What we wrote we keep: writing it once more changes nothing.
    const QByteArray twice = buildEdfHeader(kind, again.patient, again.recording, again.start, again.recordCount);
    FUZZ_CHECK(twice == written);
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzInitEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzzBytes(data, size);

    EdfHeader header;
    qint64 position = 0;
    const int read = readHeader(input, &header, &position);
    if (read == 0) {
        const int ns = header.signalCount;
        FUZZ_CHECK(ns >= 1 && ns <= Edf::MaxReadableSignals);
        FUZZ_CHECK(position == Edf::FixedHeaderBytes + Edf::SignalHeaderBytes * ns);
        for (qsizetype n : {header.labels.size(), header.transducers.size(), header.units.size(),
                            header.physicalMin.size(), header.physicalMax.size(), header.digitalMin.size(),
                            header.digitalMax.size(), header.prefilters.size(), header.samplesPerRecord.size()})
            FUZZ_CHECK(n == ns);
        FUZZ_CHECK(header.start.isValid());
        FUZZ_CHECK(edfStartWritable(header.start));
        FUZZ_CHECK(header.patient.size() == 80 && header.recording.size() == 80);
        const int pdn = pdnFromRecordingField(header.recording);
        FUZZ_CHECK((pdn >= 0 && pdn <= 999) || pdn == 255);
    }

    const QString path = fuzzScratchDir() + QStringLiteral("/input.edf");
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(input) == input.size());
    }
    CountingLog log;
    const InputFileType type = detectInputType(path, &log);
    FUZZ_CHECK(log.lines <= 1);
    if (size <= size_t(RawFileHeader::kSize)) {
        FUZZ_CHECK(type == InputFileType::Error && log.lines == 0);
        return 0;
    }
    const bool identity = input.mid(RawFileHeader::kIdentityOffset, RawFileHeader::kIdentitySize) == "YRVUCE";
    FUZZ_CHECK((type == InputFileType::Raw) == identity);
    switch (type) {
    case InputFileType::GenericEdf:
    case InputFileType::BandPowerEdf:
    case InputFileType::HrvEdf:
        FUZZ_CHECK(read == 0 && header.recordSeconds == Edf::RecordSeconds);
        FUZZ_CHECK(edfTableMatches(kindOf(type), header.samplesPerRecord));
        FUZZ_CHECK(log.lines == 1);
        checkWrittenBack(kindOf(type), header);
        break;
    case InputFileType::Unknown:
        FUZZ_CHECK(log.lines == 0);
        if (read == 0 && header.recordSeconds == Edf::RecordSeconds)
            for (EdfFileKind kind : {EdfFileKind::Generic, EdfFileKind::BandPower, EdfFileKind::Hrv})
                FUZZ_CHECK(!edfTableMatches(kind, header.samplesPerRecord));
        break;
    case InputFileType::Raw:
        FUZZ_CHECK(log.lines == 1);
        break;
    case InputFileType::Error:
        FUZZ_CHECK(false);
        break;
    }
    // Any header that reads can be carried into a file of ours.
    if (read == 0)
        checkWrittenBack(EdfFileKind::Generic, header);
    return 0;
}
