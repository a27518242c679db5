/*
 * Runs the tag upload end to end against an emulated controller on a serial port, and checks the
 * tag file reader and trimmer. Each upload test sets the emulator's events and scripts the
 * directory and overwrite answers through ScriptedPrompt. It then opens the port, calls
 * uploadEventsToTagFile and checks the file written into a fresh temporary directory byte for
 * byte. The clock is pinned to kNow for the whole run, and the working directory is a temporary
 * one, so the prompt's default and stray files can be checked. The reader tests write files by
 * hand and check readTagFile's parsing, refusals and merge into an existing TagList.
 */
#include "device/devicetime.h"
#include "device/uclink.h"
#include "files/tagfile.h"
#include "filesizelimit.h"
#include "platform/clock.h"
#include "scriptedprompt.h"
#include "unwritablefolder.h"
#include "emulatedport.h"
#include "ucemulator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Events = QVector<QPair<qint64, quint8>>;
Q_DECLARE_METATYPE(Events)

namespace {

// The fixed present that the validity window is measured from. kNowName is its second in the form
// used in file names.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("20261216100000"), QStringLiteral("yyyyMMddhhmmss"));
const QString kNowName = QStringLiteral("20261216_100000");

qint64 nowTicks() { return ticksFromDateTime(kNow); }

// The first tick whose millisecond is `ms` after the present.
qint64 atMs(qint64 ms) { return nowTicks() + (ms * 4096 + 999) / 1000; }

// Every line ends in CR LF, the last one included, as the written files do.
QByteArray crlf(const QStringList &lines)
{
    QByteArray b;
    for (const QString &l : lines)
        b += l.toUtf8() + "\r\n";
    return b;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as a marker that no expected content matches.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

}

class TestTagFile : public QObject {
    Q_OBJECT

private:
    // The emulator lives for the whole run. m_out is replaced before each test, so outFiles sees
    // only that test's files.
    UcEmulator *m_emulator = nullptr;
    QTemporaryDir *m_out = nullptr;
    QTemporaryDir *m_cwd = nullptr;
    QString m_oldCwd;

    // Runs the upload against the emulator holding `events`.
    int upload(const Events &events, ScriptedPrompt &prompt, bool chooseDirectory = true)
    {
        m_emulator->setEvents(events);
        if (chooseDirectory)
            prompt.answerFile(m_out->path());
        PortHandle port = kInvalidPort;
        if (ucOpenOnALoadedMachine(&port) != 0)
            return -99;
        const int result = uploadEventsToTagFile(&port);
        ucClose(&port);
        return result;
    }
    QString outPath(const QString &dateTime) const
    {
        return QDir(m_out->path()).filePath(QStringLiteral("E") + dateTime + QStringLiteral("_TAG.txt"));
    }
    QStringList outFiles() const { return QDir(m_out->path()).entryList(QDir::Files); }

private slots:
    // The working directory changes first, so the prompt's default directory and any stray file
    // fall in m_cwd. TAMRELO_COM_PORTS is set to the emulator's port before any port is opened.
    void initTestCase()
    {
        m_oldCwd = QDir::currentPath();
        m_cwd = new QTemporaryDir;
        QVERIFY(QDir::setCurrent(m_cwd->path()));
        Clock::setNowSource([] { return kNow; });
        m_emulator = new UcEmulator;
        QVERIFY(m_emulator->isReady());
        qputenv("TAMRELO_COM_PORTS", m_emulator->portPath().toLocal8Bit());
    }
    void cleanupTestCase()
    {
        delete m_emulator;
        // The clock source is cleared and the old directory restored before the temporary one is
        // deleted.
        Clock::setNowSource({});
        QDir::setCurrent(m_oldCwd);
        delete m_cwd;
    }
    void init()
    {
        m_out = new QTemporaryDir;
        QVERIFY(m_out->isValid());
        // Extra reply bytes and silence set by one test are reset here so they do not reach the
        // next test.
        m_emulator->setEventReplyExtraBytes(0);
        m_emulator->setSilent(false);
    }
    void cleanup()
    {
        delete m_out;
        m_out = nullptr;
    }

    void upload_data()
    {
        QTest::addColumn<Events>("events");
        QTest::addColumn<QString>("dateTime");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("discarded");

        // Tick 0 lies outside the window and is discarded, yet the result still counts both events
        // read. Type 1 is written NEG, type 2 POS, and END repeats the last valid time.
        QTest::newRow("cleared clock discarded") << Events{{0, 1}, {nowTicks(), 1}} << kNowName
                                                 << QStringList{"0.000\tS" + kNowName, "0.000\tNEG", "0.000\tEND"} << 1;
        QTest::newRow("three-digit milliseconds")
            << Events{{nowTicks(), 1}, {atMs(1500), 2}, {atMs(61007), 2}} << kNowName
            << QStringList{"0.000\tS" + kNowName, "0.000\tNEG", "1.500\tPOS", "61.007\tPOS", "61.007\tEND"} << 0;
        // Type 3 writes no line of its own, but its time becomes the END time.
        QTest::newRow("other type moves the end") << Events{{nowTicks(), 1}, {atMs(2000), 3}} << kNowName
                                                  << QStringList{"0.000\tS" + kNowName, "0.000\tNEG", "2.000\tEND"} << 0;
        // The first valid event, at 5 s, names the file 100005. The event at 3 s is earlier than
        // it and is discarded, and the one at 6 s is written 1.000.
        QTest::newRow("earlier event discarded")
            << Events{{atMs(5000), 1}, {atMs(3000), 2}, {atMs(6000), 2}} << "20261216_100005"
            << QStringList{"0.000\tS20261216_100005", "0.000\tNEG", "1.000\tPOS", "1.000\tEND"} << 1;
        // Times are offsets from the whole second of the first valid event. A first event at 600
        // ms is therefore written 0.600, while the start line stays 0.000.
        QTest::newRow("origin is the named second")
            << Events{{atMs(600), 1}, {atMs(2250), 2}} << kNowName
            << QStringList{"0.000\tS" + kNowName, "0.600\tNEG", "2.250\tPOS", "2.250\tEND"} << 0;
        // atMs(-1) falls in 09:59:59 at its 999th millisecond, so that second names the file.
        QTest::newRow("origin second rolls over")
            << Events{{atMs(-1), 2}} << "20261216_095959"
            << QStringList{"0.000\tS20261216_095959", "0.999\tPOS", "0.999\tEND"} << 0;
        // The first event must lie strictly inside the window, later ones may touch its edge.
        QTest::newRow("window edges")
            << Events{{nowTicks() - kTagValidityWindow, 1}, {nowTicks() - kTagValidityWindow + 1, 1},
                      {nowTicks() + kTagValidityWindow, 2}, {nowTicks() + kTagValidityWindow + 1, 2}}
            << dateTimeFromTicks(nowTicks() - kTagValidityWindow + 1).toString("yyyyMMdd_hhmmss")
            << QStringList{"0.000\tS" + dateTimeFromTicks(nowTicks() - kTagValidityWindow + 1).toString("yyyyMMdd_hhmmss"),
                           formatTagSeconds(msFromTicks(nowTicks() - kTagValidityWindow + 1) % 1000) + "\tNEG",
                           formatTagSeconds(msFromTicks(nowTicks() + kTagValidityWindow)
                                            - msFromTicks(nowTicks() - kTagValidityWindow + 1) / 1000 * 1000) + "\tPOS",
                           formatTagSeconds(msFromTicks(nowTicks() + kTagValidityWindow)
                                            - msFromTicks(nowTicks() - kTagValidityWindow + 1) / 1000 * 1000) + "\tEND"}
            << 2;
    }
    void upload()
    {
        QFETCH(Events, events);
        QFETCH(QString, dateTime);
        QFETCH(QStringList, lines);
        QFETCH(int, discarded);
        ScriptedPrompt prompt;
        // The upload returns the number of events read, discarded ones included.
        QCOMPARE(upload(events, prompt), int(events.size()));

        QCOMPARE(prompt.files.size(), 1);
        // The directory is asked for once, as an existing directory starting at the working
        // directory.
        QCOMPARE(prompt.files.at(0).kind, Prompt::FileRequest::ExistingDirectory);
        QCOMPARE(prompt.files.at(0).caption, QStringLiteral("Tag File Out Directory"));
        QCOMPARE(prompt.files.at(0).directory, QDir::currentPath());
        QCOMPARE(outFiles(), QStringList{"E" + dateTime + "_TAG.txt"});
        QCOMPARE(readAll(outPath(dateTime)), crlf(lines));
        // Discards are reported in one Ok-only message, and only when there are any.
        if (discarded) {
            QCOMPARE(prompt.messages.size(), 1);
            QCOMPARE(prompt.messages.at(0).title, QStringLiteral("TAG Upload"));
            QCOMPARE(prompt.messages.at(0).text, QStringLiteral("%1 invalid tags discarded").arg(discarded));
            QCOMPARE(prompt.messages.at(0).informativeText, QString());
            QCOMPARE(prompt.messages.at(0).buttons, int(Prompt::Ok));
        } else {
            QVERIFY(prompt.messages.isEmpty());
        }
        // The events stay in the controller.
        QCOMPARE(m_emulator->eventCount(), int(events.size()));
    }

    void uploadExactBytes()
    {
        ScriptedPrompt prompt;
        // 10061 ms keeps all three decimals: 10.061.
        QCOMPARE(upload(Events{{atMs(250), 2}, {atMs(10061), 1}}, prompt), 2);
        QCOMPARE(readAll(outPath(kNowName)),
                 QByteArray("0.000\tS20261216_100000\r\n0.250\tPOS\r\n10.061\tNEG\r\n10.061\tEND\r\n"));
    }

    void uploadWritesNoFile_data()
    {
        QTest::addColumn<Events>("events");
        QTest::addColumn<int>("extraBytes");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("no events") << Events{} << 0 << 0 << QStringList{};
        // Six extra bytes make a reply with no whole record. The result is 0 events, yet the
        // discard message still appears, reporting 0.
        QTest::newRow("no whole record") << Events{} << 6 << 0 << QStringList{"0 invalid tags discarded"};
        // now + window is already outside the window for a first event, so neither event is valid.
        // There is then no directory question and no file.
        QTest::newRow("none valid") << Events{{0, 1}, {nowTicks() + kTagValidityWindow, 2}} << 0 << 0
                                    << QStringList{"2 invalid tags discarded"};
    }
    void uploadWritesNoFile()
    {
        QFETCH(Events, events);
        QFETCH(int, extraBytes);
        QFETCH(int, result);
        QFETCH(QStringList, texts);
        m_emulator->setEventReplyExtraBytes(extraBytes);
        ScriptedPrompt prompt;
        QCOMPARE(upload(events, prompt), result);
        QCOMPARE(prompt.texts(), texts);
        // These messages carry no title, unlike the message shown after a file is written.
        for (const auto &m : prompt.messages)
            QCOMPARE(m.title, QString());
        QVERIFY(prompt.files.isEmpty());
        QVERIFY(outFiles().isEmpty());
    }

    void cancelDirectory()
    {
        ScriptedPrompt prompt;
        // With no scripted directory answer the upload returns Cancelled. Nothing reaches the
        // output folder or the working directory.
        QCOMPARE(upload(Events{{nowTicks(), 1}}, prompt, false), int(TagUploadResult::Cancelled));
        QCOMPARE(prompt.files.size(), 1);
        QVERIFY(prompt.messages.isEmpty());
        QVERIFY(outFiles().isEmpty());
        QVERIFY(QDir::current().entryList(QDir::Files).isEmpty());
    }

    void overwrite_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("result");
        // Cancel at the overwrite question returns -1 and keeps the old file. Ok writes the file
        // and returns the one event read.
        QTest::newRow("declined") << int(Prompt::Cancel) << -1;
        QTest::newRow("accepted") << int(Prompt::Ok) << 1;
    }
    void overwrite()
    {
        QFETCH(int, answer);
        QFETCH(int, result);
        writeFile(outPath(kNowName), "old contents\r\n");
        ScriptedPrompt prompt;
        prompt.answerMessage(answer);
        QCOMPARE(upload(Events{{nowTicks(), 2}}, prompt), result);
        QCOMPARE(prompt.messages.size(), 1);
        const Prompt::MessageRequest &ask = prompt.messages.at(0);
        QCOMPARE(ask.title, QStringLiteral("TAG Upload"));
        QCOMPARE(ask.text, QStringLiteral("Out file already exists in selected directory."));
        QCOMPARE(ask.informativeText, QStringLiteral("Do you want to overwrite?"));
        QCOMPARE(ask.buttons, int(Prompt::Ok | Prompt::Cancel));
        QCOMPARE(readAll(outPath(kNowName)),
                 result < 0 ? QByteArray("old contents\r\n")
                            : QByteArray("0.000\tS20261216_100000\r\n0.000\tPOS\r\n0.000\tEND\r\n"));
    }

    // A disk that fills up while the file is written: a failed upload, the file that
    // was there kept as it was, and no word of discarded tags.
    void fullDisk_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("partly");  // all but the last byte fit, else nothing fits
        QTest::newRow("new file, nothing fits") << false << false;
        QTest::newRow("new file, one byte short") << false << true;
        QTest::newRow("overwrite, nothing fits") << true << false;
        QTest::newRow("overwrite, one byte short") << true << true;
    }
    void fullDisk()
    {
        QFETCH(bool, existing);
        QFETCH(bool, partly);
        const QByteArray old = "old contents\r\n";
        if (existing)
            writeFile(outPath(kNowName), old);
        const QByteArray written = "0.000\tS20261216_100000\r\n0.000\tPOS\r\n0.000\tEND\r\n";
        ScriptedPrompt prompt;
        prompt.answerMessage(Prompt::Ok);  // overwrite
        int result = 0;
        {
            // The size limit holds only inside this block: zero bytes, or one byte less than the
            // full file. The second upload below runs without it.
            const FileSizeLimit limit(partly ? rlim_t(written.size() - 1) : 0);
            QVERIFY(limit.isSet());
            // Tick 0 is discarded, yet no discard message may appear. The only message allowed is
            // the overwrite question when a file exists.
            result = upload(Events{{0, 1}, {nowTicks(), 2}}, prompt);
        }
        QCOMPARE(result, int(TagUploadResult::Failed));
        QCOMPARE(prompt.messages.size(), existing ? 1 : 0);
        QCOMPARE(outFiles(), existing ? QStringList{"E" + kNowName + "_TAG.txt"} : QStringList());
        if (existing)
            QCOMPARE(readAll(outPath(kNowName)), old);
        // A failed write leaves both events in the controller, so the retry below reads them
        // again.
        QCOMPARE(m_emulator->eventCount(), 2);
        // With room again the same upload writes the file.
        ScriptedPrompt again;
        again.answerMessage(Prompt::Ok);
        QCOMPARE(upload(Events{{0, 1}, {nowTicks(), 2}}, again), 2);
        QCOMPARE(readAll(outPath(kNowName)), written);
    }

    // A folder the file cannot be written into, for real: the upload fails, names the
    // file and gives the system's reason, writes nothing and leaves the events in the
    // controller.
    void unwritableFolder_data()
    {
        UnwritableFolder::addRows();
    }
    void unwritableFolder()
    {
        QFETCH(UnwritableFolder::Kind, unwritable);
        QTemporaryDir work;
        m_emulator->setEvents(Events{{nowTicks(), 1}});
        ScriptedPrompt prompt;
        TagFileProblem problem;
        int result = 0;
        QString folder;
        int error = 0;
        QStringList written;
        PortHandle port = kInvalidPort;
        // The port is opened by hand so the call can take a TagFileProblem.
        QCOMPARE(ucOpenOnALoadedMachine(&port), 0);
        {
            UnwritableFolder target(unwritable, work.path());
            // Some folder kinds cannot be made on every system. The port is closed first because
            // QSKIP leaves the function.
            if (target.path().isEmpty()) {
                ucClose(&port);
                QSKIP(qPrintable(target.whyNot()));
            }
            folder = target.path();
            error = target.expectedError();
            prompt.answerFile(folder);
            result = uploadEventsToTagFile(&port, &problem);
            target.release();
            // Hidden files are listed too, so any tag file left behind in the folder is seen.
            written = QDir(folder).entryList({QStringLiteral("E*_TAG.txt")}, QDir::Files | QDir::Hidden);
        }
        ucClose(&port);
        QCOMPARE(result, int(TagUploadResult::Failed));
        QCOMPARE(problem.path, QDir(folder).filePath("E" + kNowName + "_TAG.txt"));
        // The reason must be the system's text for the error this folder kind is expected to
        // cause.
        QCOMPARE(problem.reason, qt_error_string(error));
        QCOMPARE(written, QStringList());
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(m_emulator->eventCount(), 1);
    }

    void linkFailure_data()
    {
        QTest::addColumn<int>("failingRequest");
        QTest::newRow("status") << 0;
        QTest::newRow("events") << 1;
    }
    void linkFailure()
    {
        QFETCH(int, failingRequest);
        m_emulator->setEvents(Events{{nowTicks(), 1}});
        ScriptedPrompt prompt;
        prompt.answerFile(m_out->path());
        PortHandle port = kInvalidPort;
        QCOMPARE(ucOpenOnALoadedMachine(&port), 0);
        // A bad checksum on the status request (0) or on the events request (1) makes the upload
        // return -1.
        m_emulator->scheduleFault(UcEmulator::Fault::BadChecksum, 0, failingRequest);
        // Stale text shows that the upload empties the problem when the controller fails rather
        // than a file.
        TagFileProblem problem{QStringLiteral("stale"), QStringLiteral("stale")};
        QCOMPARE(uploadEventsToTagFile(&port, &problem), -1);
        ucClose(&port);
        // The controller failed, not a file.
        QVERIFY(problem.path.isEmpty());
        QVERIFY(problem.reason.isEmpty());
        QVERIFY(prompt.messages.isEmpty());
        QVERIFY(prompt.files.isEmpty());
        QVERIFY(outFiles().isEmpty());
    }

    void roundTrip()
    {
        // Tick 0 is outside the window, and 1400 ms is earlier than the 1500 ms event before it,
        // so both are discarded. The type 3 event writes nothing, and the last event sets END,
        // which gives six lines.
        const Events events{{0, 1},           {atMs(777), 1},       {atMs(1500), 2},   {atMs(1400), 1},
                            {atMs(61007), 2}, {atMs(70001) + 3, 3}, {atMs(3599999) + 4, 1}};
        ScriptedPrompt prompt;
        QCOMPARE(upload(events, prompt), int(events.size()));
        TagList tags;
        QCOMPARE(readTagFile(outPath(kNowName), &tags), 6);
        QCOMPARE(tags.labels, (QVector<QString>{"S" + kNowName, "NEG", "POS", "POS", "NEG", "END"}));
        const QVector<qint64> expected{nowTicks(),       events[1].first, events[2].first,
                                       events[4].first, events[6].first, events[6].first};
        QCOMPARE(tags.times.size(), expected.size());
        QCOMPARE(tags.times.first(), nowTicks());
        // Every tag comes back at its event's millisecond, never later than the event.
        for (int i = 0; i < expected.size(); ++i) {
            // Tags come back floored to their event's millisecond, at most one millisecond of
            // ticks plus one tick earlier than the event.
            QCOMPARE(tags.times.at(i), ticksFromMs(msFromTicks(expected.at(i))));
            QVERIFY(expected.at(i) - tags.times.at(i) <= ticksFromMs(1) + 1);
        }
    }

    void readWorkedExample()
    {
        const QString path = QDir(m_out->path()).filePath("E20121010_101010_TAG.txt");
        // A file holding only the start line gives one tag, at the second named in the file name.
        writeFile(path, "0.000\tS20121010_101010\r\n");
        TagList tags;
        QCOMPARE(readTagFile(path, &tags), 1);
        QCOMPARE(tags.labels, QVector<QString>{"S20121010_101010"});
        const QDateTime named = QDateTime::fromString("20121010101010", "yyyyMMddhhmmss");
        QCOMPARE(tags.times, QVector<qint64>{ticksFromDateTime(named)});
    }

    void readLines_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QVector<QString>>("labels");
        QTest::addColumn<QVector<qint64>>("ms");
        const QByteArray start = "0.000\tS20121010_101010";
        // Lines may end in LF alone, and numbers need not have three decimals: 1.5 is 1500 ms.
        QTest::newRow("LF ends, no CR kept") << QByteArray(start + "\n1.5\tNEG\n2.000\tEND\n")
                                             << QVector<QString>{"S20121010_101010", "NEG", "END"}
                                             << QVector<qint64>{0, 1500, 2000};
        QTest::newRow("three decimals exact") << QByteArray(start + "\r\n61.007\tPOS\r\n86399.999\tNEG\r\n")
                                              << QVector<QString>{"S20121010_101010", "POS", "NEG"}
                                              << QVector<qint64>{0, 61007, 86399999};
        // A number with no label, or with an empty one after the tab, adds no tag.
        QTest::newRow("number alone adds nothing") << QByteArray(start + "\r\n5.000\r\n6.000\t\r\n7.000\tX\r\n")
                                                   << QVector<QString>{"S20121010_101010", "X"}
                                                   << QVector<qint64>{0, 7000};
        // nan, inf, text and 1e400, which overflows, are skipped, while a bare integer is
        // accepted.
        QTest::newRow("not a finite number") << QByteArray(start + "\r\nnan\tA\r\ninf\tB\r\nabc\tC\r\n1e400\tD\r\n3\tE\r\n")
                                             << QVector<QString>{"S20121010_101010", "E"}
                                             << QVector<qint64>{0, 3000};
        QTest::newRow("label keeps its blanks") << QByteArray(start + "\r\n4.25\tNew Tag\r\n")
                                                << QVector<QString>{"S20121010_101010", "New Tag"}
                                                << QVector<qint64>{0, 4250};
        QTest::newRow("sorted into time order") << QByteArray(start + "\r\n9.000\tB\r\n2.000\tA\r\n")
                                                << QVector<QString>{"S20121010_101010", "A", "B"}
                                                << QVector<qint64>{0, 2000, 9000};
    }
    void readLines()
    {
        QFETCH(QByteArray, body);
        QFETCH(QVector<QString>, labels);
        QFETCH(QVector<qint64>, ms);
        const QString path = QDir(m_out->path()).filePath("E20121010_101010_TAG.txt");
        writeFile(path, body);
        TagList tags;
        QCOMPARE(readTagFile(path, &tags), int(labels.size()));
        QCOMPARE(tags.labels, labels);
        // The expected times are the origin from the file name plus each millisecond offset in
        // ticks.
        const qint64 origin = ticksFromDateTime(QDateTime::fromString("20121010101010", "yyyyMMddhhmmss"));
        QVector<qint64> expected;
        for (qint64 m : ms)
            expected.append(origin + ticksFromMs(m));
        QCOMPARE(tags.times, expected);
    }

    void readRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("body");
        // A file is refused when _TAG in its name is lower case, or when its first line is
        // anything but 0.000, a tab and S with the name's date-time. Files whose date-time is
        // invalid, here month 13, and missing files are refused too.
        QTest::newRow("lower-case tag") << "E20121010_101010_tag.txt" << QByteArray("0.000\tS20121010_101010\r\n");
        QTest::newRow("first line ends in a blank") << "E20121010_101010_TAG.txt" << QByteArray("0.000\tS20121010_101010 \r\n");
        QTest::newRow("first line ends in a tab") << "E20121010_101010_TAG.txt" << QByteArray("0.000\tS20121010_101010\t\n1.0\tA\n");
        QTest::newRow("other date-time") << "E20121010_101010_TAG.txt" << QByteArray("0.000\tS20121010_101011\r\n");
        QTest::newRow("empty first line") << "E20121010_101010_TAG.txt" << QByteArray("\r\n0.000\tS20121010_101010\r\n");
        QTest::newRow("no valid date-time") << "E20121310_101010_TAG.txt" << QByteArray("0.000\tS20121310_101010\r\n");
        QTest::newRow("missing file") << "E20121010_101011_TAG.txt" << QByteArray();
    }
    void readRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, body);
        const QString path = QDir(m_out->path()).filePath(name);
        if (!body.isEmpty())
            writeFile(path, body);
        TagList tags;
        // A refused file must leave the list exactly as it was.
        tags.insert(100, "keep");
        QCOMPARE(readTagFile(path, &tags), -1);
        QCOMPARE(tags.times, QVector<qint64>{100});
        QCOMPARE(tags.labels, QVector<QString>{"keep"});
    }

    void readShortPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty") << QString();
        QTest::newRow("TAG.txt") << "TAG.txt";
        // Paths shorter than a full name, such as this 22-character one, are refused and add
        // nothing.
        QTest::newRow("22 characters") << "20121010_10101_TAG.txt";
    }
    void readShortPaths()
    {
        QFETCH(QString, path);
        TagList tags;
        QCOMPARE(readTagFile(path, &tags), -1);
        QVERIFY(tags.isEmpty());
    }

    void readMergesAfterEqualTimes()
    {
        const QString path = QDir(m_out->path()).filePath("E20121010_101010_TAG.txt");
        writeFile(path, "0.000\tS20121010_101010\r\n5.000\tNEG\r\n5.000\tPOS\r\n6.000\tEND\r\n");
        const qint64 origin = ticksFromDateTime(QDateTime::fromString("20121010101010", "yyyyMMddhhmmss"));
        TagList tags;
        // The existing tag at 5000 ms goes before the file's tags at the same time, and "later" at
        // 5.5 s falls between POS and END.
        tags.insert(origin + ticksFromMs(5000), "here");
        tags.insert(origin + ticksFromMs(5500), "later");
        QCOMPARE(readTagFile(path, &tags), 4);
        QCOMPARE(tags.labels, (QVector<QString>{"S20121010_101010", "here", "NEG", "POS", "later", "END"}));
    }

    // Lines in any order come out in time order; lines of equal time, and tags already in
    // the list at that time, keep their order (the list's first, then the file's).
    void readOrder_data()
    {
        QTest::addColumn<QByteArray>("body");        // the lines after the start line
        QTest::addColumn<QStringList>("existing");   // "<label>@<seconds>" in the list before
        QTest::addColumn<QStringList>("expected");   // "<label>@<seconds>" after
        QTest::newRow("newest first") << QByteArray("3.000\tC\r\n2.000\tB\r\n1.000\tA\r\n") << QStringList()
                                      << QStringList{"S@0", "A@1", "B@2", "C@3"};
        QTest::newRow("shuffled") << QByteArray("2\tB\r\n5\tE\r\n1\tA\r\n4\tD\r\n3\tC\r\n") << QStringList()
                                  << QStringList{"S@0", "A@1", "B@2", "C@3", "D@4", "E@5"};
        QTest::newRow("equal times in file order")
            << QByteArray("2\tX1\r\n1\tA\r\n2\tX2\r\n0\tZ\r\n2\tX3\r\n1\tB\r\n") << QStringList()
            << QStringList{"S@0", "Z@0", "A@1", "B@1", "X1@2", "X2@2", "X3@2"};
        QTest::newRow("merged into the list")
            << QByteArray("2\tB\r\n1\tA\r\n2\tC\r\n10\tD\r\n9\tE\r\n")
            << QStringList{"e0@-1", "e1@1", "e2@2", "e3@2", "e4@9"}
            << QStringList{"e0@-1", "S@0", "e1@1", "A@1", "e2@2", "e3@2", "B@2", "C@2", "e4@9", "E@9", "D@10"};
        QTest::newRow("all before the list") << QByteArray("1\tA\r\n") << QStringList{"e@7"}
                                             << QStringList{"S@0", "A@1", "e@7"};
    }
    void readOrder()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, existing);
        QFETCH(QStringList, expected);
        const QString path = QDir(m_out->path()).filePath("E20121010_101010_TAG.txt");
        writeFile(path, "0.000\tS20121010_101010\r\n" + body);
        const qint64 origin = ticksFromDateTime(QDateTime::fromString("20121010101010", "yyyyMMddhhmmss"));
        TagList tags;
        // Existing tags are appended straight to the vectors, at whole seconds after the origin.
        for (const QString &tag : std::as_const(existing)) {
            const QStringList parts = tag.split('@');
            tags.times.append(origin + parts.at(1).toLongLong() * 4096);
            tags.labels.append(parts.at(0));
        }
        // readTagFile returns the number of tags it added, not the size of the list.
        QCOMPARE(readTagFile(path, &tags), int(expected.size() - existing.size()));
        QCOMPARE(tags.labels.size(), tags.times.size());
        QStringList got;
        for (int i = 0; i < tags.size(); ++i) {
            const QString label = tags.labels.at(i) == "S20121010_101010" ? QStringLiteral("S") : tags.labels.at(i);
            const qint64 ticks = tags.times.at(i) - origin;
            // A time that is not a whole second shows as @?, so it cannot match any expected
            // entry.
            got.append(ticks % 4096 ? label + "@?" : label + '@' + QString::number(ticks / 4096));
        }
        QCOMPARE(got, expected);
    }

    void trim_data()
    {
        QTest::addColumn<QVector<qint64>>("times");
        QTest::addColumn<QVector<qint64>>("kept");
        // Range [1000, 2000].
        QTest::newRow("start - 4 kept, start - 5 removed")
            << QVector<qint64>{995, 996, 1500} << QVector<qint64>{996, 1500};
        QTest::newRow("end kept, end + 1 removed") << QVector<qint64>{1500, 2000, 2001}
                                                   << QVector<qint64>{1500, 2000};
        // When all tags lie before start - 4 or after end, nothing is kept; unlike the signal
        // trims, no entry survives.
        QTest::newRow("all outside") << QVector<qint64>{1, 2, 3} << QVector<qint64>{};
        QTest::newRow("all after") << QVector<qint64>{2001, 3000} << QVector<qint64>{};
        QTest::newRow("empty") << QVector<qint64>{} << QVector<qint64>{};
        // Only the ends are tested. 5000 in the middle stays, because 1500 at the end already
        // stops the trim from the back.
        QTest::newRow("only the ends are examined") << QVector<qint64>{1000, 5000, 1500}
                                                    << QVector<qint64>{1000, 5000, 1500};
    }
    void trim()
    {
        QFETCH(QVector<qint64>, times);
        QFETCH(QVector<qint64>, kept);
        TagList tags;
        for (qint64 t : times) {
            tags.times.append(t);
            tags.labels.append(QString::number(t));
        }
        qint64 start = 1000;
        qint64 end = 2000;
        trimTagsToRange(&start, &end, &tags);
        QCOMPARE(tags.times, kept);
        QCOMPARE(tags.labels.size(), kept.size());
        for (int i = 0; i < kept.size(); ++i)
            QCOMPARE(tags.labels.at(i), QString::number(kept.at(i)));
        // start and end are passed by pointer but must come out unchanged.
        QCOMPARE(start, qint64(1000));
        QCOMPARE(end, qint64(2000));
    }
};

QTEST_GUILESS_MAIN(TestTagFile)
#include "tst_tagfile.moc"
