/*
 * Writes the outputs derived from a sensor's ADC series: HRV and band-power EDF and WAV files and
 * an RR text. It also holds the file steps the conversion engine uses for every output. An
 * OutputFile wraps a WholeFile with a little-endian QDataStream. It is opened through
 * prepareOutputs, written, trimmed and given a new header by finishEdf or finishWav, then closed
 * through closeOutputs; if never closed, its destructor discards it. When m_deferred is set,
 * overwrite questions and final placement are not done at once. They are queued as DeferredStep
 * entries, which placeDeferredOutputs later replays in order.
 */
#include "convert/derivedoutputs.h"

#include "convert/conversionengine.h"
#include "convert/hrvoutputs.h"
#include "device/devicetime.h"
#include "files/edfwriter.h"
#include "files/rrtext.h"
#include "files/wavfile.h"
#include "files/wholefile.h"
#include "signal/hrv.h"
#include "signal/rpeaks.h"
#include "signal/rrseries.h"

#include <QFileInfo>

#include <array>
#include <initializer_list>
#include <limits>

namespace {

const char kEdfSuffix[] = ".edf";
const char kHrvEdfSuffix[] = "_ECG.edf";
const char kBandPowerEdfSuffix[] = "_EEG.edf";
const char kRrTextSuffix[] = "_RR.txt";
const char kAdcWavSuffix[] = "_1.wav";
const char kMotionWavSuffix[] = "_2.wav";
const char kWavPairSuffix[] = "_<1,2>.wav";
const char kHrvWavSuffix[] = "_ECG.wav";
const char kBandPowerWavSuffix[] = "_EEG.wav";

// ADC samples per second, used for ECG and EEG alike; records and frames below are counted from
// it.
constexpr int kEcgRate = 256;
constexpr int kSecondsPerRecord = Edf::RecordSeconds;
constexpr quint32 kHrvWavRate = 32;
constexpr quint16 kHrvWavChannels = 5;
constexpr quint32 kBandPowerWavRate = 1;
constexpr quint16 kBandPowerWavChannels = PowerBandCount;
// The header size that finishWav keeps in front of the whole frames.
constexpr qint64 kWavHeaderBytes = 44;

// Every R-peak of the whole series, one search from its start.
QVector<int> allPeaks(const QVector<qint16> &adc, QVector<quint8> *rrInvalidFlags)
{
    // The search state starts at zero and is thrown away after one pass over the series.
    int amplitude = 0;
    int expectedRr = 0;
    int lastRr = 0;
    // Only whole seconds, clamped to int: 1000 samples at 256 a second give 3 seconds.
    const int seconds = int(qMin<qsizetype>(adc.size() / kEcgRate, std::numeric_limits<int>::max()));
    return detectRPeaks(adc, kEcgRate, seconds, *rrInvalidFlags, true, true, &amplitude, &expectedRr, &lastRr);
}

QString line(const char *text, const QString &arg)
{
    return QString::fromLatin1(text).arg(arg);
}

QStringList existingOf(const QStringList &paths)
{
    // Paths that exist now, listed before the overwrite question, so each output can later be
    // marked as replacing a file.
    QStringList existing;
    for (const QString &path : paths) {
        if (QFileInfo::exists(path))
            existing.append(path);
    }
    return existing;
}

}

OutputStart outputStartAt(qint64 firstTicks)
{
    OutputStart o;
    // secondTicks is start moved back by o.msec() milliseconds and turned back into ticks, so it
    // matches the whole second that the name stamp shows.
    o.start = dateTimeFromTicks(firstTicks);
    o.nameStamp = o.start.toString(QString::fromLatin1(kFileMomentFormat));
    o.secondTicks = ticksFromDateTime(o.start.addMSecs(-o.msec()));
    return o;
}

// Each path is outDir, "E", the stamp, "_" and the sensor number, plus a suffix; outDir "out/",
// stamp S and sensor 3 give "out/ES_3_ECG.edf" for hrvEdf. outDir is used as given, so it must end
// in a separator.
OutputNames::OutputNames(const QString &outDir, const QString &nameStamp, int pdn)
    : m_base(QStringLiteral("%1E%2_%3").arg(outDir, nameStamp).arg(pdn)), m_pdn(pdn)
{
}

QString OutputNames::edf() const { return m_base + QLatin1String(kEdfSuffix); }
QString OutputNames::hrvEdf() const { return m_base + QLatin1String(kHrvEdfSuffix); }
QString OutputNames::bandPowerEdf() const { return m_base + QLatin1String(kBandPowerEdfSuffix); }
QString OutputNames::rrText() const { return m_base + QLatin1String(kRrTextSuffix); }
QString OutputNames::adcWav() const { return m_base + QLatin1String(kAdcWavSuffix); }
QString OutputNames::motionWav() const { return m_base + QLatin1String(kMotionWavSuffix); }
QString OutputNames::wavPair() const { return m_base + QLatin1String(kWavPairSuffix); }
QString OutputNames::hrvWav() const { return m_base + QLatin1String(kHrvWavSuffix); }
QString OutputNames::bandPowerWav() const { return m_base + QLatin1String(kBandPowerWavSuffix); }

// Nothing is opened here; open() attaches the stream to the file.
OutputFile::OutputFile(const QString &path) : m_path(path), m_file(std::make_unique<WholeFile>(path))
{
    m_stream.setByteOrder(QDataStream::LittleEndian);
}

OutputFile::~OutputFile()
{
    // Left open, the output was never finished (its header may not say what it holds):
    // it goes with its temporary, and a file that was there stays.
    if (m_open) {
        m_open = false;
        // The stream lets go of the device before the file is discarded.
        m_stream.setDevice(nullptr);
        m_file->discard();
    }
}

bool OutputFile::open()
{
    // On failure m_open stays false, so the destructor and close() have nothing to undo.
    if (!m_file->open())
        return false;
    m_open = true;
    m_stream.setDevice(&m_file->file());
    m_stream.setByteOrder(QDataStream::LittleEndian);
    return true;
}

bool OutputFile::failed() const
{
    // The sticky flag, or a stream or file error right now; finishEdf and finishWav copy those
    // errors into m_failed before their rewrites clear them.
    return m_failed || m_stream.status() != QDataStream::Ok || m_file->file().error() != QFileDevice::NoError;
}

void OutputFile::noteFailure()
{
    const QFile &file = m_file->file();
    // Only the first reason is kept: the file's error string, or WholeFile's own wording when only
    // the stream refused a write.
    if (!m_reason.isEmpty())
        return;
    if (file.error() != QFileDevice::NoError)
        m_reason = file.errorString();
    else if (m_stream.status() == QDataStream::WriteFailed)
        m_reason = m_file->writeRefusal();
}

QString OutputFile::errorString() const
{
    return m_reason.isEmpty() ? m_file->errorString() : m_reason;
}

// Cuts the file to the whole records written and rewrites the record count when it differs from
// the one announced. Example: header 2048 bytes, records of 1000 bytes, size 5600, 5 written and 5
// announced. Then whole is 3 and held is 3, the file is cut to 5048 bytes, and the header is
// rewritten for 3. Returns held, or -1 if the rewrite fails.
int OutputFile::finishEdf(EdfFileKind kind, const QString &patient, const QString &recording,
                          const QDateTime &start, int announced, int written)
{
    // What failed stays failed: the rewriting below clears the stream's and the file's errors.
    m_failed = failed();
    noteFailure();
    QFile &file = m_file->file();
    const qint64 headerBytes = edfHeaderBytes(kind);
    const qint64 recordBytes = edfRecordBytes(kind);
    const qint64 size = file.size();
    // A file shorter than its header counts as holding no records.
    const qint64 whole = size < headerBytes ? 0 : (size - headerBytes) / recordBytes;
    const int held = int(qBound(qint64(0), whole, qint64(qMax(written, 0))));
    if (size > headerBytes + held * recordBytes && !file.resize(headerBytes + held * recordBytes))
        m_failed = true;
    // When the counts match, no header rewrite is needed.
    if (held == announced)
        return held;
    // A refused write leaves the stream refusing everything after it.
    m_stream.resetStatus();
    if (rewriteEdfHeader(m_stream, kind, patient, recording, start, held) != 0) {
        m_failed = true;
        return -1;
    }
    return held;
}

// Only a failed WAV is touched. Its data is cut to whole frames and the header rewritten with the
// frames left; m_failed stays set, so close() still reports the failure. With 5 channels, frames
// are 10 bytes, so 44+1037 bytes keep 103 frames and are cut to 1074 bytes.
void OutputFile::finishWav(quint32 sampleRate, quint16 channels)
{
    if (!failed())
        return;
    m_failed = true;  // the rewriting below clears the stream's and the file's errors
    noteFailure();
    QFile &file = m_file->file();
    const qint64 frameBytes = 2 * qint64(channels);
    const qint64 size = file.size();
    const qint64 frames = size < kWavHeaderBytes ? 0 : (size - kWavHeaderBytes) / frameBytes;
    // A file too short for a header, or a device that cannot seek, is left as it is.
    if (size < kWavHeaderBytes || file.isSequential())
        return;
    file.resize(kWavHeaderBytes + frames * frameBytes);
    m_stream.resetStatus();
    if (file.seek(0))
        writeWavHeader(m_stream, sampleRate, channels, quint32(qMin<qint64>(frames, 0xFFFFFFFF)));
}

bool OutputFile::close()
{
    // A second close only reports the state.
    if (!m_open)
        return !failed();
    m_open = false;
    noteFailure();
    // Whether the file is whole, and whether it replaces an existing file, go to
    // WholeFile::finish, whose result is returned.
    const bool whole = !failed();
    m_stream.setDevice(nullptr);
    return m_file->finish(whole, m_replacing);
}

// For queued runs: an open WholeFile moves into the step along with whether it is whole. A fresh,
// unopened WholeFile on the same path takes its place, so this object's destructor discards
// nothing. An unopened file hands over only its reason.
DeferredStep::Output OutputFile::handOver()
{
    DeferredStep::Output output;
    if (m_open) {
        m_open = false;
        noteFailure();
        output.whole = !failed();
        m_stream.setDevice(nullptr);
        output.file = std::move(m_file);
        m_file = std::make_unique<WholeFile>(m_path);
    }
    output.reason = m_reason;
    return output;
}

// Asks about overwriting, or queues the question, then opens each file. The first file that fails
// to open is logged and ends the call with Failed. Files opened before it stay open until their
// destructors discard them.
StepResult ConversionEngine::prepareOutputs(std::initializer_list<OutputFile *> files, const QString &problemLine)
{
    QStringList paths;
    for (OutputFile *file : files)
        paths.append(file->path());
    if (m_deferred) {
        // On a worker: the question, if one is due by then, comes on the GUI thread.
        DeferredStep step;
        step.kind = DeferredStep::Kind::Outputs;
        step.paths = paths;
        m_deferred->push_back(std::move(step));
        // Each file records this step's index; closeOutputs later stores it as the Placed step's
        // question.
        for (OutputFile *file : files)
            file->deferTo(m_deferred->size() - 1);
    } else {
        const QStringList existing = existingOf(paths);
        // On a cancel, nothing is opened.
        if (!overwriteAllowed(paths))
            return StepResult::Cancelled;
        for (OutputFile *file : files)
            file->setReplacing(existing.contains(file->path()));
    }
    for (OutputFile *file : files) {
        if (!file->open()) {
            logProblem(problemLine, file->path(), file->errorString());
            return StepResult::Failed;
        }
    }
    return StepResult::Done;
}

void ConversionEngine::logProblem(const QString &problemLine, const QString &path, const QString &reason)
{
    log(problemLine);
    if (!reason.isEmpty())
        log(QString::fromLatin1(ConvertText::SystemReason).arg(path, reason));
}

// Every file is closed even after one fails, and only the first failure is logged. mainOutput
// counts the sensor as saved only when all files close.
StepResult ConversionEngine::closeOutputs(std::initializer_list<OutputFile *> files, const QString &savedLine,
                                          const QString &problemLine, bool mainOutput)
{
    if (m_deferred) {
        // Not in place yet: the GUI thread puts them there and logs what became of them.
        DeferredStep step;
        step.kind = DeferredStep::Kind::Placed;
        step.line = savedLine;
        step.problemLine = problemLine;
        step.mainOutput = mainOutput;
        bool whole = true;
        for (OutputFile *file : files) {
            // The step keeps the last file's question index; files prepared in one prepareOutputs
            // call all share it.
            step.question = file->questionStep();
            step.outputs.push_back(file->handOver());
            whole = whole && step.outputs.back().whole;
        }
        m_deferred->push_back(std::move(step));
        // Here the result shows only whether the data was written whole; whether placing succeeds
        // is known when the step is replayed.
        return whole ? StepResult::Done : StepResult::Failed;
    }
    const OutputFile *failed = nullptr;
    for (OutputFile *file : files) {
        if (!file->close() && !failed)
            failed = file;
    }
    if (failed) {
        logProblem(problemLine, failed->path(), failed->errorString());
        return StepResult::Failed;
    }
    log(savedLine);
    if (mainOutput)
        ++m_sensorsSaved;
    return StepResult::Done;
}

// Replays the queue in order. Outputs steps ask about overwriting and note what existed; Placed
// steps finish files against that list. A cancel or a failed placement ends the replay, leaving
// later steps unplayed.
StepResult ConversionEngine::placeDeferredOutputs(DeferredSteps &steps)
{
    for (DeferredStep &step : steps) {
        switch (step.kind) {
        case DeferredStep::Kind::Line:
            log(step.line);
            break;
        case DeferredStep::Kind::Outputs:
            step.existing = existingOf(step.paths);
            if (!overwriteAllowed(step.paths))
                return StepResult::Cancelled;
            break;
        case DeferredStep::Kind::Placed: {
            // The referenced Outputs step came earlier in the queue, so its existing list is
            // already filled.
            const QStringList &existing = steps[step.question].existing;
            const DeferredStep::Output *failed = nullptr;
            for (DeferredStep::Output &output : step.outputs) {
                if (!output.file->finish(output.whole, existing.contains(output.file->path())) && !failed)
                    failed = &output;
            }
            // As on this thread: the sensor goes no further.
            if (failed) {
                logProblem(step.problemLine, failed->file->path(),
                           failed->reason.isEmpty() ? failed->file->errorString() : failed->reason);
                return StepResult::Failed;
            }
            log(step.line);
            if (step.mainOutput)
                ++m_sensorsSaved;
            break;
        }
        case DeferredStep::Kind::RrText: {
            // Its own question: keeping an old RR text keeps the conversion going.
            const bool exists = !existingOf(step.paths).isEmpty();
            // If the overwrite is refused, this step's files are not finished here.
            if (exists && !rrTextOverwriteAllowed(step.paths.first(), host().dialogParent()))
                break;
            for (DeferredStep::Output &output : step.outputs) {
                if (!output.file->finish(output.whole, exists))
                    logProblem(step.line, output.file->path(), output.file->errorString());
            }
            break;
        }
        }
    }
    return StepResult::Done;
}

StepResult ConversionEngine::writeDerivedEdf(const OutputNames &names, const DerivedOutputSource &source)
{
    switch (source.dataType) {
    case DataType::Ecg: return writeHrvEdfOutput(names, source);
    case DataType::Eeg: return writeBandPowerEdfOutput(names, source);
    // Generic data derives nothing, so the result is Done.
    case DataType::Generic: break;
    }
    return StepResult::Done;
}

StepResult ConversionEngine::writeDerivedWav(const OutputNames &names, const DerivedOutputSource &source)
{
    switch (source.dataType) {
    case DataType::Ecg: return writeHrvWavOutput(names, source);
    case DataType::Eeg: return writeBandPowerWavOutput(names, source);
    case DataType::Generic: break;
    }
    return StepResult::Done;
}

void ConversionEngine::logTagsWithoutRoom(const OutputFile &file, const DerivedOutputSource &source,
                                          const TagList &pending)
{
    // The HRV and band-power files place pending tags two a record from record 0 on, and
    // their record count is fixed by the data: whatever is still pending after the last
    // record has no place in the file.
    if (pending.times.isEmpty())
        return;
    // The arguments are the path, the number still pending and the number given.
    log(QString::fromLatin1(ConvertText::TagsWithoutRoom)
            .arg(file.path())
            .arg(pending.times.size())
            .arg(source.tags ? source.tags->times.size() : 0));
}

StepResult ConversionEngine::finishDerivedOutput(OutputFile &file, bool written)
{
    // A write that fell short marks the file failed, so close() reports it and WholeFile::finish
    // is told the file is not whole; derived files never count as a saved sensor.
    if (!written)
        file.setFailed();
    return closeOutputs({&file}, line(ConvertText::MetadataCreated, file.path()),
                        line(ConvertText::MetadataProblem, file.path()), false);
}

void ConversionEngine::writeRrTextOutput(const OutputNames &names, const QVector<int> &peaks)
{
    const QString problem = line(ConvertText::MetadataProblem, names.rrText());
    // When queued, the RR text is written now into its own WholeFile and queued as an RrText step
    // with its overwrite question deferred. A failed open or write travels as whole=false.
    if (m_deferred) {
        DeferredStep step;
        step.kind = DeferredStep::Kind::RrText;
        step.paths = QStringList{names.rrText()};
        step.line = problem;
        auto file = std::make_unique<WholeFile>(names.rrText());
        // The && skips writing if the open fails.
        const bool whole = file->open() && writeRrTextTo(file->file(), peaks, kEcgRate);
        step.outputs.push_back({std::move(file), whole});
        m_deferred->push_back(std::move(step));
        return;
    }
    // Its own question: keeping an old RR text keeps the conversion going.
    QString reason;
    if (::writeRrText(names.rrText(), peaks, kEcgRate, host().dialogParent(), &reason) == RrTextFailed)
        logProblem(problem, names.rrText(), reason);
}

// For ECG: peaks from the whole series, plus RR and R-peak series resampled at HrvEcgStep only
// when there is a peak. For EEG: band powers into out.bands. Generic leaves out untouched.
void ConversionEngine::computeDerivedData(DataType type, const QVector<qint16> &adc, DerivedData &out) const
{
    switch (type) {
    case DataType::Ecg:
        out.peaks = allPeaks(adc, &out.rrInvalidFlags);
        if (!out.peaks.isEmpty())
            resampleRrSeries(out.peaks, adc, out.rrInvalidFlags, out.rr, out.rPeak, HrvEcgStep);
        return;
    case DataType::Eeg:
        computeBandPowers(adc, out.bands.outputs(), m_alongside);
        return;
    case DataType::Generic:
        return;
    }
}

namespace {

// The source's data as worked out before, or worked out now into `own`.
const DerivedData &derivedData(const ConversionEngine &engine, DataType type, const DerivedOutputSource &source,
                               DerivedData &own)
{
    // A result worked out earlier is used by reference; own is filled only otherwise, and the
    // reference returned lives as long as the caller's own does.
    if (source.computed)
        return *source.computed;
    engine.computeDerivedData(type, *source.adc, own);
    return own;
}

}

StepResult ConversionEngine::writeHrvEdfOutput(const OutputNames &names, const DerivedOutputSource &source)
{
    DerivedData own;
    const DerivedData &data = derivedData(*this, DataType::Ecg, source, own);
    const QVector<int> &peaks = data.peaks;
    // With no peaks, NoHeartbeats is logged and Done returned without creating a file; having no
    // records also returns Done.
    if (peaks.isEmpty()) {
        log(QString::fromLatin1(ConvertText::NoHeartbeats));
        return StepResult::Done;
    }
    if (source.records <= 0)
        return StepResult::Done;
    OutputFile file(names.hrvEdf());
    const StepResult opened = prepareOutputs({&file}, line(ConvertText::MetadataProblem, file.path()));
    if (opened != StepResult::Done)
        return opened;
    if (writeHrvEdfHeader(file.stream(), source.patient, source.recording, source.start, source.records) != 0)
        return finishDerivedOutput(file, false);

    // The RR text comes after the EDF is opened, so a cancelled EDF overwrite writes no RR text
    // either.
    if (source.rrFile)
        writeRrTextOutput(names, peaks);
    // A copy: the writer works on these lists, and whatever it leaves is reported as having no
    // room.
    TagList tags = source.tags ? *source.tags : TagList();
    const int written = writeHrvEdfFromRr(file.stream(), data.rr, data.rPeak, HrvEcgStep, source.records, source.startTicks,
                                          &tags.times, &tags.labels, &host(), source.recordOffsetTicks,
                                          m_alongside);
    const int held = file.finishEdf(EdfFileKind::Hrv, source.patient, source.recording, source.start,
                                    source.records, written);
    // Success needs every announced record held and no file error.
    const StepResult result = finishDerivedOutput(file, held == source.records && !file.failed());
    if (result == StepResult::Done)
        logTagsWithoutRoom(file, source, tags);
    return result;
}

StepResult ConversionEngine::writeBandPowerEdfOutput(const OutputNames &names, const DerivedOutputSource &source)
{
    // One level a second; whole 8-s records only.
    const int records = int(source.adc->size() / kEcgRate / kSecondsPerRecord);
    if (records <= 0)
        return StepResult::Done;
    OutputFile file(names.bandPowerEdf());
    const StepResult opened = prepareOutputs({&file}, line(ConvertText::MetadataProblem, file.path()));
    if (opened != StepResult::Done)
        return opened;
    if (writeBandPowerEdfHeader(file.stream(), source.patient, source.recording, source.start, records) != 0)
        return finishDerivedOutput(file, false);

    // Band powers are worked out only after the file is opened and its header written, so a cancel
    // or failed open costs no computing.
    DerivedData own;
    const DerivedData &data = derivedData(*this, DataType::Eeg, source, own);
    TagList tags = source.tags ? *source.tags : TagList();
    const int written = writeBandPowerEdfRecords(file.stream(), data.bands.inputs(), records, source.startTicks,
                                                 &tags.times, &tags.labels, &host(), source.recordOffsetTicks);
    const int held = file.finishEdf(EdfFileKind::BandPower, source.patient, source.recording, source.start,
                                    records, written);
    const StepResult result = finishDerivedOutput(file, held == records && !file.failed());
    if (result == StepResult::Done)
        logTagsWithoutRoom(file, source, tags);
    return result;
}

StepResult ConversionEngine::writeHrvWavOutput(const OutputNames &names, const DerivedOutputSource &source)
{
    DerivedData own;
    const DerivedData &data = derivedData(*this, DataType::Ecg, source, own);
    const QVector<int> &peaks = data.peaks;
    if (peaks.isEmpty()) {
        log(QString::fromLatin1(ConvertText::NoHeartbeats));
        return StepResult::Done;
    }
    const QVector<qint16> &rr = data.rr;
    const QVector<qint16> &rPeak = data.rPeak;
    if (rr.isEmpty())
        return StepResult::Done;
    OutputFile file(names.hrvWav());
    const StepResult opened = prepareOutputs({&file}, line(ConvertText::MetadataProblem, file.path()));
    if (opened != StepResult::Done)
        return opened;
    if (source.rrFile)
        writeRrTextOutput(names, peaks);
    // The frame count in the header is the length of the resampled RR series, written before the
    // data.
    const bool written = writeWavHeader(file.stream(), kHrvWavRate, kHrvWavChannels, quint32(rr.size())) == 0
                         && writeHrvWav(file.stream(), rr, rPeak) == 0;
    if (!written)
        file.setFailed();
    // finishWav acts only if writing failed; then it trims the file to the frames written and
    // fixes the header.
    file.finishWav(kHrvWavRate, kHrvWavChannels);
    return finishDerivedOutput(file, written);
}

StepResult ConversionEngine::writeBandPowerWavOutput(const OutputNames &names, const DerivedOutputSource &source)
{
    // One frame for each whole ADC second: 1000 samples give 3 frames.
    const int frames = int(source.adc->size() / kEcgRate);
    if (frames <= 0)
        return StepResult::Done;
    OutputFile file(names.bandPowerWav());
    const StepResult opened = prepareOutputs({&file}, line(ConvertText::MetadataProblem, file.path()));
    if (opened != StepResult::Done)
        return opened;
    bool written = writeWavHeader(file.stream(), kBandPowerWavRate, kBandPowerWavChannels, quint32(frames)) == 0;
    if (written) {
        DerivedData own;
        // As in the EDF writer, band powers are worked out only once the header is written.
        const DerivedData &data = derivedData(*this, DataType::Eeg, source, own);
        written = writeBandPowerWav(file.stream(), data.bands.inputs(), frames) == 0;
    }
    if (!written)
        file.setFailed();
    file.finishWav(kBandPowerWavRate, kBandPowerWavChannels);
    return finishDerivedOutput(file, written);
}
