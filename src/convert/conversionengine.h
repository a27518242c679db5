#pragma once

#include "convert/conversionhost.h"
#include "convert/convertoptions.h"
#include "convert/derivedoutputs.h"
#include "files/inputtype.h"
#include "files/signalsets.h"
#include "signal/powerband.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <initializer_list>
#include <vector>

class QIODevice;
class WorkerPool;

// The conversion engine: the input dispatch, the eight conversion drivers and the engine
// functions that depend on the engine's state, with the two band centres. It reaches the
// outside only through its host (conversionhost.h):
//   - the input path: host().inputPath(), or trimmedInputPath() to open the file;
//   - the log: log(line), one line per message;
//   - the options dialog: host().runOptions(options.bind(mode, &alphaHz, &sigmaHz, &set));
//   - the overwrite question: overwriteAllowed(paths) asks only when one of them exists;
//   - the "your file has crashed" box: host().showFileCrashed();
//   - progress: host().createProgress(spec); the raw reader shows its own under the host's
//     window;
//   - the present: conversionFinishedLine(start), host().now().
// Everything else a driver needs is a free function of its own module, called directly:
// the readers (files/rawreader.h, edfheader.h, edfreader.h), release of signal sets
// (files/signalsets.h), the writers (files/edfheader.h, edfwriter.h, wavfile.h,
// convert/hrvoutputs.h), R-peaks and RR series (signal/rpeaks.h, rrseries.h), powerToLevel
// (signal/powerband.h), readConfigValue (files/configfile.h).
//
// An engine object without a host (as the analyses use one, to detect an input type or
// compute band powers) discards its log and has the centres 11.5 and 9.0 Hz.
class ConversionEngine {
public:
    explicit ConversionEngine(ConversionHost *host = nullptr);
    virtual ~ConversionEngine();
    ConversionEngine(const ConversionEngine &) = delete;
    ConversionEngine &operator=(const ConversionEngine &) = delete;

    // Band centres of the band-power computation; the drivers bind them into the options
    // dialog, so a conversion's choice stays for the next one of the same engine.
    float sigmaHz = DefaultSigmaHz;
    float alphaHz = DefaultAlphaHz;
    // Threads of the raw drivers: 0, one per core; 1, none beside the calling thread (every
    // sensor read and converted in turn on it); n, at most n at every step, the calling
    // one among them: reading the file (the pass over it, a thread reading ahead, workers
    // taking the sensors' packets), filling the range's gaps, then converting sensors side
    // by side and computing a sensor's derived data beside its main file. Work that gets no
    // thread from the system is done on the calling thread, with the same outputs.
    int rawWorkerThreads = 0;

    // The converter's button: classifies the input and runs the driver for its type and
    // the output type (0 "EDF+", 1 "WAV"), logging what it does.
    void dispatchConversion(int outputType);

    // Classifies the file (blanks around the path ignored), logging one line at most.
    InputFileType detectInputType(const QString &path);
    // One sensor of a raw file into a slot, with the reader's progress and log lines.
    int readRawChannels(QIODevice &file, quint8 pdn, GenericSignalSet &set, int slot);
    // Band levels with this engine's centres; `meanwhile` as computeBandPowers takes it.
    void computeBandPowers(const QVector<qint16> &adc, const BandLevelOutputs &levels,
                           WorkerPool *pool = nullptr, const std::function<void()> &meanwhile = {}) const;
    // What the derived outputs (writeDerivedEdf, writeDerivedWav) compute from the series
    // for the data type (nothing for Generic). Touches nothing but `out`: it may run on
    // another thread.
    void computeDerivedData(DataType type, const QVector<qint16> &adc, DerivedData &out) const;
    // The RR interval text, its overwrite question asked under the host's window.
    int writeRrText(const QString &path, const QVector<int> &peaks, int fs);

    // The drivers; true when the conversion came to its end (the finish line logged).
    virtual bool convertEdfToEdf();
    virtual bool convertEdfToWav();
    virtual bool convertBandPowerEdfToEdf();
    virtual bool convertBandPowerEdfToWav();
    virtual bool convertHrvEdfToEdf();
    virtual bool convertHrvEdfToWav();
    virtual bool convertRawToEdf();
    virtual bool convertRawToWav();

    ConversionHost &host() const;

    // The procedure of the six drivers with EDF+ input (edfconversion.cpp).
    friend class EdfInputConversion;

protected:
    void log(const QString &line);
    // The input path as files are opened with it.
    QString trimmedInputPath() const;
    // True when none of the paths exists or the user agreed to overwrite them.
    bool overwriteAllowed(const QStringList &paths);
    // ">> Conversion Finished in %1 seconds", counted from `start` to now.
    QString conversionFinishedLine(const QDateTime &start) const;

    // Steps the drivers share (derivedoutputs.h).
    // The overwrite question for all of `files` (one question covers them), then opening
    // them in order. Cancelled when the user answered Cancel; Failed, with `problemLine`
    // logged, when one does not open (those opened before it stay, empty).
    StepResult prepareOutputs(std::initializer_list<OutputFile *> files, const QString &problemLine);
    // Closes `files` (those of one prepareOutputs) and puts them in place; then logs
    // `savedLine` when every one is whole and in place, else `problemLine`. A sensor whose
    // `mainOutput` is saved counts as converted. On a worker, the GUI thread puts them in
    // place and logs, and Done means only that they were written whole.
    StepResult closeOutputs(std::initializer_list<OutputFile *> files, const QString &savedLine,
                            const QString &problemLine, bool mainOutput);
    // `problemLine`, then the system's reason for `path`, when there is one, on a line of
    // its own.
    void logProblem(const QString &problemLine, const QString &path, const QString &reason);
    // "PDN#%1: Not enough memory to read %2" for sensor `pdn`.
    void logSensorOutOfMemory(int pdn);
    // The output the data type derives from the ADC series, EDF+ or WAV, each with its
    // overwrite question and log lines: ECG the HRV file ("No heartbeats found" without
    // an R-peak) and, when asked for, the RR text; EEG the band-power file; Generic
    // nothing. A file with nothing to hold (no whole record, no frame) is not made.
    StepResult writeDerivedEdf(const OutputNames &names, const DerivedOutputSource &source);
    StepResult writeDerivedWav(const OutputNames &names, const DerivedOutputSource &source);

private:
    StepResult writeHrvEdfOutput(const OutputNames &names, const DerivedOutputSource &source);
    StepResult writeBandPowerEdfOutput(const OutputNames &names, const DerivedOutputSource &source);
    StepResult writeHrvWavOutput(const OutputNames &names, const DerivedOutputSource &source);
    StepResult writeBandPowerWavOutput(const OutputNames &names, const DerivedOutputSource &source);
    void writeRrTextOutput(const OutputNames &names, const QVector<int> &peaks);
    // Closes a derived output and logs whether it was created.
    StepResult finishDerivedOutput(OutputFile &file, bool written);
    void logTagsWithoutRoom(const OutputFile &file, const DerivedOutputSource &source, const TagList &pending);
    // On the GUI thread, what a worker's sensor left: its lines logged, its outputs put in
    // place after the questions now due. Cancelled when one was answered Cancel.
    StepResult placeDeferredOutputs(DeferredSteps &steps);

    // The raw-input drivers (rawconversion.cpp).
    bool convertRaw(ConvertMode mode);
    StepResult convertRawSensor(ConvertMode mode, GenericSignalSet &set, int slot, const ConvertOptions &options,
                                const QString &patient);
    StepResult convertRawSensorsOnWorkers(ConvertMode mode, GenericSignalSet &set, const std::vector<int> &batchSlots,
                                          const ConvertOptions &options, const QString &patient, WorkerPool &pool);
    StepResult convertRawSensorToEdf(GenericSignalSet &set, int slot, const ConvertOptions &options,
                                     const QString &patient);
    StepResult convertRawSensorToWav(GenericSignalSet &set, int slot, const ConvertOptions &options);

    ConversionHost *m_host;
    // Threads a raw conversion's work may run on beside the sensor being converted; null
    // when there are none to spare.
    WorkerPool *m_alongside = nullptr;
    // An engine converting a sensor on a worker thread: where its lines and finished
    // outputs wait for the GUI thread (it asks no question and replaces no file itself).
    DeferredSteps *m_deferred = nullptr;
    // Sensors of the raw conversion under way whose main output is saved.
    int m_sensorsSaved = 0;
};

// Lines of the converter's log.
namespace ConvertText {
extern const char ProblemWithInput[];    // "Problem with input file %1" (the path as typed)
extern const char Unrecognized[];        // "Unrecognized input file type"
// Lines every driver shares.
extern const char UserAborted[];         // "User aborted... "
extern const char NoUsableData[];        // "No usable data in files... "
extern const char OutputProblem[];       // "PDN#%1: Problem with output files"
extern const char EdfFinished[];         // "PDN#%1: EDF Conversion Finished, Saved in %2"
extern const char WavFinished[];         // "PDN#%1: WAV Conversion Finished, Saved in %2"
extern const char MetadataCreated[];     // "Created metadata output file %1"
extern const char MetadataProblem[];     // "Problem with creating metadata output file %1"
extern const char NoHeartbeats[];        // "No heartbeats found"
extern const char ConversionFinished[];  // ">> Conversion Finished in %1 seconds"
// A derived EDF+ file holds two tags a record; the rest are named in this line.
extern const char TagsWithoutRoom[];     // "Tags left out of %1: %2 of %3 (the file has no record left for them)"
// Lines of the raw-input drivers.
extern const char NotRawFile[];          // "Input File is not an YRV raw data file"
extern const char NotEnoughMemory[];     // "Not enough memory to read %1" (the input)
// A sensor's outputs that could not have their memory.
extern const char SensorNotEnoughMemory[];  // "PDN#%1: Not enough memory to read %2" (the input)
// After a problem line: the file and why, in the system's words.
extern const char SystemReason[];        // "%1: %2"
// After the raw drivers' elapsed line when every sensor's outputs failed.
extern const char NoSensorConverted[];   // ">> No sensor was converted"
}
