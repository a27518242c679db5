// The memory the readings of recordings take in a process of their own: the peak of a
// raw reading follows the packets read, whatever the file's size says, and a conversion
// or an analysis whose series cannot be had under an address-space limit says so, writes
// nothing and the process goes on; so does one whose options' range step cannot have the
// memory to cut the series. Each case runs in a child process, as the fault lives in a process's memory:
// its peak resident memory is measured from a reset, its address space bounded by
// setrlimit(RLIMIT_AS).
#include "addresssanitizer.h"
#include "addressspace.h"
#include "analysis/analysisrun.h"
#include "analysis/staging.h"
#include "convert/conversionengine.h"
#include "device/devicetime.h"
#include "files/edfheader.h"
#include "files/edffields.h"
#include "files/rawreader.h"
#include "files/signalsets.h"
#include "scriptedconversionhost.h"
#include "sensorrecordings.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include <malloc.h>

namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM", "VmSize"), -1 if missing.
qint64 statusBytes(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// What a child reported: its lines key=value, and how it ended.
struct ChildRun {
    QMap<QByteArray, QByteArray> report;
    bool exited = false;
    int status = -1;
    int signal = 0;
};

// Runs `work` in a child process. With `headroom` > 0 the child's address space is bound
// to what it holds when it starts plus `headroom` bytes. The child's peak resident memory
// is reset before `work` and reported as peakGrowth, from its resident memory then.
ChildRun inChild(qint64 headroom, const std::function<QMap<QByteArray, QByteArray>()> &work)
{
    ChildRun run;
    int ends[2];
    if (pipe(ends) != 0)
        return run;
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        // A crash ends the child at once, to be reported as such (the test's own handler
        // would look for a debugger).
        for (int sig : {SIGABRT, SIGSEGV, SIGBUS})
            std::signal(sig, SIG_DFL);
        if (headroom > 0) {
            const rlimit limit{rlim_t(statusBytes("VmSize") + headroom), RLIM_INFINITY};
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(3);
        }
        // "5" resets the peak to the resident memory of now.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        const bool reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        const qint64 before = statusBytes("VmRSS");
        QMap<QByteArray, QByteArray> report = work();
        if (reset)
            report["peakGrowth"] = QByteArray::number(statusBytes("VmHWM") - before);
        QByteArray text;
        for (auto it = report.cbegin(); it != report.cend(); ++it)
            text += it.key() + '=' + it.value() + '\n';
        for (qsizetype done = 0; done < text.size();) {
            const ssize_t n = write(ends[1], text.constData() + done, size_t(text.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        _exit(0);
    }
    close(ends[1]);
    if (child < 0) {
        close(ends[0]);
        return run;
    }
    QByteArray text;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            run.report[line.left(eq)] = line.mid(eq + 1);
    }
    return run;
}

// The bytes a slot's series hold.
qint64 seriesBytes(const GenericSignalSet &set)
{
    qint64 total = 0;
    for (int slot = 0; slot < kSignalSlots; ++slot) {
        if (!set.hasSlot(slot))
            continue;
        total += set.times[slot]->size() * 8 + set.adc[slot]->size() * 2 + set.accelZ[slot]->size() * 2
                 + (set.shortFlags[slot]->size() + set.fillFlags[slot]->size() + set.rfValues[slot]->size())
                 + 2 * (set.temperature[slot]->size() + set.accelX[slot]->size() + set.accelY[slot]->size()
                        + set.activity[slot]->size());
    }
    return total;
}

// A recording of `sensors` sensors, `packets` each, followed by `tail` bytes of nothing (a
// hole in the file: cheap to make, and read as zeros). Written by a child process, so
// that the memory of writing it is not left free in this one for the children to come.
QString writeRecording(const QTemporaryDir &dir, const QString &name, int packets, qint64 tail, int sensors = 4)
{
    const QString path = dir.filePath(name);
    const ChildRun run = inChild(0, [&] {
        QMap<QByteArray, QByteArray> report;
        if (!writeInterleavedEcgRecording(path, sensors, packets))
            return report;
        QFile f(path);
        if (tail > 0 && (!f.open(QIODevice::ReadWrite) || !f.resize(f.size() + tail)))
            return report;
        report["written"] = "1";
        return report;
    });
    return run.report.value("written") == "1" ? path : QString();
}

// Every file of the directory by name, with its SHA-256.
QMap<QString, QByteArray> filesIn(const QString &dir)
{
    QMap<QString, QByteArray> files;
    for (const QFileInfo &info : QDir(dir).entryInfoList(QDir::Files)) {
        QFile f(info.filePath());
        f.open(QIODevice::ReadOnly);
        files[info.fileName()] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
    }
    return files;
}

// A small recording that converts under the same limit after a large one, showing the
// program goes on (one sensor: the gap filling takes a thread, and its stack, per sensor),
// and the empty output folders of both.
bool prepareAfterwards(const QTemporaryDir &dir, QString *small, QString *outDir, QString *afterDir)
{
    *small = writeRecording(dir, QStringLiteral("small.yrv"), 400, 0, 1);
    *outDir = dir.filePath(QStringLiteral("out"));
    *afterDir = dir.filePath(QStringLiteral("after"));
    return !small->isEmpty() && QDir().mkpath(*outDir) && QDir().mkpath(*afterDir);
}

struct Conversion {
    bool finished = false;
    QStringList log;
};

// A generic EDF+ file announcing `records` records of nothing (a hole after the header,
// read as records of zeros).
QString writeEmptyGenericEdf(const QTemporaryDir &dir, const QString &name, int records)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    QDataStream stream(&f);
    stream.setByteOrder(QDataStream::LittleEndian);
    const QDateTime start(QDate(2014, 3, 10), QTime(9, 0));
    if (writeEdfHeader(stream, EdfFileKind::Generic, QStringLiteral("X X X X"), edfRecordingField(start, 7), start,
                       records)
        != 0)
        return QString();
    if (!f.resize(f.size() + qint64(records) * edfRecordBytes(EdfFileKind::Generic)))
        return QString();
    return path;
}

// An analysis host that accepts the options as they are and shows nothing.
class QuietAnalysisHost : public AnalysisHost {
public:
    QString path;
    QStringList log;
    void appendLine(const QString &line) override { log.append(line); }
    QString inputPath() const override { return path; }
    bool runOptions(const ConvertOptionsBinding &) override { return true; }
    void showPosture(const PostureFeed &) override {}
};

// An analysis host that answers the options through the dialog's own model: the fields as
// they open, `edit` on them, then OK.
class OptionsAnalysisHost : public QuietAnalysisHost {
public:
    std::function<void(ConvertOptionsChoices &)> edit;
    bool runOptions(const ConvertOptionsBinding &binding) override
    {
        ConvertOptionsModel model(binding);
        ConvertOptionsChoices fields = model.initialChoices();
        if (edit)
            edit(fields);
        model.accept(fields);
        return true;
    }
};

// A conversion to EDF+ with the ECG outputs, as the converter runs it; `threads` as the
// engine's raw worker threads (1: none).
Conversion convert(const QString &input, const QString &outDir, int threads)
{
    ScriptedConversionHost host;
    host.input = input;
    ScriptedConversionHost::OptionsAnswer ok;
    ok.edit = [outDir](ConvertOptionsChoices &f) {
        f.dataType = DataType::Ecg;
        f.rrFile = true;
        f.outDir = outDir + QLatin1Char('/');
    };
    host.optionsAnswers = {ok};
    ConversionEngine engine(&host);
    engine.rawWorkerThreads = threads;
    Conversion c;
    c.finished = engine.convertRawToEdf();
    c.log = host.log;
    return c;
}

constexpr qint64 MiB = qint64(1) << 20;

} // namespace

class TestSeriesMemory : public QObject {
    Q_OBJECT

private slots:
    void peakFollowsThePacketsRead_data();
    void peakFollowsThePacketsRead();
    void seriesThatCannotBeHad_data();
    void seriesThatCannotBeHad();
    void edfSeriesThatCannotBeHad_data();
    void edfSeriesThatCannotBeHad();
    void outputsWhoseMemoryRunsOut_data();
    void outputsWhoseMemoryRunsOut();
    void rangeThatCannotBeHad_data();
    void rangeThatCannotBeHad();
    void everyLimitEndsInALine_data();
    void everyLimitEndsInALine();
};

void TestSeriesMemory::peakFollowsThePacketsRead_data()
{
    QTest::addColumn<int>("packets");
    QTest::addColumn<qint64>("tail");
    QTest::addColumn<int>("threads");
    // 2.9 MB of packets, then nothing to 1 GiB: the file's size says 7 million packets.
    QTest::newRow("sparse file, workers") << 4800 << 1024 * MiB << 0;
    QTest::newRow("sparse file, one thread") << 4800 << 1024 * MiB << 1;
    // Packets to the end: the memory is the series', and not much more.
    QTest::newRow("genuine file") << 60000 << qint64(0) << 0;
}

void TestSeriesMemory::peakFollowsThePacketsRead()
{
    QFETCH(int, packets);
    QFETCH(qint64, tail);
    QFETCH(int, threads);
    if (kAddressSanitized)
        QSKIP("an AddressSanitizer build's resident memory is mostly its own (shadow, freed memory held back)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeRecording(dir, QStringLiteral("rec.yrv"), packets, tail);
    QVERIFY(!path.isEmpty());

    const ChildRun run = inChild(0, [&] {
        QMap<QByteArray, QByteArray> report;
        GenericSignalSet set;
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return report;
        RawReadOptions reading;
        reading.fillGaps = true;  // as a conversion reads
        reading.threads = threads;
        const std::array<int, kSignalSlots> counts = readRawSlots(in, {1, 2, 3, 4, 255, 255, 255, 255}, set, nullptr,
                                                                  nullptr, reading);
        report["packets"] = QByteArray::number(counts[0] + counts[1] + counts[2] + counts[3]);
        report["seriesBytes"] = QByteArray::number(seriesBytes(set));
        return report;
    });
    QVERIFY2(run.exited && run.status == 0, qPrintable(QStringLiteral("child signal %1").arg(run.signal)));
    if (!run.report.contains("peakGrowth"))
        QSKIP("the peak resident memory cannot be reset here (/proc/self/clear_refs)");
    QVERIFY(run.report.value("packets").toLongLong() >= 4 * packets * 98 / 100);
    const qint64 series = run.report.value("seriesBytes").toLongLong();
    const qint64 peak = run.report.value("peakGrowth").toLongLong();
    // At most about 1.5 times the series' bytes, plus a fixed amount for the reading's
    // buffers and the step each series is faulted in ahead.
    const qint64 bound = series * 3 / 2 + 64 * MiB;
    QVERIFY2(peak <= bound, qPrintable(QStringLiteral("peak %1 MB for %2 MB of series")
                                           .arg(double(peak) / 1e6, 0, 'f', 1)
                                           .arg(double(series) / 1e6, 0, 'f', 1)));
}

void TestSeriesMemory::seriesThatCannotBeHad_data()
{
    QTest::addColumn<int>("packets");
    QTest::addColumn<qint64>("tail");
    QTest::addColumn<qint64>("headroom");
    QTest::addColumn<bool>("fits");
    // The file's size claims far more than the limit allows; its packets fit.
    QTest::newRow("sparse file") << 4800 << 1024 * MiB << 96 * MiB << true;
    // A genuine file whose series need more than the limit allows (about 80 MB).
    QTest::newRow("genuine file too large") << 130000 << qint64(0) << 24 * MiB << false;
}

void TestSeriesMemory::seriesThatCannotBeHad()
{
    QFETCH(int, packets);
    QFETCH(qint64, tail);
    QFETCH(qint64, headroom);
    QFETCH(bool, fits);
    if (kAddressSanitized)
        QSKIP("an AddressSanitizer build cannot run under an address-space limit");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeRecording(dir, QStringLiteral("rec.yrv"), packets, tail);
    QVERIFY(!path.isEmpty());
    QString small, outDir, afterDir;
    QVERIFY(prepareAfterwards(dir, &small, &outDir, &afterDir));

    // The outputs the conversion writes without a limit, of the packets alone.
    QMap<QString, QByteArray> expected;
    if (fits) {
        const QString packetsOnly = writeRecording(dir, QStringLiteral("packets.yrv"), packets, 0);
        const QString expectedDir = dir.filePath(QStringLiteral("expected"));
        QVERIFY(QDir().mkpath(expectedDir));
        QVERIFY(convert(packetsOnly, expectedDir, 1).finished);
        expected = filesIn(expectedDir);
        QVERIFY(!expected.isEmpty());
    }

    // One thread: the limit bounds the series, not the stacks of the workers.
    const ChildRun run = inChild(headroom, [&] {
        QMap<QByteArray, QByteArray> report;
        const Conversion c = convert(path, outDir, 1);
        report["finished"] = c.finished ? "1" : "0";
        report["log"] = c.log.join(QLatin1Char('|')).toUtf8().toBase64();
        report["afterFinished"] = convert(small, afterDir, 1).finished ? "1" : "0";

        return report;
    });
    QVERIFY2(run.exited && run.status == 0, qPrintable(QStringLiteral("child signal %1").arg(run.signal)));
    const QStringList log =
        QString::fromUtf8(QByteArray::fromBase64(run.report.value("log"))).split(QLatin1Char('|'));
    QCOMPARE(run.report.value("afterFinished"), QByteArray("1"));
    if (fits) {
        QCOMPARE(run.report.value("finished"), QByteArray("1"));
        QCOMPARE(filesIn(outDir), expected);
        return;
    }
    QCOMPARE(run.report.value("finished"), QByteArray("0"));
    QVERIFY2(log.contains(QStringLiteral("Not enough memory to read %1").arg(path)), qPrintable(log.join('\n')));
    QVERIFY2(log.filter(QStringLiteral("Saved in")).isEmpty(), qPrintable(log.join('\n')));
    QVERIFY(filesIn(outDir).isEmpty());
}

void TestSeriesMemory::edfSeriesThatCannotBeHad_data()
{
    QTest::addColumn<bool>("analysis");
    QTest::newRow("EDF+ conversion") << false;
    QTest::newRow("analysis") << true;
}

void TestSeriesMemory::edfSeriesThatCannotBeHad()
{
    QFETCH(bool, analysis);
    if (kAddressSanitized)
        QSKIP("an AddressSanitizer build cannot run under an address-space limit");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 20000 records of 8 s: about 100 MB of series, against 24 MiB of room.
    const QString path = writeEmptyGenericEdf(dir, QStringLiteral("big.edf"), 20000);
    QVERIFY(!path.isEmpty());
    QString small, outDir, afterDir;
    QVERIFY(prepareAfterwards(dir, &small, &outDir, &afterDir));

    const ChildRun run = inChild(24 * MiB, [&] {
        QMap<QByteArray, QByteArray> report;
        QStringList log;
        if (analysis) {
            QuietAnalysisHost host;
            host.path = path;
            float alpha = 10, sigma = 13;
            report["outcome"] = QByteArray::number(int(analyze(sleepVariant(), host, &alpha, &sigma)));
            log = host.log;
        } else {
            ScriptedConversionHost host;
            host.input = path;
            ScriptedConversionHost::OptionsAnswer ok;
            ok.edit = [outDir](ConvertOptionsChoices &f) { f.outDir = outDir + QLatin1Char('/'); };
            host.optionsAnswers = {ok};
            ConversionEngine engine(&host);
            report["outcome"] = engine.convertEdfToEdf() ? "finished" : "stopped";
            log = host.log;
        }
        report["log"] = log.join(QLatin1Char('|')).toUtf8().toBase64();
        report["afterFinished"] = convert(small, afterDir, 1).finished ? "1" : "0";
        return report;
    });
    QVERIFY2(run.exited && run.status == 0, qPrintable(QStringLiteral("child signal %1").arg(run.signal)));
    const QStringList log =
        QString::fromUtf8(QByteArray::fromBase64(run.report.value("log"))).split(QLatin1Char('|'));
    QVERIFY2(log.contains(QStringLiteral("Not enough memory to read %1").arg(path)), qPrintable(log.join('\n')));
    QCOMPARE(run.report.value("outcome"),
             analysis ? QByteArray::number(int(AnalysisOutcome::NotEnoughMemory)) : QByteArray("stopped"));
    QVERIFY(filesIn(outDir).isEmpty());
    QCOMPARE(run.report.value("afterFinished"), QByteArray("1"));
}

void TestSeriesMemory::outputsWhoseMemoryRunsOut_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<int>("sensors");
    QTest::addColumn<int>("packets");
    QTest::addColumn<bool>("laterStages");
    // On one thread the reading holds more at once than the outputs of a sensor need
    // after it: no limit is known to fall between them, the limits around them still
    // must leave the process going.
    QTest::newRow("one thread") << 1 << 2 * MiB << 1 << 300000 << false;
    // A thread for each sensor, whatever the machine's processors: with fewer (one per
    // processor on a machine of two) the outputs after the reading need no more than it.
    QTest::newRow("workers") << 4 << 8 * MiB << 4 << 130000 << true;
}

// Limits from where the series can be read to where the whole conversion fits: somewhere
// between, what the outputs need after the reading (the padding, the RR series and what
// is computed from them, beside the main file or after it) cannot be had. Whatever the
// limit, the process goes on, and an output is in place exactly when a line claims it.
void TestSeriesMemory::outputsWhoseMemoryRunsOut()
{
    QFETCH(int, threads);
    QFETCH(qint64, step);
    QFETCH(int, sensors);
    QFETCH(int, packets);
    QFETCH(bool, laterStages);
    if (kAddressSanitized)
        QSKIP("an AddressSanitizer build cannot run under an address-space limit");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeRecording(dir, QStringLiteral("rec.yrv"), packets, 0, sensors);
    QVERIFY(!path.isEmpty());
    const QString small = writeRecording(dir, QStringLiteral("small.yrv"), 400, 0, 1);
    QVERIFY(!small.isEmpty());
    const QString expectedDir = dir.filePath(QStringLiteral("expected"));
    QVERIFY(QDir().mkpath(expectedDir));
    QVERIFY(convert(path, expectedDir, 1).finished);
    const QMap<QString, QByteArray> expected = filesIn(expectedDir);
    QVERIFY(!expected.isEmpty());

    const QString memoryLine = QStringLiteral("Not enough memory to read %1").arg(path);
    bool failedAfterReading = false;
    bool fitWhole = false;
    for (qint64 headroom = 24 * MiB; headroom <= 448 * MiB && !fitWhole; headroom += step) {
        const QString outDir = dir.filePath(QStringLiteral("out%1").arg(headroom / MiB));
        const QString afterDir = dir.filePath(QStringLiteral("after%1").arg(headroom / MiB));
        QVERIFY(QDir().mkpath(outDir) && QDir().mkpath(afterDir));
        const ChildRun run = inChild(headroom, [&] {
            QMap<QByteArray, QByteArray> report;
            const Conversion c = convert(path, outDir, threads);
            report["finished"] = c.finished ? "1" : "0";
            report["log"] = c.log.join(QLatin1Char('|')).toUtf8().toBase64();
            report["afterFinished"] = convert(small, afterDir, 1).finished ? "1" : "0";
            return report;
        });
        const QString at = QStringLiteral("at %1 MiB: ").arg(headroom / MiB);
        QVERIFY2(run.exited && run.status == 0, qPrintable(at + QStringLiteral("child signal %1").arg(run.signal)));
        const QStringList log =
            QString::fromUtf8(QByteArray::fromBase64(run.report.value("log"))).split(QLatin1Char('|'));
        QVERIFY2(run.report.value("afterFinished") == "1", qPrintable(at + log.join('\n')));
        // The reading's line, or a sensor's, which names it.
        const QStringList memoryLines = log.filter(memoryLine);
        const bool outOfMemory = !memoryLines.isEmpty();
        for (const QString &line : memoryLines)
            QVERIFY2(line == memoryLine || QRegularExpression(QStringLiteral("^PDN#[1-4]: ")).match(line).hasMatch(),
                     qPrintable(at + log.join('\n')));
        const QMap<QString, QByteArray> written = filesIn(outDir);
        // Every file a line claims is in place, and every file in place is whole (a sensor's
        // RR text goes with its ECG file, unnamed).
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QStringList naming = log.filter(it.key());
            if (!naming.isEmpty() && naming.filter(QStringLiteral("Problem")).isEmpty())
                QVERIFY2(written.contains(it.key()), qPrintable(at + it.key() + '\n' + log.join('\n')));
        }
        for (auto it = written.cbegin(); it != written.cend(); ++it)
            QVERIFY2(expected.value(it.key()) == it.value(), qPrintable(at + it.key() + QLatin1Char('\n') + log.join(QLatin1Char('\n'))));
        if (!outOfMemory) {
            QVERIFY2(run.report.value("finished") == "1", qPrintable(at + log.join('\n')));
            QCOMPARE(written, expected);
            fitWhole = true;
        } else if (run.report.value("finished") == "1" || !log.filter(QStringLiteral("Saved in")).isEmpty()) {
            failedAfterReading = true;
        }
    }
    // The limits reached the whole conversion, and where they should, the stages after
    // the reading.
    QCOMPARE(failedAfterReading || !laterStages, true);
    QVERIFY(fitWhole);
}

namespace {
enum class RangeDriver { RawToEdf, RawToWav, EdfToEdf, Analysis };
// Set in the fresh process that converts under a memory limit.
const char kRangeChildVariable[] = "TAMRELO_RANGE_MEMORY_CHILD";
}

void TestSeriesMemory::rangeThatCannotBeHad_data()
{
    QTest::addColumn<int>("driver");
    QTest::newRow("raw to EDF+") << int(RangeDriver::RawToEdf);
    QTest::newRow("raw to WAV") << int(RangeDriver::RawToWav);
    QTest::newRow("EDF+ to EDF+") << int(RangeDriver::EdfToEdf);
    QTest::newRow("analysis") << int(RangeDriver::Analysis);
}

// The recording is read whole; then OK narrows the range to its second half, with the
// address space bound to what the process holds and less than the largest series cut to
// that half (about 8 MB of ADC samples). The series rebuilt before it are cut, the others
// not: nothing may be written from them. The bound stays for a small conversion after.
void TestSeriesMemory::rangeThatCannotBeHad()
{
    QFETCH(int, driver);
    if (!qEnvironmentVariableIsSet(kRangeChildVariable)) {
        if (kAddressSanitized)
            QSKIP("an AddressSanitizer build cannot run under an address-space limit");
        VERIFY_FRESH_PROCESS_PASSED(failureInFreshProcess(kRangeChildVariable));
        return;
    }
    // Large blocks each get a mapping of their own, and give it back when freed: what the
    // bound leaves is what a new block can have.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const RangeDriver which = RangeDriver(driver);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const bool raw = which == RangeDriver::RawToEdf || which == RangeDriver::RawToWav;
    // 130000 packets of one sensor, or 4000 records of 8 s: about 16 MB of ADC samples.
    const QString path = raw ? writeRecording(dir, QStringLiteral("rec.yrv"), 130000, 0, 1)
                             : writeEmptyGenericEdf(dir, QStringLiteral("big.edf"), 4000);
    QVERIFY(!path.isEmpty());
    QString small, outDir, afterDir;
    QVERIFY(prepareAfterwards(dir, &small, &outDir, &afterDir));

    bool bound = false;
    const auto narrowAndBind = [&](ConvertOptionsChoices &f) {
        f.start = f.start.addMSecs(f.start.msecsTo(f.end) / 2);
        f.outDir = outDir + QLatin1Char('/');
        bound = boundAddressSpace(2 * MiB);
    };
    QStringList log;
    if (which == RangeDriver::Analysis) {
        OptionsAnalysisHost host;
        host.path = path;
        host.edit = narrowAndBind;
        float alpha = 10, sigma = 13;
        QCOMPARE(analyze(sleepVariant(), host, &alpha, &sigma), AnalysisOutcome::NotEnoughMemory);
        log = host.log;
    } else {
        ScriptedConversionHost host;
        host.input = path;
        ScriptedConversionHost::OptionsAnswer ok;
        ok.edit = narrowAndBind;
        host.optionsAnswers = {ok};
        ConversionEngine engine(&host);
        engine.rawWorkerThreads = 1;
        const bool finished = which == RangeDriver::RawToEdf   ? engine.convertRawToEdf()
                              : which == RangeDriver::RawToWav ? engine.convertRawToWav()
                                                               : engine.convertEdfToEdf();
        log = host.log;
        QVERIFY2(!finished, qPrintable(log.join('\n')));
    }
    QVERIFY(bound);
    QVERIFY2(log.contains(QStringLiteral("Not enough memory to read %1").arg(path)), qPrintable(log.join('\n')));
    QVERIFY2(log.filter(QStringLiteral("User aborted")).isEmpty(), qPrintable(log.join('\n')));
    QVERIFY2(log.filter(QStringLiteral("Saved in")).isEmpty(), qPrintable(log.join('\n')));
    QVERIFY(filesIn(outDir).isEmpty());
    // The process goes on, under the same bound.
    QVERIFY(convert(small, afterDir, 1).finished);
    QVERIFY(!filesIn(afterDir).isEmpty());
}

namespace {
enum class SweptPath { RawToEdfEeg, RawToEdfEcg, RawToWavEeg, EdfToEdfEeg };
// The conversion child's name of the path (tests/support/conversionchild_main.cpp).
const char *const kSweptPathKinds[] = {"raw-edf-eeg", "raw-edf-ecg", "raw-wav-eeg", "edf-edf-eeg"};

// The names of the files the log's lines say were saved (a WAV pair's two).
QStringList claimedFiles(const QStringList &log)
{
    QStringList names;
    for (const QString &line : log) {
        const qsizetype saved = line.indexOf(QLatin1String("Saved in "));
        const QLatin1String created("Created metadata output file ");
        const QString path = line.startsWith(created) ? line.mid(created.size())
                             : saved >= 0            ? line.mid(saved + 9)
                                                     : QString();
        const QString name = QFileInfo(path).fileName();
        if (name.isEmpty())
            continue;
        if (name.contains(QLatin1String("<1,2>"))) {
            names << QString(name).replace(QLatin1String("<1,2>"), QLatin1String("1"))
                  << QString(name).replace(QLatin1String("<1,2>"), QLatin1String("2"));
        } else {
            names << name;
        }
    }
    return names;
}

// One conversion of the swept path, as the converter runs it (worker threads as the
// machine gives them), and as the conversion child does.
Conversion convertOnPath(SweptPath path, const QString &input, const QString &outDir)
{
    ScriptedConversionHost host;
    host.input = input;
    ScriptedConversionHost::OptionsAnswer ok;
    ok.edit = [path, outDir](ConvertOptionsChoices &f) {
        f.dataType = path == SweptPath::RawToEdfEcg ? DataType::Ecg : DataType::Eeg;
        f.rrFile = true;
        f.outDir = outDir + QLatin1Char('/');
    };
    host.optionsAnswers = {ok};
    ConversionEngine engine(&host);
    Conversion c;
    switch (path) {
    case SweptPath::RawToEdfEeg:
    case SweptPath::RawToEdfEcg: c.finished = engine.convertRawToEdf(); break;
    case SweptPath::RawToWavEeg: c.finished = engine.convertRawToWav(); break;
    case SweptPath::EdfToEdfEeg: c.finished = engine.convertEdfToEdf(); break;
    }
    c.log = host.log;
    return c;
}
}

void TestSeriesMemory::everyLimitEndsInALine_data()
{
    QTest::addColumn<int>("path");
    QTest::newRow("raw to EDF+, EEG") << int(SweptPath::RawToEdfEeg);
    QTest::newRow("raw to EDF+, ECG") << int(SweptPath::RawToEdfEcg);
    QTest::newRow("raw to WAV, EEG") << int(SweptPath::RawToWavEeg);
    QTest::newRow("EDF+ to EDF+, EEG") << int(SweptPath::EdfToEdfEeg);
}

// An hour of four sensors, with gaps, converted in a fresh process whose address space is
// bound from its start, from the least it can start with up to what the whole conversion
// needs (2 MiB apart, and 128 KiB apart just below it): the reading (its buffers, its
// threads, the gaps it fills), the band levels and the HRV on their FFT, the sensors on
// workers and their outputs each meet the bound somewhere. At every limit the process
// ends as it should, never by a signal; a conversion that is not whole says why (its
// memory, or an output it could not make) and claims only files that are in place and
// whole, and every file in place is claimed.
void TestSeriesMemory::everyLimitEndsInALine()
{
    QFETCH(int, path);
    const SweptPath swept = SweptPath(path);
    if (kAddressSanitized)
        QSKIP("an AddressSanitizer build cannot run under an address-space limit");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString raw = writeRecording(dir, QStringLiteral("rec.yrv"), 4 * 3600, 0, 4);
    QVERIFY(!raw.isEmpty());
    QString input = raw;
    if (swept == SweptPath::EdfToEdfEeg) {
        // The program's own generic file of a sensor of the recording.
        const QString edfDir = dir.filePath(QStringLiteral("edf"));
        QVERIFY(QDir().mkpath(edfDir));
        QVERIFY(convert(raw, edfDir, 0).finished);
        const QStringList edf = QDir(edfDir).entryList({QStringLiteral("*_1.edf")}, QDir::Files);
        QCOMPARE(edf.size(), 1);
        input = edfDir + QLatin1Char('/') + edf.first();
    }
    const QString expectedDir = dir.filePath(QStringLiteral("expected"));
    QVERIFY(QDir().mkpath(expectedDir));
    QVERIFY(convertOnPath(swept, input, expectedDir).finished);
    const QMap<QString, QByteArray> expected = filesIn(expectedDir);
    QVERIFY(!expected.isEmpty());

    const QString memoryLine = QStringLiteral("Not enough memory to read ") + input;
    enum class Ending { NotStarted, Whole, Short };
    // One run under `limit`; checks how it ended, and says how.
    const auto runUnder = [&](qint64 limit, Ending *ending) {
        *ending = Ending::NotStarted;
        const QString at = QStringLiteral("under %1 KiB: ").arg(limit / 1024);
        const QString outDir = dir.filePath(QStringLiteral("out%1").arg(limit / 1024));
        const QString logPath = dir.filePath(QStringLiteral("log%1").arg(limit / 1024));
        QVERIFY(QDir().mkpath(outDir));
        const BoundRun run = runBoundFromStart(
            QCoreApplication::applicationDirPath() + QStringLiteral("/tamrelo-conversion-child"),
            {QString::fromLatin1(kSweptPathKinds[path]), input, outDir, logPath}, limit);
        QVERIFY2(run.ended, qPrintable(at + QStringLiteral("did not end\n") + run.output));
        // Below the least a process can start with, it never comes to the conversion.
        if (!run.output.contains(QLatin1String("started\n")))
            return;
        QVERIFY2(!run.crashed && run.exitCode == 0,
                 qPrintable(at + (run.crashed ? QStringLiteral("ended by a signal\n")
                                              : QStringLiteral("exit code %1\n").arg(run.exitCode)) +
                            run.output));
        QFile logFile(logPath);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(logFile.readAll());
        const QStringList log = text.split(QLatin1Char('\n')).mid(1);
        const bool finished = text.startsWith(QLatin1String("finished\n"));
        const QMap<QString, QByteArray> written = filesIn(outDir);
        const bool saysWhy = !log.filter(memoryLine).isEmpty() || !log.filter(QStringLiteral("Problem with")).isEmpty();
        if (finished && !saysWhy) {
            QVERIFY2(written == expected, qPrintable(at + text));
            *ending = Ending::Whole;
            return;
        }
        *ending = Ending::Short;
        QVERIFY2(saysWhy, qPrintable(at + text));
        // A memory line of a sensor's outputs names the sensor.
        for (const QString &line : log.filter(memoryLine))
            QVERIFY2(line == memoryLine || QRegularExpression(QStringLiteral("^PDN#[1-4]: ")).match(line).hasMatch(),
                     qPrintable(at + text));
        // The files the lines claim, and those that are there, are the same, each whole.
        const QStringList claimed = claimedFiles(log);
        for (const QString &name : claimed)
            QVERIFY2(written.contains(name), qPrintable(at + name + QStringLiteral(" claimed, not there\n") + text));
        for (auto it = written.cbegin(); it != written.cend(); ++it) {
            QVERIFY2(expected.value(it.key()) == it.value(), qPrintable(at + it.key() + QLatin1Char('\n') + text));
            // The RR text has no line of its own; whole, it stands by itself.
            if (!it.key().endsWith(QLatin1String("_RR.txt")))
                QVERIFY2(claimed.contains(it.key()),
                         qPrintable(at + it.key() + QStringLiteral(" not claimed\n") + text));
        }
    };
    // 2 MiB apart up to the first limit the whole conversion fits in; then, as most of what
    // the work holds is held from its start, 128 KiB apart over the 4 MiB below that limit,
    // where the sensors, their FFT and their outputs meet the bound one by one.
    bool started = false;
    qint64 whole = 0;
    for (qint64 limit = 16 * MiB; limit <= 1024 * MiB && whole == 0; limit += 2 * MiB) {
        Ending ending;
        runUnder(limit, &ending);
        if (QTest::currentTestFailed())
            return;
        started = started || ending != Ending::NotStarted;
        if (ending == Ending::Whole)
            whole = limit;
    }
    QVERIFY(started);
    QVERIFY(whole > 0);
    for (qint64 limit = whole - 4 * MiB; limit < whole; limit += 128 * 1024) {
        Ending ending;
        runUnder(limit, &ending);
        if (QTest::currentTestFailed())
            return;
    }
}

QTEST_GUILESS_MAIN(TestSeriesMemory)
#include "tst_seriesmemory.moc"
