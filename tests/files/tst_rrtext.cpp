/*
 * Tests rrText, which turns peak sample positions and a sampling rate into one line per
 * consecutive pair (the time of the later peak, then the interval since the earlier one, both in
 * seconds), and writeRrText, which puts that text in a file. Fixed cases check the format, and a
 * long-double reference checks a wide sweep of counts and rates line by line. The file tests
 * answer and record the overwrite question through ScriptedPrompt and make the disk fill up
 * through FileSizeLimit, each in its own QTemporaryDir.
 */
#include "files/rrtext.h"

#include "filesizelimit.h"
#include "scriptedprompt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <cmath>
#include <cstdio>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>" rather than as empty, so a test that
    // expects an existing empty file fails when no file was made.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The text as the extended-precision form makes it, value by value: what every line must
// stay, byte for byte.
void appendReferenceSeconds(QByteArray &out, qint64 samples, int fs)
{
    // Whole seconds come from integer division, which truncates toward zero, so a negative
    // interval from peaks that go backwards keeps its sign here and in the milliseconds.
    const qint64 seconds = samples / fs;
    // The rate passes through float before the long-double division. Example: 461 samples at 256
    // Hz gives 1800.78..., truncated to 1800.
    const long double ms = std::trunc((long double)samples / (long double)float(fs) * 1000.0L);
    // Only the milliseconds within the second are kept: 1800 becomes 800, so 461 at 256 Hz prints
    // as "1.800".
    const qint64 millis = qint64(std::fmod(ms, 1000.0L));
    // Two 64-bit values with their signs plus the dot fit in 48 bytes.
    char buf[48];
    const int len = std::snprintf(buf, sizeof buf, "%lld.%03lld", static_cast<long long>(seconds),
                                  static_cast<long long>(millis));
    out.append(buf, len);
}

QByteArray referenceText(const QVector<int> &peaks, int fs)
{
    QByteArray out;
    // Starts at the second peak because each line pairs a peak with the one before it, so zero or
    // one peak gives no lines.
    for (qsizetype i = 1; i < peaks.size(); ++i) {
        appendReferenceSeconds(out, peaks[i], fs);
        out += ' ';
        // Widened to 64 bits so that the difference of two ints near INT_MAX and 0 cannot
        // overflow.
        appendReferenceSeconds(out, qint64(peaks[i]) - peaks[i - 1], fs);
        out += '\n';
    }
    return out;
}

}

class TestRrText : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void everyValueAsInExtendedPrecision_data();
    void everyValueAsInExtendedPrecision();
    void writesNewFile();
    void onePeakGivesEmptyFile();
    void overwrite_data();
    void overwrite();
    void failures();
    void fullDisk_data();
    void fullDisk();
};

void TestRrText::lines_data()
{
    QTest::addColumn<QVector<int>>("peaks");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("256, 461") << QVector<int>{256, 461} << QByteArray("1.800 0.800\n");
    QTest::newRow("0, 300") << QVector<int>{0, 300} << QByteArray("1.171 1.171\n");
    QTest::newRow("peak at 1") << QVector<int>{0, 1} << QByteArray("0.003 0.003\n");
    QTest::newRow("every interval") << QVector<int>{100, 356, 612, 1000}
                                    << QByteArray("1.390 1.000\n2.390 1.000\n3.906 1.515\n");
    QTest::newRow("one peak") << QVector<int>{500} << QByteArray();
    QTest::newRow("none") << QVector<int>{} << QByteArray();
    // A day at 256 Hz: the seconds grow past 86400 without losing the milliseconds.
    QTest::newRow("late") << QVector<int>{22118000, 22118400} << QByteArray("86400.000 1.562\n");
}

void TestRrText::lines()
{
    QFETCH(QVector<int>, peaks);
    QFETCH(QByteArray, text);
    QCOMPARE(rrText(peaks, 256), text);
}

void TestRrText::everyValueAsInExtendedPrecision_data()
{
    QTest::addColumn<int>("fs");
    QTest::newRow("256 Hz") << 256;
    QTest::newRow("1 Hz") << 1;
    QTest::newRow("2 Hz") << 2;
    QTest::newRow("128 Hz") << 128;
    QTest::newRow("4096 Hz") << 4096;
    QTest::newRow("2^24 Hz") << (1 << 24);
    QTest::newRow("2^25 Hz, beyond the integer form") << (1 << 25);
    QTest::newRow("250 Hz, not a power of two") << 250;
    QTest::newRow("1000 Hz") << 1000;
    QTest::newRow("3 Hz") << 3;
}

// Every count up to 400000 (a day of intervals at 256 Hz and more), the counts on either
// side of each whole second and millisecond up to INT_MAX, and peaks that go backwards
// (negative intervals): each line as the extended-precision form writes it.
void TestRrText::everyValueAsInExtendedPrecision()
{
    QFETCH(int, fs);
    QVector<int> peaks;
    for (int v = 0; v <= 400000; ++v)
        peaks.append(v);
    // Base grows by factors of 7 up to INT_MAX. Each unit rounds it down to a whole multiple, and
    // the two counts on either side are added. For example, base 49 with unit 256 rounds to 0 and
    // adds 0, 1 and 2.
    for (qint64 base = 1; base <= INT_MAX; base *= 7) {
        for (qint64 unit : {qint64(fs), qint64(fs) * 1000, qint64(1000)}) {
            const qint64 m = base / unit * unit;
            for (qint64 d = -2; d <= 2; ++d)
                if (m + d >= 0 && m + d <= INT_MAX)
                    peaks.append(int(m + d));
        }
    }
    // The repeated INT_MAX and the drops to 0 make the largest negative intervals.
    for (int v : {INT_MAX, INT_MAX - 1, INT_MAX - fs, 0, INT_MAX, 12345, 3, 0, 1, INT_MAX / 2, INT_MAX / 3})
        peaks.append(v);
    const QByteArray text = rrText(peaks, fs);
    const QByteArray reference = referenceText(peaks, fs);
    // On a mismatch the lines are compared one by one, so the failure names the first differing
    // line instead of printing the whole text.
    if (text != reference) {
        const QList<QByteArray> a = text.split('\n'), b = reference.split('\n');
        for (int i = 0; i < qMin(a.size(), b.size()); ++i)
            QCOMPARE(a[i], b[i]);
    }
    QCOMPARE(text, reference);
}

void TestRrText::writesNewFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("E20240101_120000_7_RR.txt");
    ScriptedPrompt prompt;
    QCOMPARE(writeRrText(path, {256, 461, 717}, 256), int(RrTextWritten));
    QCOMPARE(readAll(path), QByteArray("1.800 0.800\n2.800 1.000\n")); // line feeds alone
    QVERIFY(prompt.messages.isEmpty()); // no question for a new file
}

void TestRrText::onePeakGivesEmptyFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rr.txt");
    // A single peak still creates the file, with no bytes in it.
    QCOMPARE(writeRrText(path, {42}, 256), int(RrTextWritten));
    QVERIFY(QFile::exists(path));
    QCOMPARE(QFileInfo(path).size(), 0);
}

void TestRrText::overwrite_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("ok") << int(Prompt::Ok) << int(RrTextWritten) << QByteArray("1.800 0.800\n");
    // Cancel leaves the old bytes, CRLF included, untouched and reports RrTextDeclined.
    QTest::newRow("cancel") << int(Prompt::Cancel) << int(RrTextDeclined) << QByteArray("old\r\ncontent");
}

void TestRrText::overwrite()
{
    QFETCH(int, answer);
    QFETCH(int, result);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("rr.txt");
    writeText(path, "old\r\ncontent");
    ScriptedPrompt prompt;
    prompt.answerMessage(answer);
    QCOMPARE(writeRrText(path, {256, 461}, 256), result);
    QCOMPARE(readAll(path), content);
    QCOMPARE(prompt.messages.size(), 1);
    const Prompt::MessageRequest &q = prompt.messages.first();
    QCOMPARE(q.title, QString("Out RR File Exists"));
    QCOMPARE(q.text, QString("Out RR file already exists in selected directory."));
    QCOMPARE(q.informativeText, QString("Do you want to overwrite?"));
    // The question must offer exactly Ok and Cancel.
    QCOMPARE(q.buttons, int(Prompt::Ok | Prompt::Cancel));
}

void TestRrText::failures()
{
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    // A directory that does not exist: the file cannot be opened.
    QCOMPARE(writeRrText(dir.filePath("missing/rr.txt"), {1, 2}, 256), int(RrTextFailed));
    // A full disk: the write fails.
    if (QFile::exists("/dev/full")) {
        // Writing to /dev/full fails for lack of space.
        prompt.answerMessage(Prompt::Ok); // /dev/full exists, so the question comes first
        QCOMPARE(writeRrText("/dev/full", {256, 461}, 256), int(RrTextFailed));
    }
    // No sampling rate: nothing is written, nothing divides by zero.
    const QString path = dir.filePath("rr.txt");
    // A zero rate must fail before the file is created.
    QCOMPARE(writeRrText(path, {1, 2}, 0), int(RrTextFailed));
    QVERIFY(!QFile::exists(path));
}

// A disk that fills up: an old text the user agreed to replace stays as it was, and no
// temporary stays beside it; a new text keeps what was written, as before.
void TestRrText::fullDisk_data()
{
    QTest::addColumn<QString>("quota");
    QTest::addColumn<bool>("old");
    for (const char *quota : {"0 B", "8 KB", "half the text"}) {
        QTest::addRow("%s, replacing an old text", quota) << QString::fromLatin1(quota) << true;
        QTest::addRow("%s, a new text", quota) << QString::fromLatin1(quota) << false;
    }
}

void TestRrText::fullDisk()
{
    QFETCH(QString, quota);
    QFETCH(bool, old);
    QVector<int> peaks;
    for (int i = 0; i < 1500; ++i)
        peaks.append(100 + i * 211 + (i % 7) * 13);
    const QByteArray text = rrText(peaks, 256);
    QVERIFY(text.size() > 16 * 1024);
    const rlim_t bytes = quota == "0 B" ? 0 : quota == "8 KB" ? 8192 : rlim_t(text.size() / 2);
    QTemporaryDir dir;
    const QString path = dir.filePath("E20240101_120000_7_RR.txt");
    if (old)
        writeText(path, "old\r\ncontent");
    ScriptedPrompt prompt;
    prompt.answerMessage(Prompt::Ok);
    int result = RrTextWritten;
    {
        // The size limit is held only inside these braces. Reading the result and listing the
        // directory happen after it ends.
        const FileSizeLimit limit(bytes);
        QVERIFY(limit.isSet());
        result = writeRrText(path, peaks, 256);
    }
    QCOMPARE(result, int(RrTextFailed));
    QCOMPARE(prompt.messages.size(), old ? 1 : 0);
    // A new text must keep exactly the first bytes allowed. With "0 B" the file must still exist
    // and be empty, since a missing file reads as "<missing>".
    QCOMPARE(readAll(path), old ? QByteArray("old\r\ncontent") : text.left(qsizetype(bytes)));
    // Hidden and system entries are listed too, so any temporary left beside the target makes the
    // list longer than one name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{"E20240101_120000_7_RR.txt"});
}

// Runs the tests without a GUI application; every question goes through ScriptedPrompt.
QTEST_GUILESS_MAIN(TestRrText)
#include "tst_rrtext.moc"
