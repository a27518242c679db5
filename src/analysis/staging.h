#pragma once

#include "files/edfheader.h"
#include "signal/powerband.h"

#include <QDateTime>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <array>

class Progress;

// Sleep and meditation staging: one machine over the per-second band levels and the
// accelerometer, parameterised by a variant (StagingVariant). Every second is reduced
// to a posture magnitude, an activity count and band differences in dB; the seconds of
// an epoch vote, the epoch is classified from its votes and its mean values, and the
// states go into one value per epoch and one value per second.

// The states of the sleep analysis, as stored in the epoch list, the per-second series
// and the hypnogram file.
enum class SleepStage : qint8 { None = 0, Motion = 1, S3 = 2, S2 = 3, S1 = 4, Rem = 5, Wake = 6 };
// The states of the meditation analysis.
enum class MeditationState : qint8 {
    None = 0,
    Motion = 1,
    DeltaWave = 2,
    Dozing = 3,
    Drowsy = 4,
    AlphaWave = 5,
    MindActive = 6,
};
// State 0 (not in posture) and 1 (motion) mean the same in both analyses.
constexpr qint8 StateNone = 0;
constexpr qint8 StateMotion = 1;
constexpr int StateCount = 7;

// Thresholds in dB. The sleep analysis uses delta2, delta1, theta, sigma and g1; the
// meditation analysis delta2, theta, alpha, sigma, beta and g1.
struct AnalysisThresholds {
    double delta2 = 0.0;
    double delta1 = 0.0;
    double theta = 0.0;
    double alpha = 0.0;
    double sigma = 0.0;
    double beta = 0.0;
    double g1 = 0.0;
};

// One second reduced to what the votes look at. Band values in dB are levels / 327.67.
struct SecondFeatures {
    double magnitude = 0.0;  // raw accelerometer units, 16384 = 1 g
    int activeSamples = 0;   // packets whose activity exceeds 6553.4
    double m2 = 0.0;         // M2 in dB
    double d = 0.0;          // Delta - G1
    double db = 0.0;         // D - the Delta baseline before this second
    double t = 0.0;          // Theta - G1
    double s = 0.0;          // Sigma - G1
    double a = 0.0;          // Alpha - G1
    double g = 0.0;          // G1 - M2
    double e = 0.0;          // M2 - Beta
};

// The quantities whose powers are summed over an epoch.
enum class EpochQuantity { Db, T, A, S, G, E };
constexpr int EpochQuantityCount = 6;

// What the seconds of one epoch have counted and summed. votes[] is the variant's own
// (SleepVote, MeditationVote).
struct EpochTally {
    int seconds = 0;
    int notPostureSeconds = 0;
    int activeSamples = 0;
    int emgSeconds = 0;
    std::array<int, 5> votes{};
    std::array<double, EpochQuantityCount> sums{};  // of 10^(x/10) / h
};

enum SleepVote { WakeVote, S3Vote, S2Vote, SleepThetaVote };
enum MeditationVote { MindActiveVote, DeltaVote, AlphaVote, SigmaVote, MeditationThetaVote };

// The epoch's values in dB: 10 log10 of each sum (EpochQuantity order).
using EpochValues = std::array<double, EpochQuantityCount>;

// What the classification remembers between epochs, and the counters of the summary.
struct StagingRunState {
    qint8 previous = 6;           // the last state that was neither None nor Motion
    bool afterGap = false;        // the last epoch was None or Motion
    int epochs = 0;
    int postureEpochs = 0;        // epochs that are not None (Motion included)
    int startEpoch = 0;           // the epoch before the second posture epoch (0 with fewer)
    std::array<int, StateCount> stateEpochs{};
};

enum class PostureTest {
    Lying,   // a lying second: magnitude at least 9830.1
    HeadUp,  // a head-up second: magnitude at most 11468.45
};

// A threshold of the settings file and its first-run default.
struct ThresholdKey {
    const char *key;
    double AnalysisThresholds::*field;
    double defaultValue;
};

// One line of the summary. %1 and %2 are filled by kind; fileText, when set, replaces
// text in the summary file.
struct SummaryLine {
    enum Kind { Header, TotalMinutes, PostureMinutes, StartTime, States };
    Kind kind;
    const char *text;
    const char *fileText;
    unsigned stateMask;  // States: the states counted (bit n = state n)
};

// Everything in which the analyses differ.
struct StagingVariant {
    int epochSeconds;                        // L
    double divisor;                          // h
    PostureTest posture;
    unsigned summedQuantities;               // bit n = EpochQuantity n
    bool baselineFromDelta1;                 // else it starts at 8.0 dB
    std::array<ThresholdKey, 6> thresholds;  // key null: unused entry
    void (*vote)(const SecondFeatures &second, const AnalysisThresholds &th, EpochTally *tally);
    qint8 (*classify)(const EpochTally &tally, const EpochValues &values, const AnalysisThresholds &th,
                      const StagingRunState &run);

    // Texts and files.
    std::array<SummaryLine, 11> summary;     // kind Header first; text null: unused entry
    const char *noDetection;                 // the summary file's line when no epoch is in posture
    EdfFileKind stateFileKind;
    const char *summaryFilePattern;          // "E%1_%2_..."; %1 start, %2 PDN
    const char *epochFilePattern;
    const char *stateFilePattern;
    const char *stateFileBoxTitle;           // the state file's overwrite box
    const char *finishedLine;                // %1 PDN, %2 the state file
    const char *timingLine;                  // %1 whole seconds
    // The windows.
    const char *windowTitle;
    const char *buttonIcon;
    uchar viewerPdn;                         // the posture viewer's PDN until a run sets it
};

const StagingVariant &sleepVariant();
const StagingVariant &meditationVariant();

// Posture and activity limits in raw units (16383.5 = 1 g; activity 32767 = 50 dB).
constexpr double LyingMagnitude = 9830.1;      // 0.6 g
constexpr double HeadUpMagnitude = 11468.45;   // 0.7 g
constexpr double ActiveLevel = 6553.4;         // 0.2 x 32767
constexpr double LevelsPerDb = 327.67;
// Seconds whose D moves the Delta baseline.
constexpr int BaselineSeconds = 240;
constexpr double MeditationBaseline = 8.0;

// The variant's thresholds from the settings file: when its first key (the Delta TH2) has
// a value, every threshold is that key's value as a number (0.0 when empty or no number);
// when it has none, every threshold takes its default.
AnalysisThresholds readAnalysisThresholds(const StagingVariant &variant);
AnalysisThresholds defaultAnalysisThresholds(const StagingVariant &variant);

// The inputs of one run: ten band-level series in band order, one value a second (the
// shortest decides N), and slot 0's accelerometer and activity per packet (four packets a
// second, four Z values a packet). Null series count as empty.
struct StagingInputs {
    BandLevelInputs bands{};
    const QVector<qint16> *accelX = nullptr;
    const QVector<qint16> *accelY = nullptr;
    const QVector<qint16> *accelZ = nullptr;
    const QVector<qint16> *activity = nullptr;
};

struct StagingResult {
    QVector<qint8> epochStates;    // one per completed epoch
    QVector<qint16> stateSeries;   // N: the state of epoch i / L, 0 in the last L - 1 places
    StagingRunState run;
    int usableSeconds = 0;
    double deltaBaseline = 0.0;    // at the end of the run
};

// The features of second k; *usableSeconds and *deltaBaseline are not changed.
SecondFeatures secondFeatures(const StagingInputs &in, qsizetype k, double deltaBaseline);
double secondMagnitude(const StagingInputs &in, qsizetype k);

// The whole run. progress, when given, lets events run now and then.
StagingResult runStaging(const StagingVariant &variant, const AnalysisThresholds &thresholds,
                         const StagingInputs &in, Progress *progress = nullptr);

// The lines the viewer shows (the summary with the viewer's forms); empty when no epoch
// is in posture.
QString stagingViewerText(const StagingVariant &variant, const StagingResult &result, const QDateTime &start);
// The summary file: the header line, then the summary with the file's forms or the
// no-detection line.
QString stagingSummaryFileText(const StagingVariant &variant, const StagingResult &result, const QDateTime &start);
// One line per epoch: its start offset in seconds, a tab, its state.
QString stagingEpochFileText(const StagingVariant &variant, const StagingResult &result);

// "E<yyyyMMdd_hhmmss>_<pdn>..." of a pattern.
QString stagingFileName(const char *pattern, const QDateTime &start, int pdn);

// The start of the output files: the device epoch plus the first packet time (taken
// modulo 2^47, truncating toward zero like the clock's own conversions).
QDateTime stagingStart(qint64 firstPacketTicks);
