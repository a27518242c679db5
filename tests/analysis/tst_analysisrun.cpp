// A whole analysis run from a generic EDF+ file written by our writer to the summary,
// epoch-score and state files, with the options dialog answered by a script: the outputs,
// the log lines, every way a run ends early, overwrite questions and write failures.
#include "addressspace.h"
#include "analysis/analysisrun.h"
#include "analysis/staging.h"
#include "device/devicetime.h"
#include "edflibcheck.h"
#include "files/configfile.h"
#include "filesizelimit.h"
#include "files/edfannotations.h"
#include "files/edffields.h"
#include "files/edfheader.h"
#include "files/edfwriter.h"
#include "platform/clock.h"
#include "scriptedconversionhost.h"
#include "scriptedprompt.h"
#include "sinerecording.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

// Ticks per second of the recording clock: 30 * Second is thirty seconds after the first sample,
// which edflib reports below as onset 300000000 in 100-ns units.
constexpr qint64 Second = 4096;

QDateTime recordingStart()
{
    // The start that kBase and the header date fields checked below are built from: 22:43:02 on 5
    // January 2014.
    return QDateTime(QDate(2014, 1, 5), QTime(22, 43, 2));
}

GenericSlotData makeRecording(const QList<SineStretch> &stretches)
{
    // Each stretch pairs a frequency with a length, which the tests' own comments read as seconds
    // (600 is ten minutes), and an optional third member that they read as Z.
    return sineRecording(stretches, ticksFromDateTime(recordingStart()));
}

// The recording as the converter writes it. recordCount < 0: the records written.
bool writeRecording(const QString &path, const GenericSlotData &r, const QString &patient = "X X X X",
                    const QString &recording = edfRecordingField(recordingStart(), 42),
                    QVector<qint64> tagTimes = {}, QVector<QString> tagLabels = {}, int recordCount = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream stream(&file);
    stream.setByteOrder(QDataStream::LittleEndian);
    // Each record takes 32 entries of r.times, and only whole records are counted. Worked example:
    // 1200 s is 4800 packets, which gives 150 records of 8 s, so four packets make a second.
    const int records = int(r.times.size() / 32);
    // recordCount changes only the count in the header, not what is written. The "cut" case writes
    // 2 records of a 16-s recording while announcing 3.
    if (writeGenericEdfHeader(stream, patient, recording, recordingStart(), recordCount < 0 ? records : recordCount)
        != 0)
        return false;
    // True only when the writer reports exactly the whole records counted above.
    return writeGenericEdfRecords(stream, r.adc, r.temperature, r.accelX, r.accelY, r.accelZ, r.activity, 0,
                                  r.times.isEmpty() ? 0 : r.times.first(), r.times, &tagTimes, &tagLabels)
           == records;
}

// The analysis window's part as a script: the log, the posture viewer's input, and the
// options dialog answered through the dialog's own logic (ScriptedConversionHost).
class ScriptedHost : public AnalysisHost {
public:
    QString inputPath() const override { return path; }
    void appendLine(const QString &line) override { lines.append(line); }
    // Records what the dialog was shown. When no answer is queued, it queues one whose lambda
    // reads accept, outDir, rrFile, useProfile and edit when it runs, so tests set those fields
    // before the run.
    bool runOptions(const ConvertOptionsBinding &binding) override
    {
        ++optionsRuns;
        seenPdn = binding.slotPdn[0];
        seenTags = *binding.tagLabels;
        seenAnalysisMode = binding.analysisMode;
        if (options.optionsAnswers.isEmpty())
            options.optionsAnswers.append({accept, [this](ConvertOptionsChoices &c) {
                                               c.outDir = outDir;
                                               c.rrFile = rrFile;
                                               c.useProfile = useProfile;
                                               if (edit)
                                                   edit(c);
                                           }, 0, {}});
        return options.runOptions(binding);
    }
    // Copies what feed.z and feed.times point to, so the checks do not rely on those pointers
    // after the call.
    void showPosture(const PostureFeed &feed) override
    {
        ++postureRuns;
        posture = feed;
        postureZ = *feed.z;
        postureTimes = *feed.times;
    }

    QString path;
    // What every options dialog is answered with.
    bool accept = true;
    QString outDir;
    bool rrFile = true;
    bool useProfile = false;
    std::function<void(ConvertOptionsChoices &)> edit;
    ScriptedConversionHost options;

    // What the run reported, for the asserts: log lines, call counts, and what the options dialog
    // and the posture viewer received.
    QStringList lines;
    int optionsRuns = 0;
    int postureRuns = 0;
    int seenPdn = -1;
    bool seenAnalysisMode = false;
    QVector<QString> seenTags;
    PostureFeed posture;
    QVector<qint16> postureZ;
    QVector<qint64> postureTimes;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty, which the checks treat as not written.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entries(const QString &dir)
{
    // Files only, sorted by name, so comparisons with the expected lists depend on order and
    // ignore subdirectories.
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// The output base name for recordingStart() and PDN 42, the PDN in writeRecording's default
// recording field.
const char kBase[] = "E20140105_224302_42";

}

class TestAnalysisRun : public QObject {
    Q_OBJECT

private slots:
    // Each test starts with a fixed clock, a fresh temporary directory as the working directory
    // (where the settings file is written), an empty out/ directory, a new host and the default
    // band centres.
    void init()
    {
        m_alpha = 9.0f;
        m_sigma = 11.5f;
        Clock::setNowSource([] { return QDateTime(QDate(2020, 2, 3), QTime(4, 5, 6)); });
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir(m_dir->path()).mkdir("out"));
        m_previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        // Assigning a fresh host drops the answers, lines and edits left by the previous test.
        m_host = ScriptedHost();
        m_host.path = m_dir->filePath("in.edf");
        m_host.outDir = m_dir->filePath("out") + '/';
    }
    // The working directory is restored before the temporary directory is deleted.
    void cleanup()
    {
        Clock::setNowSource(nullptr);
        QDir::setCurrent(m_previous);
        m_dir.reset();
    }

    void wakeThenDeepSleep()
    {
        // Ten minutes of 45 Hz (G1) then ten of 2 Hz (Delta), lying.
        const GenericSlotData r = makeRecording({{45.0, 600}, {2.0, 600}});
        // Tags at 30 s and 700 s after the first sample, so the second one lies in the 2-Hz half.
        QVERIFY(writeRecording(m_host.path, r, "X X X X", edfRecordingField(recordingStart(), 42),
                               {r.times.first() + 30 * Second, r.times.first() + 700 * Second}, {"lights out", "deep"}));
        // Both objects live for the run, so every message box and every progress the run creates
        // is recorded. No answers are queued.
        ScriptedPrompt prompt;
        RecordingProgressFactory progress;
        QCOMPARE(runAnalysisButton(sleepVariant(), m_host, &m_alpha, &m_sigma), AnalysisOutcome::Finished);
        QVERIFY(prompt.messages.isEmpty());
        // Events run only through the run's progress.
        QCOMPARE(progress.records.size(), 1);
        QCOMPARE(progress.records.first().spec.title, QStringLiteral("Sleep Analysis"));
        QCOMPARE(progress.records.first().spec.label, QStringLiteral("Analyzing the recording"));
        QVERIFY(!progress.records.first().values.isEmpty());
        const QString out = m_host.outDir;
        QCOMPARE(entries(out), (QStringList{QString(kBase) + "_hyp.edf", QString(kBase) + "_hyp.txt",
                                            QString(kBase) + "_hyp_sum.txt"}));
        QString epochs;
        // Forty 30-s epochs cover 1200 s. The first twenty (45 Hz) score 6 and the rest score 2,
        // which the summary below counts as Wake and S3.
        for (int i = 0; i < 40; ++i)
            epochs += QString::number(30 * i) + '\t' + (i < 20 ? "6" : "2") + '\n';
        QCOMPARE(QString::fromLatin1(readAll(out + kBase + "_hyp.txt")), epochs);
        // Percentages are of the 20-min total, and "Lie Down" covers the whole recording.
        QCOMPARE(QString::fromLatin1(readAll(out + kBase + "_hyp_sum.txt")),
                 QStringLiteral("<Sleep> (not for medical use)\nTotal time: 20min\nLie Down: 20min\n"
                                "Lie Down Start:  20140105_224302\nSleep time: 10min 50%\nWake: 10min 50%\n"
                                "REM: 0min 0%\nS1: 0min 0%\nS2: 0min 0%\nS3: 10min 50%\nMotion: 0min 0%\n"));
        QCOMPARE(m_host.lines, (QStringList{"Analyzing EDF+... ",
                                            "PDN#42: Sleep Analysis Finished, Saved in " + out + kBase + "_hyp.edf",
                                            ">> Sleep Analysis Finished in 0 seconds"}));
        // The options dialog saw the sensor and the tags of the file.
        QCOMPARE(m_host.optionsRuns, 1);
        QCOMPARE(m_host.seenPdn, 42);
        QCOMPARE(m_host.seenTags, (QVector<QString>{"lights out", "deep"}));
        QVERIFY(m_host.seenAnalysisMode);
        // The posture viewer got the whole recording and the summary.
        QCOMPARE(m_host.postureRuns, 1);
        QCOMPARE(m_host.postureZ, r.accelZ);
        QCOMPARE(m_host.postureTimes, r.times);
        QCOMPARE(m_host.posture.startTicks, r.times.first());
        QCOMPARE(m_host.posture.endTicks, r.times.last());
        QCOMPARE(int(m_host.posture.pdn), 42);
        QVERIFY(m_host.posture.infoText.startsWith("<Sleep> (not for medical use)\nTotal time: 20min\n"));
        QVERIFY(m_host.posture.infoText.contains("\nLie Down Start: 20140105_224302\n"));

        // The hypnogram: 1200 s in 150 records, the file's tags.
        const QByteArray edf = readAll(out + kBase + "_hyp.edf");
        // The header is 768 bytes, that is 256 plus 256 per signal for two signals: the hypnogram
        // and an annotation signal that edflib does not list. Each of the 150 records is 76 bytes:
        // 8 two-byte samples (1200 / 150) plus 60 bytes.
        QCOMPARE(edf.size(), 768 + 150 * 76);
        // Offset 236 is the EDF header's 8-byte record count, padded with spaces.
        QCOMPARE(edf.mid(236, 8), QByteArray("150     "));
        // Offset 168 holds the start date as dd.mm.yy followed by the time as hh.mm.ss, 16 bytes
        // in all.
        QCOMPARE(edf.mid(168, 16), QByteArray("05.01.1422.43.02"));
        // Offset 88 is the 80-byte recording field in EDF+ form, ending here with the sensor's
        // name for PDN 42.
        QVERIFY(edf.mid(88, 80).startsWith("Startdate 05-JAN-2014 X X UTC+01:00_YRVKV042 "));
#ifdef TAMRELO_HAVE_EDFLIB
        const EdflibContents c = readWithEdflib(out + kBase + "_hyp.edf");
        QCOMPARE(c.result, 0);
        QCOMPARE(c.labels, QStringList{"Hypnogram"});
        // One sample per second: 8 per record over 150 records.
        QCOMPARE(c.digital[0].size(), qsizetype(1200));
        for (int i = 0; i < 1200; ++i)
            QCOMPARE(c.digital[0][i], i < 600 ? 6 : (i < 1171 ? 2 : 0));
        QCOMPARE(c.texts, (QStringList{"lights out", "deep"}));
        // edflib gives onsets in 100-ns units: 30 s and 700 s, the two tags written above.
        QCOMPARE(c.onsets, (QVector<long long>{300000000LL, 7000000000LL}));
#endif
    }

    void meditationRun()
    {
        // Head-up (Z = 0), 45 Hz: the G1 band makes every epoch MindActive.
        const GenericSlotData r = makeRecording({{45.0, 64, 0}});
        QVERIFY(writeRecording(m_host.path, r));
        QCOMPARE(runAnalysisButton(meditationVariant(), m_host, &m_alpha, &m_sigma), AnalysisOutcome::Finished);
        const QString out = m_host.outDir;
        QCOMPARE(entries(out), (QStringList{QString(kBase) + "_med.edf", QString(kBase) + "_med.txt",
                                            QString(kBase) + "_med_sum.txt"}));
        QCOMPARE(QString::fromLatin1(readAll(out + kBase + "_med.txt")),
                 QStringLiteral("0\t6\n10\t6\n20\t6\n30\t6\n40\t6\n50\t6\n"));
        QCOMPARE(QString::fromLatin1(readAll(out + kBase + "_med_sum.txt")),
                 QStringLiteral("<Meditate>(not for medical use)\nTotal time: 1min\nMeditate(head-up): 1min\n"
                                "Head-up start: 20140105_224302\nMind active 1min 100%\nAlpha wave 0min 0%\n"
                                "Drowsy 0min 0%\nDozing 0min 0%\nDelta wave 0min 0%\nMotion 0min 0%\n"));
        QCOMPARE(m_host.lines.at(1), "PDN#42: Meditation Analysis Finished, Saved in " + out + kBase + "_med.edf");
        QCOMPARE(m_host.lines.at(2), QStringLiteral(">> Meditation Analysis Finished in 0 seconds"));
        const QByteArray edf = readAll(out + kBase + "_med.edf");
        // 64 s is 256 packets, which makes 8 input records of 32, and the output has 8 records as
        // well.
        QCOMPARE(edf.size(), 768 + 8 * 76);
        // Offset 256 starts the first signal's 16-byte label.
        QCOMPARE(edf.mid(256, 16), QByteArray("Meditation      "));
    }

    void bandCentresAreTheDialogs()
    {
        // 20 Hz lies in Beta with the default centres (a quiet epoch: Wake) and in Sigma
        // once the dialog moves the Sigma centre there (S2).
        const GenericSlotData r = makeRecording({{20.0, 32}});
        QVERIFY(writeRecording(m_host.path, r));
        // The first run uses default centres and no prompt, since no output exists yet.
        QCOMPARE(analyze(sleepVariant(), m_host, &m_alpha, &m_sigma), AnalysisOutcome::Finished);
        QCOMPARE(readAll(m_host.outDir + kBase + "_hyp.txt"), QByteArray("0\t6\n"));
        m_host.edit = [](ConvertOptionsChoices &c) { c.sigmaText = "20"; };
        // Three Ok answers, one for each overwrite question about the three outputs of the first
        // run.
        ScriptedPrompt prompt;
        prompt.answerMessage(Prompt::Ok);
        prompt.answerMessage(Prompt::Ok);
        prompt.answerMessage(Prompt::Ok);
        QCOMPARE(analyze(sleepVariant(), m_host, &m_alpha, &m_sigma), AnalysisOutcome::Finished);
        QCOMPARE(readAll(m_host.outDir + kBase + "_hyp.txt"), QByteArray("0\t3\n"));
        // m_sigma is read and written by the run: it comes back holding the dialog's centre.
        QCOMPARE(m_sigma, 20.0f);  // kept for the next run
        // The settings file's centre, which the dialog shows and leaves.
        m_sigma = DefaultSigmaHz;
        m_host.edit = nullptr;
        // The settings file goes into the working directory, which is the temporary one from
        // init().
        QCOMPARE(writeConfigFile({"Sigma\t20"}), 0);
        QCOMPARE(analyze(sleepVariant(), m_host, &m_alpha, &m_sigma), AnalysisOutcome::Finished);
        QCOMPARE(readAll(m_host.outDir + kBase + "_hyp.txt"), QByteArray("0\t3\n"));
        QFile::remove(QString::fromLatin1(kConfigFileName));
    }

    void endsEarly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("boxes");
        // Each row gives how the input is spoiled, the expected outcome, the log lines (%1 becomes
        // the input path) and the texts of the message boxes.
        QTest::newRow("no file") << "missing" << int(AnalysisOutcome::InputProblem)
                                 << QStringList{"Problem with input file %1"} << QStringList();
        QTest::newRow("not an EDF+ file") << "text" << int(AnalysisOutcome::Unrecognized)
                                          << QStringList{"Unrecognized input file type"} << QStringList();
        QTest::newRow("band-power EDF+") << "bandpower" << int(AnalysisOutcome::Unrecognized)
                                         << QStringList{"Unrecognized input file type"} << QStringList();
        QTest::newRow("a record missing") << "cut" << int(AnalysisOutcome::FileCrashed)
                                          << QStringList{"Analyzing EDF+... "} << QStringList{"your file has crashed"};
        QTest::newRow("count left open") << "open" << int(AnalysisOutcome::FileCrashed)
                                         << QStringList{"Analyzing EDF+... "} << QStringList{"your file has crashed"};
        QTest::newRow("no records") << "empty" << int(AnalysisOutcome::NoDuration)
                                    << QStringList{"Analyzing EDF+... ", "error:the duration < 1 "} << QStringList();
        QTest::newRow("dialog cancelled") << "cancel" << int(AnalysisOutcome::Aborted)
                                          << QStringList{"Analyzing EDF+... ", "User aborted... "} << QStringList();
    }

    void endsEarly()
    {
        QFETCH(QString, kind);
        QFETCH(int, outcome);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, boxes);
        // 16 s is 64 packets, or two whole records; the kinds other than "missing" and "text"
        // start from this recording.
        const GenericSlotData r = makeRecording({{10.0, 16}});
        if (kind == "missing") {
            m_host.path = m_dir->filePath("nothing here.edf");
        } else if (kind == "text") {
            QFile f(m_host.path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4000, 'a'));
        } else if (kind == "bandpower") {
            QFile f(m_host.path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QDataStream s(&f);
            s.setByteOrder(QDataStream::LittleEndian);
            // A well-formed file of the band-power kind, one record long, which the sleep run
            // refuses as unrecognized.
            QCOMPARE(writeBandPowerEdfHeader(s, "X X X X", QString(), recordingStart(), 1), 0);
            QVector<qint64> t;
            QVector<QString> l;
            QCOMPARE(writeBandPowerEdfRecords(s, {}, 1, 0, &t, &l), 1);
        } else if (kind == "cut") {
            // The header announces 3 records but only 2 are written, so a record is missing.
            QVERIFY(writeRecording(m_host.path, r, "X X X X", QString(), {}, {}, 3));
        } else if (kind == "open") {
            // The header announces -1 records, as a file whose writing was cut short.
            QVERIFY(writeRecording(m_host.path, r));
            QFile f(m_host.path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // 236 is the offset of the record-count field.
            f.seek(236);
            f.write("-1      ");
        } else if (kind == "empty") {
            // No samples, so the header announces 0 records.
            QVERIFY(writeRecording(m_host.path, GenericSlotData()));
        } else {
            QVERIFY(writeRecording(m_host.path, r));
            // The queued answer cancels the options dialog.
            m_host.accept = false;
        }
        ScriptedPrompt prompt;
        QCOMPARE(int(runAnalysisButton(sleepVariant(), m_host, &m_alpha, &m_sigma)), outcome);
        // Only the "no file" row's line holds %1. It is filled in from the path after that branch
        // has changed it.
        if (!lines.isEmpty() && lines.first().contains("%1"))
            lines.first() = lines.first().arg(m_host.path);
        QCOMPARE(m_host.lines, lines);
        QCOMPARE(prompt.texts(), boxes);
        // The crash box has an empty title, which DialogPromptHandler turns into the program's
        // name through windowTitleOrProgramName.
        if (!boxes.isEmpty())
            QCOMPARE(prompt.messages.first().title, QString());
        // Every early end leaves the output directory empty and never feeds the posture viewer.
        QVERIFY(entries(m_host.outDir).isEmpty());
        QCOMPARE(m_host.postureRuns, 0);
    }

    void unreadableFileAfterDetection()
    {
        // A file that detection accepted but the run cannot open.
        QVERIFY(writeRecording(m_host.path, makeRecording({{10.0, 8}})));
        // Removed after writing, so the path names no file when analyze() runs.
        QFile::remove(m_host.path);
        QCOMPARE(analyze(sleepVariant(), m_host, &m_alpha, &m_sigma), AnalysisOutcome::InputProblem);
        // This log line quotes the path, unlike the "no file" line of endsEarly.
        QCOMPARE(m_host.lines, QStringList{"Problem with input file \"" + m_host.path + "\""});
        // Or whose header no longer reads.
        QFile f(m_host.path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 3000 spaces: a file that exists but holds no readable header.
        f.write(QByteArray(3000, ' '));
        f.close();
        m_host.lines.clear();
        QCOMPARE(analyze(sleepVariant(), m_host, &m_alpha, &m_sigma), AnalysisOutcome::InputProblem);
        QCOMPARE(m_host.lines, QStringList{"Problem with input file \"" + m_host.path + "\""});
    }

    void onlyTheStateFileWithoutSummaries()
    {
        QVERIFY(writeRecording(m_host.path, makeRecording({{45.0, 40}})));
        // With rrFile off, only the .edf state file is written, with no summary and no epoch file.
        m_host.rrFile = false;
        QCOMPARE(analyze(sleepVariant(), m_host, &m_alpha, &m_sigma), AnalysisOutcome::Finished);
        QCOMPARE(entries(m_host.outDir), QStringList{QString(kBase) + "_hyp.edf"});
    }

    void shortRecordings_data()
    {
        QTest::addColumn<int>("packets");  // 0: a range that starts after the recording
        QTest::addColumn<QString>("base");
        // Three packets at 250 ms spacing put the end 500 ms after the start, less than a second.
        QTest::newRow("below one second: no second at all") << 3 << QString(kBase);
        // 28 packets put the end 6.75 s after the start (250 ms × 27).
        QTest::newRow("seven seconds") << 28 << QString(kBase);
        // The range rule keeps one packet whatever the range: here the last one.
        QTest::newRow("range after the recording") << 0 << "E20140105_224317_42";
    }

    void shortRecordings()
    {
        // Fewer than 8 seconds: no state file (a file without records is refused by EDF+
        // readers), and the log says so; the text files are written.
        QFETCH(int, packets);
        QFETCH(QString, base);
        QVERIFY(writeRecording(m_host.path, makeRecording({{45.0, 16}})));
        // Narrows the 16-s recording through the options dialog's start and end.
        m_host.edit = [packets](ConvertOptionsChoices &c) {
            if (packets > 0)
                c.end = c.start.addMSecs(250 * (packets - 1));
            else
                c.start = c.end.addSecs(10);
        };
        QCOMPARE(analyze(sleepVariant(), m_host, &m_alpha, &m_sigma), AnalysisOutcome::Finished);
        QCOMPARE(entries(m_host.outDir), (QStringList{base + "_hyp.txt", base + "_hyp_sum.txt"}));
        // The summary has no trailing newline, and the epoch file is written but empty.
        QCOMPARE(readAll(m_host.outDir + base + "_hyp_sum.txt"), QByteArray("<Sleep> (not for medical use)\nNo Sleep detected"));
        QCOMPARE(readAll(m_host.outDir + base + "_hyp.txt"), QByteArray());
        QCOMPARE(m_host.lines, (QStringList{"PDN#42: fewer than 8 seconds analysed, no state file written",
                                            ">> Sleep Analysis Finished in 0 seconds"}));
        // Only the info text is checked here; the number of posture runs is not.
        QVERIFY(m_host.posture.infoText.isEmpty());
    }

    void overwriteQuestions_data()
    {
        QTest::addColumn<QStringList>("existing");     // suffixes of files there before
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("titles");       // of the boxes asked
        QTest::addColumn<QStringList>("rewritten");    // suffixes written by the run
        QTest::addColumn<bool>("finished");
        // Questions come in the order summary, epoch file, state file, and only for outputs
        // already present. A Cancel ends the run as OverwriteDeclined.
        QTest::newRow("summary declined: nothing written")
            << QStringList{"_hyp_sum.txt", "_hyp.txt", "_hyp.edf"} << QList<int>{Prompt::Cancel}
            << QStringList{"Output Text File exists"} << QStringList() << false;
        // The summary that was answered Ok stays rewritten even though the run ends declined.
        QTest::newRow("epoch file declined: the summary stays written")
            << QStringList{"_hyp_sum.txt", "_hyp.txt", "_hyp.edf"} << QList<int>{Prompt::Ok, Prompt::Cancel}
            << QStringList{"Output Text File exists", "Output File exists"} << QStringList{"_hyp_sum.txt"} << false;
        // Only the state file exists, so its question is the only one, and the text files are
        // written before the run is declined.
        QTest::newRow("state file declined")
            << QStringList{"_hyp.edf"} << QList<int>{Prompt::Cancel} << QStringList{"Out File exists"}
            << QStringList{"_hyp_sum.txt", "_hyp.txt"} << false;
        QTest::newRow("all overwritten")
            << QStringList{"_hyp_sum.txt", "_hyp.txt", "_hyp.edf"} << QList<int>{Prompt::Ok, Prompt::Ok, Prompt::Ok}
            << QStringList{"Output Text File exists", "Output File exists", "Out File exists"}
            << QStringList{"_hyp_sum.txt", "_hyp.txt", "_hyp.edf"} << true;
    }

    void overwriteQuestions()
    {
        QFETCH(QStringList, existing);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, rewritten);
        QFETCH(bool, finished);
        QVERIFY(writeRecording(m_host.path, makeRecording({{45.0, 40}})));
        // Each existing output holds the three bytes "old", which a rewrite replaces.
        for (const QString &suffix : existing) {
            QFile f(m_host.outDir + kBase + suffix);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        ScriptedPrompt prompt;
        for (int a : answers)
            prompt.answerMessage(a);
        const AnalysisOutcome result = analyze(sleepVariant(), m_host, &m_alpha, &m_sigma);
        QCOMPARE(result, finished ? AnalysisOutcome::Finished : AnalysisOutcome::OverwriteDeclined);
        QStringList asked;
        for (const Prompt::MessageRequest &m : prompt.messages) {
            asked.append(m.title);
            // Every question has the same informative text and Ok|Cancel buttons; only the titles
            // differ.
            QCOMPARE(m.informativeText, QStringLiteral("Do you want to overwrite?"));
            QCOMPARE(m.buttons, int(Prompt::Ok | Prompt::Cancel));
        }
        QCOMPARE(asked, titles);
        // The state file's question names no file, while the text files' questions name theirs.
        if (!prompt.messages.isEmpty())
            QCOMPARE(prompt.messages.first().text,
                     existing.first() == "_hyp.edf"
                         ? QStringLiteral("Out file exists in selected directory.")
                         : QStringLiteral("Out file %1 exists in selected directory.").arg(QString(kBase) + existing.first()));
        for (const char *suffix : {"_hyp_sum.txt", "_hyp.txt", "_hyp.edf"}) {
            const QByteArray bytes = readAll(m_host.outDir + kBase + suffix);
            // A rewritten output is non-empty and not "old"; any other output is absent or still
            // "old".
            if (rewritten.contains(QLatin1String(suffix)))
                QVERIFY2(!bytes.isEmpty() && bytes != "old", suffix);
            else
                QVERIFY2(bytes.isEmpty() || bytes == "old", suffix);
        }
        QCOMPARE(m_host.lines.join('\n').contains("Finished, Saved in"), finished);
    }

    void outputsThatCannotBeWritten_data()
    {
        QTest::addColumn<bool>("rrFile");
        QTest::newRow("text files") << true;
        QTest::newRow("state file") << false;
    }

    void outputsThatCannotBeWritten()
    {
        QFETCH(bool, rrFile);
        QVERIFY(writeRecording(m_host.path, makeRecording({{45.0, 40}})));
        // A directory that does not exist, so the first output attempted fails.
        m_host.outDir = m_dir->filePath("no such directory") + '/';
        m_host.rrFile = rrFile;
        QCOMPARE(analyze(sleepVariant(), m_host, &m_alpha, &m_sigma), AnalysisOutcome::OutputProblem);
        QCOMPARE(m_host.lines, QStringList{"Problem with output files"});
    }

    // A disk that fills up while an output is written: the run ends with the output
    // problem and no finish line, that output and those after it keep what was there,
    // and no temporary file is left.
    void fullDiskKeepsTheOutputs_data()
    {
        QTest::addColumn<bool>("meditation");
        QTest::addColumn<bool>("rrFile");
        QTest::addColumn<int>("failing");  // the output that does not fit: summary, epoch scores, state file
        QTest::addColumn<bool>("partly");  // all but its last byte fit, else nothing fits
        QTest::newRow("summary, nothing fits") << false << true << 0 << false;
        QTest::newRow("summary, one byte short") << false << true << 0 << true;
        QTest::newRow("epoch scores, one byte short") << false << true << 1 << true;
        QTest::newRow("state file, one byte short") << false << true << 2 << true;
        QTest::newRow("state file alone, nothing fits") << false << false << 2 << false;
        QTest::newRow("meditation state file, one byte short") << true << true << 2 << true;
    }
    void fullDiskKeepsTheOutputs()
    {
        QFETCH(bool, meditation);
        QFETCH(bool, rrFile);
        QFETCH(int, failing);
        QFETCH(bool, partly);
        const StagingVariant &variant = meditation ? meditationVariant() : sleepVariant();
        const QStringList suffixes = meditation ? QStringList{"_med_sum.txt", "_med.txt", "_med.edf"}
                                                : QStringList{"_hyp_sum.txt", "_hyp.txt", "_hyp.edf"};
        // Five minutes head-up: the sleep summary is shorter than the epoch scores.
        QVERIFY(writeRecording(m_host.path, makeRecording({{45.0, 300, 0}})));
        m_host.rrFile = rrFile;
        const QString out = m_host.outDir + kBase;
        QList<QByteArray> fresh;
        {
            ScriptedPrompt prompt;
            QCOMPARE(analyze(variant, m_host, &m_alpha, &m_sigma), AnalysisOutcome::Finished);
        }
        QStringList written;
        for (const QString &suffix : suffixes) {
            fresh.append(readAll(out + suffix));
            // An output that was not written reads empty (the text files when rrFile is off) and
            // is left out.
            if (!fresh.last().isEmpty())
                written.append(QString(kBase) + suffix);
        }
        written.sort();
        // The size limit in bytes. With partly set it is one less than the failing output's fresh
        // size, so a 500-byte state file gets 499; otherwise it is 0.
        const rlim_t room = partly ? rlim_t(fresh.at(failing).size() - 1) : 0;
        // The outputs written before the failing one must fit under the same limit; otherwise an
        // earlier output would be the one to fail.
        for (int i = 0; i < failing; ++i)
            QVERIFY(fresh.at(i).size() <= qsizetype(room));  // the outputs before it fit
        // Every written output is reset to "old", so each one is asked about and a kept file can
        // be recognised.
        for (const QString &name : std::as_const(written)) {
            QFile f(m_host.outDir + name);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write("old"), 3);
        }

        m_host.lines.clear();
        ScriptedPrompt prompt;
        // Three Ok answers, one for each possible overwrite question.
        for (int i = 0; i < 3; ++i)
            prompt.answerMessage(Prompt::Ok);  // overwrite
        AnalysisOutcome outcome = AnalysisOutcome::Finished;
        {
            // The limit lasts only for this scope, around the run alone.
            const FileSizeLimit limit(room);
            QVERIFY(limit.isSet());
            outcome = analyze(variant, m_host, &m_alpha, &m_sigma);
        }
        QCOMPARE(outcome, AnalysisOutcome::OutputProblem);
        QCOMPARE(m_host.lines, QStringList{"Problem with output files"});
        for (int i = 0; i < suffixes.size(); ++i) {
            if (fresh.at(i).isEmpty())
                continue;
            // Outputs before the failing one hold the fresh content; the failing one and those
            // after it still read "old".
            QCOMPARE(readAll(out + suffixes.at(i)), i < failing ? fresh.at(i) : QByteArray("old"));
        }
        // No extra file is left: the directory lists just the outputs written before.
        QCOMPARE(entries(m_host.outDir), written);
    }

    // Under an address-space bound, in a fresh process, from no room at all up to the room
    // the whole run needs: every run that cannot have its memory (the reading, the band
    // levels, the staging, the files made in memory) ends with the memory line and no
    // finish line, and the process goes on; the files it leaves are whole.
    void memoryThatRunsOut_data()
    {
        QTest::addColumn<bool>("meditation");
        QTest::newRow("sleep") << false;
        QTest::newRow("meditation") << true;
    }
    void memoryThatRunsOut()
    {
        QFETCH(bool, meditation);
        static const char variable[] = "TAMRELO_ANALYSIS_BOUND_CHILD";
        IN_A_FRESH_PROCESS_UNDER_A_BOUND(variable);
        const StagingVariant &variant = meditation ? meditationVariant() : sleepVariant();
        // One hour: 1800 s at 45 Hz with Z = 0, then 1800 s at 2 Hz.
        QVERIFY(writeRecording(m_host.path, makeRecording({{45.0, 1800, 0}, {2.0, 1800}})));
        ScriptedPrompt prompt;
        const QString memoryLine = "Not enough memory to read " + m_host.path;
        // Maps each output name to its contents, so the files left by bounded runs can be compared
        // with those of the full run.
        const auto leftFiles = [this] {
            QMap<QString, QByteArray> files;
            for (const QString &name : entries(m_host.outDir))
                files[name] = readAll(m_host.outDir + name);
            return files;
        };
        // Every attempt starts with an empty output directory and an empty log, so what it leaves
        // is its own.
        const auto clearOut = [this] {
            for (const QString &name : entries(m_host.outDir))
                QFile::remove(m_host.outDir + name);
            m_host.lines.clear();
        };
        // The bounded runs come first: the first run of the process is the first to
        // transform, as after the program's start.
        QList<QPair<QString, QMap<QString, QByteArray>>> left;
        QStringList fitLines;
        bool ranShort = false;
        // Room grows in 4-KiB steps up to 64 MiB and stops after the first run that finishes: at
        // most 16385 attempts, counting room 0.
        for (qint64 room = 0; room <= 64 * 1024 * 1024 && fitLines.isEmpty(); room += 4 * 1024) {
            const QString at = QStringLiteral("with %1 KiB: ").arg(room / 1024);
            clearOut();
            AnalysisOutcome outcome = AnalysisOutcome::Finished;
            bool threw = false;
            // The bound is lifted straight after the run, before any check runs.
            QVERIFY(boundAddressSpace(room));
            try {
                outcome = analyze(variant, m_host, &m_alpha, &m_sigma);
            } catch (...) {
                threw = true;
            }
            QVERIFY(boundAddressSpace(-1));
            const QString lines = m_host.lines.join('\n');
            // An exception escaping analyze() fails the row, with the room and the log in the
            // message.
            QVERIFY2(!threw, qPrintable(at + lines));
            // The files of every attempt are kept, including the finishing one, which becomes
            // left.last().
            left.append({at, leftFiles()});
            if (outcome == AnalysisOutcome::Finished) {
                fitLines = m_host.lines;
                // fitLines is no longer empty, so the loop condition ends the search after this
                // run.
                continue;
            }
            ranShort = true;
            QVERIFY2(outcome == AnalysisOutcome::NotEnoughMemory, qPrintable(at + lines));
            QVERIFY2(!m_host.lines.isEmpty() && m_host.lines.last() == memoryLine, qPrintable(at + lines));
            QVERIFY2(m_host.lines.filter("Finished").isEmpty(), qPrintable(at + lines));
        }
        // At least one run must fall short and one must finish within 64 MiB.
        QVERIFY(ranShort);
        QVERIFY(!fitLines.isEmpty());
        // Without a bound: the run that fit is the whole run, and every file left is whole.
        clearOut();
        QCOMPARE(analyze(variant, m_host, &m_alpha, &m_sigma), AnalysisOutcome::Finished);
        // The bounded run that finished logged exactly what the unbounded run logs.
        QCOMPARE(fitLines, m_host.lines);
        const QMap<QString, QByteArray> whole = leftFiles();
        // The last bounded run left the same file names as the full run. Every file that any
        // attempt left, short or not, is byte-equal to the full run's file.
        QCOMPARE(left.last().second.keys(), whole.keys());
        for (const auto &[at, files] : std::as_const(left)) {
            for (auto file = files.cbegin(); file != files.cend(); ++file)
                QVERIFY2(file.value() == whole.value(file.key()), qPrintable(at + file.key()));
        }
    }

    void profileAndRecordingFields()
    {
        // The profile's name is not ASCII; the input's recording field has one word only
        // (as another program may write it).
        QCOMPARE(writeConfigFile({"Name\tJ\u00FCrgen", "Sex\tF", "DOB\t01-FEB-1980"}), 0);
        // The input's patient field, which is kept when the profile is off.
        QVERIFY(writeRecording(m_host.path, makeRecording({{45.0, 16}}), "P1 M 02-MAR-1970 Input_Patient"));
        {
            QFile f(m_host.path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Overwrites the 80-byte recording field at offset 88 with one word padded with
            // spaces.
            f.seek(88);
            f.write(QByteArray("YRVKV007").leftJustified(80, ' '));
        }
        m_host.useProfile = true;
        QCOMPARE(analyze(sleepVariant(), m_host, &m_alpha, &m_sigma), AnalysisOutcome::Finished);
        // The PDN in the file name is 7, taken from the rewritten recording field.
        const QString name = m_host.outDir + "E20140105_224302_7_hyp.edf";
        QByteArray edf = readAll(name);
        // The profile's non-ASCII letter comes out as "_", after X for the patient code, F for the
        // sex and the profile's birth date.
        QCOMPARE(edf.mid(8, 80).trimmed(), QByteArray("X F 01-FEB-1980 J_rgen"));
        // The one-word field gains the Startdate prefix and X X before the word that was read.
        QCOMPARE(edf.mid(88, 80).trimmed(), QByteArray("Startdate 05-JAN-2014 X X YRVKV007"));
#ifdef TAMRELO_HAVE_EDFLIB
        QCOMPARE(readWithEdflib(name).result, 0);
#endif
        // Without the profile the input's patient field is kept.
        m_host.useProfile = false;
        // The first run's output exists now, so this run meets an overwrite question, which the
        // ScriptedPrompt records.
        ScriptedPrompt prompt;
        QCOMPARE(analyze(sleepVariant(), m_host, &m_alpha, &m_sigma), AnalysisOutcome::Finished);
        edf = readAll(name);
        QCOMPARE(edf.mid(8, 80).trimmed(), QByteArray("P1 M 02-MAR-1970 Input_Patient"));
        QFile::remove(QString::fromLatin1(kConfigFileName));
    }

    void thresholdsFromTheSettingsFile()
    {
        // With a Delta TH1 far below every D each second votes S2 (and none votes wake),
        // so the 45-Hz epoch that the defaults call Wake is S2.
        QVERIFY(writeRecording(m_host.path, makeRecording({{45.0, 32}})));
        // Keys and values are separated by tabs, one per line; only DeltaTH1 is negative.
        QCOMPARE(writeConfigFile({"Sleep_DeltaTH2\t200", "Sleep_DeltaTH1\t-200", "Sleep_ThetaTH\t200",
                                  "Sleep_SigmaTH\t200", "Sleep_G1TH\t200"}),
                 0);
        QCOMPARE(analyze(sleepVariant(), m_host, &m_alpha, &m_sigma), AnalysisOutcome::Finished);
        QCOMPARE(readAll(m_host.outDir + kBase + "_hyp.txt"), QByteArray("0\t3\n"));
        QFile::remove(QString::fromLatin1(kConfigFileName));
    }

private:
    // Held by pointer so that init() can make a fresh directory for each test and cleanup() can
    // delete it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previous;
    ScriptedHost m_host;
    // Band centres that runs read and update through pointers; init() sets them back for each
    // test.
    float m_alpha = 9.0f;
    float m_sigma = 11.5f;
};

// A QCoreApplication without widgets: prompts and the options dialog go through ScriptedPrompt and
// ScriptedHost.
QTEST_GUILESS_MAIN(TestAnalysisRun)
#include "tst_analysisrun.moc"
