#include "convert/mmreadout.h"
#include "emulatedport.h"
#include "emulatorfixture.h"
#include "emulatorrequests.h"
#include "machineload.h"
#include "scriptedprompt.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

namespace {

using Module = QVector<QByteArray>;

// A stored packet as the module keeps it: the data packet without its type byte.
QByteArray storedPacket(qint64 time, quint8 pdn, int seed, int length = MmStoredPacket::kFullLength)
{
    QByteArray p(length, '\0');
    for (int i = 0; i < 6; ++i)
        p[i] = char((quint64(time) >> (8 * (5 - i))) & 0xFF);
    p[6] = char(pdn);
    for (int i = 7; i < length; ++i)
        p[i] = char((seed * 31 + i) & 0xFF);
    return p;
}

Module packets(int n, int from = 0, quint8 pdn = 9)
{
    Module m;
    for (int i = from; i < from + n; ++i)
        m.append(storedPacket(qint64(i) * 1024, pdn, i));
    return m;
}

QByteArray blockReply(const Module &slots5)
{
    QByteArray b(1, char(0x02));
    for (const QByteArray &p : slots5) {
        b.append(char(p.size()));
        b.append(p);
    }
    return UcEmulator::frame(0x2A, b);
}

int blockAddress(const UcEmulator::Request &r)
{
    if (r.dataCode != 0x2A || r.subCommand() != 0x00 || r.payload.size() < 4)
        return -1;
    return mmRequestAddress(r);
}

QStringList rawFiles()
{
    return QDir::current().entryList({QStringLiteral("*.yrv")}, QDir::Files);
}

enum Fault { NoFault, BadChecksum, Malformed, Silent };

const QString kName = QStringLiteral("E20120928_080000_9.yrv");

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file of the working directory, hidden ones too.
QStringList allFiles()
{
    return QDir::current().entryList(QDir::Files | QDir::Hidden | QDir::System);
}

}

class TestMmReadout : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_previous = QDir::currentPath();
        QDir::setCurrent(m_dir->path());
    }
    void cleanup()
    {
        QDir::setCurrent(m_previous);
        m_dir.reset();
    }

    void fileName_data()
    {
        QTest::addColumn<qint64>("ticks");
        QTest::addColumn<int>("pdn");
        QTest::addColumn<QString>("name");
        QTest::newRow("epoch") << qint64(0) << 9 << "E20120928_080000_9.yrv";
        QTest::newRow("one day and a bit") << qint64(4096) * (86400 + 3661) + 4095 << 200 << "E20120929_090101_200.yrv";
        // Berlin leaves summer time on 2012-10-28 03:00: one hour later than the epoch's offset.
        QTest::newRow("after the clock change") << qint64(4096) * 3600 * 24 * 31 << 1 << "E20121029_070000_1.yrv";
    }
    void fileName()
    {
        QFETCH(qint64, ticks);
        QFETCH(int, pdn);
        QFETCH(QString, name);
        MmStoredPacket p;
        p.bytes = storedPacket(ticks, quint8(pdn), 0);
        QCOMPARE(memoryModuleRawFileName(p), name);
    }

    // The read-out over module layouts and misbehaving block reads.
    void readOut_data()
    {
        QTest::addColumn<Module>("module");
        QTest::addColumn<QVector<int>>("slotPdns");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("faultAddress");
        QTest::addColumn<int>("faultCount");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("packetsInFile");  // the first ones of the module, -1: no file
        QTest::addColumn<int>("headerByte27");
        QTest::addColumn<QString>("name");

        const QString name9 = QStringLiteral("E20120928_080000_9.yrv");
        QTest::newRow("empty module: no file") << Module() << QVector<int>() << int(NoFault) << 0 << 0 << 0 << -1 << 0 << QString();
        QTest::newRow("12 packets") << packets(12) << QVector<int>() << int(NoFault) << 0 << 0 << 12 << 12 << 9 << name9;
        QTest::newRow("12 packets, PDN known to the controller") << packets(12) << QVector<int>{255, 255, 9} << int(NoFault) << 0 << 0
                                                                 << 12 << 12 << 255 << name9;
        QTest::newRow("PDN in a hidden slot") << packets(12) << QVector<int>{255, 255, 255, 255, 255, 255, 9} << int(NoFault) << 0 << 0
                                              << 12 << 12 << 255 << name9;
        QTest::newRow("3 packets then nothing: counted as 5") << packets(3) << QVector<int>() << int(NoFault) << 0 << 0 << 5 << 3 << 9 << name9;
        Module shortOnes = packets(7);
        shortOnes[6] = storedPacket(6 * 1024, 9, 6, MmStoredPacket::kShortLength);
        QTest::newRow("a short packet is copied as it is") << shortOnes << QVector<int>() << int(NoFault) << 0 << 0 << 7 << 7 << 9 << name9;
        QTest::newRow("recovers on the third attempt") << packets(12) << QVector<int>() << int(BadChecksum) << 5 << 2 << 12 << 12 << 9 << name9;
        QTest::newRow("malformed block retried") << packets(12) << QVector<int>() << int(Malformed) << 10 << 1 << 12 << 12 << 9 << name9;
        QTest::newRow("five failures") << packets(12) << QVector<int>() << int(BadChecksum) << 5 << 5 << -1 << 5 << 9 << name9;
        QTest::newRow("five malformed blocks") << packets(12) << QVector<int>() << int(Malformed) << 10 << 5 << -1 << 10 << 9 << name9;
        QTest::newRow("silent once") << packets(12) << QVector<int>() << int(Silent) << 10 << 1 << 12 << 12 << 9 << name9;
        QTest::newRow("first block unreadable: no file") << packets(12) << QVector<int>() << int(BadChecksum) << 0 << 1 << -1 << -1 << 0 << QString();
        QTest::newRow("size probe unreadable") << packets(12) << QVector<int>() << int(BadChecksum) << 0x3FFC << 1 << -1 << 5 << 9 << name9;
    }
    void readOut()
    {
        QFETCH(Module, module);
        QFETCH(QVector<int>, slotPdns);
        QFETCH(int, fault);
        QFETCH(int, faultAddress);
        QFETCH(int, faultCount);
        QFETCH(int, result);
        QFETCH(int, packetsInFile);
        QFETCH(int, headerByte27);
        QFETCH(QString, name);

        EmulatedPorts ports;
        for (int i = 0; i < slotPdns.size(); ++i)
            ports->setSlotPdn(i, quint8(slotPdns.at(i)));
        ports->setMemoryModule(module);
        auto remaining = std::make_shared<int>(faultCount);
        ports->setResponder([=](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            if (fault == NoFault || blockAddress(r) != faultAddress || *remaining <= 0)
                return std::nullopt;
            --*remaining;
            switch (fault) {
            case BadChecksum: {
                QByteArray f = blockReply(packets(5));
                f[f.size() - 1] = char(f.at(f.size() - 1) + 1);
                return f;
            }
            case Malformed:  // the first slot claims more bytes than the reply holds
                return UcEmulator::frame(0x2A, QByteArray::fromHex("02C80102"));
            case Silent:
                return QByteArray();
            }
            return std::nullopt;
        });
        const QByteArray status = ports->status();
        RecordingProgressFactory progress;
        QVERIFY(ports.open());

        QCOMPARE(readMemoryModuleToRaw(&ports.port, 0, kMmEnd), result);
        if (packetsInFile < 0) {
            QVERIFY(rawFiles().isEmpty());
            return;
        }
        QCOMPARE(rawFiles(), QStringList{name});
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), mmRawFile(status, headerByte27, module.mid(0, packetsInFile)));
        if (result > 0) {
            QCOMPARE(progress.records.size(), 1);
            const auto &spec = progress.records.at(0).spec;
            QCOMPARE(spec.label, QStringLiteral("Reading Packets from Memory Module..."));
            QCOMPARE(spec.cancelText, QStringLiteral("Abort"));
            QCOMPARE(spec.minimum, 0);
            QCOMPARE(spec.maximum, 0x4000);  // the first probe found nothing
            QCOMPARE(progress.records.at(0).values.last(), 0x4000);
        }
    }

    void retriesAreSpacedAndBlocksKeepTheirOrder()
    {
        EmulatedPorts ports;
        ports->setMemoryModule(packets(12));
        auto remaining = std::make_shared<int>(2);
        ports->setResponder([=](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            if (blockAddress(r) != 5 || *remaining <= 0)
                return std::nullopt;
            --*remaining;
            return UcEmulator::frame(0x2A, QByteArray::fromHex("02C80102"));
        });
        QVERIFY(ports.open());
        QElapsedTimer t;
        t.start();
        QCOMPARE(readMemoryModuleToRaw(&ports.port, 0, kMmEnd), 12);
        QVERIFY(t.elapsed() >= 2 * kMmRetryWaitMs);
        QStringList blocks;
        for (const auto &r : ports->requests())
            if (blockAddress(r) >= 0)
                blocks << QString::number(blockAddress(r));
        // first block, one size probe, then block 5 three times, 10 and 15.
        QCOMPARE(blocks, QStringList({"0", "16380", "5", "5", "5", "10", "15"}));
    }

    // A reply that comes after its attempt gave up must not be read as the answer to
    // the next address.
    void lateReplyDoesNotShiftBlocks_data()
    {
        QTest::addColumn<int>("lateMs");
        QTest::newRow("arrives before the retry") << 1060;
        QTest::newRow("arrives during the retry") << 1400;
        QTest::newRow("arrives during the third attempt") << 2500;
    }
    void lateReplyDoesNotShiftBlocks()
    {
        QFETCH(int, lateMs);
        EmulatedPorts ports;
        const Module module = packets(22);
        ports->setMemoryModule(module);
        const QByteArray status = ports->status();
        QVERIFY(ports.open());
        // Requests: status, block 0, one size probe, then block 5.
        ports->scheduleFault(UcEmulator::Fault::Late, lateMs, 3);
        QCOMPARE(readMemoryModuleToRaw(&ports.port, 0, kMmEnd), 22);
        QFile file(QStringLiteral("E20120928_080000_9.yrv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), mmRawFile(status, 9, module));
    }

    // Block replies that come late, in the controller's order (the replies after a late
    // one wait behind it) or apart (later replies overtake it), on an unpaced or a paced
    // line. Blocks carry no address: the file must still hold every stored packet once,
    // in order.
    void lateBlockReplies_data()
    {
        QTest::addColumn<int>("packetCount");
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<int>("everyBlocks");  // the first request of every n-th block is late
        QTest::addColumn<int>("onlyBlock");    // or of this block alone (-1: none)
        QTest::addColumn<bool>("inOrder");
        QTest::addColumn<bool>("paced");
        // An overtaken reply comes while later blocks are read: the paced line makes
        // the read-out last that long.
        QTest::newRow("one reply 1.3 s late") << 60 << 1300 << 0 << 4 << true << false;
        QTest::newRow("one reply 3.5 s late") << 60 << 3500 << 0 << 4 << true << false;
        QTest::newRow("one reply 1.3 s late, overtaken") << 200 << 1300 << 0 << 4 << false << true;
        QTest::newRow("one reply 3.5 s late, overtaken") << 400 << 3500 << 0 << 4 << false << true;
        QTest::newRow("every 7th block late") << 120 << 1500 << 7 << -1 << true << false;
        QTest::newRow("every 7th block late, overtaken") << 150 << 1500 << 7 << -1 << false << true;
        QTest::newRow("paced, 600 packets, one late block") << 600 << 2000 << 0 << 40 << true << true;
        QTest::newRow("paced, 600 packets, one late block, overtaken") << 600 << 2000 << 0 << 40 << false << true;
    }
    void lateBlockReplies()
    {
        QFETCH(int, packetCount);
        QFETCH(int, lateMs);
        QFETCH(int, everyBlocks);
        QFETCH(int, onlyBlock);
        QFETCH(bool, inOrder);
        QFETCH(bool, paced);
        EmulatedPorts ports;
        const Module module = packets(packetCount);
        ports->setMemoryModule(module);
        const QByteArray status = ports->status();
        QVERIFY(ports.open());
        auto delayed = std::make_shared<QSet<int>>();
        ports->setReplyDelay(
            [=](const UcEmulator::Request &r) {
                const int a = blockAddress(r);
                // Block reads of the loop only: the first block and the size probes
                // end the read-out when they fail, as they should.
                if (a < 5 || a % 5 != 0 || a >= packetCount + 5 || delayed->contains(a))
                    return 0;
                const int block = a / 5;
                if (everyBlocks > 0 ? block % everyBlocks != 0 : block != onlyBlock)
                    return 0;
                delayed->insert(a);
                return lateMs;
            },
            inOrder);
        ports->setPaced(paced);
        QCOMPARE(readMemoryModuleToRaw(&ports.port, 0, kMmEnd), packetCount);
        // The module is long enough for a late reply to come while blocks are read.
        qint64 firstLateRequest = -1;
        for (const auto &r : ports->requests())
            if (delayed->contains(blockAddress(r)) && firstLateRequest < 0)
                firstLateRequest = r.receivedMs;
        QVERIFY(firstLateRequest >= 0);
        QVERIFY2(ports->requests().last().receivedMs >= firstLateRequest + lateMs,
                 qPrintable(QStringLiteral("read-out over %1 ms after the late request")
                                .arg(ports->requests().last().receivedMs - firstLateRequest)));
        QFile file(QStringLiteral("E20120928_080000_9.yrv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        const QByteArray expected = mmRawFile(status, 9, module);
        QCOMPARE(written.size(), expected.size());
        QVERIFY(written == expected);
    }

    // A block that keeps coming back as the block before it is not taken for new data:
    // the read-out ends with -1, the file holding what came before.
    void blockRepeatingItsPredecessor()
    {
        EmulatedPorts ports;
        const Module module = packets(30);
        ports->setMemoryModule(module);
        const QByteArray status = ports->status();
        ports->setResponder([](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            if (blockAddress(r) == 15)
                return blockReply(packets(5, 10));
            return std::nullopt;
        });
        QVERIFY(ports.open());
        QCOMPARE(readMemoryModuleToRaw(&ports.port, 0, kMmEnd), -1);
        QFile file(QStringLiteral("E20120928_080000_9.yrv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), mmRawFile(status, 9, module.mid(0, 15)));
    }

    // Packet times that go back (a sensor clock set back between two recordings) are
    // the module's content, not stale replies: the block reads the same again.
    void timesGoingBackAreKept()
    {
        EmulatedPorts ports;
        Module module = packets(10, 100);
        module += packets(10, 0);  // from the third block on
        ports->setMemoryModule(module);
        const QByteArray status = ports->status();
        QVERIFY(ports.open());
        QCOMPARE(readMemoryModuleToRaw(&ports.port, 0, kMmEnd), 20);
        QFile file(QStringLiteral("E20120928_080025_9.yrv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), mmRawFile(status, 9, module));
    }

    // A controller that keeps sending must not hold the read-out for as long as it sends:
    // each read ends within its time, whatever comes meanwhile.
    void endlessInputAfterARetryDoesNotHang()
    {
        constexpr int kBabble = 30 * 11520;  // bytes: half a minute at the line's pace
        EmulatedPorts ports;
        ports->setMemoryModule(packets(12));
        auto seen = std::make_shared<int>(0);
        UcEmulator *emulator = &*ports;
        ports->setResponder([=](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            if (blockAddress(r) != 5)
                return std::nullopt;
            if (++*seen == 1)
                return UcEmulator::frame(0x2A, QByteArray::fromHex("02C80102"));
            // The retry's answer, then bytes that go on for half a minute.
            emulator->setPaced(true);
            return blockReply(packets(5, 5)) + QByteArray(kBabble, char(0x5A));
        });
        QVERIFY(ports.open());
        QElapsedTimer t;
        t.start();
        readMemoryModuleToRaw(&ports.port, 0, kMmEnd);
        // Five reads of about a second each, and the waits between them.
        const qint64 babbleMs = kBabble * 10 * 1000LL / 115200;
        QVERIFY2(t.elapsed() < loadScaledMs(8000, babbleMs), qPrintable(QString::number(t.elapsed())));
    }

    // Progress is reported by packets added: a block with empty slots must not stop it.
    void progressAfterEmptySlots()
    {
        EmulatedPorts ports;
        Module module = packets(5);
        module += packets(3, 5);
        module += QByteArray();
        module += QByteArray();
        module += packets(300, 8);
        ports->setMemoryModule(module);
        RecordingProgressFactory progress;
        QVERIFY(ports.open());
        QCOMPARE(readMemoryModuleToRaw(&ports.port, 0, kMmEnd), 308);
        QCOMPARE(progress.records.size(), 1);
        const auto &record = progress.records.at(0);
        QCOMPARE(record.labels, QStringList({"Reading from Memory Module...\nRead 103 packets so far",
                                             "Reading from Memory Module...\nRead 203 packets so far",
                                             "Reading from Memory Module...\nRead 303 packets so far"}));
        // Each update gives the address of the block just read.
        QCOMPARE(record.values, QList<int>({100, 200, 300, 0x4000}));
    }

    void abortStopsAfterTheBlock()
    {
        EmulatedPorts ports;
        const Module module = packets(250);
        ports->setMemoryModule(module);
        const QByteArray status = ports->status();
        RecordingProgressFactory progress;
        progress.cancelAfter(1);
        QVERIFY(ports.open());
        QCOMPARE(readMemoryModuleToRaw(&ports.port, 0, kMmEnd), 100);
        QFile file(QStringLiteral("E20120928_080000_9.yrv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), mmRawFile(status, 9, module.mid(0, 100)));
    }

    void allProbesFull()
    {
        EmulatedPorts ports;
        ports->setMemoryModule(packets(50));
        // Past the first 50 packets only the size probes find data.
        ports->setResponder([](const UcEmulator::Request &r) -> std::optional<QByteArray> {
            const int a = blockAddress(r);
            if (a < 1000)
                return std::nullopt;
            return blockReply(packets(5, a));
        });
        RecordingProgressFactory progress;
        QVERIFY(ports.open());
        QCOMPARE(readMemoryModuleToRaw(&ports.port, 0, kMmEnd), 50);
        QCOMPARE(progress.records.at(0).spec.minimum, 0);
        QCOMPARE(progress.records.at(0).spec.maximum, 0x50000);
        QStringList probes;
        for (const auto &r : ports->requests())
            if (blockAddress(r) >= 1000)
                probes << QString::number(blockAddress(r), 16);
        QCOMPARE(probes.size(), 19);
        QCOMPARE(probes.first(), QStringLiteral("3ffc"));
        QCOMPARE(probes.last(), QStringLiteral("4bfff"));
    }

    void statusUnreadable()
    {
        EmulatedPorts ports;
        ports->setMemoryModule(packets(12));
        QVERIFY(ports.open());
        ports->setStatusReplyLength(100);
        QCOMPARE(readMemoryModuleToRaw(&ports.port, 0, kMmEnd), -1);
        QVERIFY(rawFiles().isEmpty());
    }

    void fileCannotBeOpened()
    {
        EmulatedPorts ports;
        ports->setMemoryModule(packets(12));
        QVERIFY(QDir().mkdir(QStringLiteral("E20120928_080000_9.yrv")));
        QVERIFY(ports.open());
        QCOMPARE(readMemoryModuleToRaw(&ports.port, 0, kMmEnd), -1);
    }

    void fullDisk()
    {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full");
        EmulatedPorts ports;
        ports->setMemoryModule(packets(12));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), QStringLiteral("E20120928_080000_9.yrv")));
        QVERIFY(ports.open());
        QCOMPARE(readMemoryModuleToRaw(&ports.port, 0, kMmEnd), -1);
    }

    // A file of the read-out's name that is not longer than the read-out is replaced
    // without a question, as a read-out of the same module again replaces its file.
    void existingFileReplaced_data()
    {
        QTest::addColumn<int>("oldBytes");  // -1: exactly as long as the read-out
        QTest::newRow("shorter file") << 100;
        QTest::newRow("file of the same length") << -1;
    }
    void existingFileReplaced()
    {
        QFETCH(int, oldBytes);
        EmulatedPorts ports;
        const Module module = packets(3);
        ports->setMemoryModule(module);
        const QByteArray status = ports->status();
        const QByteArray expected = mmRawFile(status, 9, module);
        writeFile(kName, QByteArray(oldBytes < 0 ? expected.size() : oldBytes, 'x'));
        ScriptedPrompt prompt;
        QVERIFY(ports.open());
        QCOMPARE(readMemoryModuleToRaw(&ports.port, 0, kMmEnd), 5);
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(readFile(kName), expected);
        QCOMPARE(allFiles(), QStringList{kName});
    }

    // A file the user did not agree to lose is never replaced by a shorter read-out: an
    // aborted read-out, or one of a module that holds less, asks the overwrite question
    // first, and Cancel keeps the file as it was; a read-out that failed keeps it without
    // a question. Nothing else is left in the folder.
    void shorterReadOutOverAFile_data()
    {
        QTest::addColumn<QString>("how");      // "aborted", "fewer packets", "failed"
        QTest::addColumn<int>("answer");       // to the overwrite question
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("packetsInFile");  // -1: the old file
        QTest::addColumn<bool>("asked");
        QTest::newRow("aborted, overwrite") << "aborted" << int(Prompt::Ok) << 100 << 100 << true;
        QTest::newRow("aborted, cancel") << "aborted" << int(Prompt::Cancel) << int(MmReadoutResult::Kept) << -1 << true;
        QTest::newRow("fewer packets, overwrite") << "fewer packets" << int(Prompt::Ok) << 120 << 120 << true;
        QTest::newRow("fewer packets, cancel")
            << "fewer packets" << int(Prompt::Cancel) << int(MmReadoutResult::Kept) << -1 << true;
        QTest::newRow("failed") << "failed" << int(Prompt::Ok) << -1 << -1 << false;
    }
    void shorterReadOutOverAFile()
    {
        QFETCH(QString, how);
        QFETCH(int, answer);
        QFETCH(int, result);
        QFETCH(int, packetsInFile);
        QFETCH(bool, asked);
        EmulatedPorts ports;
        const Module whole = packets(250);
        const QByteArray status = ports->status();
        // The complete read-out of the module, made before.
        const QByteArray old = mmRawFile(status, 9, whole);
        writeFile(kName, old);
        ports->setMemoryModule(how == QLatin1String("fewer packets") ? whole.mid(0, 120) : whole);
        if (how == QLatin1String("failed"))
            ports->setResponder([](const UcEmulator::Request &r) -> std::optional<QByteArray> {
                if (blockAddress(r) == 150)
                    return UcEmulator::frame(0x2A, QByteArray::fromHex("02C80102"));
                return std::nullopt;
            });
        RecordingProgressFactory progress;
        if (how == QLatin1String("aborted"))
            progress.cancelAfter(1);
        ScriptedPrompt prompt;
        prompt.answerMessage(answer);
        QVERIFY(ports.open());
        QCOMPARE(readMemoryModuleToRaw(&ports.port, 0, kMmEnd), result);
        QCOMPARE(prompt.messages.size(), asked ? 1 : 0);
        if (asked) {
            const Prompt::MessageRequest &q = prompt.messages.at(0);
            QCOMPARE(q.title, QStringLiteral("Out File Exists"));
            QCOMPARE(q.text, QStringLiteral("Out file already exists in selected directory."));
            QCOMPARE(q.informativeText, QStringLiteral("Do you want to overwrite?"));
            QCOMPARE(q.buttons, int(Prompt::Ok | Prompt::Cancel));
        }
        QCOMPARE(readFile(kName), packetsInFile < 0 ? old : mmRawFile(status, 9, whole.mid(0, packetsInFile)));
        QCOMPARE(allFiles(), QStringList{kName});
    }

    // --- erase -------------------------------------------------------------------

    void erase_data()
    {
        QTest::addColumn<int>("eraseMs");
        QTest::addColumn<QByteArray>("answer");  // instead of the acknowledgement
        QTest::addColumn<int>("polls");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("trace");
        const QString start = QStringLiteral("2A/08");
        QTest::newRow("acknowledged at once") << 0 << QByteArray() << kMmErasePolls << 0 << start;
        QTest::newRow("acknowledged after silent polls") << 3500 << QByteArray() << kMmErasePolls << 0 << start;
        QByteArray bad = UcEmulator::frame(0x40, QByteArray(1, '\0'));
        bad[bad.size() - 1] = char(bad.at(bad.size() - 1) + 1);
        // The module is asked then, and still holds its data.
        const QString asked = start + QStringLiteral(" 10/01 2A/00:00:00:00");
        QTest::newRow("bad checksum") << 0 << bad << kMmErasePolls << -1 << asked;
        QTest::newRow("another frame") << 0 << UcEmulator::frame(0x2A, QByteArray(1, char(0x09))) << kMmErasePolls << -1 << asked;
        QTest::newRow("no answer within the polls") << -1 << QByteArray() << 3 << -1 << asked;
    }
    void erase()
    {
        QFETCH(int, eraseMs);
        QFETCH(QByteArray, answer);
        QFETCH(int, polls);
        QFETCH(int, result);
        QFETCH(QString, trace);
        EmulatedPorts ports;
        ports->setMemoryModule(packets(12));
        if (eraseMs >= 0)
            ports->setEraseDurationMs(eraseMs);
        if (eraseMs < 0 || !answer.isEmpty()) {
            // The emulator's own acknowledgement is replaced or lost, and the module left
            // as it was.
            ports->setResponder(answerInstead(0x2A, 0x08, answer));
            ports->setEraseAcknowledgementLost(true);
        }
        RecordingProgressFactory progress;
        QVERIFY(ports.open());
        QElapsedTimer t;
        t.start();
        QCOMPARE(eraseMemoryModule(&ports.port, polls), result);
        QCOMPARE(requestTrace(ports->requests()), trace);
        QCOMPARE(progress.records.size(), 1);
        const auto &record = progress.records.at(0);
        QCOMPARE(record.spec.title, QStringLiteral("Erase Memory Module"));
        QVERIFY(record.spec.cancelText.isEmpty());
        const QString text = QStringLiteral("Erasing entire memory module...\nTakes about 150 seconds.\nDon't interrupt.\n\n");
        QCOMPARE(record.spec.label, text + "Time elapsed: 0 seconds");
        if (eraseMs > 0) {
            // Each silent poll lasts about a second: three went by before the answer.
            QVERIFY2(t.elapsed() >= 3000, qPrintable(QString::number(t.elapsed())));
            QVERIFY(record.labels.size() >= 2);
            QCOMPARE(record.labels.first(), text + "Time elapsed: 1 seconds");
            for (const QString &label : record.labels)
                QVERIFY(label.startsWith(text + "Time elapsed: "));
        }
        if (eraseMs < 0)
            QCOMPARE(record.labels.size(), polls);
    }

    // Whatever unclear answer the erase gets (its acknowledgement with a bit flipped, a
    // frame of another kind in its place, stray bytes, nothing), the module itself tells
    // whether it was erased, and that is the result. Bits flipped in the frame's body or
    // checksum spoil a frame that comes whole: the module is asked at once. Bits flipped
    // in its head leave no frame at all, only bytes, which the erase reads through as
    // noise until its polls are over: the module is asked then.
    void eraseUnclearAnswer_data()
    {
        QTest::addColumn<int>("flipByte");   // -1: the answer below instead
        QTest::addColumn<int>("flipBit");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("erased");    // the module was erased
        QTest::addColumn<bool>("atOnce");    // the module is asked before the polls are over
        const QByteArray none;
        for (const bool erased : {true, false}) {
            const char *state = erased ? "erased" : "not erased";
            // The acknowledgement 33 33 00 02 40 00 00 40: every bit of its data code, its
            // payload byte and its checksum for an erased module (where the fault was: a
            // failure told), every third one for a module left as it was.
            for (int byte = 4; byte < 8; ++byte)
                for (int bit = 0; bit < 8; ++bit)
                    if (erased || (byte * 8 + bit) % 3 == 0)
                        QTest::addRow("byte %d bit %d flipped, %s", byte, bit, state)
                            << byte << bit << none << erased << true;
            // Its head: a sync byte, the length made long (both bytes) and made 0.
            for (const auto &[byte, bit] : {std::pair{0, 0}, std::pair{1, 7}, std::pair{2, 0}, std::pair{3, 0},
                                            std::pair{3, 1}})
                QTest::addRow("head byte %d bit %d flipped, %s", byte, bit, state)
                    << byte << bit << none << erased << false;
            QByteArray status(127, '\0');
            status.replace(11, 6, "YRVUCE");
            QTest::addRow("a status frame in its place, %s", state)
                << -1 << 0 << UcEmulator::frame(0x10, status) << erased << true;
            QTest::addRow("a sensor data frame in its place, %s", state)
                << -1 << 0 << UcEmulator::frame(0x01, QByteArray(1, char(0x01)) + storedPacket(0, 9, 1)) << erased
                << true;
            QTest::addRow("a block reply in its place, %s", state)
                << -1 << 0 << blockReply(packets(5)) << erased << true;
            QTest::addRow("an acknowledgement of another group, %s", state)
                << -1 << 0 << UcEmulator::frame(0x10, QByteArray(1, '\0')) << erased << true;
            QTest::addRow("garbage in its place, %s", state)
                << -1 << 0 << QByteArray::fromHex("5A1200FF4001") << erased << false;
            QTest::addRow("nothing, %s", state) << -1 << 0 << QByteArray() << erased << false;
        }
    }
    void eraseUnclearAnswer()
    {
        QFETCH(int, flipByte);
        QFETCH(int, flipBit);
        QFETCH(QByteArray, answer);
        QFETCH(bool, erased);
        QFETCH(bool, atOnce);
        EmulatedPorts ports;
        ports->setMemoryModule(packets(12));
        if (!erased)  // the controller takes the command and leaves the module as it was
            ports->setResponder(answerInstead(0x2A, 0x08, QByteArray()));
        if (flipByte >= 0)
            ports->flipBitInReply(0x2A, 0x08, 0, flipByte, flipBit);
        else
            ports->replaceReply(0x2A, 0x08, 0, answer);
        RecordingProgressFactory progress;
        QVERIFY(ports.open());
        constexpr int kPolls = 3;
        QCOMPARE(eraseMemoryModule(&ports.port, kPolls), erased ? 0 : -1);
        QCOMPARE(requestTrace(ports->requests()), QStringLiteral("2A/08 10/01 2A/00:00:00:00"));
        // Each poll that found nothing said so: all of them, or none before the module was
        // asked.
        QCOMPARE(progress.records.at(0).labels.size(), atOnce ? 0 : kPolls);
    }

    void eraseStartRefused()
    {
        RecordingProgressFactory progress;
        PortHandle none = kInvalidPort;  // the start command cannot be written
        QCOMPARE(eraseMemoryModule(&none), -1);
        QVERIFY(progress.records.isEmpty());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previous;
};

QTEST_GUILESS_MAIN(TestMmReadout)
#include "tst_mmreadout.moc"
