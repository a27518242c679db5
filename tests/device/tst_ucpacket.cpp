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

    void checksumOfNoPayloadIsTheDataCode()
    {
        const quint8 unused = 0xAB;
        QCOMPARE(UcFrame::checksum(0x13, &unused, 0), quint16(0x13));
        QCOMPARE(UcFrame::checksum(0x13, &unused, -5), quint16(0x13));
    }
};

QTEST_APPLESS_MAIN(TestUcPacket)
#include "tst_ucpacket.moc"
