#include "convert/mmuploadsession.h"
#include "mmuploadfixture.h"

#include <QTest>

namespace {

MmStoredPacket stored(int seed, qint64 time, quint8 pdn = 9)
{
    MmStoredPacket p;
    p.bytes = storedPacket(seededPacket(seed, time, pdn));
    return p;
}

}

class TestMmUploadSession : public QObject {
    Q_OBJECT

private slots:
    // The data begin at the whole second the header shows: made-up packets in front,
    // the rest of the fraction in samples. The tags keep their times: their onsets count
    // from that second, to the tick.
    void alignment_data()
    {
        QTest::addColumn<qint64>("offsetTicks");  // of the first packet after 09:00:00
        QTest::addColumn<QVector<qint64>>("madeUpTimes");  // before the first packet's time
        QTest::addColumn<int>("entriesWithoutSamples");     // of those, in front
        QTest::addColumn<int>("adcZeros");
        QTest::addColumn<int>("zZeros");
        QTest::newRow("0 ms") << qint64(0) << QVector<qint64>() << 0 << 0 << 0;
        // 2458 ticks: 600.09 ms, 600 ms in the header's clock.
        QTest::newRow("600 ms") << qint64(2458) << QVector<qint64>{-2048, -1024} << 0 << 2 * 64 + 25 << 2 * 4 + 1;
        QTest::newRow("900 ms") << qint64(3687) << QVector<qint64>{-4096, -3072, -2048, -1024} << 1 << 3 * 64 + 38
                                << 3 * 4 + 2;
        QTest::newRow("126 ms: only the extra entry") << qint64(517) << QVector<qint64>{-1024} << 1 << 32 << 2;
    }
    void alignment()
    {
        QFETCH(qint64, offsetTicks);
        QFETCH(QVector<qint64>, madeUpTimes);
        QFETCH(int, entriesWithoutSamples);
        QFETCH(int, adcZeros);
        QFETCH(int, zZeros);

        const qint64 t0 = kNineOClock + offsetTicks;
        MmUploadSession session(stored(0, t0));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(session.accept(stored(i, t0 + i * kPacket)), MmSlotResult::Accepted);
        QCOMPARE(session.tags().times, QVector<qint64>{t0});
        session.align();

        // The made-up data wait in the output; the packets stay whole among the incoming
        // ones, where gaps can still be filled.
        const GenericSignalSet &set = session.output();
        const int entries = int(madeUpTimes.size());
        QVector<qint64> times;
        for (qint64 t : madeUpTimes)
            times << t0 + t;
        QCOMPARE(*set.times[0], times);
        QCOMPARE(*set.adc[0], QVector<qint16>(adcZeros, 0));
        QCOMPARE(*set.accelZ[0], QVector<qint16>(zZeros, 0));
        // Made-up packets: no signal, temperature 1024, marked as filled; whole ones
        // carry 64 ADC and 4 Z samples, which the counts above include.
        QCOMPARE(adcZeros / 64, entries - entriesWithoutSamples);
        for (int i = 0; i < entries; ++i) {
            QCOMPARE(set.temperature[0]->at(i), qint16(1024));
            QCOMPARE(set.accelX[0]->at(i), qint16(0));
            QCOMPARE(set.accelY[0]->at(i), qint16(0));
            QCOMPARE(set.activity[0]->at(i), qint16(0));
            QCOMPARE(set.fillFlags[0]->at(i), quint8(1));
            QCOMPARE(set.shortFlags[0]->at(i), quint8(0));
            QCOMPARE(set.rfValues[0]->at(i), quint8(0));
        }
        QCOMPARE(set.temperature[0]->size(), entries);
        QCOMPARE(session.series().times[0]->size(), 5);
        QCOMPARE(session.series().adc[0]->size(), 5 * 64);
        QCOMPARE(session.series().adc[0]->at(0), seededPacket(0, 0, 9).adc[0]);
        QCOMPARE(session.tags().times, QVector<qint64>{t0});
        QCOMPARE(session.tags().labels, QVector<QString>{QStringLiteral("DataStart")});
    }

    // The time of the module's first packet stands in for the previous one: the first
    // packets of the file follow it, and a packet far from it is placed one period
    // after it.
    void clockJumps_data()
    {
        QTest::addColumn<qint64>("step");  // from the packet before
        QTest::addColumn<int>("result");
        QTest::addColumn<qint64>("placedAfter");  // ticks after the packet before
        QTest::newRow("one period") << qint64(1024) << int(MmSlotResult::Accepted) << qint64(1024);
        QTest::newRow("the same time") << qint64(0) << int(MmSlotResult::Accepted) << qint64(0);
        QTest::newRow("84.375 s on: a gap") << qint64(345600) << int(MmSlotResult::Accepted) << qint64(345600);
        QTest::newRow("one tick more: a jump") << qint64(345601) << int(MmSlotResult::Accepted) << qint64(1024);
        QTest::newRow("a tick back") << qint64(-1) << int(MmSlotResult::NotIncreasing) << qint64(0);
        QTest::newRow("84.375 s back") << qint64(-345600) << int(MmSlotResult::NotIncreasing) << qint64(0);
        QTest::newRow("one tick more back: a jump") << qint64(-345601) << int(MmSlotResult::Accepted) << qint64(1024);
    }
    void clockJumps()
    {
        QFETCH(qint64, step);
        QFETCH(int, result);
        QFETCH(qint64, placedAfter);
        const qint64 t0 = kNineOClock;
        MmUploadSession session(stored(0, t0));
        QCOMPARE(session.accept(stored(0, t0)), MmSlotResult::Accepted);
        QCOMPARE(session.accept(stored(1, t0 + step)), MmSlotResult(result));
        const QVector<qint64> &times = *session.series().times[0];
        if (result != int(MmSlotResult::Accepted)) {
            QCOMPARE(times.size(), 1);
            return;
        }
        QCOMPARE(times.last(), t0 + placedAfter);
        // The offset of a jump moves the packets after it alike.
        QCOMPARE(session.accept(stored(2, t0 + step + 1024)), MmSlotResult::Accepted);
        QCOMPARE(times.last(), t0 + placedAfter + 1024);
    }

    void foreignSlots_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        QTest::newRow("another sensor") << stored(1, kNineOClock + 1024, 12).bytes << int(MmSlotResult::OtherDevice);
        QTest::newRow("a slot of 100 bytes") << QByteArray(100, '\0') << int(MmSlotResult::Ignored);
        QTest::newRow("a full packet, one byte short") << stored(1, kNineOClock + 1024).bytes.left(143)
                                                       << int(MmSlotResult::Ignored);
    }
    void foreignSlots()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        MmUploadSession session(stored(0, kNineOClock));
        MmStoredPacket slot;
        slot.bytes = bytes;
        QCOMPARE(session.accept(slot), MmSlotResult(result));
        QVERIFY(!session.hasData());
        QVERIFY(session.series().times[0]->isEmpty());
    }

    // A short packet (62 samples) keeps its own sample count.
    void shortPacket()
    {
        MmUploadSession session(stored(0, kNineOClock));
        MmStoredPacket slot;
        slot.bytes = storedPacket(seededPacket(0, kNineOClock, 9, true));
        QCOMPARE(slot.bytes.size(), 140);
        QCOMPARE(session.accept(slot), MmSlotResult::Accepted);
        QCOMPARE(session.series().adc[0]->size(), 62);
        QCOMPARE(session.series().shortFlags[0]->at(0), quint8(1));
        QCOMPARE(session.liveZ().size(), 4);
    }

    void fileName()
    {
        MmUploadSession session(stored(0, kNineOClock + 4095, 200));
        QCOMPARE(session.fileName(), QStringLiteral("E20120928_090000_200.edf"));
    }
};

QTEST_GUILESS_MAIN(TestMmUploadSession)
#include "tst_mmuploadsession.moc"
