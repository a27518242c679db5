/*
 * Runs one analysis of a generic EDF+ recording through an AnalysisHost. runAnalysisButton
 * classifies the input path and hands a generic EDF+ file to analyze, which wraps analyzeOrThrow
 * so that a std::bad_alloc anywhere in the run ends it as NotEnoughMemory. analyzeOrThrow reads
 * the header, data and tags into slot 0 of a GenericSignalSet and lets the host's options dialog
 * set range, tags and output through a binding. It then computes the band levels on an engine of
 * its own, runs the staging, feeds the posture viewer, and writes the optional summary and epoch
 * text files before the state EDF+ file. Every exit returns an AnalysisOutcome, and a declined
 * overwrite stops the run before any later file.
 */
#include "analysis/analysisrun.h"

#include "analysis/stateedf.h"
#include "convert/conversionengine.h"
#include "convert/conversionhost.h"
#include "files/edffields.h"
#include "files/edfheader.h"
#include "files/edfreader.h"
#include "files/inputtype.h"
#include "files/wholefile.h"
#include "platform/clock.h"
#include "platform/prompt.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <new>

namespace AnalysisText {
const char ProblemOpeningInput[] = "Problem with input file \"%1\"";
const char Analyzing[] = "Analyzing EDF+... ";
const char NoDuration[] = "error:the duration < 1 ";
const char OutputProblem[] = "Problem with output files";
const char SummaryExistsTitle[] = "Output Text File exists";
const char EpochExistsTitle[] = "Output File exists";
const char TextExists[] = "Out file %1 exists in selected directory.";
const char StateExists[] = "Out file exists in selected directory.";
const char NoStateFile[] = "PDN#%1: fewer than 8 seconds analysed, no state file written";
const char ProgressLabel[] = "Analyzing the recording";
}

namespace {

// Every text here is a Latin-1 C string, and this turns it into a QString.
QString text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// Declined, the user refusing an overwrite, ends the run without a log line, while Failed also
// writes the output problem line.
enum class WriteResult { Written, Declined, Failed };

// The overwrite question for an existing output; true to go on.
bool overwriteAllowed(const QString &path, const QString &title, const QString &boxText, QObject *parent)
{
    // A path that does not exist needs no question, so the box is shown only over an existing
    // file.
    if (!QFileInfo::exists(path))
        return true;
    Prompt::MessageRequest ask;
    ask.title = title;
    ask.text = boxText;
    ask.informativeText = text(ConversionBoxText::OverwriteQuestion);
    ask.buttons = Prompt::Ok | Prompt::Cancel;
    ask.parent = parent;
    // Any answer but Cancel counts as consent.
    return Prompt::message(ask) != Prompt::Cancel;
}

WriteResult writeTextOutput(const QString &path, const QString &content, const char *title, QObject *parent)
{
    // The box names only the file name, not the directory it is in.
    const QString boxText = text(AnalysisText::TextExists).arg(QFileInfo(path).fileName());
    if (!overwriteAllowed(path, text(title), boxText, parent))
        return WriteResult::Declined;
    // Written whole or not at all: a full disk keeps the file it would have replaced.
    return saveWholeFile(path, content.toUtf8(), QIODevice::Text) ? WriteResult::Written : WriteResult::Failed;
}

QString patientField(bool useProfile, const EdfHeader &header)
{
    // With the profile chosen in the dialog, its patient field replaces the one read from the
    // input header.
    return useProfile ? edfProfilePatientField() : header.patient;
}

class RunProgress {
public:
    RunProgress(const StagingVariant &variant, QObject *parent, int seconds)
    {
        Progress::Spec spec;
        spec.title = text(variant.windowTitle);
        spec.label = text(AnalysisText::ProgressLabel);
        // At least 1, so that a recording shorter than one band frame step still gives the
        // progress a valid range.
        spec.maximum = std::max(seconds, 1);
        spec.parent = parent;
        progress = Progress::create(spec);
    }
    std::unique_ptr<Progress> progress;
};

} // namespace

AnalysisOutcome runAnalysisButton(const StagingVariant &variant, AnalysisHost &host, float *alphaHz, float *sigmaHz)
{
    const QString path = host.inputPath();
    // A hidden engine object: its log line is not shown.
    const InputFileType type = ConversionEngine().detectInputType(path);
    // Types below zero mark inputs that could not be read, which are kept apart from readable
    // files of another type.
    if (qint8(type) < 0) {
        host.appendLine(text(ConvertText::ProblemWithInput).arg(path));
        return AnalysisOutcome::InputProblem;
    }
    if (type != InputFileType::GenericEdf) {
        host.appendLine(text(ConvertText::Unrecognized));
        return AnalysisOutcome::Unrecognized;
    }
    host.appendLine(text(AnalysisText::Analyzing));
    return analyze(variant, host, alphaHz, sigmaHz);
}

namespace {

// Allocation failures are not caught here. They propagate to analyze, which turns them into
// NotEnoughMemory.
AnalysisOutcome analyzeOrThrow(const StagingVariant &variant, AnalysisHost &host, float *alphaHz, float *sigmaHz)
{
    QObject *const parent = host.dialogParent();
    const QString inputPath = host.inputPath();
    QFile input(inputPath);
    EdfHeader header;
    GenericSignalSet set;  // releases every series on any way out
    TagList tags;
    {
        if (!input.open(QIODevice::ReadOnly)) {
            host.appendLine(text(AnalysisText::ProblemOpeningInput).arg(inputPath));
            return AnalysisOutcome::InputProblem;
        }
        QDataStream stream(&input);
        stream.setByteOrder(QDataStream::LittleEndian);
        if (readEdfHeader(stream, &header) != 0) {
            host.appendLine(text(AnalysisText::ProblemOpeningInput).arg(inputPath));
            return AnalysisOutcome::InputProblem;
        }
        // Slot 0 must exist before the reader fills it.
        set.allocateSlot(0);
        const int records = readGenericEdfData(stream, header.start, header.samplesPerRecord, &set, &tags);
        if (records == kEdfNotEnoughMemory) {
            host.appendLine(text(ConvertText::NotEnoughMemory).arg(inputPath));
            return AnalysisOutcome::NotEnoughMemory;
        }
        // A failed read other than one for memory releases slot 0's vectors before the count check
        // below.
        if (records < 0)
            freeChannelVectors(0, set);
        // A count that differs from the header ends the run with a box only, without a log line.
        if (records != header.recordCount) {
            Prompt::MessageRequest box;
            box.text = text(ConversionBoxText::FileCrashed);
            box.parent = parent;
            Prompt::message(box);
            return AnalysisOutcome::FileCrashed;
        }
    }
    input.close();
    // Checked after the count comparison, so a header that promises no records and delivers none
    // arrives here.
    if (header.recordCount < 1) {
        host.appendLine(text(AnalysisText::NoDuration));
        return AnalysisOutcome::NoDuration;
    }
    // The reading can leave slot 0 without data even when the counts agree.
    if (!set.hasSlot(0)) {
        host.appendLine(text(ConvertText::NoUsableData));
        return AnalysisOutcome::NoData;
    }

    // The PDN goes to the slot and the viewer as its low byte, but file names and lines get the
    // whole number. For example, 300 gives 44 to the slot and 300 to the names.
    const int pdn = pdnFromRecordingField(header.recording);
    ConvertOptions options;
    options.slotPdn[0] = quint8(pdn & 0xFF);
    // The tags move into the options, and from here on the state records are written from
    // options.tags, not from the list that was read.
    options.tags = std::move(tags);
    // The checks after the dialog read options and the set, so the dialog's choices reach them
    // through this binding.
    ConvertOptionsBinding binding = options.bind(ConvertMode::EdfToEdf, alphaHz, sigmaHz, &set);
    binding.analysisMode = true;
    binding.log = &host;
    if (!host.runOptions(binding)) {
        host.appendLine(text(ConvertText::UserAborted));
        return AnalysisOutcome::Aborted;
    }
    // The range could not be applied for want of memory: the series are not whole.
    if (options.notEnoughMemory) {
        host.appendLine(text(ConvertText::NotEnoughMemory).arg(inputPath));
        return AnalysisOutcome::NotEnoughMemory;
    }
    // A range without a packet of slot 0 leaves nothing to analyse or to date the files by.
    if (set.packetCount(0) == 0) {
        host.appendLine(text(ConvertText::NoUsableData));
        return AnalysisOutcome::NoData;
    }

    const AnalysisThresholds thresholds = readAnalysisThresholds(variant);
    const QVector<qint16> &adc = *set.adc[0];
    // The progress counts band frames: the ADC sample count over BandFrameStep, capped at INT_MAX.
    const RunProgress run(variant, parent, int(std::min<qsizetype>(adc.size() / BandFrameStep, INT_MAX)));
    Progress *const progress = run.progress.get();
    // Processed once before the long work, so the progress box is drawn before the levels begin.
    progress->processEvents();

    std::array<QVector<qint16>, PowerBandCount> bands;
    BandLevelOutputs outputs;
    StagingInputs in;
    // Each band has a single vector that is the levels' output and also the staging's input, so
    // nothing is copied between the two steps.
    for (int b = 0; b < PowerBandCount; ++b) {
        outputs[size_t(b)] = &bands[size_t(b)];
        in.bands[size_t(b)] = &bands[size_t(b)];
    }
    // With the centres the dialog left, on an engine object of their own. A day's levels
    // take a while: the dialog is kept painted meanwhile.
    ConversionEngine levels;
    levels.alphaHz = *alphaHz;
    levels.sigmaHz = *sigmaHz;
    levels.computeBandPowers(adc, outputs, nullptr, [progress] { progress->processEvents(); });
    // Taken after the band levels, so the timing line covers the staging, the viewer and the
    // files, but not the levels.
    const QDateTime t0 = Clock::now();
    in.accelX = set.accelX[0].get();
    in.accelY = set.accelY[0].get();
    in.accelZ = set.accelZ[0].get();
    in.activity = set.activity[0].get();
    const StagingResult result = runStaging(variant, thresholds, in, progress);
    const qsizetype seconds = result.stateSeries.size();

    const QVector<qint64> &times = *set.times[0];
    // The start drawn from the first packet time dates the file names, the texts and the state
    // header.
    const QDateTime start = stagingStart(times.first());
    PostureFeed feed;
    feed.x = in.accelX;
    feed.y = in.accelY;
    feed.z = in.accelZ;
    feed.times = &times;
    feed.startTicks = times.first();
    feed.endTicks = times.last();
    feed.pdn = uchar(pdn & 0xFF);
    feed.infoText = stagingViewerText(variant, result, start);
    host.showPosture(feed);
    progress->processEvents();

    // File names are appended to the output directory exactly as the dialog left it.
    const QString dir = options.outDir;
    // The summary and epoch files are written only when the dialog chose them.
    if (options.rrFile) {
        const struct {
            const char *pattern;
            const char *title;
            QString content;
        } texts[] = {
            {variant.summaryFilePattern, AnalysisText::SummaryExistsTitle,
             stagingSummaryFileText(variant, result, start)},
            {variant.epochFilePattern, AnalysisText::EpochExistsTitle, stagingEpochFileText(variant, result)},
        };
        // The summary is written first. A declined or failed epoch file leaves the summary already
        // on disk, and the state file is never reached.
        for (const auto &t : texts) {
            switch (writeTextOutput(dir + stagingFileName(t.pattern, start, pdn), t.content, t.title, parent)) {
            case WriteResult::Written:
                break;
            case WriteResult::Declined:
                return AnalysisOutcome::OverwriteDeclined;
            case WriteResult::Failed:
                host.appendLine(text(AnalysisText::OutputProblem));
                return AnalysisOutcome::OutputProblem;
            }
        }
    }

    // Only whole records are written: seconds short of a full record at the end are dropped.
    const int records = int(std::min<qsizetype>(seconds / Edf::RecordSeconds, INT_MAX));
    const QString statePath = dir + stagingFileName(variant.stateFilePattern, start, pdn);
    if (records < 1) {
        // A file without records is refused by EDF+ readers.
        host.appendLine(text(AnalysisText::NoStateFile).arg(pdn));
    } else {
        // The overwrite question for the state file is asked only when there are records to write.
        if (!overwriteAllowed(statePath, text(variant.stateFileBoxTitle), text(AnalysisText::StateExists), parent))
            return AnalysisOutcome::OverwriteDeclined;
        const QString patient = patientField(options.useProfile, header);
        // Made in memory (76 bytes for every 8 s) and then written whole, as the text files.
        QByteArray bytes;
        bool ok = false;
        {
            // The buffer and its stream end with this block, so the bytes are complete before they
            // are saved.
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QDataStream stream(&buffer);
            stream.setByteOrder(QDataStream::LittleEndian);
            // Success requires both the header write returning 0 and every record written. A short
            // record count counts as a failure, like a failed save.
            ok = writeEdfHeader(stream, variant.stateFileKind, patient, header.recording, start, records) == 0
                 && writeEdfRecords(stream, variant.stateFileKind, result.stateSeries, records, times.first(),
                                    &options.tags.times, &options.tags.labels, &host)
                        == records;
        }
        if (!ok || !saveWholeFile(statePath, bytes)) {
            host.appendLine(text(AnalysisText::OutputProblem));
            return AnalysisOutcome::OutputProblem;
        }
        host.appendLine(text(variant.finishedLine).arg(QString::number(pdn), statePath));
    }
    // The elapsed milliseconds are divided down to whole seconds.
    host.appendLine(text(variant.timingLine).arg(t0.msecsTo(Clock::now()) / 1000));
    return AnalysisOutcome::Finished;
}

}

AnalysisOutcome analyze(const StagingVariant &variant, AnalysisHost &host, float *alphaHz, float *sigmaHz)
{
    // Memory that the levels, the staging or the files cannot have ends the run as the
    // reading's own does: nothing is written from what is not whole.
    try {
        return analyzeOrThrow(variant, host, alphaHz, sigmaHz);
    } catch (const std::bad_alloc &) {
        // The path is asked of the host again because the inner function's copy is gone.
        host.appendLine(text(ConvertText::NotEnoughMemory).arg(host.inputPath()));
        return AnalysisOutcome::NotEnoughMemory;
    }
}
