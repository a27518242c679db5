// Sleep and meditation staging over designed seconds: votes, classification, the
// Delta baseline, the per-second series, the summary and epoch texts, the thresholds.
#include "analysis/staging.h"
#include "device/devicetime.h"
#include "files/configfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// One second as the staging sees it: band values in dB, the Z value of all its samples
// (16384 = 1 g: lying, not head-up; 0: not lying, head-up) and its active packets.
struct Second {
    // Band values in dB relative to the scale of 327.67 raw units per dB that Recording::add
    // applies; 8 dB becomes 2621 raw.
    double delta = 8.0;
    double theta = 0.0;
    double sigma = 0.0;
    double alpha = 0.0;
    double g1 = 0.0;
    double beta = 0.0;
    double m2 = 0.0;
    // Copied into all 16 Z samples of the second (4 packets of 4 samples each).
    qint16 z = 16384;
    // Number of the second's 4 packets, counted from the first, whose activity value is 20000; the
    // rest get 0.
    int active = 0;
};

// G1 = 20 dB with D = 8 and nothing else: a wake vote (sleep) or a mind-active vote.
Second wakeSecond()
{
    // Delta, theta, sigma and alpha each carry the G1 value on top, the same pattern as weakWake
    // and the meditation delta second, so that read against G1 D stays 8 and the others 0.
    Second s;
    s.g1 = 20.0;
    s.delta = 28.0;
    s.theta = 20.0;
    s.sigma = 20.0;
    s.alpha = 20.0;
    return s;
}

// A synthetic recording: one raw value per band and second, and per second 4 packets that each
// hold one X, Y and activity value and four Z samples.
struct Recording {
    std::array<QVector<qint16>, PowerBandCount> bands;
    QVector<qint16> x, y, z, activity;

    void add(const Second &s, int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            // dB to raw by rounding db × 327.67: 20 dB gives 6553.4, stored as 6553, so a value
            // read back is slightly off, which the baseline test accounts for.
            auto put = [&](PowerBand b, double db) { bands[size_t(b)].append(qint16(std::lround(db * 327.67))); };
            put(PowerBand::M2, s.m2);
            // M1, G2 and UP stay 0 in every designed second.
            put(PowerBand::M1, 0);
            put(PowerBand::G2, 0);
            put(PowerBand::G1, s.g1);
            put(PowerBand::UP, 0);
            put(PowerBand::Beta, s.beta);
            put(PowerBand::Sigma, s.sigma);
            put(PowerBand::Alpha, s.alpha);
            put(PowerBand::Theta, s.theta);
            put(PowerBand::Delta, s.delta);
            for (int p = 0; p < 4; ++p) {
                x.append(0);
                y.append(0);
                // The first s.active packets get 20000, enough to count as active in the Motion
                // cases below.
                activity.append(p < s.active ? 20000 : 0);
                for (int q = 0; q < 4; ++q)
                    z.append(s.z);
            }
        }
    }
    // Thirty (sleep) or ten seconds: `special` first, then `rest`.
    void epoch(int length, const Second &rest, const Second &special = Second(), int specials = 0)
    {
        // The special seconds always come first; add with a count of 0 or less appends nothing, so
        // the default gives a plain epoch of `rest`.
        add(special, specials);
        add(rest, length - specials);
    }

    StagingInputs inputs() const
    {
        // Holds pointers into this Recording's vectors, so it must not outlive the Recording, and
        // it is rebuilt after the Recording grows.
        StagingInputs in;
        for (int b = 0; b < PowerBandCount; ++b)
            in.bands[size_t(b)] = &bands[size_t(b)];
        in.accelX = &x;
        in.accelY = &y;
        in.accelZ = &z;
        in.activity = &activity;
        return in;
    }
};

// Sleep epochs by letter (default thresholds; the baseline stays at 8 dB because every
// second has D = 8 but the S3 ones, which come after the baseline's 240 seconds).
void addSleepEpoch(Recording &r, QChar kind)
{
    const int l = 30;
    const Second wake = wakeSecond();
    Second quiet;  // no vote, every epoch value low
    Second theta = quiet;
    theta.theta = 12.0;
    Second s2 = quiet;
    s2.sigma = 8.0;
    Second s3 = quiet;
    s3.delta = 20.0;
    // Still carries the wake votes, but Z = 0 marks the second as not lying.
    Second upright = wake;
    upright.z = 0;
    Second active = wake;
    active.active = 1;
    Second emg = wake;
    emg.m2 = 16.0;
    // Wake votes that leave the epoch's G low: G just above 4.5 in five seconds.
    Second weakWake = quiet;
    weakWake.g1 = 4.6;
    weakWake.delta = 12.6;
    weakWake.theta = 4.6;
    weakWake.sigma = 4.6;
    // Each letter yields exactly 30 seconds, so epoch boundaries in the recording match the
    // letters of the test data.
    switch (kind.toLatin1()) {
    case 'W': r.epoch(l, wake); break;
    case 'Q': r.epoch(l, quiet); break;
    case 'T': r.epoch(l, theta); break;
    case '2': r.epoch(l, s2); break;
    case '3': r.epoch(l, s3); break;
    // Five upright seconds out of thirty make the epoch None; four (case '4') still leave it
    // classified.
    case 'N': r.epoch(l, wake, upright, 5); break;           // five seconds not lying
    case '4': r.epoch(l, wake, upright, 4); break;           // four: still classified
    case 'M': r.epoch(l, wake, active, 3); break;            // three active samples
    case 'm': r.epoch(l, wake, active, 2); break;            // two
    case 'E': r.epoch(l, wake, emg, 2); break;               // two EMG seconds
    case 'e': r.epoch(l, wake, emg, 1); break;
    case 'w': r.epoch(l, quiet, weakWake, 5); break;         // five wake votes, theta low
    case 'v': r.epoch(l, quiet, weakWake, 4); break;         // four
    default: QFAIL("unknown epoch kind");
    }
}

void addMeditationEpoch(Recording &r, QChar kind)
{
    // Meditation epochs are 10 seconds, and every designed second starts head-up (Z = 0) unlike
    // the sleep ones.
    const int l = 10;
    Second quiet;
    quiet.z = 0;
    Second mind = wakeSecond();
    mind.z = 0;
    Second alpha = quiet;
    alpha.alpha = 9.0;
    Second sigma = quiet;
    sigma.sigma = 8.0;
    Second theta = quiet;
    theta.theta = 11.0;
    Second delta = mind;
    // D is again given on top of G1, 20 dB above it.
    delta.delta = 20.0 + mind.g1;
    Second upright = mind;
    // 16384 marks the second as not head-up, the opposite of the sleep meaning of lying.
    upright.z = 16384;
    Second active = mind;
    active.active = 1;
    Second emg = mind;
    emg.m2 = 16.0;
    Second beta = quiet;
    beta.beta = 12.0;
    // Mind-active and alpha at once, weak enough that no epoch value decides.
    Second both = quiet;
    both.g1 = 4.6;
    both.delta = 12.6;
    // Alpha is 9 dB above G1, like the plain alpha second's 9 dB.
    both.alpha = 13.6;
    switch (kind.toLatin1()) {
    case 'A': r.epoch(l, mind); break;
    case 'a': r.epoch(l, alpha); break;
    case 's': r.epoch(l, sigma); break;
    case 't': r.epoch(l, quiet, theta, 2); break;
    case 'h': r.epoch(l, quiet, theta, 1); break;   // one theta vote: not enough
    case 'q': r.epoch(l, quiet); break;
    case 'd': r.epoch(l, mind, delta, 1); break;    // one delta vote among mind-active ones
    case 'u': r.epoch(l, mind, upright, 1); break;  // one second not head-up
    case 'p': r.epoch(l, mind, active, 1); break;   // one active packet
    case 'g': r.epoch(l, mind, emg, 1); break;      // one EMG second
    case 'b': r.epoch(l, beta); break;
    case 'o': r.epoch(l, quiet, both, 1); break;
    default: QFAIL("unknown epoch kind");
    }
}

// Maps each state 0..6 to its digit, so results compare as strings such as "3306".
QString states(const QVector<qint8> &epochStates)
{
    QString s;
    for (qint8 v : epochStates)
        s += QChar('0' + v);
    return s;
}

// The summary counters agree with the epoch list.
void checkCounters(const StagingResult &r)
{
    // State values index the array directly, so any state outside 0..StateCount-1 would be out of
    // range here.
    std::array<int, StateCount> counts{};
    for (qint8 v : r.epochStates)
        ++counts[size_t(v)];
    QCOMPARE(r.run.epochs, int(r.epochStates.size()));
    // Posture epochs are all epochs except None (state 0); Motion epochs still count.
    QCOMPARE(r.run.postureEpochs, int(r.epochStates.size()) - counts[0]);
    // Index 0 is not checked: None has no counter of its own.
    for (int s = 1; s < StateCount; ++s)
        QCOMPARE(r.run.stateEpochs[size_t(s)], counts[size_t(s)]);
}

// 8 Wake epochs × 30 s = 240 seconds, so the Delta baseline has stopped moving before the epoch
// under test.
const QString kWarm = QStringLiteral("WWWWWWWW");  // 240 usable seconds: the baseline settles

}

class TestStaging : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The thresholds tests remove and write the config file by its plain name, so the tests
        // run inside a temporary directory.
        QVERIFY(m_dir.isValid());
        m_previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }
    // Restores the working directory before the temporary directory is deleted with the object.
    void cleanupTestCase() { QDir::setCurrent(m_previous); }

    void sleepStaging_data()
    {
        QTest::addColumn<QString>("epochs");
        QTest::addColumn<QString>("expected");
        // 0 None, 1 Motion, 2 S3, 3 S2, 4 S1, 5 REM, 6 Wake
        QTest::newRow("wake") << "W" << "6";
        QTest::newRow("first epoch with theta: S1") << "T" << "4";
        QTest::newRow("first epoch without anything: Wake") << "Q" << "6";
        // Theta after S2 does not give S1 as it does at the start; the epoch stays S2.
        QTest::newRow("S2 then theta keeps S2") << kWarm + "2T" << kWarm + "33";
        QTest::newRow("S3") << kWarm + "3" << kWarm + "2";
        QTest::newRow("S2") << kWarm + "2" << kWarm + "3";
        QTest::newRow("five seconds not lying: None") << kWarm + "N" << kWarm + "0";
        QTest::newRow("four seconds not lying: classified") << kWarm + "4" << kWarm + "6";
        QTest::newRow("three active samples: Motion") << kWarm + "M" << kWarm + "1";
        QTest::newRow("two active samples: Wake") << kWarm + "m" << kWarm + "6";
        QTest::newRow("two EMG seconds: Motion") << kWarm + "E" << kWarm + "1";
        QTest::newRow("one EMG second: Wake") << kWarm + "e" << kWarm + "6";
        QTest::newRow("quiet after S1 stays S1") << kWarm + "TQ" << kWarm + "44";
        QTest::newRow("quiet after Wake stays Wake") << kWarm + "Q" << kWarm + "6";
        QTest::newRow("REM becomes Wake before 20 lying epochs") << kWarm + "2Q" << kWarm + "36";
        // Counting the S2 epoch, 19 lying epochs precede the quiet one, so it becomes Wake; the
        // next row with 20 gives REM (5).
        QTest::newRow("REM with 19 lying epochs before: Wake") << "WWWWWWWWWWWWWWWWWW2Q" << "WWWWWWWWWWWWWWWWWW36";
        QTest::newRow("REM with 20 lying epochs before") << "WWWWWWWWWWWWWWWWWWW2Q" << "WWWWWWWWWWWWWWWWWWW35";
        // The Motion epoch takes the place of a Wake one, leaving 19 countable epochs, so the
        // quiet epoch is Wake.
        QTest::newRow("motion epochs do not count towards REM")
            << "WWWWWWWWWWWWWWWWWWM2Q" << "WWWWWWWWWWWWWWWWWW136";
        QTest::newRow("None epochs do not count towards REM")
            << "WWWWWWWWWWWWWWWWWWN2Q" << "WWWWWWWWWWWWWWWWWW036";
        // With 21 lying epochs before, the quiet epoch after None still does not become REM; it
        // takes S2 from before the gap.
        QTest::newRow("after a gap quiet keeps the previous stage")
            << "WWWWWWWWWWWWWWWWWWWW2NQ" << "WWWWWWWWWWWWWWWWWWWW303";
        QTest::newRow("after motion quiet keeps the previous stage")
            << "WWWWWWWWWWWWWWWWWWWW2MQ" << "WWWWWWWWWWWWWWWWWWWW313";
        // Five weak wake votes decide Wake after Wake and after a gap, but not right after S2;
        // four are not enough.
        QTest::newRow("five wake votes after Wake") << kWarm + "w" << kWarm + "6";
        QTest::newRow("five wake votes after S2 keep S2") << kWarm + "2w" << kWarm + "33";
        QTest::newRow("five wake votes after S2 and a gap: Wake") << kWarm + "2Nw" << kWarm + "306";
        QTest::newRow("four wake votes after S2 and a gap: S2") << kWarm + "2Nv" << kWarm + "303";
        QTest::newRow("S3 from S2") << kWarm + "23" << kWarm + "32";
    }

    void sleepStaging()
    {
        QFETCH(QString, epochs);
        QFETCH(QString, expected);
        Recording rec;
        for (QChar c : epochs)
            addSleepEpoch(rec, c);
        // Lets the long expected strings use W for readability; W in the epoch string is a Wake
        // epoch, and both mean state 6.
        expected.replace('W', '6');
        const StagingVariant &v = sleepVariant();
        // Every case runs on default thresholds, which fixes the 8 dB Delta baseline the designed
        // seconds rely on.
        const StagingResult r = runStaging(v, defaultAnalysisThresholds(v), rec.inputs());
        QCOMPARE(states(r.epochStates), expected);
        checkCounters(r);
    }

    void meditationStaging_data()
    {
        QTest::addColumn<QString>("epochs");
        QTest::addColumn<QString>("expected");
        // 0 None, 1 Motion, 2 DeltaWave, 3 Dozing, 4 Drowsy, 5 AlphaWave, 6 MindActive
        QTest::newRow("mind active") << "A" << "6";
        QTest::newRow("nothing at the start: MindActive") << "q" << "6";
        // A quiet epoch keeps the previous state, here AlphaWave, except at the very start, where
        // it is MindActive.
        QTest::newRow("alpha, then nothing keeps alpha") << "aq" << "55";
        QTest::newRow("sigma") << "s" << "3";
        QTest::newRow("two theta votes") << "st" << "34";
        QTest::newRow("one theta vote keeps the previous state") << "sh" << "33";
        QTest::newRow("one second not head-up: None") << "u" << "0";
        QTest::newRow("one active packet: Motion") << "p" << "1";
        QTest::newRow("one EMG second: Motion") << "g" << "1";
        QTest::newRow("one delta vote: DeltaWave") << "d" << "2";
        QTest::newRow("beta above its threshold: MindActive") << "sb" << "36";
        // The 'o' epoch's single second has both a mind-active and an alpha vote; the result keeps
        // Dozing from before.
        QTest::newRow("mind-active vote taken before alpha") << "so" << "33";
        // Motion after None stays Motion, and neither is taken as the previous state for later
        // epochs.
        QTest::newRow("None and Motion do not become the previous state") << "sup" << "301";
        // The quiet epoch skips the None epoch and takes Dozing from the epoch before it.
        QTest::newRow("previous state after None") << "suq" << "303";
    }

    void meditationStaging()
    {
        QFETCH(QString, epochs);
        QFETCH(QString, expected);
        Recording rec;
        for (QChar c : epochs)
            addMeditationEpoch(rec, c);
        const StagingVariant &v = meditationVariant();
        const StagingResult r = runStaging(v, defaultAnalysisThresholds(v), rec.inputs());
        QCOMPARE(states(r.epochStates), expected);
        checkCounters(r);
    }

    void deltaBaselineFollowsTheFirst240UsableSeconds()
    {
        // D = 20 in every usable second: the baseline moves from TH1 (8) towards 20 for
        // 240 usable seconds and then stays; EMG and not-lying seconds do not move it.
        Recording rec;
        Second s;
        s.delta = 20.0;
        Second upright = s;
        upright.z = 0;
        Second emg = s;
        emg.m2 = 16.0;
        // The 7 upright and 5 EMG seconds come first and are not usable, so exactly the following
        // 240 seconds move the baseline.
        rec.add(upright, 7);
        rec.add(emg, 5);
        rec.add(s, 240);
        const StagingVariant &v = sleepVariant();
        // d is 20 dB after the qint16 round trip: 6553 / 327.67, slightly below 20.
        const double d = std::lround(20.0 * 327.67) / 327.67;
        // Each usable second moves the baseline by 0.5 % towards D: b = 0.995 b + 0.005 d, so
        // after n seconds b = d + (8 − d) × 0.995^n.
        const double expected = d + (8.0 - d) * std::pow(0.995, 240);
        StagingResult r = runStaging(v, defaultAnalysisThresholds(v), rec.inputs());
        QCOMPARE(r.usableSeconds, 240);
        QVERIFY(qAbs(r.deltaBaseline - expected) < 1e-9);
        // 60 more usable seconds: usableSeconds counts them, yet the baseline stays where the
        // first 240 left it.
        rec.add(s, 60);
        r = runStaging(v, defaultAnalysisThresholds(v), rec.inputs());
        QCOMPARE(r.usableSeconds, 300);
        QVERIFY(qAbs(r.deltaBaseline - expected) < 1e-9);
        // Meditation starts at 8 dB whatever the thresholds say.
        AnalysisThresholds th = defaultAnalysisThresholds(meditationVariant());
        // Sleep starts from delta1 (8 by default), but meditation ignores it: with delta1 = 50,
        // one head-up second still gives 0.995 × 8 + 0.005 × d.
        th.delta1 = 50.0;
        Recording one;
        Second headUp = s;
        headUp.z = 0;
        one.add(headUp);
        r = runStaging(meditationVariant(), th, one.inputs());
        QVERIFY(qAbs(r.deltaBaseline - (0.995 * 8.0 + 0.005 * d)) < 1e-9);
    }

    void stateSeriesHoldsEachEpochForItsSeconds_data()
    {
        QTest::addColumn<bool>("sleep");
        QTest::addColumn<int>("seconds");
        QTest::newRow("sleep, 75 s") << true << 75;
        QTest::newRow("sleep, 29 s: no epoch") << true << 29;
        QTest::newRow("sleep, 60 s") << true << 60;
        QTest::newRow("meditation, 25 s") << false << 25;
        QTest::newRow("nothing") << true << 0;
    }

    void stateSeriesHoldsEachEpochForItsSeconds()
    {
        QFETCH(bool, sleep);
        QFETCH(int, seconds);
        const StagingVariant &v = sleep ? sleepVariant() : meditationVariant();
        // 30 for sleep, 10 for meditation.
        const int l = v.epochSeconds;
        // Epochs alternate between two states: Wake and S2, or MindActive and Dozing.
        Recording rec;
        // The last epoch may be cut short: for 75 s and l = 30, epochs get 30, 30 and 15 seconds.
        for (int e = 0; e * l < seconds; ++e) {
            const int n = std::min(l, seconds - e * l);
            Recording one;
            if (sleep)
                addSleepEpoch(one, e % 2 ? '2' : 'W');
            else
                addMeditationEpoch(one, e % 2 ? 's' : 'A');
            for (int i = 0; i < n; ++i) {
                // second i of the designed epoch
                for (int b = 0; b < PowerBandCount; ++b)
                    rec.bands[size_t(b)].append(one.bands[size_t(b)][i]);
                for (int p = 0; p < 4; ++p) {
                    rec.x.append(0);
                    rec.y.append(0);
                    // Activity stays 0 here, so no designed epoch turns into Motion.
                    rec.activity.append(0);
                    for (int q = 0; q < 4; ++q)
                        rec.z.append(one.z[16 * i + 4 * p + q]);
                }
            }
        }
        const StagingResult r = runStaging(v, defaultAnalysisThresholds(v), rec.inputs());
        QCOMPARE(r.stateSeries.size(), qsizetype(seconds));
        // Only whole epochs count: 75 s give 2, 29 s give none.
        QCOMPARE(r.epochStates.size(), qsizetype(seconds / l));
        for (int i = 0; i < seconds; ++i) {
            // Only seconds up to seconds − l carry their epoch's state: for 75 s, 0–29 hold epoch
            // 0, 30–45 epoch 1, and 46–74 are expected 0.
            const qint16 want = i <= seconds - l ? r.epochStates.at(i / l) : 0;
            QVERIFY2(r.stateSeries.at(i) == want, qPrintable(QString::number(i)));
        }
        for (int e = 0; e < r.epochStates.size(); ++e)
            QCOMPARE(int(r.epochStates[e]), e % 2 ? 3 : 6);  // Wake or MindActive, then S2 or Dozing
    }

    void secondsPastTheAccelerometerDataHaveNoMagnitude()
    {
        // Band values for two epochs, accelerometer data for one second only.
        Recording rec;
        Second s = wakeSecond();
        rec.add(s, 60);
        // Four packets of X, Y and activity cover exactly the first second.
        rec.x.resize(4);
        rec.y.resize(4);
        rec.z.resize(15);  // the last packet of the first second lacks a Z value
        rec.activity.resize(4);
        const StagingInputs in = rec.inputs();
        // The packet with only three Z values adds nothing, but the sum is still divided by 16:
        // 16384 × 12 / 16 = 12288.
        QCOMPARE(secondMagnitude(in, 0), 16384.0 * 12 / 16);
        // Seconds without accelerometer data give 0, which counts as not lying but as head-up.
        QCOMPARE(secondMagnitude(in, 1), 0.0);
        QCOMPARE(secondMagnitude(in, 59), 0.0);
        // Never lying: every sleep epoch is None; head-up from the second second on.
        QCOMPARE(states(runStaging(sleepVariant(), defaultAnalysisThresholds(sleepVariant()), in).epochStates),
                 QStringLiteral("00"));
        // Six 10-second epochs: the first has the 12288 second and is None; the other five are
        // head-up and mind-active.
        QCOMPARE(states(runStaging(meditationVariant(), defaultAnalysisThresholds(meditationVariant()), in)
                            .epochStates),
                 QStringLiteral("066666"));
    }

    void magnitudeOfXAndY()
    {
        // mean(Z)^2 + 0.5 mean(X + Y)^2, with |X + Y| summed over the second.
        QVector<qint16> x{1000, 1000, 1000, 1000}, y{-3000, -3000, -3000, -3000}, z(16, 8000), a(4, 0);
        StagingInputs in;
        in.accelX = &x;
        in.accelY = &y;
        in.accelZ = &z;
        in.activity = &a;
        QCOMPARE(secondMagnitude(in, 0), std::sqrt(8000.0 * 8000.0 + 0.5 * 2000.0 * 2000.0));
    }

    void summaryTexts_data()
    {
        QTest::addColumn<bool>("sleep");
        QTest::addColumn<QVector<int>>("counts");  // epochs per state 0..6
        QTest::addColumn<int>("startEpoch");
        QTest::addColumn<QString>("viewer");
        QTest::addColumn<QString>("file");
        // 20 S2 among 61 lying epochs: 10 min, 32 %.
        QTest::newRow("sleep")
            << true << QVector<int>{3, 1, 5, 20, 10, 5, 20} << 4
            << "<Sleep> (not for medical use)\nTotal time: 32min\nLie Down: 30min\nLie Down Start: 20140105_224502\n"
               "Sleep time: 20min 65%\nWake: 10min 32%\nREM: 2min 8%\nS1: 5min 16%\nS2: 10min 32%\n"
               "S3: 2min 8%\nMotion: 0min 1%\n"
            << "<Sleep> (not for medical use)\nTotal time: 32min\nLie Down: 30min\nLie Down Start:  20140105_224502\n"
               "Sleep time: 20min 65%\nWake: 10min 32%\nREM: 2min 8%\nS1: 5min 16%\nS2: 10min 32%\n"
               "S3: 2min 8%\nMotion: 0min 1%\n";
        // 1 Wake among 3: 0 min, 33 %.
        QTest::newRow("sleep, three epochs")
            << true << QVector<int>{0, 0, 0, 2, 0, 0, 1} << 0
            << "<Sleep> (not for medical use)\nTotal time: 1min\nLie Down: 1min\nLie Down Start: 20140105_224302\n"
               "Sleep time: 1min 66%\nWake: 0min 33%\nREM: 0min 0%\nS1: 0min 0%\nS2: 1min 66%\n"
               "S3: 0min 0%\nMotion: 0min 0%\n"
            << "<Sleep> (not for medical use)\nTotal time: 1min\nLie Down: 1min\nLie Down Start:  20140105_224302\n"
               "Sleep time: 1min 66%\nWake: 0min 33%\nREM: 0min 0%\nS1: 0min 0%\nS2: 1min 66%\n"
               "S3: 0min 0%\nMotion: 0min 0%\n";
        // With no lying epoch the viewer text is empty and the file text has no trailing newline.
        QTest::newRow("sleep, nothing lying") << true << QVector<int>{4, 0, 0, 0, 0, 0, 0} << 0 << QString()
                                              << "<Sleep> (not for medical use)\nNo Sleep detected";
        // 3 Drowsy among 7 head-up epochs: 0 min, 42 %; 9 epochs: 1 min.
        QTest::newRow("meditation")
            << false << QVector<int>{2, 1, 0, 1, 3, 0, 2} << 3
            << "<Meditate>(not for medical use)\nTotal time: 1min\nMeditate(head-up): 1min\n"
               "Head-up start: 20140105_224332\nMind active 0min 28%\nAlpha wave 0min 0%\nDrowsy 0min 42%\n"
               "Dozing 0min 14%\nDelta wave 0min 0%\nMotion 0min 14%\n"
            << "<Meditate>(not for medical use)\nTotal time: 1min\nMeditate(head-up): 1min\n"
               "Head-up start: 20140105_224332\nMind active 0min 28%\nAlpha wave 0min 0%\nDrowsy 0min 42%\n"
               "Dozing 0min 14%\nDelta wave 0min 0%\nMotion 0min 14%\n";
        QTest::newRow("meditation, nothing head-up") << false << QVector<int>{} << 0 << QString()
                                                     << "<Meditate>(not for medical use)\nNo Meditate detected";
    }

    void summaryTexts()
    {
        QFETCH(bool, sleep);
        QFETCH(QVector<int>, counts);
        QFETCH(int, startEpoch);
        QFETCH(QString, viewer);
        QFETCH(QString, file);
        const StagingVariant &v = sleep ? sleepVariant() : meditationVariant();
        // Built from the counts without running the staging; state 0 adds only to the epoch total.
        StagingResult r;
        for (int s = 0; s < counts.size(); ++s) {
            r.run.epochs += counts[s];
            if (s > 0) {
                r.run.postureEpochs += counts[s];
                r.run.stateEpochs[size_t(s)] = counts[s];
            }
        }
        r.run.startEpoch = startEpoch;
        // The 900 ms do not appear in the texts: the start reads 224302.
        const QDateTime start(QDate(2014, 1, 5), QTime(22, 43, 2, 900));
        QCOMPARE(stagingViewerText(v, r, start), viewer);
        QCOMPARE(stagingSummaryFileText(v, r, start), file);
    }

    void lieDownStartIsTheEpochBeforeTheSecondLyingOne_data()
    {
        QTest::addColumn<QString>("epochs");
        QTest::addColumn<int>("startEpoch");
        QTest::newRow("lying from the start") << "WW" << 0;
        // The second lying epoch is index 6, so the start is epoch 5; with a single lying epoch
        // the start stays 0.
        QTest::newRow("after three epochs up") << "NNNWNNW" << 5;
        QTest::newRow("one lying epoch only") << "NNNWN" << 0;
        QTest::newRow("none lying") << "NN" << 0;
    }

    void lieDownStartIsTheEpochBeforeTheSecondLyingOne()
    {
        QFETCH(QString, epochs);
        QFETCH(int, startEpoch);
        Recording rec;
        for (QChar c : epochs)
            addSleepEpoch(rec, c);
        const StagingResult r = runStaging(sleepVariant(), defaultAnalysisThresholds(sleepVariant()), rec.inputs());
        QCOMPARE(r.run.startEpoch, startEpoch);
        const QString text = stagingViewerText(sleepVariant(), r, QDateTime(QDate(2014, 1, 5), QTime(22, 0)));
        // Without any posture epoch the viewer text is empty, as in the summary tests.
        if (r.run.postureEpochs > 0)
            QVERIFY(text.contains(QStringLiteral("Lie Down Start: ")
                                  + QDateTime(QDate(2014, 1, 5), QTime(22, 0)).addSecs(30 * startEpoch)
                                        .toString("yyyyMMdd_hhmmss") + '\n'));
        else
            QVERIFY(text.isEmpty());
    }

    void epochFile()
    {
        Recording rec;
        // Two Wake epochs, then None and Motion: 6, 6, 0, 1.
        for (QChar c : kWarm.left(2) + "N" + "M")
            addSleepEpoch(rec, c);
        // 29 seconds do not make a whole epoch, so the file still ends after four lines.
        rec.add(Second(), 29);  // a partial epoch: no line
        const StagingResult r = runStaging(sleepVariant(), defaultAnalysisThresholds(sleepVariant()), rec.inputs());
        // Each line is the epoch's start in seconds, a tab and its state.
        QCOMPARE(stagingEpochFileText(sleepVariant(), r), QStringLiteral("0\t6\n30\t6\n60\t0\n90\t1\n"));
        StagingResult m;
        m.epochStates = {6, 0, 3};
        // Meditation epochs start 10 seconds apart; an empty result gives an empty text.
        QCOMPARE(stagingEpochFileText(meditationVariant(), m), QStringLiteral("0\t6\n10\t0\n20\t3\n"));
        QCOMPARE(stagingEpochFileText(sleepVariant(), StagingResult()), QString());
    }

    void fileNames()
    {
        const QDateTime start(QDate(2014, 1, 5), QTime(22, 43, 2, 900));
        // Milliseconds are dropped from the start, and the number appears as plain decimal: 42,
        // 999, 7, 255.
        QCOMPARE(stagingFileName(sleepVariant().summaryFilePattern, start, 42), "E20140105_224302_42_hyp_sum.txt");
        QCOMPARE(stagingFileName(sleepVariant().epochFilePattern, start, 42), "E20140105_224302_42_hyp.txt");
        QCOMPARE(stagingFileName(sleepVariant().stateFilePattern, start, 999), "E20140105_224302_999_hyp.edf");
        QCOMPARE(stagingFileName(meditationVariant().summaryFilePattern, start, 7), "E20140105_224302_7_med_sum.txt");
        QCOMPARE(stagingFileName(meditationVariant().epochFilePattern, start, 7), "E20140105_224302_7_med.txt");
        QCOMPARE(stagingFileName(meditationVariant().stateFilePattern, start, 255), "E20140105_224302_255_med.edf");
    }

    void startOfTheOutputs_data()
    {
        QTest::addColumn<qint64>("ticks");
        QTest::addColumn<QDateTime>("start");
        const QDateTime epoch = deviceEpoch();
        QTest::newRow("device epoch") << qint64(0) << epoch;
        // At 4096 ticks per second a millisecond is about 4.1 ticks, so 4 ticks still give the
        // epoch itself.
        QTest::newRow("one tick short of a millisecond") << qint64(4) << epoch;
        QTest::newRow("one hour") << qint64(3600) * 4096 << epoch.addSecs(3600);
        // −40961 ticks are −10000.24 ms; the start is −10000 ms, rounded towards zero.
        QTest::newRow("before the epoch") << qint64(-4096 * 10 - 1) << epoch.addMSecs(-10000);
        // 2^47 + 4096 ticks give the same start as 4096 ticks: one second after the epoch.
        QTest::newRow("wrapped at 2^47") << (qint64(1) << 47) + 4096 << epoch.addSecs(1);
    }

    void startOfTheOutputs()
    {
        QFETCH(qint64, ticks);
        QFETCH(QDateTime, start);
        QCOMPARE(stagingStart(ticks), start);
    }

    void thresholds_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<double>("delta2");
        QTest::addColumn<double>("delta1");
        QTest::addColumn<double>("theta");
        QTest::addColumn<double>("sigma");
        QTest::addColumn<double>("g1");
        QTest::newRow("no file: defaults") << QStringList() << 10.5 << 8.0 << 10.0 << 7.0 << 4.5;
        // Without Sleep_DeltaTH2 all five values keep their defaults, even those given in the
        // file.
        QTest::newRow("TH2 missing: defaults")
            << QStringList{"Sleep_DeltaTH1\t3", "Sleep_ThetaTH\t3"} << 10.5 << 8.0 << 10.0 << 7.0 << 4.5;
        QTest::newRow("all given")
            << QStringList{"Sleep_DeltaTH2\t11", "Sleep_DeltaTH1\t9.25", "Sleep_ThetaTH\t8", "Sleep_SigmaTH\t6",
                           "Sleep_G1TH\t-1.5", "Sleep_BetaTH\t99"}
            << 11.0 << 9.25 << 8.0 << 6.0 << -1.5;
        // Once TH2 is given, a missing, empty or non-numeric entry reads as 0: delta1 is absent,
        // theta has no value, sigma is "abc".
        QTest::newRow("TH2 given, theta empty or no number: 0")
            << QStringList{"Sleep_DeltaTH2\t12", "Sleep_ThetaTH", "Sleep_SigmaTH\tabc", "Sleep_G1TH\t5"}
            << 12.0 << 0.0 << 0.0 << 0.0 << 5.0;
    }

    void thresholds()
    {
        QFETCH(QStringList, lines);
        QFETCH(double, delta2);
        QFETCH(double, delta1);
        QFETCH(double, theta);
        QFETCH(double, sigma);
        QFETCH(double, g1);
        // Removes the file left by an earlier row, so the "no file" row really has none.
        QFile::remove(QString::fromLatin1(kConfigFileName));
        if (!lines.isEmpty())
            QCOMPARE(writeConfigFile(lines), 0);
        const AnalysisThresholds th = readAnalysisThresholds(sleepVariant());
        QCOMPARE(th.delta2, delta2);
        QCOMPARE(th.delta1, delta1);
        QCOMPARE(th.theta, theta);
        QCOMPARE(th.sigma, sigma);
        QCOMPARE(th.g1, g1);
        // Even Sleep_BetaTH 99 in the "all given" row leaves beta at 0.
        QCOMPARE(th.beta, 0.0);  // the sleep analysis has no Beta threshold
    }

    void meditationThresholds()
    {
        QFile::remove(QString::fromLatin1(kConfigFileName));
        AnalysisThresholds th = readAnalysisThresholds(meditationVariant());
        QCOMPARE(th.delta2, 10.5);
        QCOMPARE(th.theta, 10.0);
        QCOMPARE(th.alpha, 8.0);
        QCOMPARE(th.sigma, 7.0);
        QCOMPARE(th.beta, 10.0);
        QCOMPARE(th.g1, 4.5);
        // Sleep_ entries do not affect the meditation values: delta2 reads 9, not 1.
        QCOMPARE(writeConfigFile({"Med_DeltaTH2\t9", "Med_BetaTH\t2", "Sleep_DeltaTH2\t1"}), 0);
        th = readAnalysisThresholds(meditationVariant());
        QCOMPARE(th.delta2, 9.0);
        QCOMPARE(th.beta, 2.0);
        // With Med_DeltaTH2 given, the missing alpha reads 0 instead of its default 8.
        QCOMPARE(th.alpha, 0.0);
        QFile::remove(QString::fromLatin1(kConfigFileName));
    }

private:
    // Current directory for all tests; QTemporaryDir removes it and its contents when destroyed.
    QTemporaryDir m_dir;
    QString m_previous;
};

// Runs the tests with a QCoreApplication, as nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestStaging)
#include "tst_staging.moc"
