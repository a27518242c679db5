// The live recording file: its name, its header from the controller status, frames as
// on the serial line, and files that already exist.
#include "files/rawreader.h"
#include "live/liverecording.h"
#include "rawfixture.h"
#include "ucemulator.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// Fills the status with the byte pattern i * 3 + 1, which wraps at 256. It puts the six characters
// YRVUCE at byte 11 and sets bytes 20 to 27 to 0xFF, then writes the given PDNs into those bytes
// in order. For example, {12, 34} gives byte 20 = 12, byte 21 = 34 and 0xFF in bytes 22 to 27.
UcStatus statusWithSlots(std::initializer_list<int> pdns)
{
    UcStatus s;
    for (int i = 0; i < UcStatus::kSize; ++i)
        s.bytes[i] = quint8(i * 3 + 1);
    std::memcpy(s.bytes + 11, "YRVUCE", 6);
    std::memset(s.bytes + 20, 0xFF, 8);
    int slot = 0;
    for (int pdn : pdns)
        s.bytes[20 + slot++] = quint8(pdn);
    return s;
}

// The length is the payload's byte count, and memcpy copies that many bytes into the packet's
// payload array, so every payload used here must fit that array.
UcPacket record(quint8 dataCode, const QByteArray &payload)
{
    UcPacket p;
    p.dataCode = dataCode;
    p.length = quint16(payload.size());
    std::memcpy(p.payload, payload.constData(), size_t(payload.size()));
    return p;
}

// A file that is missing or cannot be opened reads as an empty array, so a comparison against it
// fails rather than aborting the test.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The 999 milliseconds check that the name keeps the start second, 101500, and does not round it
// up to 101501.
const QDateTime kStart(QDate(2014, 3, 12), QTime(10, 15, 0, 999));

}

class TestLiveRecording : public QObject {
    Q_OBJECT

private slots:
    void nameIsTheStartSecond()
    {
        QCOMPARE(LiveRecording::nameAt(kStart), QStringLiteral("E20140312_101500_ALL"));
    }

    void emptyRecordingIsTheHeader()
    {
        QTemporaryDir dir;
        const UcStatus status = statusWithSlots({12, 34});
        LiveRecording rec;
        rec.nameFor(kStart);
        // create returns 0 on success and -1 on failure. It writes the 512-byte header at once:
        // the first 127 status bytes, then 385 bytes of 0xFF.
        QCOMPARE(rec.create(dir.path(), status), 0);
        QVERIFY(rec.isOpen());
        QCOMPARE(rec.recordName(), QStringLiteral("E20140312_101500_ALL.yrv"));
        QCOMPARE(rec.path(), dir.filePath("E20140312_101500_ALL.yrv"));
        // The header is on disk before the first packet comes.
        const QByteArray bytes = readFile(rec.path());
        rec.close();
        QVERIFY(!rec.isOpen());
        QCOMPARE(bytes.size(), 512);
        QCOMPARE(bytes.left(127), QByteArray(reinterpret_cast<const char *>(status.bytes), 127));
        QCOMPARE(bytes.mid(127), QByteArray(385, char(0xFF)));
        // Closing adds nothing, because the file after close equals what was read while it was
        // still open.
        QCOMPARE(readFile(rec.path()), bytes);
    }

    void framesAreTheLinesBytes_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("frameSize");
        // Each row compares the file's frame with the emulator's frame of the same payload. A
        // 3-byte payload gives a 10-byte frame, and the short form of a packet frames 4 bytes
        // smaller than the full form.
        QTest::newRow("abc") << QByteArray("abc") << 10;
        QTest::newRow("full packet") << RawFileBuilder::packet(12, 4096).encode() << 152;
        QTest::newRow("short packet") << RawFileBuilder::packet(12, 4096, true).encode() << 148;
    }
    void framesAreTheLinesBytes()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, frameSize);
        QTemporaryDir dir;
        LiveRecording rec;
        rec.nameFor(kStart);
        QCOMPARE(rec.create(dir.path(), statusWithSlots({12})), 0);
        QCOMPARE(rec.writeRawPacket(record(0x01, payload)), 0);
        // Everything after the 512-byte header is the single frame written for the packet.
        const QByteArray frame = readFile(rec.path()).mid(512);
        QCOMPARE(frame.size(), frameSize);
        QCOMPARE(frame, UcEmulator::frame(0x01, payload));
        if (payload == "abc")
            QCOMPARE(frame, QByteArray::fromHex("333300040161626301" "27"));
    }

    void readerTakesTheRecordingBack()
    {
        QTemporaryDir dir;
        LiveRecording rec;
        rec.nameFor(kStart);
        QCOMPARE(rec.create(dir.path(), statusWithSlots({12, 34})), 0);
        QList<SensorDataPayload> sent;
        for (int i = 0; i < 6; ++i) {
            // Packets alternate between PDN 12 for even i and PDN 34 for odd i. Each pair shares
            // the time 4096 * 100 + 1024 * (i / 2), packet 3 is the short form, and rfValue 40 + i
            // tells all six apart.
            SensorDataPayload p = RawFileBuilder::packet(i % 2 ? 34 : 12, 4096 * 100 + 1024 * (i / 2), i == 3);
            p.rfValue = quint8(40 + i);
            sent << p;
            QCOMPARE(rec.writeRawPacket(record(0x01, p.encode())), 0);
        }
        rec.close();
        QFile file(rec.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        GenericSignalSet set;
        // Slot 0 reads PDN 12 and slot 1 reads PDN 34; the other slots hold 255, which matches no
        // sent packet.
        std::array<quint8, kSignalSlots> pdns;
        pdns.fill(255);
        pdns[0] = 12;
        pdns[1] = 34;
        const auto counts = readRawSlots(file, pdns, set, nullptr);
        QCOMPARE(counts[0], 3);
        QCOMPARE(counts[1], 3);
        for (int slot = 0; slot < 2; ++slot)
            for (int k = 0; k < 3; ++k) {
                // Slot s holds the sent packets with i = 2k + s, in order. For slot 1 and k = 1
                // this is packet 3, the short one, so its flag must read 1.
                const SensorDataPayload &p = sent.at(2 * k + slot);
                QCOMPARE(set.times[slot]->at(k), p.time);
                QCOMPARE(int(set.rfValues[slot]->at(k)), int(p.rfValue));
                QCOMPARE(int(set.shortFlags[slot]->at(k)), p.isShortForm() ? 1 : 0);
            }
    }

    void existingFilesAreNeverEmptied()
    {
        QTemporaryDir dir;
        // The plain name and the _2 name are both taken, so create must pass over both of them.
        for (const char *name : {"E20140312_101500_ALL.yrv", "E20140312_101500_ALL_2.yrv"}) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("an earlier recording");
        }
        LiveRecording rec;
        rec.nameFor(kStart);
        QCOMPARE(rec.create(dir.path(), statusWithSlots({12})), 0);
        // The next free suffix is _3; no _1 name is ever tried, so numbering goes plain, then _2,
        // then _3.
        QCOMPARE(rec.recordName(), QStringLiteral("E20140312_101500_ALL_3.yrv"));
        QCOMPARE(readFile(rec.path()).size(), 512);
        for (const char *name : {"E20140312_101500_ALL.yrv", "E20140312_101500_ALL_2.yrv"})
            QCOMPARE(readFile(dir.filePath(name)), QByteArray("an earlier recording"));
    }

    void nothingIsWrittenWithoutAFile()
    {
        QTemporaryDir dir;
        LiveRecording rec;
        rec.nameFor(kStart);
        // Writing before create fails with -1.
        QCOMPARE(rec.writeRawPacket(record(0x01, "abc")), -1);
        // A directory that does not exist makes create fail and leaves the recording closed, so
        // the write after it also fails.
        QCOMPARE(rec.create(dir.filePath("no such directory"), statusWithSlots({12})), -1);
        QVERIFY(!rec.isOpen());
        QCOMPARE(rec.writeRawPacket(record(0x01, "abc")), -1);
        // No file, not even an empty one, is left in the temporary directory.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLiveRecording)
#include "tst_liverecording.moc"
