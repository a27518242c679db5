#pragma once

#include "analysis/staging.h"
#include "convert/convertoptions.h"
#include "platform/progress.h"

#include <QString>
#include <QVector>

class QObject;

// One run of a sleep or meditation analysis, from the input path to the output files:
// the generic EDF+ recording is read, the options dialog chooses range, tags, profile and
// output directory, the band levels are computed once a second, the staging core
// classifies the epochs, the posture viewer is fed, and the summary, epoch-score and state
// files are written. The run reaches its window only through an AnalysisHost; questions
// and boxes go through the prompt seam (parented to the host's window), progress through
// the progress seam: no events are processed but by that progress.

// What the posture viewer is given once the staging is done. The vectors live until
// showPosture returns.
struct PostureFeed {
    const QVector<qint16> *x = nullptr;
    const QVector<qint16> *y = nullptr;
    const QVector<qint16> *z = nullptr;
    const QVector<qint64> *times = nullptr;
    qint64 startTicks = 0;  // the first and last packet times
    qint64 endTicks = 0;
    uchar pdn = 255;
    QString infoText;       // empty: the viewer gets no text
};

class AnalysisHost : public LogSink {
public:
    ~AnalysisHost() override = default;
    // The input path as typed.
    virtual QString inputPath() const = 0;
    // The options dialog over the run's settings, set and tags, in its analysis form
    // (binding.analysisMode), run modally; true when accepted.
    virtual bool runOptions(const ConvertOptionsBinding &binding) = 0;
    // Loads the run into the posture viewer, shows it again and gives it the text.
    virtual void showPosture(const PostureFeed &feed) = 0;
    // The window that owns boxes and progress.
    virtual QObject *dialogParent() const { return nullptr; }
};

enum class AnalysisOutcome {
    InputProblem,      // not readable, or no readable header
    Unrecognized,      // not a generic EDF+ file
    FileCrashed,       // fewer or more records than the header says
    NoDuration,
    NoData,
    NotEnoughMemory,   // the recording's series could not have their memory
    Aborted,           // the options dialog was cancelled
    OverwriteDeclined,
    OutputProblem,
    Finished,
};

// Lines and boxes of the analyses; the converter's own (ConvertText, ConversionBoxText)
// serve where the texts are the same.
namespace AnalysisText {
extern const char ProblemOpeningInput[];  // "Problem with input file \"%1\""
extern const char Analyzing[];            // "Analyzing EDF+... "
extern const char NoDuration[];           // "error:the duration < 1 "
extern const char OutputProblem[];        // "Problem with output files"
extern const char SummaryExistsTitle[];   // "Output Text File exists"
extern const char EpochExistsTitle[];     // "Output File exists"
extern const char TextExists[];           // "Out file %1 exists in selected directory."
extern const char StateExists[];          // "Out file exists in selected directory."
extern const char NoStateFile[];          // "PDN#%1: fewer than 8 seconds analysed, no state file written"
extern const char ProgressLabel[];        // "Analyzing the recording"
}

// The analysis button: classifies the input file and, for a generic EDF+ file, runs the
// analysis; the lines of both go to the host.
AnalysisOutcome runAnalysisButton(const StagingVariant &variant, AnalysisHost &host, float *alphaHz,
                                  float *sigmaHz);

// The run itself, on a file already known to be generic EDF+. alphaHz and sigmaHz are the
// window's band centres, bound to the options dialog and used for the band levels.
AnalysisOutcome analyze(const StagingVariant &variant, AnalysisHost &host, float *alphaHz, float *sigmaHz);
