#include "convert/conversionengine.h"
#include "convert/mmreadout.h"
#include "convert/mmupload.h"
#include "signal/activity.h"
#include "edflibcheck.h"
#include "emulatedport.h"
#include "emulatorfixture.h"
#include "files/configfile.h"
#include "files/edfheader.h"
#include "filesizelimit.h"
#include "mmuploadfixture.h"
#include "scriptedconversionhost.h"
#include "scriptedprompt.h"
#include "workingdirectory.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

using StoredSlots = QVector<QByteArray>;

constexpr double kEdflibUnitsPerSecond = 10000000.0;  // EDFlib's onsets: 100 ns

int blockAddress(const UcEmulator::Request &r)
{
    if (r.dataCode != 0x2A || r.subCommand() != 0x00 || r.payload.size() < 4)
        return -1;
    return mmRequestAddress(r);
}

QByteArray badChecksumBlock()
{
    QByteArray f = mmBlockFrame(true);
    f[f.size() - 1] = char(f.at(f.size() - 1) + 1);
    return f;
}

qint64 ticksForMs(int ms)
{
    // The first tick whose millisecond is `ms`.
    return (qint64(ms) * 4096 + 999) / 1000;
}

// The lead of a module whose first packet lies at the first tick of millisecond ms past
// its second: made-up entries of the 4-Hz series, ADC and Z zeros in front, and the
// first packet's onset in ticks from that second.
struct Lead {
    int entries, adcZeros, zZeros;
    qint64 shift;
};

Lead leadFor(int ms)
{
    const double v = ms * 0.004;
    const int w = int(v);
    const double f = v - w;
    return {w + (f > 0.5 ? 1 : 0), w * 64 + int(f * 64), w * 4 + int(f * 4), ticksForMs(ms)};
}

// Records of an upload of `packets` packets from a start `ms` past its second: whole
// records of the aligned series, and one more when "DataEnd" falls after the last
// record's span.
int expectedRecords(int packets, int ms)
{
    const Lead lead = leadFor(ms);
    const int whole = (packets + lead.entries + 31) / 32;
    const qint64 dataEnd = lead.shift + qint64(packets) * 1024;  // in ticks from the file's start
    return whole + (dataEnd > qint64(whole) * 32768 ? 1 : 0);
}

QString annotation(const QString &text, double seconds)
{
    return QStringLiteral("%1@%2").arg(text).arg(seconds, 0, 'f', 3);
}

#ifdef TAMRELO_HAVE_EDFLIB
// EDFlib's onsets (100 ns) in ticks of 1/4096 s.
QVector<qint64> onsetTicks(const EdflibContents &c)
{
    QVector<qint64> out;
    for (long long onset : c.onsets)
        out.append(std::llround(double(onset) * 4096 / kEdflibUnitsPerSecond));
    return out;
}

QStringList annotationsOf(const EdflibContents &c)
{
    QStringList out;
    for (int i = 0; i < c.texts.size(); ++i)
        out << annotation(c.texts.at(i), double(c.onsets.at(i)) / kEdflibUnitsPerSecond);
    return out;
}

// `prefix` at the start of the signal and `rest` after it.
bool holds(const QVector<int> &signal, const QVector<int> &prefix, int rest, QString *why)
{
    if (signal.size() < prefix.size()) {
        *why = QStringLiteral("%1 samples, expected at least %2").arg(signal.size()).arg(prefix.size());
        return false;
    }
    for (int i = 0; i < signal.size(); ++i) {
        const int want = i < prefix.size() ? prefix.at(i) : rest;
        if (signal.at(i) != want) {
            *why = QStringLiteral("sample %1 is %2, expected %3").arg(i).arg(signal.at(i)).arg(want);
            return false;
        }
    }
    return true;
}
#endif

// The record count the header announces.
int headerRecordCount(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -2;
    QDataStream in(&f);
    EdfHeader h;
    return readEdfHeader(in, &h) == 0 ? h.recordCount : -3;
}

QStringList edfFiles(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.edf")}, QDir::Files);
}

}

class TestMmUpload : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TemporaryWorkingDirectory> m_dir;

    // Checks the file an upload wrote against the packets it must hold.
    void checkFile(const QString &path, const QVector<int> &seeds, int ms, int records, const QStringList &annotations)
    {
        QCOMPARE(headerRecordCount(path), records);
#ifdef TAMRELO_HAVE_EDFLIB
        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.records, records);
        const Lead lead = leadFor(ms);
        const ExpectedSignals e = expectedSignals(seeds, lead.entries, lead.adcZeros, lead.zZeros);
        QString why;
        QVERIFY2(holds(c.digital.at(0), e.adc, 0, &why), qPrintable(QStringLiteral("ADC: ") + why));
        QVERIFY2(holds(c.digital.at(1), e.x, 0, &why), qPrintable(QStringLiteral("X: ") + why));
        QVERIFY2(holds(c.digital.at(2), e.y, 0, &why), qPrintable(QStringLiteral("Y: ") + why));
        QVERIFY2(holds(c.digital.at(3), e.z, 0, &why), qPrintable(QStringLiteral("Z: ") + why));
        QVERIFY2(holds(c.digital.at(4), e.temperature, 1024, &why), qPrintable(QStringLiteral("temperature: ") + why));
        QCOMPARE(annotationsOf(c), annotations);
#else
        Q_UNUSED(seeds);
        Q_UNUSED(ms);
        Q_UNUSED(annotations);
#endif
    }

    // DataStart and DataEnd of a file holding `packets` packets from the start.
    static QStringList dataMarks(int packets, int ms, const QStringList &between = {})
    {
        const double shift = double(leadFor(ms).shift) / 4096;
        return QStringList{annotation(QStringLiteral("DataStart"), shift)} + between
               + QStringList{annotation(QStringLiteral("DataEnd"), packets * 0.25 + shift)};
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<TemporaryWorkingDirectory>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { m_dir.reset(); }

    // Module layouts and what the file and the dialog show of them.
    void scenarios_data()
    {
        QTest::addColumn<StoredSlots>("module");
        QTest::addColumn<QVector<int>>("layout");  // the packets of the file, in order
        QTest::addColumn<int>("ms");               // the first packet's millisecond
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("status");  // a status the upload shows on the way

        const auto row = [](const char *name, const ModuleBuilder &m, int ms, int result, int records,
                            const QString &status = QString()) {
            QTest::newRow(name) << m.stored << m.layout << ms << result << records << status;
        };
        const qint64 t0 = kNineOClock;
        row("100 steady packets", ModuleBuilder(t0).packets(100), 0, 100, 4);
        row("a clock jump of +100 s bridged", ModuleBuilder(t0).packets(40).jump(409600).packets(60), 0, 100, 4);
        row("a clock jump of -100 s bridged", ModuleBuilder(t0).packets(40).jump(-409600).packets(60), 0, 100, 4);
        row("-10 s skipped", ModuleBuilder(t0).packets(40).goingBack(3, 40960).packets(60), 0, 100, 4,
            QStringLiteral("Error: TimeStamp not increasing"));
        row("another sensor's packets ignored", ModuleBuilder(t0).packets(40).foreign(7, 12).packets(60), 0, 100, 4,
            QStringLiteral("Error: Different device data"));
        row("a slot that is no sensor packet ignored", ModuleBuilder(t0).packets(40).raw(QByteArray(100, 'x')).packets(60),
            0, 100, 4);
        row("start 600 ms past the second", ModuleBuilder(t0 + ticksForMs(600)).packets(100), 600, 100, 4);
        row("short upload, 900 ms: aligned at the end", ModuleBuilder(t0 + ticksForMs(900)).packets(20), 900, 20, 1);
        row("three packets: counted as five", ModuleBuilder(t0 + ticksForMs(250)).packets(3), 250, 5, 1);
        // "DataEnd" at 287.80 s: within the 36th record; at 288.05 s: in a 37th.
        row("DataEnd just within the last record", ModuleBuilder(t0 + ticksForMs(300)).packets(1150), 300, 1150, 36);
        row("DataEnd just past the last record", ModuleBuilder(t0 + ticksForMs(300)).packets(1151), 300, 1151, 37);
        // Block 6 fills a gap up to two whole records; the next block comes after a
        // second gap that must still be filled, though every record before it is written.
        row("a gap right after two whole records", ModuleBuilder(t0).packets(30).gap(29).packets(5).gap(40).packets(40),
            0, 75, 5);
        // The last packets follow a gap: filled before the last record is padded, so
        // that they stay in the file.
        row("a gap before the last packets", ModuleBuilder(t0).packets(40).gap(30).packets(3), 0, 43, 3);
    }
    void scenarios()
    {
        QFETCH(StoredSlots, module);
        QFETCH(QVector<int>, layout);
        QFETCH(int, ms);
        QFETCH(int, result);
        QFETCH(int, records);
        QFETCH(QString, status);

        EmulatedPorts ports;
        ports->setMemoryModule(module);
        ScriptedUploadUi ui;
        ScriptedPrompt prompt;
        QVERIFY(ports.open());
        QCOMPARE(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd, ui), result);

        QCOMPARE(ui.calls, QStringList({"options", "viewer", "upload", "show viewer", "finish"}));
        QCOMPARE(ui.proposedName, QStringLiteral("E20120928_090000_9.edf"));
        QCOMPARE(ui.minimum, 0);
        QCOMPARE(ui.maximum, 0x4000);  // the first probe found nothing
        QCOMPARE(ui.viewerPdn, 9);
        QCOMPARE(ui.tagStatus, QStringLiteral("No tags found"));
        // Every packet of the module reaches the posture viewer once, and nothing else:
        // the first block's one by one, the rest in batches.
        const int modulePackets = int(std::count_if(layout.cbegin(), layout.cend(), [](int s) { return s >= 0; }));
        QCOMPARE(ui.liveSamples, qMin(5, modulePackets));
        QCOMPARE(ui.liveSamples + ui.batchPackets, modulePackets);
        QVERIFY2(QRegularExpression(QStringLiteral("^Read %1 packets in \\d+ seconds$").arg(result)).match(ui.finalStatus).hasMatch(),
                 qPrintable(ui.finalStatus));
        if (!status.isEmpty())
            QVERIFY(ui.statuses.contains(status));
        for (const QString &s : std::as_const(ui.statuses))
            QVERIFY2(s == status || s.startsWith(QLatin1String("Read ")), qPrintable(s));
        QVERIFY(prompt.messages.isEmpty());

        const QString path = QStringLiteral("E20120928_090000_9.edf");
        if (!layout.contains(-1)) {
            checkFile(path, layout, ms, records, dataMarks(int(layout.size()), ms));
            return;
        }
        QCOMPARE(headerRecordCount(path), records);
#ifdef TAMRELO_HAVE_EDFLIB
        // A packet that fills a gap: zero ADC, the accelerometer of the packet before it.
        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.records, records);
        int before = -1;
        for (int p = 0; p < layout.size(); ++p) {
            const bool filler = layout.at(p) < 0;
            if (!filler)
                before = layout.at(p);
            const SensorDataPayload packet = seededPacket(before, 0, 9);
            for (int j : {0, 5, 63})
                QCOMPARE(c.digital.at(0).at(64 * p + j), filler ? 0 : int(packet.adc[j]));
            QCOMPARE(c.digital.at(1).at(p), packet.accelX * 256);
        }
        QCOMPARE(annotationsOf(c), dataMarks(int(layout.size()), 0));
#endif
    }

    void emptyModuleOpensNothing()
    {
        EmulatedPorts ports;
        ScriptedUploadUi ui;
        QVERIFY(ports.open());
        QCOMPARE(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd, ui), 0);
        QVERIFY(ui.calls.isEmpty());
        QVERIFY(edfFiles(m_dir->path()).isEmpty());
    }

    void commandFailuresBeforeAnyWindow_data()
    {
        QTest::addColumn<int>("failingAddress");  // -1: the status request
        QTest::newRow("status") << -1;
        QTest::newRow("first block") << 0;
        QTest::newRow("a size probe") << 0x3FFC;  // 0x50000 / 20, on its block
    }
    void commandFailuresBeforeAnyWindow()
    {
        QFETCH(int, failingAddress);
        EmulatedPorts ports;
        ports->setMemoryModule(ModuleBuilder(kNineOClock).packets(20).stored);
        QVERIFY(ports.open());
        ports->setResponder([=](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            if (failingAddress < 0 ? (r.dataCode == 0x10 && r.subCommand() == 0x01) : blockAddress(r) == failingAddress)
                return failingAddress < 0 ? UcEmulator::frame(0x10, QByteArray(3, '\0')) : badChecksumBlock();
            return std::nullopt;
        });
        ScriptedUploadUi ui;
        QCOMPARE(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd, ui), -1);
        QVERIFY(ui.calls.isEmpty());
        QVERIFY(edfFiles(m_dir->path()).isEmpty());
    }

    void cancelledDialogWritesNothing()
    {
        EmulatedPorts ports;
        ports->setMemoryModule(ModuleBuilder(kNineOClock).packets(20).stored);
        ScriptedUploadUi ui;
        ui.cancel = true;
        QVERIFY(ports.open());
        QCOMPARE(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd, ui), -2);
        QCOMPARE(ui.calls, QStringList{"options"});
        QVERIFY(edfFiles(m_dir->path()).isEmpty());
    }

    void existingFile_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("result");
        QTest::newRow("declined") << int(Prompt::Cancel) << -2;
        QTest::newRow("overwritten") << int(Prompt::Ok) << 20;
    }
    void existingFile()
    {
        QFETCH(int, answer);
        QFETCH(int, result);
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("E20120928_090000_9.edf"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older file");
        }
        EmulatedPorts ports;
        ports->setMemoryModule(ModuleBuilder(kNineOClock).packets(20).stored);
        ScriptedUploadUi ui;
        ui.outDir = out.path();
        ScriptedPrompt prompt;
        prompt.answerMessage(answer);
        QVERIFY(ports.open());
        QCOMPARE(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd, ui), result);

        QCOMPARE(prompt.messages.size(), 1);
        const Prompt::MessageRequest &box = prompt.messages.at(0);
        QCOMPARE(box.title, QStringLiteral("Out File Exists"));
        QCOMPARE(box.text, QStringLiteral("Out file already exists in selected directory."));
        QCOMPARE(box.informativeText, QStringLiteral("Do you want to overwrite?"));
        QCOMPARE(box.buttons, int(Prompt::Ok | Prompt::Cancel));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        if (result < 0) {
            QCOMPARE(file.readAll(), QByteArray("an older file"));
            QCOMPARE(ui.calls, QStringList({"options", "viewer", "upload"}));
        } else {
            file.close();
            checkFile(path, ModuleBuilder(kNineOClock).packets(20).layout, 0, 1, dataMarks(20, 0));
        }
    }

    void headerFields_data()
    {
        QTest::addColumn<bool>("useProfile");
        QTest::addColumn<QStringList>("config");
        QTest::addColumn<QString>("patient");
        QTest::newRow("without the profile") << false << QStringList({"Name\tJane_Doe", "DOB\t01-FEB-1980", "Sex\tF"})
                                             << "X X X X";
        QTest::newRow("with the profile") << true << QStringList({"Name\tJane_Doe", "DOB\t01-FEB-1980", "Sex\tF"})
                                          << "X F 01-FEB-1980 Jane_Doe";
        QTest::newRow("with the profile, no sex") << true << QStringList({"Name\tJane_Doe", "DOB\t01-FEB-1980"})
                                                  << "X X 01-FEB-1980 Jane_Doe";
        QTest::newRow("with an empty profile") << true << QStringList() << "X X X X";
    }
    void headerFields()
    {
        QFETCH(bool, useProfile);
        QFETCH(QStringList, config);
        QFETCH(QString, patient);
        QCOMPARE(writeConfigFile(config), 0);
        EmulatedPorts ports;
        ports->setMemoryModule(ModuleBuilder(kNineOClock).packets(40).stored);
        ScriptedUploadUi ui;
        ui.useProfile = useProfile;
        QVERIFY(ports.open());
        QCOMPARE(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd, ui), 40);
        QFile f(QStringLiteral("E20120928_090000_9.edf"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray header = f.read(256);
        QCOMPARE(header.mid(8, 80).trimmed(), patient.toLatin1());
        // Berlin keeps summer time on 28 September 2012.
        QCOMPARE(header.mid(88, 80).trimmed(), QByteArray("Startdate 28-SEP-2012 X X UTC+02:00_YRVKV009"));
        QCOMPARE(header.mid(168, 16), QByteArray("28.09.1209.00.00"));
        f.close();
#ifdef TAMRELO_HAVE_EDFLIB
        QCOMPARE(readWithEdflib(f.fileName()).result, 0);
#endif
    }

    // A block that cannot be read ends the upload with -1, but only after the file has
    // been completed with what came before.
    void readFailureCompletesTheFile()
    {
        EmulatedPorts ports;
        const ModuleBuilder module = ModuleBuilder(kNineOClock).packets(200);
        ports->setMemoryModule(module.stored);
        ports->setResponder([](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            if (blockAddress(r) == 60)
                return badChecksumBlock();
            return std::nullopt;
        });
        ScriptedUploadUi ui;
        QVERIFY(ports.open());
        QCOMPARE(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd, ui), -1);
        int attempts = 0;
        for (const auto &r : ports->requests())
            attempts += blockAddress(r) == 60 ? 1 : 0;
        QCOMPARE(attempts, 5);
        QCOMPARE(ui.calls.last(), QStringLiteral("finish"));
        QCOMPARE(ui.finalStatus, QStringLiteral("Read error after 60 packets"));
        checkFile(QStringLiteral("E20120928_090000_9.edf"), module.layout.mid(0, 60), 0, 2, dataMarks(60, 0));
    }

    void abortCompletesTheFile()
    {
        EmulatedPorts ports;
        const ModuleBuilder module = ModuleBuilder(kNineOClock + ticksForMs(300)).packets(52000);
        ports->setMemoryModule(module.stored);
        ScriptedUploadUi ui;
        ui.abortAtPackets = 50000;
        QVERIFY(ports.open());
        const int result = uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd, ui);
        QVERIFY2(result >= 50000 && result < 52000, qPrintable(QString::number(result)));
        QVERIFY2(QRegularExpression(QStringLiteral("^Read %1 packets in \\d+ seconds$").arg(result)).match(ui.finalStatus).hasMatch(),
                 qPrintable(ui.finalStatus));
        // Nothing after the block of the abort was read.
        QCOMPARE(blockAddress(ports->requests().last()), result - 5);
        const int records = expectedRecords(result, 300);
        QCOMPARE(ui.batchPackets, result - 5);
        checkFile(QStringLiteral("E20120928_090000_9.edf"), module.layout.mid(0, result), 300, records,
                  dataMarks(result, 300));
    }

    void progress()
    {
        EmulatedPorts ports;
        ports->setMemoryModule(ModuleBuilder(kNineOClock).packets(1000).stored);
        ScriptedUploadUi ui;
        QVERIFY(ports.open());
        QCOMPARE(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd, ui), 1000);
        // At least every 200 packets, in step with the status.
        QVERIFY(!ui.progress.isEmpty());
        int before = 5;
        for (int value : std::as_const(ui.progress)) {
            QVERIFY2(value - before <= 200, qPrintable(QStringLiteral("%1 after %2").arg(value).arg(before)));
            before = value;
        }
        QVERIFY(1000 - before <= 200);
        QCOMPARE(ui.statuses.last(), QStringLiteral("Read %1 packets...").arg(ui.progress.last()));
    }

    void estimateWhenEveryProbeFindsData()
    {
        EmulatedPorts ports;
        ports->setMemoryModule(ModuleBuilder(kNineOClock).packets(50).stored);
        // Past the first 50 packets only the size probes find data.
        ports->setResponder([](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            return blockAddress(r) >= 1000 ? std::optional<QByteArray>(mmBlockFrame(true)) : std::nullopt;
        });
        ScriptedUploadUi ui;
        QVERIFY(ports.open());
        QCOMPARE(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd, ui), 50);
        QCOMPARE(ui.minimum, 0);
        QCOMPARE(ui.maximum, 19 * 0x50000 / 20);
    }

    void tags_data()
    {
        QTest::addColumn<QByteArray>("content");  // of a tag file from 08:59:00
        QTest::addColumn<bool>("badName");
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("tagStatus");
        QTest::addColumn<QStringList>("between");  // annotations between DataStart and DataEnd
        QTest::addColumn<int>("records");

        const auto content = [](const QStringList &lines) {
            QByteArray text = "0.000\tS20120928_085900\r\n";
            for (const QString &l : lines)
                text += l.toUtf8() + "\r\n";
            return text;
        };
        QTest::newRow("tags before, in and after the data")
            << content({"30.000\tbefore", "60.500\tfirst", "70.000\tsecond", "10000.000\tlater"}) << false << 0
            << "Tag file read" << QStringList({annotation("first", 0.5), annotation("second", 10)}) << 4;
        // 09:00:02 lies 2 s - 600 ms after the first packet, which the file shows 600 ms
        // after its start.
        QTest::newRow("shifted with the alignment")
            << content({"62.000\tmark"}) << false << 600 << "Tag file read"
            << QStringList({annotation("mark", double(2 * 4096 - ticksForMs(600) + leadFor(600).shift) / 4096)}) << 4;
        // Six tags in the last record: two a record, so three more records follow to
        // bring every tag and DataEnd into the file.
        QStringList crowd;
        QStringList crowdSeen;
        for (int i = 0; i < 6; ++i) {
            crowd << QStringLiteral("84.%1\tt%2").arg(100 + i * 100, 3, 10, QLatin1Char('0')).arg(i);
            crowdSeen << annotation(QStringLiteral("t%1").arg(i), 24.1 + i * 0.1);
        }
        QTest::newRow("more tags than the last record holds") << content(crowd) << false << 0 << "Tag file read"
                                                               << crowdSeen << 7;
        QTest::newRow("an empty tag file") << QByteArray() << false << 0 << "No tags found" << QStringList() << 4;
        QTest::newRow("not a tag file's name") << content({"61.000\tx"}) << true << 0 << "Tag file error"
                                               << QStringList() << 4;
    }
    void tags()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, badName);
        QFETCH(int, ms);
        QFETCH(QString, tagStatus);
        QFETCH(QStringList, between);
        QFETCH(int, records);
        const QString path = m_dir->filePath(badName ? QStringLiteral("tags.txt") : QStringLiteral("E20120928_085900_TAG.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        EmulatedPorts ports;
        const ModuleBuilder module = ModuleBuilder(kNineOClock + ticksForMs(ms)).packets(100);
        ports->setMemoryModule(module.stored);
        ScriptedUploadUi ui;
        ui.tagFile = path;
        QVERIFY(ports.open());
        QCOMPARE(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd, ui), 100);
        QCOMPARE(ui.tagStatus, tagStatus);
        checkFile(QStringLiteral("E20120928_090000_9.edf"), module.layout, ms, records, dataMarks(100, ms, between));
    }

    // The activity of every packet is the one of a single pass over the whole recording:
    // the warm-up of its first packets is not repeated after records leave memory.
    void activityOverTheWholeUpload()
    {
        EmulatedPorts ports;
        const ModuleBuilder module = ModuleBuilder(kNineOClock).packets(300);
        ports->setMemoryModule(module.stored);
        ScriptedUploadUi ui;
        QVERIFY(ports.open());
        QCOMPARE(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd, ui), 300);
        QVector<qint16> x, y, z;
        QVector<int> expected;
        ActivityState state;
        for (int seed : module.layout) {
            const SensorDataPayload p = seededPacket(seed, 0, 9);
            x << qint16(p.accelX * 256);
            y << qint16(p.accelY * 256);
            for (qint8 v : p.accelZ)
                z << qint16(v * 256);
            expected << computeActivity(x, y, z, state);
        }
        // Lively enough that the warm-up cap would show wherever it applied again.
        QVERIFY(std::count_if(expected.cbegin() + 3, expected.cend(), [](int v) { return v > 6554; }) > 100);
#ifdef TAMRELO_HAVE_EDFLIB
        const EdflibContents c = readWithEdflib(QStringLiteral("E20120928_090000_9.edf"));
        QCOMPARE(c.result, 0);
        QCOMPARE(c.digital.at(5).mid(0, 300), expected);
#endif
    }

    // The two roads from a module to EDF+: the upload, and the raw read-out converted
    // afterwards. Where both make the same thing (the packets, their activity, the
    // start, "DataStart" and "DataEnd") the files agree; they differ only in the made-up
    // packets, which the conversion fills with its own values.
    void sameAsRawConversion_data()
    {
        QTest::addColumn<StoredSlots>("module");
        QTest::addColumn<QVector<int>>("layout");
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("shortPackets");
        const auto row = [](const char *name, const ModuleBuilder &m, int ms, int shortPackets = 0) {
            QTest::newRow(name) << m.stored << m.layout << ms << shortPackets;
        };
        row("300 packets on the second", ModuleBuilder(kNineOClock).packets(300), 0);
        row("300 packets, 600 ms past", ModuleBuilder(kNineOClock + ticksForMs(600)).packets(300), 600);
        // 2457 ticks: 599.85 ms, the header's clock says 599 ms.
        row("300 packets, 2457 ticks past", ModuleBuilder(kNineOClock + 2457).packets(300), 599);
        row("a gap, 900 ms past", ModuleBuilder(kNineOClock + ticksForMs(900)).packets(70).gap(25).packets(90), 900);
        row("a short packet", ModuleBuilder(kNineOClock).packets(40).shortPacket().packets(40), 0, 1);
    }
    void sameAsRawConversion()
    {
        QFETCH(StoredSlots, module);
        QFETCH(QVector<int>, layout);
        QFETCH(int, ms);
        QFETCH(int, shortPackets);
        QTemporaryDir uploaded, converted;
        EmulatedPorts ports;
        ports->setMemoryModule(module);
        ScriptedUploadUi ui;
        ui.outDir = uploaded.path();
        QVERIFY(ports.open());
        QVERIFY(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd, ui) > 0);
        QVERIFY(readMemoryModuleToRaw(&ports.port, 0, kMmEnd) > 0);

        ScriptedConversionHost host;
        host.input = m_dir->filePath(QStringLiteral("E20120928_090000_9.yrv"));
        ScriptedConversionHost::OptionsAnswer answer;
        answer.edit = [&converted](ConvertOptionsChoices &c) {
            c.outDir = converted.path() + QLatin1Char('/');
            c.averageTemperature = false;
            c.useProfile = false;
        };
        host.optionsAnswers = {answer};
        ConversionEngine engine(&host);
        QVERIFY(engine.convertRawToEdf());

#ifdef TAMRELO_HAVE_EDFLIB
        const QString name = QStringLiteral("E20120928_090000_9.edf");
        const EdflibContents a = readWithEdflib(QDir(uploaded.path()).filePath(name));
        const EdflibContents b = readWithEdflib(QDir(converted.path()).filePath(name));
        QCOMPARE(a.result, 0);
        QCOMPARE(b.result, 0);
        QCOMPARE(a.startSecond, b.startSecond);
        QCOMPARE(a.startSubsecond, b.startSubsecond);
        QCOMPARE(a.labels, b.labels);
        // The same annotations at the same onsets, to the tick.
        QCOMPARE(a.texts, b.texts);
        QCOMPARE(onsetTicks(a), onsetTicks(b));
        const Lead lead = leadFor(ms);
        const int packets = int(layout.size());
        // ADC and Z per packet of the file; the other signals, activity among them, one.
        struct Span {
            int signal, from, count;
        };
        const Span spans[] = {{0, lead.adcZeros, 64 * packets - 2 * shortPackets}, {1, lead.entries, packets},
                              {2, lead.entries, packets},       {3, lead.zZeros, 4 * packets},
                              {4, lead.entries, packets},       {5, lead.entries, packets}};
        for (const Span &s : spans) {
            const QVector<int> mine = a.digital.at(s.signal).mid(s.from, s.count);
            const QVector<int> theirs = b.digital.at(s.signal).mid(s.from, s.count);
            QCOMPARE(mine.size(), s.count);
            for (int i = 0; i < s.count; ++i)
                QVERIFY2(mine.at(i) == theirs.at(i),
                         qPrintable(QStringLiteral("%1, sample %2: %3 and %4")
                                        .arg(a.labels.at(s.signal)).arg(i).arg(mine.at(i)).arg(theirs.at(i))));
        }
#endif
    }

    // A file that cannot be created, or whose header the disk refuses: nothing is read,
    // the dialog ends saying that the file could not be written, and the result tells a
    // file problem, not a read error.
    void fileCannotBeWritten_data()
    {
        QTest::addColumn<QString>("target");  // where a link at the output's name leads
        QTest::newRow("its directory is not there") << QStringLiteral("gone/E20120928_090000_9.edf");
        QTest::newRow("a disk that refuses the header") << QStringLiteral("/dev/full");
    }
    void fileCannotBeWritten()
    {
        QFETCH(QString, target);
        if (target.startsWith(QLatin1Char('/')) && !QFile::exists(target))
            QSKIP("no /dev/full");
        QVERIFY(QFile::link(target, QStringLiteral("E20120928_090000_9.edf")));
        EmulatedPorts ports;
        ports->setMemoryModule(ModuleBuilder(kNineOClock).packets(100).stored);
        ScriptedUploadUi ui;
        ScriptedPrompt prompt;  // a link to an existing file: overwrite it
        prompt.answerMessage(Prompt::Ok);
        QVERIFY(ports.open());
        QCOMPARE(uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd, ui), int(MmUploadResult::FileError));
        QCOMPARE(ui.calls, QStringList({"options", "viewer", "upload", "finish"}));
        QCOMPARE(ui.finalStatus, QStringLiteral("Error: Out file write failed"));
        // The first block and the size probe were read, no block after them.
        for (const auto &r : ports->requests())
            QVERIFY(blockAddress(r) < 5 || blockAddress(r) == 0x3FFC);
    }

    // A disk that fills up during the upload: a file problem, the status says so, and
    // the file holds whole records only, as many as its header announces.
    void diskFullOnTheWay()
    {
        constexpr int kRecordsThatFit = 3;
        EmulatedPorts ports;
        const ModuleBuilder module = ModuleBuilder(kNineOClock).packets(400);
        ports->setMemoryModule(module.stored);
        ScriptedUploadUi ui;
        QVERIFY(ports.open());
        int result = 0;
        {
            FileSizeLimit limit(2048 + kRecordsThatFit * 4668 + 1000);
            QVERIFY(limit.isSet());
            result = uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd, ui);
        }
        QCOMPARE(result, int(MmUploadResult::FileError));
        QCOMPARE(ui.finalStatus, QStringLiteral("Error: Out file write failed"));
        QCOMPARE(QFileInfo(QStringLiteral("E20120928_090000_9.edf")).size(), 2048 + kRecordsThatFit * 4668);
        checkFile(QStringLiteral("E20120928_090000_9.edf"), module.layout.mid(0, kRecordsThatFit * 32), 0,
                  kRecordsThatFit, {annotation(QStringLiteral("DataStart"), 0)});
    }

    // A disk that fills up during an upload that replaces an older file (OK to the
    // question): a file problem as without it, and the older file stays as it was, with
    // no temporary beside it.
    void diskFullKeepsTheOlderFile_data()
    {
        QTest::addColumn<int>("quota");
        QTest::newRow("0 B") << 0;
        QTest::newRow("8 KB") << 8192;
        QTest::newRow("half the file") << 2048 + 7 * 4668;
    }
    void diskFullKeepsTheOlderFile()
    {
        QFETCH(int, quota);
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("E20120928_090000_9.edf"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older file");
        }
        EmulatedPorts ports;
        ports->setMemoryModule(ModuleBuilder(kNineOClock).packets(4 * 32 * 4).stored);  // 16 records
        ScriptedUploadUi ui;
        ui.outDir = out.path();
        ScriptedPrompt prompt;
        prompt.answerMessage(Prompt::Ok);
        QVERIFY(ports.open());
        int result = 0;
        {
            FileSizeLimit limit{rlim_t(quota)};
            QVERIFY(limit.isSet());
            result = uploadMemoryModuleToEdf(&ports.port, 0, kMmEnd, ui);
        }
        QCOMPARE(result, int(MmUploadResult::FileError));
        QCOMPARE(ui.finalStatus, QStringLiteral("Error: Out file write failed"));
        QCOMPARE(prompt.messages.size(), 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("an older file"));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"E20120928_090000_9.edf"});
    }
};

QTEST_GUILESS_MAIN(TestMmUpload)
#include "tst_mmupload.moc"
