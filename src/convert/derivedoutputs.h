#pragma once

#include "convert/convertoptions.h"
#include "files/edfheader.h"
#include "files/taglist.h"
#include "files/wholefile.h"
#include "signal/powerband.h"

#include <QDataStream>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <memory>
#include <vector>


// Steps every conversion driver shares, whatever its input:
//   - the output start of a sensor's files and their names (outputStartAt, OutputNames);
//   - output files that notice every refused write and, when writing failed, never
//     announce more than they hold (OutputFile);
//   - the outputs derived from a sensor's ADC series by data type: ECG gives the HRV file
//     and the RR text, EEG the band levels. They ask the overwrite question and log, so
//     they are engine members: ConversionEngine::writeDerivedEdf / writeDerivedWav, with
//     ConversionEngine::prepareOutputs for the question and the opening.
// The elapsed line is ConversionEngine::conversionFinishedLine.

// How a step ended, for the driver to go on.
enum class StepResult {
    Done,       // written, or nothing to write (no file is made for nothing)
    Failed,     // said in the log; the driver goes on as its procedure says
    Cancelled,  // an overwrite question was answered Cancel: the conversion ends at once
};

// The output start of a sensor's files: the moment of its first packet, to the
// millisecond. File names and EDF+ headers carry only its whole second.
struct OutputStart {
    QDateTime start;       // deviceEpoch + trunc(firstTicks x 1000 / 4096) ms
    QString nameStamp;     // the start as "yyyyMMdd_hhmmss"
    qint64 secondTicks = 0;  // the start's whole second in device ticks
    int msec() const { return start.time().msec(); }
};
OutputStart outputStartAt(qint64 firstTicks);

// The names of one sensor's outputs: outDir + "E%1_%2" + suffix, %1 the name stamp and
// %2 the PDN in decimal.
class OutputNames {
public:
    OutputNames(const QString &outDir, const QString &nameStamp, int pdn);

    int pdn() const { return m_pdn; }
    QString edf() const;           // "E%1_%2.edf"
    QString hrvEdf() const;        // "E%1_%2_ECG.edf"
    QString bandPowerEdf() const;  // "E%1_%2_EEG.edf"
    QString rrText() const;        // "E%1_%2_RR.txt"
    QString adcWav() const;        // "E%1_%2_1.wav"
    QString motionWav() const;     // "E%1_%2_2.wav"
    QString wavPair() const;       // "E%1_%2_<1,2>.wav", the pair as its finish line names it
    QString hrvWav() const;        // "E%1_%2_ECG.wav"
    QString bandPowerWav() const;  // "E%1_%2_EEG.wav"

private:
    QString m_base;
    int m_pdn;
};

// What a sensor converted on a worker thread leaves to the GUI thread, in the order it
// came: its log lines; where an overwrite question would have come, the paths it covers;
// and where the outputs were closed, the outputs, finished under their temporaries
// (files/wholefile.h), with the lines that say whether they were saved. None of them
// existed when the batch began; the GUI thread asks, as for any other sensor, about a
// file that has appeared since, puts the outputs in place and only then logs what became
// of them. An output that cannot be put in place ends the sensor's steps there, as its
// failure ends its conversion on the GUI thread.
struct DeferredStep {
    enum class Kind {
        Line,     // `line`, for the log
        Outputs,  // the overwrite question of `paths`; `existing`: those it was asked for
        Placed,   // `outputs` put in place as step `question` allowed: `line` when they all
                  // are, whole, else `problemLine` and the reason
        RrText,   // the RR text (`paths`), with its own question; `line` when it failed
    };
    struct Output {
        std::unique_ptr<WholeFile> file;
        bool whole = false;
        QString reason;  // why it is not whole, in the system's words
    };
    Kind kind = Kind::Line;
    QString line;
    QString problemLine;
    QStringList paths;
    QStringList existing;
    size_t question = 0;
    bool mainOutput = false;  // the sensor's main output: once in place, the sensor is converted
    std::vector<Output> outputs;
};
using DeferredSteps = std::vector<DeferredStep>;

// An output file: written under a temporary name beside it and unbuffered, so that a
// refused write (a full disk) shows at the call that made it; a little-endian data stream
// on it. Closing puts it in place: an existing file is replaced only when the overwrite
// question cleared it, and only by a whole output (one cut short leaves it as it was; where
// there was none, the output keeps what it holds).
class OutputFile {
public:
    explicit OutputFile(const QString &path);
    ~OutputFile();  // an output left open is discarded
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool open();
    const QString &path() const { return m_path; }
    QDataStream &stream() { return m_stream; }

    // An existing file of this name may be replaced (the overwrite question said so).
    void setReplacing(bool replacing) { m_replacing = replacing; }
    // On a worker thread: the output is put in place by the GUI thread, as the overwrite
    // question of step `step` allows (handOver).
    void deferTo(size_t step)
    {
        m_deferred = true;
        m_step = step;
    }
    bool deferred() const { return m_deferred; }
    size_t questionStep() const { return m_step; }

    // A writer reported a failure the stream may not show.
    void setFailed() { m_failed = true; }
    // Anything written so far was refused, by the stream or the file.
    bool failed() const;

    // The end of an EDF+ file whose header announced `announced` records (-1 while the
    // count is open) and whose writers wrote `written`: the records the file really holds
    // (at most `written`; a record cut short at the end is removed) are announced by
    // rewriting the header whenever that differs from `announced`. Returns that count,
    // or -1 when the header could not be rewritten (the file then counts as failed).
    int finishEdf(EdfFileKind kind, const QString &patient, const QString &recording, const QDateTime &start,
                  int announced, int written);
    // The end of a WAV file of 16-bit frames: after a failure the header is rewritten for
    // the whole frames the file holds, and a frame cut short is removed.
    void finishWav(quint32 sampleRate, quint16 channels);

    // Closes the file and puts it in place; true when everything written reached it and
    // it is in place. errorString() then says why not.
    bool close();
    // A deferred output: closes the file and hands it over, finished under its temporary,
    // for the GUI thread to put in place.
    DeferredStep::Output handOver();
    // Why the file could not be opened, written or put in place, in the system's words;
    // empty when that is not known (or nothing failed).
    QString errorString() const;

private:
    // Keeps the reason of a failure the file shows now, before rewriting clears it.
    void noteFailure();

    QString m_path;
    std::unique_ptr<WholeFile> m_file;
    QDataStream m_stream;
    bool m_failed = false;
    QString m_reason;
    bool m_replacing = false;
    bool m_open = false;
    bool m_deferred = false;
    size_t m_step = 0;
};

// What the derived outputs compute from the ADC series before they write it: for ECG
// the R-peaks and, when there are any, the RR series; for EEG the band levels. A raw
// conversion works it out beside the main output while that is written; the files are
// still written one after the other, in their usual order.
struct DerivedData {
    QVector<int> peaks;
    QVector<quint8> rrInvalidFlags;
    QVector<qint16> rr;
    QVector<qint16> rPeak;
    BandLevelSeries bands;
};

// What the outputs derived from one sensor's ADC series are made of.
struct DerivedOutputSource {
    DataType dataType = DataType::Generic;
    const QVector<qint16> *adc = nullptr;  // the whole series at 256 Hz, as the main output holds it
    bool rrFile = false;                   // the RR text beside the HRV output
    // EDF+ outputs: the main output's header fields, its record count (the HRV file's),
    // the origin of tag onsets (the header's start), how far after it the data begin
    // within its second, and the conversion's tags, of which each file takes its own copy.
    QString patient;
    QString recording;
    QDateTime start;
    int records = 0;
    qint64 startTicks = 0;
    qint64 recordOffsetTicks = 0;
    const TagList *tags = nullptr;
    // Worked out already (ConversionEngine::computeDerivedData over `adc`); null: the
    // outputs compute what they need themselves.
    const DerivedData *computed = nullptr;
};
