/*
 * Implements the engine's input dispatch and its host-facing helpers. dispatchConversion
 * classifies the input and takes a log line and driver from the route table by input type and
 * output type. It then runs that driver through a member pointer. Every call outward goes through
 * host(), which falls back to a shared discarding host when the engine has none. The other members
 * forward to free functions, adding the host, its dialog parent or the engine's band centres.
 */
#include "convert/conversionengine.h"

#include "files/rawreader.h"
#include "files/rrtext.h"

#include <QFileInfo>

namespace ConvertText {
const char ProblemWithInput[] = "Problem with input file %1";
const char Unrecognized[] = "Unrecognized input file type";
const char UserAborted[] = "User aborted... ";
const char NoUsableData[] = "No usable data in files... ";
const char OutputProblem[] = "PDN#%1: Problem with output files";
const char EdfFinished[] = "PDN#%1: EDF Conversion Finished, Saved in %2";
const char WavFinished[] = "PDN#%1: WAV Conversion Finished, Saved in %2";
const char MetadataCreated[] = "Created metadata output file %1";
const char MetadataProblem[] = "Problem with creating metadata output file %1";
const char NoHeartbeats[] = "No heartbeats found";
const char ConversionFinished[] = ">> Conversion Finished in %1 seconds";
const char TagsWithoutRoom[] = "Tags left out of %1: %2 of %3 (the file has no record left for them)";
const char NotRawFile[] = "Input File is not an YRV raw data file";
const char NotEnoughMemory[] = "Not enough memory to read %1";
const char SensorNotEnoughMemory[] = "PDN#%1: Not enough memory to read %2";
const char SystemReason[] = "%1: %2";
const char NoSensorConverted[] = ">> No sensor was converted";
}

namespace {

// The host of an engine object that nobody sees.
class DiscardingHost : public ConversionHost {
public:
    // Log lines vanish and the input path is empty. The options dialog and the overwrite question
    // both count as declined, so a hostless engine never writes over a file.
    void appendLine(const QString &) override {}
    QString inputPath() const override { return QString(); }
    bool runOptions(const ConvertOptionsBinding &) override { return false; }
    bool confirmOverwrite(const QStringList &, bool) override { return false; }
    void showFileCrashed() override {}
};

// One instance, with no state of its own, serves every engine built without a host.
DiscardingHost g_discardingHost;

using Driver = bool (ConversionEngine::*)();

// A log line paired with the driver member to run after it.
struct Route {
    const char *line;
    Driver driver;
};

// By input type (Raw, GenericEdf, BandPowerEdf, HrvEdf) and output type (EDF+, WAV).
const Route kRoutes[4][2] = {
    {{"Converting YRV to EDF+... ", &ConversionEngine::convertRawToEdf},
     {"Converting YRV to WAV... ", &ConversionEngine::convertRawToWav}},
    {{"Converting EDF+ to EDF+... ", &ConversionEngine::convertEdfToEdf},
     {"Converting EDF+ to WAV... ", &ConversionEngine::convertEdfToWav}},
    {{"Converting EEG EDF+ to EEG EDF+... ", &ConversionEngine::convertBandPowerEdfToEdf},
     {"Converting EEG EDF+ to EEG WAV... ", &ConversionEngine::convertBandPowerEdfToWav}},
    {{"Converting ECG EDF+ to ECG EDF+... ", &ConversionEngine::convertHrvEdfToEdf},
     {"Converting ECG EDF+ to ECG WAV... ", &ConversionEngine::convertHrvEdfToWav}},
};

}

ConversionEngine::ConversionEngine(ConversionHost *host) : m_host(host) {}

ConversionEngine::~ConversionEngine() = default;

ConversionHost &ConversionEngine::host() const
{
    // A null host falls back to the discarding host, so callers never test for null.
    return m_host ? *m_host : g_discardingHost;
}

void ConversionEngine::log(const QString &line)
{
    host().appendLine(line);
}

QString ConversionEngine::trimmedInputPath() const
{
    return host().inputPath().trimmed();
}

void ConversionEngine::dispatchConversion(int outputType)
{
    const QString path = host().inputPath();
    const InputFileType type = detectInputType(path);
    // A negative type means the file could not be examined; the path is logged as typed.
    if (qint8(type) < 0) {
        log(QString::fromLatin1(ConvertText::ProblemWithInput).arg(path));
        return;
    }
    if (type == InputFileType::Unknown) {
        log(QString::fromLatin1(ConvertText::Unrecognized));
        return;
    }
    // Output types other than 0 and 1 return without a log line.
    if (outputType != 0 && outputType != 1)
        return;
    // Rows count from Raw, so Raw, GenericEdf, BandPowerEdf and HrvEdf must be consecutive in that
    // order. Example: HrvEdf with output 1 picks row 3, column 1, "Converting ECG EDF+ to ECG
    // WAV... ".
    const Route &route = kRoutes[int(type) - int(InputFileType::Raw)][outputType];
    log(QString::fromLatin1(route.line));
    // Lets the host process events so the line shows before a driver that may run long.
    host().processEvents();
    (this->*route.driver)();
}

InputFileType ConversionEngine::detectInputType(const QString &path)
{
    // The host is passed so the detector's log line, if any, reaches this engine's log.
    return ::detectInputType(path, &host());
}

int ConversionEngine::readRawChannels(QIODevice &file, quint8 pdn, GenericSignalSet &set, int slot)
{
    // The reader's progress window is made under the host's dialog parent.
    return ::readRawChannels(file, pdn, set, slot, &host(), host().dialogParent());
}

void ConversionEngine::computeBandPowers(const QVector<qint16> &adc, const BandLevelOutputs &levels,
                                         WorkerPool *pool, const std::function<void()> &meanwhile) const
{
    ::computeBandPowers(adc, levels, sigmaHz, alphaHz, pool, meanwhile);
}

int ConversionEngine::writeRrText(const QString &path, const QVector<int> &peaks, int fs)
{
    return ::writeRrText(path, peaks, fs, host().dialogParent());
}

bool ConversionEngine::overwriteAllowed(const QStringList &paths)
{
    // The input's data are read before any output is opened, so replacing the input
    // loses nothing of this conversion; the question still tells the user.
    const QString input = QFileInfo(trimmedInputPath()).canonicalFilePath();
    // Only existing paths enter the question. Canonical paths let a differently spelled path to
    // the input still count as replacing it.
    QStringList existing;
    bool replacesInput = false;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        existing.append(path);
        // An empty canonical input path, as a missing input gives, never matches an output.
        replacesInput = replacesInput || (!input.isEmpty() && info.canonicalFilePath() == input);
    }
    // With no existing output the host is never asked.
    return existing.isEmpty() || host().confirmOverwrite(existing, replacesInput);
}

QString ConversionEngine::conversionFinishedLine(const QDateTime &start) const
{
    // Integer division truncates: 2999 ms logs 2 seconds.
    return QString::fromLatin1(ConvertText::ConversionFinished).arg(start.msecsTo(host().now()) / 1000);
}
