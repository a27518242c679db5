/*
 * Holds the two analysis variants as constant tables and runs the staging machine they
 * parameterise. runStaging walks the seconds once: secondFeatures reduces each second to dB
 * differences and a posture magnitude, and the second is then counted as out of posture, as muscle
 * activity or as usable. A usable second moves the Delta baseline and casts the variant's vote.
 * Every epochSeconds the variant's classify function turns the tally into a state, and countEpoch
 * folds it into the run state that the next classification reads. The summary, epoch-file and
 * file-name helpers format a finished StagingResult from its counters and the variant's texts.
 */
#include "analysis/staging.h"

#include "device/devicetime.h"
#include "files/configfile.h"
#include "platform/progress.h"

#include <cmath>

namespace {

// Mask bit of an EpochQuantity, the same bit that runStaging tests against summedQuantities;
// stateBit below does the same for state numbers in SummaryLine::stateMask (state 2 gives 4).
constexpr unsigned bit(EpochQuantity q) { return 1u << unsigned(q); }
constexpr unsigned stateBit(int state) { return 1u << unsigned(state); }
template <typename E>
constexpr qint8 st(E state) { return qint8(state); }

// Seconds between two chances for events to run.
constexpr qsizetype ProgressEverySeconds = 2048;

// Sleep votes: wake, S3 and one of S2 or theta, each tested on its own.
void sleepVote(const SecondFeatures &x, const AnalysisThresholds &th, EpochTally *t)
{
    // Wake and S3 are tested independently, so one second can vote for both; x.db already has the
    // running Delta baseline taken off.
    if (x.db < th.delta1 && x.s < th.sigma && x.g > th.g1)
        ++t->votes[WakeVote];
    if (x.db > th.delta2)
        ++t->votes[S3Vote];
    // S2 and theta exclude each other: a theta vote is cast only when neither Delta above TH1 nor
    // Sigma holds.
    if (x.db > th.delta1 || x.s > th.sigma)
        ++t->votes[S2Vote];
    else if (x.t > th.theta)
        ++t->votes[SleepThetaVote];
}

// Checks run in priority order: 5 out-of-posture seconds give None, and 2 muscle seconds or 3
// active packets give Motion. After that come Wake, S3 and S2, from votes or from the epoch means.
// Theta keeps the previous stage, except that Wake turns into S1. A weaker wake count keeps Wake
// only after Wake or after a gap, Wake and S1 otherwise persist, and anything else becomes REM
// unless the epoch follows a gap. Example: previous S2, 3 theta votes, 4 wake votes, no means over
// threshold and no gap gives REM; it then becomes Wake while fewer than 20 non-motion posture
// epochs were counted before it.
qint8 sleepClassify(const EpochTally &t, const EpochValues &v, const AnalysisThresholds &th,
                    const StagingRunState &run)
{
    using S = SleepStage;
    const double dm = v[size_t(EpochQuantity::Db)];
    const double sm = v[size_t(EpochQuantity::S)];
    const double gm = v[size_t(EpochQuantity::G)];
    const double tm = v[size_t(EpochQuantity::T)];
    const qint8 prev = run.previous;
    qint8 stage;
    if (t.notPostureSeconds >= 5)
        return st(S::None);
    if (t.emgSeconds >= 2 || t.activeSamples >= 3)
        return st(S::Motion);
    if (t.votes[WakeVote] >= 7)
        stage = st(S::Wake);
    else if (dm < th.delta1 && sm < th.sigma && gm > th.g1)
        stage = st(S::Wake);
    else if (t.votes[S3Vote] >= 2 || dm > th.delta2)
        stage = st(S::S3);
    else if (t.votes[S2Vote] >= 2 || dm > th.delta1 || sm > th.sigma)
        stage = st(S::S2);
    else if (t.votes[SleepThetaVote] >= 5 || tm > th.theta)
        stage = prev == st(S::Wake) ? st(S::S1) : prev;
    else if (t.votes[WakeVote] >= 5)
        stage = prev == st(S::Wake) || run.afterGap ? st(S::Wake) : prev;
    else if (prev == st(S::Wake) || prev == st(S::S1))
        stage = prev;
    else
        stage = run.afterGap ? prev : st(S::Rem);
    // No REM before the 21st lying epoch that is not motion.
    if (stage == st(S::Rem) && run.postureEpochs - run.stateEpochs[size_t(S::Motion)] < 20)
        stage = st(S::Wake);
    return stage;
}

// Meditation votes: the first test that holds takes the second's only vote.
void meditationVote(const SecondFeatures &x, const AnalysisThresholds &th, EpochTally *t)
{
    // Compares x.db with the constant MeditationBaseline, not with the running baseline; e below
    // -beta means Beta exceeds M2 by more than beta dB.
    if (x.db < MeditationBaseline && (x.g > th.g1 || x.e < -th.beta))
        ++t->votes[MindActiveVote];
    else if (x.db > th.delta2)
        ++t->votes[DeltaVote];
    else if (x.a > th.alpha)
        ++t->votes[AlphaVote];
    else if (x.s > th.sigma)
        ++t->votes[SigmaVote];
    else if (x.t > th.theta)
        ++t->votes[MeditationThetaVote];
}

// First match wins. A single out-of-posture second gives None, and a single muscle second or
// active packet gives Motion, far stricter than the sleep limits. One Delta, alpha or sigma vote
// is enough, while mind active and drowsy need two votes each, and each epoch mean can decide its
// case alone. With nothing matched the previous state carries on, which is MindActive (6) at the
// start of a run.
qint8 meditationClassify(const EpochTally &t, const EpochValues &v, const AnalysisThresholds &th,
                         const StagingRunState &run)
{
    using M = MeditationState;
    if (t.notPostureSeconds >= 1)
        return st(M::None);
    if (t.emgSeconds >= 1 || t.activeSamples >= 1)
        return st(M::Motion);
    if (t.votes[DeltaVote] >= 1 || v[size_t(EpochQuantity::Db)] > th.delta2)
        return st(M::DeltaWave);
    if (t.votes[MindActiveVote] >= 2 || v[size_t(EpochQuantity::G)] > th.g1
        || v[size_t(EpochQuantity::E)] < -th.beta)
        return st(M::MindActive);
    if (t.votes[AlphaVote] >= 1 || v[size_t(EpochQuantity::A)] > th.alpha)
        return st(M::AlphaWave);
    if (t.votes[SigmaVote] >= 1 || v[size_t(EpochQuantity::S)] > th.sigma)
        return st(M::Dozing);
    if (t.votes[MeditationThetaVote] >= 2 || v[size_t(EpochQuantity::T)] > th.theta)
        return st(M::Drowsy);
    return run.previous;
}

// Sleep uses 30-second epochs with sums divided by 15, the lying test and four summed quantities
// (sleepClassify reads none of A and E). Its baseline is seeded from Delta TH1, and it has five
// thresholds with a null sixth entry. The Sleep time line adds the S3, S2, S1 and REM epochs, and
// only the start line has a separate summary-file form.
const StagingVariant kSleep = {
    30,
    15.0,
    PostureTest::Lying,
    bit(EpochQuantity::Db) | bit(EpochQuantity::T) | bit(EpochQuantity::S) | bit(EpochQuantity::G),
    true,
    {{{ConfigKey::SleepDeltaTh2, &AnalysisThresholds::delta2, 10.5},
      {ConfigKey::SleepDeltaTh1, &AnalysisThresholds::delta1, 8.0},
      {ConfigKey::SleepThetaTh, &AnalysisThresholds::theta, 10.0},
      {ConfigKey::SleepSigmaTh, &AnalysisThresholds::sigma, 7.0},
      {ConfigKey::SleepG1Th, &AnalysisThresholds::g1, 4.5},
      {nullptr, nullptr, 0.0}}},
    sleepVote,
    sleepClassify,
    {{{SummaryLine::Header, "<Sleep> (not for medical use)\n", nullptr, 0},
      {SummaryLine::TotalMinutes, "Total time: %1min\n", nullptr, 0},
      {SummaryLine::PostureMinutes, "Lie Down: %1min\n", nullptr, 0},
      {SummaryLine::StartTime, "Lie Down Start: %1\n", "Lie Down Start:  %1\n", 0},
      {SummaryLine::States, "Sleep time: %1min %2%\n", nullptr,
       stateBit(4) | stateBit(3) | stateBit(2) | stateBit(5)},
      {SummaryLine::States, "Wake: %1min %2%\n", nullptr, stateBit(6)},
      {SummaryLine::States, "REM: %1min %2%\n", nullptr, stateBit(5)},
      {SummaryLine::States, "S1: %1min %2%\n", nullptr, stateBit(4)},
      {SummaryLine::States, "S2: %1min %2%\n", nullptr, stateBit(3)},
      {SummaryLine::States, "S3: %1min %2%\n", nullptr, stateBit(2)},
      {SummaryLine::States, "Motion: %1min %2%\n", nullptr, stateBit(1)}}},
    "No Sleep detected",
    EdfFileKind::Hypnogram,
    "E%1_%2_hyp_sum.txt",
    "E%1_%2_hyp.txt",
    "E%1_%2_hyp.edf",
    "Out File exists",
    "PDN#%1: Sleep Analysis Finished, Saved in %2",
    ">> Sleep Analysis Finished in %1 seconds",
    "Sleep Analysis",
    ":/images/images/Sleep.png",
    0,
};

// Meditation uses 10-second epochs divided by 5, the head-up test, all six quantities summed, a
// baseline seeded with MeditationBaseline and six thresholds. Its eleventh summary entry has null
// text, so summaryLines skips it.
const StagingVariant kMeditation = {
    10,
    5.0,
    PostureTest::HeadUp,
    bit(EpochQuantity::Db) | bit(EpochQuantity::T) | bit(EpochQuantity::A) | bit(EpochQuantity::S)
        | bit(EpochQuantity::G) | bit(EpochQuantity::E),
    false,
    {{{ConfigKey::MedDeltaTh2, &AnalysisThresholds::delta2, 10.5},
      {ConfigKey::MedThetaTh, &AnalysisThresholds::theta, 10.0},
      {ConfigKey::MedAlphaTh, &AnalysisThresholds::alpha, 8.0},
      {ConfigKey::MedSigmaTh, &AnalysisThresholds::sigma, 7.0},
      {ConfigKey::MedBetaTh, &AnalysisThresholds::beta, 10.0},
      {ConfigKey::MedG1Th, &AnalysisThresholds::g1, 4.5}}},
    meditationVote,
    meditationClassify,
    {{{SummaryLine::Header, "<Meditate>(not for medical use)\n", nullptr, 0},
      {SummaryLine::TotalMinutes, "Total time: %1min\n", nullptr, 0},
      {SummaryLine::PostureMinutes, "Meditate(head-up): %1min\n", nullptr, 0},
      {SummaryLine::StartTime, "Head-up start: %1\n", nullptr, 0},
      {SummaryLine::States, "Mind active %1min %2%\n", nullptr, stateBit(6)},
      {SummaryLine::States, "Alpha wave %1min %2%\n", nullptr, stateBit(5)},
      {SummaryLine::States, "Drowsy %1min %2%\n", nullptr, stateBit(4)},
      {SummaryLine::States, "Dozing %1min %2%\n", nullptr, stateBit(3)},
      {SummaryLine::States, "Delta wave %1min %2%\n", nullptr, stateBit(2)},
      {SummaryLine::States, "Motion %1min %2%\n", nullptr, stateBit(1)},
      {SummaryLine::Header, nullptr, nullptr, 0}}},
    "No Meditate detected",
    EdfFileKind::Meditation,
    "E%1_%2_med_sum.txt",
    "E%1_%2_med.txt",
    "E%1_%2_med.edf",
    "Out File Exists",
    "PDN#%1: Meditation Analysis Finished, Saved in %2",
    ">> Meditation Analysis Finished in %1 seconds",
    "Meditation Analysis",
    ":/images/images/Meditation.png",
    255,
};

// A null series has size 0, so it makes N zero in runStaging and drops every packet in
// secondMagnitude and secondFeatures.
qsizetype sizeOf(const QVector<qint16> *v)
{
    return v ? v->size() : 0;
}

// A level of 3276.7 is 10 dB; k is not checked here, and runStaging keeps it below every band's
// size through N.
double db(const QVector<qint16> *band, qsizetype k)
{
    return band->at(k) / LevelsPerDb;
}

// The magnitude comes from secondMagnitude; a second exactly on either limit counts as in posture.
bool inPosture(PostureTest test, double magnitude)
{
    return test == PostureTest::Lying ? magnitude >= LyingMagnitude : magnitude <= HeadUpMagnitude;
}

// A muscle second has M2 above 15 dB alone, or M2 above 10 dB when it also exceeds Beta by more
// than 5 dB.
bool emgSecond(const SecondFeatures &x)
{
    return (x.e > 5.0 && x.m2 > 10.0) || x.m2 > 15.0;
}

// Called once per epoch after classify, so classify sees counters without the current epoch.
// startEpoch is fixed when the second posture epoch arrives, one epoch before it: posture at
// epochs 1 and 3 gives startEpoch 2. None and Motion never become previous, but they set afterGap
// for the next epoch.
void countEpoch(qint8 state, StagingRunState *run)
{
    const int index = run->epochs++;
    if (state != StateNone) {
        if (++run->postureEpochs == 2)
            run->startEpoch = index - 1;
        ++run->stateEpochs[size_t(state)];
    }
    if (state != StateNone && state != StateMotion)
        run->previous = state;
    run->afterGap = state == StateNone || state == StateMotion;
}

// Whole minutes, truncated: 5 meditation epochs are 50 s, which gives 0.
QString minutesText(const StagingVariant &v, int epochs)
{
    return QString::number(v.epochSeconds * epochs / 60);
}

// The file form is used only when file is set and fileText exists. A States line adds every state
// whose bit is in the mask and gives a truncated percentage of the posture epochs, 0 when there
// are none: 7 of 30 epochs gives 23%.
QString summaryLine(const StagingVariant &v, const SummaryLine &line, bool file, const StagingResult &r,
                    const QDateTime &start)
{
    const QString text = QString::fromLatin1(file && line.fileText ? line.fileText : line.text);
    const StagingRunState &run = r.run;
    switch (line.kind) {
    case SummaryLine::Header:
        return text;
    case SummaryLine::TotalMinutes:
        return text.arg(minutesText(v, run.epochs));
    case SummaryLine::PostureMinutes:
        return text.arg(minutesText(v, run.postureEpochs));
    case SummaryLine::StartTime:
        // The start time is startEpoch whole epochs after the run start.
        return text.arg(start.addSecs(qint64(v.epochSeconds) * run.startEpoch)
                            .toString(QLatin1String(kFileMomentFormat)));
    case SummaryLine::States: {
        int count = 0;
        for (int s = 0; s < StateCount; ++s)
            if (line.stateMask & stateBit(s))
                count += run.stateEpochs[size_t(s)];
        const int percent = run.postureEpochs > 0 ? 100 * count / run.postureEpochs : 0;
        return text.arg(minutesText(v, count), QString::number(percent));
    }
    }
    return QString();
}

// Entries with null text are skipped, and Header entries are skipped too unless withHeader is set;
// lines come out in the variant's table order.
QString summaryLines(const StagingVariant &v, const StagingResult &r, const QDateTime &start, bool file,
                     bool withHeader)
{
    QString out;
    for (const SummaryLine &line : v.summary) {
        if (!line.text || (line.kind == SummaryLine::Header && !withHeader))
            continue;
        out += summaryLine(v, line, file, r, start);
    }
    return out;
}

} // namespace

// Both variants are namespace-scope constants, so the returned references stay valid for the whole
// program.
const StagingVariant &sleepVariant()
{
    return kSleep;
}

const StagingVariant &meditationVariant()
{
    return kMeditation;
}

// Starts from all-zero thresholds and sets only fields named by a non-null key; unnamed fields
// stay 0.0, such as alpha and beta for sleep.
AnalysisThresholds defaultAnalysisThresholds(const StagingVariant &variant)
{
    AnalysisThresholds th;
    for (const ThresholdKey &k : variant.thresholds)
        if (k.key)
            th.*k.field = k.defaultValue;
    return th;
}

// Only the first key decides between the file and the defaults. Once it has a value, each named
// field comes from its own key, with no fall back to that field's default.
AnalysisThresholds readAnalysisThresholds(const StagingVariant &variant)
{
    if (readConfigValue(QString::fromLatin1(variant.thresholds[0].key)).isEmpty())
        return defaultAnalysisThresholds(variant);
    AnalysisThresholds th;
    for (const ThresholdKey &k : variant.thresholds)
        if (k.key)
            th.*k.field = readConfigValue(QString::fromLatin1(k.key)).toDouble();  // 0.0 when no number
    return th;
}

// Second k covers packets 4k to 4k+3. A packet counts only if both X and Y hold it and Z holds its
// four values 4j to 4j+3.
double secondMagnitude(const StagingInputs &in, qsizetype k)
{
    const qsizetype nx = std::min(sizeOf(in.accelX), sizeOf(in.accelY));
    const qsizetype nz = sizeOf(in.accelZ);
    double xy = 0.0;
    double z4 = 0.0;
    for (qsizetype j = 4 * k; j < 4 * k + 4; ++j) {
        if (4 * j + 3 < nz && j < nx) {
            xy += in.accelX->at(j) + in.accelY->at(j);
            const qint16 *z = in.accelZ->constData() + 4 * j;
            z4 += double(z[0]) + z[1] + z[2] + z[3];
        }
    }
    // The divisors stay fixed whatever was dropped: Z is averaged over 16 values and the X+Y sum
    // over 4 packets, the absolute value is taken after summing, and the horizontal part is
    // weighted by one half under the root.
    const double meanZ = z4 * 0.0625;
    const double meanXy = std::abs(xy) * 0.25;
    return std::sqrt(meanZ * meanZ + meanXy * meanXy * 0.5);
}

// Counts the packets of second k whose activity is above ActiveLevel, then takes the dB
// differences at index k. Every difference is relative to G1 except g and e, which are relative to
// M2. Example: Delta 16 dB and G1 6 dB give d 10, and with a baseline of 8 db is 2.
SecondFeatures secondFeatures(const StagingInputs &in, qsizetype k, double deltaBaseline)
{
    SecondFeatures x;
    const qsizetype na = sizeOf(in.activity);
    for (qsizetype j = 4 * k; j < 4 * k + 4; ++j)
        if (j < na && in.activity->at(j) > ActiveLevel)
            ++x.activeSamples;
    x.magnitude = secondMagnitude(in, k);

    const auto band = [&](PowerBand b) { return db(in.bands[size_t(b)], k); };
    const double g1 = band(PowerBand::G1);
    x.m2 = band(PowerBand::M2);
    x.d = band(PowerBand::Delta) - g1;
    x.db = x.d - deltaBaseline;
    x.t = band(PowerBand::Theta) - g1;
    x.s = band(PowerBand::Sigma) - g1;
    x.a = band(PowerBand::Alpha) - g1;
    x.g = g1 - x.m2;
    x.e = x.m2 - band(PowerBand::Beta);
    return x;
}

// N is the length of the shortest band series, 0 if any is null; shorter accelerometer or activity
// series only drop packets.
StagingResult runStaging(const StagingVariant &variant, const AnalysisThresholds &thresholds,
                         const StagingInputs &in, Progress *progress)
{
    StagingResult r;
    qsizetype n = -1;
    for (const QVector<qint16> *band : in.bands)
        n = n < 0 ? sizeOf(band) : std::min(n, sizeOf(band));
    n = std::max<qsizetype>(n, 0);
    r.stateSeries.fill(0, n);
    r.epochStates.reserve(n / variant.epochSeconds);

    const int l = variant.epochSeconds;
    double baseline = variant.baselineFromDelta1 ? thresholds.delta1 : MeditationBaseline;
    qint8 current = 6;
    EpochTally tally;
    for (qsizetype k = 0; k < n; ++k) {
        // Events run every 2048 seconds, starting at second 0, and the progress value is the
        // second index.
        if (progress && k % ProgressEverySeconds == 0) {
            progress->setValue(int(k));
            progress->processEvents();
        }
        const SecondFeatures x = secondFeatures(in, k, baseline);
        const double terms[EpochQuantityCount] = {x.db, x.t, x.a, x.s, x.g, x.e};
        for (int q = 0; q < EpochQuantityCount; ++q)
            if (variant.summedQuantities & (1u << unsigned(q)))
                tally.sums[size_t(q)] += std::pow(10.0, terms[q] / 10.0) / variant.divisor;
        // Activity and the power sums take every second of the epoch, whether in posture or not.
        tally.activeSamples += x.activeSamples;

        // Each second lands in exactly one of three counts; only usable seconds vote or move the
        // baseline.
        if (!inPosture(variant.posture, x.magnitude)) {
            ++tally.notPostureSeconds;
        } else if (emgSecond(x)) {
            ++tally.emgSeconds;
        } else {
            // The baseline is an exponential average over the first 240 usable seconds of the run
            // and is then frozen; x was computed with the value before this update.
            if (++r.usableSeconds <= BaselineSeconds)
                baseline = 0.995 * baseline + 0.005 * x.d;
            variant.vote(x, thresholds, &tally);
        }

        // An epoch closes after exactly L seconds; a trailing partial epoch is never classified,
        // and its seconds never reach epochStates.
        if (++tally.seconds == l) {
            EpochValues values;
            for (int q = 0; q < EpochQuantityCount; ++q)
                values[size_t(q)] = 10.0 * std::log10(tally.sums[size_t(q)]);
            // classify reads r.run before countEpoch adds this epoch.
            current = variant.classify(tally, values, thresholds, r.run);
            countEpoch(current, &r.run);
            r.epochStates.append(current);
            tally = EpochTally();
        }
        // The series lags by L - 1: epoch e closes at second eL + L - 1 and is written from index
        // eL onward, so index i holds epoch i / L and the last L - 1 places stay 0.
        if (k >= l - 1)
            r.stateSeries[k - (l - 1)] = current;
    }
    r.deltaBaseline = baseline;
    return r;
}

// Every summary line in its viewer form, header included.
QString stagingViewerText(const StagingVariant &variant, const StagingResult &result, const QDateTime &start)
{
    if (result.run.postureEpochs <= 0)
        return QString();
    return summaryLines(variant, result, start, false, true);
}

QString stagingSummaryFileText(const StagingVariant &variant, const StagingResult &result, const QDateTime &start)
{
    // The header comes from entry 0 directly, so it is written even with no posture epochs; the
    // remaining lines use the file forms without header entries.
    QString out = QString::fromLatin1(variant.summary[0].text);
    if (result.run.postureEpochs <= 0)
        return out + QString::fromLatin1(variant.noDetection);
    return out + summaryLines(variant, result, start, true, false);
}

QString stagingEpochFileText(const StagingVariant &variant, const StagingResult &result)
{
    QString out;
    out.reserve(result.epochStates.size() * 10);
    for (qsizetype i = 0; i < result.epochStates.size(); ++i) {
        out += QString::number(qint64(variant.epochSeconds) * i);
        out += QLatin1Char('\t');
        out += QString::number(int(result.epochStates.at(i)));
        out += QLatin1Char('\n');
    }
    return out;
}

QString stagingFileName(const char *pattern, const QDateTime &start, int pdn)
{
    // %1 is the start time in kFileMomentFormat and %2 the PDN.
    return QString::fromLatin1(pattern).arg(start.toString(QLatin1String(kFileMomentFormat)), QString::number(pdn));
}

QDateTime stagingStart(qint64 firstPacketTicks)
{
    constexpr qint64 Wrap = Q_INT64_C(1) << 47;
    // Ticks of 2^47 or more keep only their remainder, and negative ticks keep their sign.
    return dateTimeFromTicks(firstPacketTicks % Wrap);
}
