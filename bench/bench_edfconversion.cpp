// A 24-hour generic EDF+ file (one sensor) converted again to EDF+ with its EEG output,
// against copying the same input through the same file class: reading it in record-sized
// pieces and writing those bytes (alone, and followed by as many bytes as the EEG file
// holds).
#include "convert/conversionengine.h"
#include "device/devicetime.h"
#include "edffixtures.h"
#include "scriptedconversionhost.h"
#include "workingdirectory.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>

namespace {

constexpr int Records = 24 * 3600 / 8;
constexpr int RecordBytes = 4668;
constexpr int HeaderBytes = 2048;
// The EEG output is taken as 3072 + 10800 * 1340 = 14475072 bytes.
constexpr qint64 EegFileBytes = 3072 + qint64(Records) * 1340;

QDateTime startTime()
{
    return QDateTime(QDate(2014, 1, 5), QTime(12, 30, 45));
}

struct Fixture {
    TemporaryWorkingDirectory work;
    // The work directory is declared before these paths. The output path ends in a slash because
    // file names are appended to it.
    QString input = work.filePath("in/E20140105_123045_42.edf");
    QString outDir = work.filePath("out") + "/";
    qint64 inputBytes = 0;
    Fixture()
    {
        QDir(work.path()).mkpath("in");
        QDir(work.path()).mkpath("out");
        const GenericSlotData data = makeGenericSlot(32 * Records, ticksFromDateTime(startTime()));
        // A tag every 10 minutes.
        QVector<qint64> times;
        QVector<QString> labels;
        for (qint64 t = 0; t < 24 * 3600; t += 600) {
            times.append(data.times.first() + t * 4096 + 77);
            labels.append(QStringLiteral("NEG"));
        }
        writeGenericEdfFile(input, data, startTime(), times, labels);
        // The size is read from the written file and used as the bytes processed by every
        // benchmark in this file.
        inputBytes = QFileInfo(input).size();
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

bool copyInput(const Fixture &f, qint64 extraBytes)
{
    QFile in(f.input);
    QFile out(f.outDir + "copy.edf");
    // The copy fails if either file cannot be opened.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray piece(RecordBytes, '\0');
    // The header is copied in one read, and the records follow in RecordBytes pieces.
    out.write(in.read(HeaderBytes));
    qint64 n = 0;
    while ((n = in.read(piece.data(), RecordBytes)) > 0)
        out.write(piece.constData(), n);
    if (extraBytes > 0) {
        QFile eeg(f.outDir + "copy_EEG.edf");
        if (!eeg.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const QByteArray record(1340, '\1');
        for (qint64 written = 0; written < extraBytes; written += record.size())
            eeg.write(record.constData(), qMin<qint64>(record.size(), extraBytes - written));
    }
    return true;
}

void BM_CopyInput(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state)
        if (!copyInput(f, 0))
            state.SkipWithError("copy failed");
    state.SetBytesProcessed(state.iterations() * f.inputBytes);
}
BENCHMARK(BM_CopyInput)->Unit(benchmark::kMillisecond);

void BM_CopyInputAndEegBytes(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state)
        if (!copyInput(f, EegFileBytes))
            state.SkipWithError("copy failed");
    state.SetBytesProcessed(state.iterations() * f.inputBytes);
}
BENCHMARK(BM_CopyInputAndEegBytes)->Unit(benchmark::kMillisecond);

void BM_ConvertEdfToEdfWithEeg(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        // Each iteration uses a fresh host with one scripted answer for the options dialog.
        ScriptedConversionHost host;
        host.input = f.input;
        ScriptedConversionHost::OptionsAnswer answer;
        answer.edit = [&f](ConvertOptionsChoices &c) {
            c.outDir = f.outDir;
            // EEG is chosen as the data type, which makes the conversion also write an EEG file.
            c.dataType = DataType::Eeg;
            c.useProfile = false;
        };
        host.optionsAnswers = {answer};
        ConversionEngine engine(&host);
        // A run counts only if the conversion succeeds and the host logged exactly three lines.
        if (!engine.convertEdfToEdf() || host.log.size() != 3)
            state.SkipWithError("conversion failed");
    }
    // Bytes are counted from the input alone, as in both copy benchmarks.
    state.SetBytesProcessed(state.iterations() * f.inputBytes);
}
BENCHMARK(BM_ConvertEdfToEdfWithEeg)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
