#include "files/rrtext.h"

#include "scriptedprompt.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

}

class TestRrText : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void writesNewFile();
    void onePeakGivesEmptyFile();
    void overwrite_data();
    void overwrite();
    void failures();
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
        prompt.answerMessage(Prompt::Ok); // /dev/full exists, so the question comes first
        QCOMPARE(writeRrText("/dev/full", {256, 461}, 256), int(RrTextFailed));
    }
    // No sampling rate: nothing is written, nothing divides by zero.
    const QString path = dir.filePath("rr.txt");
    QCOMPARE(writeRrText(path, {1, 2}, 0), int(RrTextFailed));
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestRrText)
#include "tst_rrtext.moc"
