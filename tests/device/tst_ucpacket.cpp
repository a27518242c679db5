#include "device/ucpacket.h"

#include <QTest>

#include <random>

namespace {

// The frame checksum as the protocol defines it, one byte at a time.
quint16 byteByByte(quint8 dataCode, const QByteArray &payload)
{
    quint16 sum = dataCode;
    for (char c : payload)
        sum = quint16(sum + quint8(c));
    return sum;
}

// A frame as the wire carries it, written here apart from the program's encoder.
QByteArray frameOf(quint8 code, const QByteArray &payload)
{
    QByteArray f("\x33\x33", 2);
    f.append(char((payload.size() + 1) >> 8));
    f.append(char((payload.size() + 1) & 0xFF));
    f.append(char(code));
    f.append(payload);
    const quint16 sum = byteByByte(code, payload);
    f.append(char(sum >> 8));
    f.append(char(sum & 0xFF));
    return f;
}

QByteArray randomBytes(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray b(n, '\0');
    for (char &c : b)
        c = char(rng());
    return b;
}

}

class TestUcPacket : public QObject {
    Q_OBJECT
private slots:
    void checksumMatchesTheByteSum_data()
    {
        QTest::addColumn<quint8>("dataCode");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("empty") << quint8(0x40) << QByteArray();
        QTest::newRow("one byte") << quint8(0x01) << QByteArray(1, '\x7f');
        QTest::newRow("15 bytes") << quint8(0x10) << randomBytes(15, 1);
        QTest::newRow("16 bytes") << quint8(0x10) << randomBytes(16, 2);
        QTest::newRow("17 bytes") << quint8(0x10) << randomBytes(17, 3);
        QTest::newRow("31 bytes") << quint8(0x2A) << randomBytes(31, 4);
        QTest::newRow("short sensor payload") << quint8(0x01) << randomBytes(141, 5);
        QTest::newRow("full sensor payload") << quint8(0x01) << randomBytes(145, 6);
        QTest::newRow("1023 bytes") << quint8(0x2A) << randomBytes(1023, 7);
        // 0xFF runs make every 16-bit lane wrap several times.
        QTest::newRow("0xFF run of 257, code 0xFF") << quint8(0xFF) << QByteArray(257, char(0xFF));
        QTest::newRow("0xFF run of 1024") << quint8(0xFF) << QByteArray(1024, char(0xFF));
        QTest::newRow("0xFF run of 145") << quint8(0x01) << QByteArray(145, char(0xFF));
    }
    void checksumMatchesTheByteSum()
    {
        QFETCH(quint8, dataCode);
        QFETCH(QByteArray, payload);
        const auto *p = reinterpret_cast<const quint8 *>(payload.constData());
        QCOMPARE(UcFrame::checksum(dataCode, p, int(payload.size())), byteByByte(dataCode, payload));
    }

    // Frames sit at any offset of a read buffer, and callers pass shorter lengths than
    // the buffer holds: every start and length of a random buffer.
    void checksumAtEveryOffsetAndLength()
    {
        const QByteArray buffer = randomBytes(200, 8);
        const auto *p = reinterpret_cast<const quint8 *>(buffer.constData());
        for (int from = 0; from < 17; ++from) {
            for (int n = 0; from + n <= buffer.size(); ++n) {
                const quint16 expected = byteByByte(0x33, buffer.mid(from, n));
                if (UcFrame::checksum(0x33, p + from, n) != expected)
                    QFAIL(qPrintable(QString("from %1, %2 bytes").arg(from).arg(n)));
            }
        }
    }

    // The frame search over received bytes: what it finds behind noise, and where the
    // next look begins when nothing whole is there yet.
    void findLooksFromEverySyncPair_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("frameAt");
        QTest::addColumn<int>("pendingAt");
        QTest::addColumn<int>("badSumAt");
        const QByteArray ack = frameOf(0x40, QByteArray(1, '\0'));
        const QByteArray status = frameOf(0x10, QByteArray(127, 's'));
        QByteArray badSum = ack;
        badSum[badSum.size() - 1] = char(badSum.at(badSum.size() - 1) ^ 1);
        QTest::newRow("a frame alone") << ack << 0 << 0 << -1 << -1;
        QTest::newRow("no sync at all") << QByteArray(40, 'x') << 0 << -1 << -1 << -1;
        QTest::newRow("stray 33") << "\x33" + status << 0 << 1 << -1 << -1;
        QTest::newRow("stray 33 33") << "\x33\x33" + status << 0 << 2 << -1 << -1;
        QTest::newRow("stray bytes and a lone 33") << "ab\x33" "cd" + ack << 0 << 5 << -1 << -1;
        // The garbled head would take the frame behind it for its payload.
        QTest::newRow("a garbled length before") << QByteArray("\x33\x33\x01\x00", 4) + ack << 0 << 4 << 0 << -1;
        QTest::newRow("an impossible length before") << QByteArray("\x33\x33\xFF\xFF", 4) + ack << 0 << 4 << -1 << -1;
        QTest::newRow("a bad sum before") << badSum + ack << 0 << badSum.size() << -1 << 0;
        QTest::newRow("a bad sum alone") << badSum << 0 << -1 << -1 << 0;
        QTest::newRow("half a frame") << status.left(70) << 0 << -1 << 0 << -1;
        QTest::newRow("a head cut short") << "zz" + status.left(3) << 0 << -1 << 2 << -1;
        QTest::newRow("a lone 33 at the end") << QByteArray("yy\x33", 3) << 0 << -1 << 2 << -1;
        QTest::newRow("a torn frame before a whole one") << status.left(50) + ack << 0 << 50 << 0 << -1;
        // A torn frame that the bytes behind it complete has a bad sum.
        QTest::newRow("a torn frame before a longer one") << status.left(50) + status << 0 << 50 << -1 << 0;
        QTest::newRow("from after the first frame") << ack + status << ack.size() << int(ack.size()) << -1 << -1;
        // The sync bytes inside a payload start no frame the search takes for good.
        QTest::newRow("sync bytes in the payload") << frameOf(0x2A, QByteArray("\x33\x33\x00\x02\x40\x00\x00\x40", 8)) << 0 << 0 << -1 << -1;
    }
    void findLooksFromEverySyncPair()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, from);
        QFETCH(int, frameAt);
        QFETCH(int, pendingAt);
        QFETCH(int, badSumAt);
        const auto *data = reinterpret_cast<const quint8 *>(bytes.constData());
        const UcFrame::Search found =
            UcFrame::find(data, int(bytes.size()), from, [](quint8, quint16) { return true; });
        QCOMPARE(found.frameAt, frameAt);
        QCOMPARE(found.pendingAt, pendingAt);
        QCOMPARE(found.badSumAt, badSumAt);
        if (frameAt >= 0) {
            const int length = UcFrame::payloadLengthAt(data + frameAt);
            QCOMPARE(found.frameSize, UcFrame::kHeaderSize + length + UcFrame::kChecksumSize);
            QVERIFY(frameAt + found.frameSize <= bytes.size());
        }
    }

    // A head the reader does not take is passed over at once: the frame behind it is
    // found even though the refused head claims the bytes.
    void findPassesOverRefusedHeads()
    {
        const QByteArray ack = frameOf(0x40, QByteArray(1, '\0'));
        const QByteArray bytes = frameOf(0x10, QByteArray(30, 'e')).left(5) + ack;
        const auto *data = reinterpret_cast<const quint8 *>(bytes.constData());
        const auto onlyAcks = [](quint8 code, quint16) { return code == 0x40; };
        const UcFrame::Search found = UcFrame::find(data, int(bytes.size()), 0, onlyAcks);
        QCOMPARE(found.frameAt, 5);
        QCOMPARE(found.pendingAt, -1);
        const UcFrame::Search all = UcFrame::find(data, int(bytes.size()), 0, [](quint8, quint16) { return true; });
        QCOMPARE(all.frameAt, 5);
        QCOMPARE(all.pendingAt, 0);
    }

    void checksumOfNoPayloadIsTheDataCode()
    {
        const quint8 unused = 0xAB;
        QCOMPARE(UcFrame::checksum(0x13, &unused, 0), quint16(0x13));
        QCOMPARE(UcFrame::checksum(0x13, &unused, -5), quint16(0x13));
    }
};

QTEST_APPLESS_MAIN(TestUcPacket)
#include "tst_ucpacket.moc"
