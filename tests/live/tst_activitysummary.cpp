/*
 * Tests the activity summary texts and the save path of saveActivitySummary. The screen text, file
 * text and file name are checked against exact strings. Saving runs against ScriptedPrompt, which
 * records each file and message request and returns answers queued with answerFile and
 * answerMessage. Each save test queues a directory and, when a file is already in the way, the
 * overwrite answer. The test then checks the returned enum, the recorded requests and the bytes on
 * disk together, and FileSizeLimit caps how much the process may write so that writes fail as on a
 * full disk.
 */
#include "live/activitysummary.h"

#include "device/devicetime.h"
#include "filesizelimit.h"
#include "scriptedprompt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

ActivityCounts sample()
{
    // Seconds are counts divided by four, truncated, and percentages are count × 100 / total,
    // truncated: a total of 130 gives 32 s, 41 gives 10 s, and 41 × 100 / 130 = 31.5 shows as 31%.
    ActivityCounts c;
    c.low = 41;
    c.medium = 22;
    c.high = 9;
    c.intense = 3;
    c.total = 130;  // 55 packets below 6 dB
    c.steps = 17;
    return c;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // "<missing>" never equals a summary, so an absent file fails the comparison instead of
    // reading as empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Its fields appear as digits in every expected file name below.
const QDateTime kStart = QDateTime(QDate(2013, 3, 4), QTime(5, 6, 7));

}

class TestActivitySummary : public QObject {
    Q_OBJECT
private slots:
    void screenText_data();
    void screenText();
    void fileBytes_data();
    void fileBytes();
    void fileName();
    void saveWritesChosenDirectory();
    void cancelledChooserWritesNothing();
    void existingFileAsked_data();
    void existingFileAsked();
    void unwritableFileWarns();
    void fullDiskWarnsAndKeepsTheFile_data();
    void fullDiskWarnsAndKeepsTheFile();
};

void TestActivitySummary::screenText_data()
{
    QTest::addColumn<ActivityCounts>("counts");
    QTest::addColumn<QString>("text");
    // Nothing counted gives an empty screen text, while the file text still gets its first line.
    QTest::newRow("nothing counted") << ActivityCounts() << QString();
    QTest::newRow("sample") << sample()
                            << "Activity Time: 32s\nPedometer: 17steps\nLowAct:  10s 31%\nMedAct:  5s 16%\n"
                               "HighAct: 2s 6%\nIntense: 0s 2%";
    // One of three packets is 33%, while three packets are 0 s.
    ActivityCounts third;
    third.low = 1;
    third.total = 3;
    QTest::newRow("truncating") << third
                                << "Activity Time: 0s\nPedometer: 0steps\nLowAct:  0s 33%\nMedAct:  0s 0%\n"
                                   "HighAct: 0s 0%\nIntense: 0s 0%";
    // Percentages of a long run stay right where count x 100 leaves 32 bits.
    ActivityCounts months;
    // 30,000,000 × 100 is 3,000,000,000, more than a signed 32-bit int holds; the row expects the
    // exact 75%.
    months.intense = 30000000;
    months.total = 40000000;
    QTest::newRow("long run") << months
                              << "Activity Time: 10000000s\nPedometer: 0steps\nLowAct:  0s 0%\nMedAct:  0s 0%\n"
                                 "HighAct: 0s 0%\nIntense: 7500000s 75%";
}

void TestActivitySummary::screenText()
{
    QFETCH(ActivityCounts, counts);
    QFETCH(QString, text);
    QCOMPARE(activityScreenSummary(counts), text);
}

void TestActivitySummary::fileBytes_data()
{
    QTest::addColumn<ActivityCounts>("counts");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("nothing counted") << ActivityCounts() << QByteArray("Activity Time: 0s\n");
    // The file text writes "17 steps" with a space where the screen text has "17steps"; the other
    // lines are the same.
    QTest::newRow("sample") << sample()
                            << QByteArray("Activity Time: 32s\nPedometer: 17 steps\nLowAct:  10s 31%\n"
                                          "MedAct:  5s 16%\nHighAct: 2s 6%\nIntense: 0s 2%");
}

void TestActivitySummary::fileBytes()
{
    QFETCH(ActivityCounts, counts);
    QFETCH(QByteArray, bytes);
    QCOMPARE(activityFileSummary(counts), bytes);
}

void TestActivitySummary::fileName()
{
    QCOMPARE(activitySummaryFileName(kStart, 7), QStringLiteral("E20130304_050607_7_act.txt"));
    // 255 shows the number written in full, without padding.
    QCOMPARE(activitySummaryFileName(kStart, 255), QStringLiteral("E20130304_050607_255_act.txt"));
}

void TestActivitySummary::saveWritesChosenDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ScriptedPrompt prompt;
    // With no file of that name in the chosen directory, no message is shown.
    prompt.answerFile(dir.path());
    QCOMPARE(saveActivitySummary(sample(), kStart, 12), ActivitySummarySave::Written);
    QCOMPARE(prompt.files.size(), 1);
    QCOMPARE(prompt.files[0].kind, Prompt::FileRequest::ExistingDirectory);
    QCOMPARE(prompt.files[0].caption, QStringLiteral("Activity Summary Output Directory"));
    // The chooser opens at the process's current directory.
    QCOMPARE(prompt.files[0].directory, QDir::currentPath());
    QVERIFY(prompt.messages.isEmpty());
    QCOMPARE(readAll(dir.filePath("E20130304_050607_12_act.txt")), activityFileSummary(sample()));
}

void TestActivitySummary::cancelledChooserWritesNothing()
{
    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    const QString old = QDir::currentPath();
    // The chooser starts in the current directory, so it is made an empty temporary one where any
    // stray file would be seen; it is restored before the checks, so a failing check cannot leave
    // it changed.
    QVERIFY(QDir::setCurrent(cwd.path()));
    ScriptedPrompt prompt;  // no answer: the chooser is cancelled
    const ActivitySummarySave result = saveActivitySummary(sample(), kStart, 12);
    QDir::setCurrent(old);
    QCOMPARE(result, ActivitySummarySave::NoDirectory);
    QVERIFY(prompt.messages.isEmpty());
    QVERIFY(QDir(cwd.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // The root is checked too, because the name joined to an empty directory path would land
    // there.
    QVERIFY(!QFile::exists(QStringLiteral("/E20130304_050607_12_act.txt")));
}

void TestActivitySummary::existingFileAsked_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("replaced");
    // Ok replaces the file and Cancel keeps it; the int columns carry the enum values through the
    // test data.
    QTest::newRow("overwrite") << int(Prompt::Ok) << int(ActivitySummarySave::Written) << true;
    QTest::newRow("keep") << int(Prompt::Cancel) << int(ActivitySummarySave::Kept) << false;
}

void TestActivitySummary::existingFileAsked()
{
    QFETCH(int, answer);
    QFETCH(int, result);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    const QString path = dir.filePath("E20130304_050607_3_act.txt");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Longer than the new summary, so a write that did not truncate would leave old bytes at
        // the end and fail the comparison.
        f.write("older summary, longer than the new one would be if not truncated ......................");
    }
    const QByteArray before = readAll(path);
    ActivityCounts few;
    // Eight packets, four of them low.
    few.total = 8;
    few.low = 4;

    ScriptedPrompt prompt;
    prompt.answerFile(dir.path());
    prompt.answerMessage(answer);
    QCOMPARE(int(saveActivitySummary(few, kStart, 3)), result);
    QCOMPARE(prompt.messages.size(), 1);
    const Prompt::MessageRequest &ask = prompt.messages[0];
    QCOMPARE(ask.title, QStringLiteral("Output Text File existed"));
    QCOMPARE(ask.text, QStringLiteral("Out file E20130304_050607_3_act.txt existed in selected directory."));
    QCOMPARE(ask.informativeText, QStringLiteral("Do you want to overwrite?"));
    QCOMPARE(ask.buttons, int(Prompt::Ok | Prompt::Cancel));
    QCOMPARE(readAll(path), replaced ? activityFileSummary(few) : before);
}

void TestActivitySummary::unwritableFileWarns()
{
    // A directory stands where the file would go.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("E20130304_050607_9_act.txt"));
    ScriptedPrompt prompt;
    prompt.answerFile(dir.path());
    prompt.answerMessage(Prompt::Ok);  // overwrite
    QCOMPARE(saveActivitySummary(sample(), kStart, 9), ActivitySummarySave::Failed);
    // The first message is the overwrite question, because the name already exists; the second is
    // the warning.
    QCOMPARE(prompt.messages.size(), 2);
    const Prompt::MessageRequest &warning = prompt.messages.last();
    QCOMPARE(warning.icon, Prompt::Icon::Warning);
    QVERIFY(warning.text.contains("E20130304_050607_9_act.txt"));
    // The directory is still there after the failed save.
    QVERIFY(QFileInfo(dir.filePath("E20130304_050607_9_act.txt")).isDir());
}

// A disk that fills up while the summary is written: the warning, and the file that was
// there kept as it was.
void TestActivitySummary::fullDiskWarnsAndKeepsTheFile_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("partly");  // all but the last byte fit, else nothing fits
    QTest::newRow("new file, nothing fits") << false << false;
    QTest::newRow("new file, one byte short") << false << true;
    QTest::newRow("overwrite, nothing fits") << true << false;
    QTest::newRow("overwrite, one byte short") << true << true;
}

void TestActivitySummary::fullDiskWarnsAndKeepsTheFile()
{
    QFETCH(bool, existing);
    QFETCH(bool, partly);
    QTemporaryDir dir;
    const QString name = QStringLiteral("E20130304_050607_12_act.txt");
    const QByteArray old = "Activity Time: 5s\n";
    if (existing) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(old), old.size());
    }
    const QByteArray bytes = activityFileSummary(sample());
    ScriptedPrompt prompt;
    prompt.answerFile(dir.path());
    prompt.answerMessage(Prompt::Ok);  // overwrite
    ActivitySummarySave result = ActivitySummarySave::Written;
    {
        // The limit holds only inside this block, so reading and listing afterwards are not
        // limited; with partly set, it is one byte under the summary's size.
        const FileSizeLimit limit(partly ? rlim_t(bytes.size() - 1) : 0);
        QVERIFY(limit.isSet());
        result = saveActivitySummary(sample(), kStart, 12);
    }
    QCOMPARE(result, ActivitySummarySave::Failed);
    // An existing file first brings the overwrite question, so the warning is then the second
    // message.
    QCOMPARE(prompt.messages.size(), existing ? 2 : 1);
    QCOMPARE(prompt.messages.last().icon, Prompt::Icon::Warning);
    QCOMPARE(prompt.messages.last().text, "Out file " + name + " could not be written in selected directory.");
    // Files and Hidden together: no other file, hidden ones included, may be left behind, and an
    // existing file keeps its old bytes.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), existing ? QStringList{name} : QStringList());
    if (existing)
        QCOMPARE(readAll(dir.filePath(name)), old);
}

QTEST_APPLESS_MAIN(TestActivitySummary)
#include "tst_activitysummary.moc"
