/*
 * Checks the routines that align, trim and release per-slot signal sets. alignRawSignals runs on
 * slots built by fillSlot, whose values encode each packet's index, and is checked two ways:
 * against hand-worked cases and against referenceAlign, a plain back-to-front form of the same
 * range and gap rules. trimEcgSignals and trimEegSignals are checked to cut every series of a slot
 * in step without filling gaps. The free functions are checked to release slot vectors, including
 * when called again. The tests expect each packet to have one entry per series, four accelZ values
 * and 62 or 64 adc samples.
 */
#include "files/signalrange.h"
#include "platform/progress.h"
#include "recordinglog.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// 86400 times 4096 ticks. DayPackets is Day / 1024, the number of 1024-tick packet steps in it.
// The tests below expect it as the per-slot bound on made-up packets when a slot has fewer real
// packets than that.
constexpr qint64 Day = 86400 * 4096;
constexpr qint64 DayPackets = 345600;

constexpr qint64 S = 100000;  // range start
constexpr qint64 E = 200000;  // range end
// A range from 0 to 2^48 - 1. No packet time used with it is cut by the range, so only gap filling
// acts.
constexpr qint64 kWide0 = 0;
constexpr qint64 kWide1 = (qint64(1) << 48) - 1;

// Fills `slot` with one packet per time; packet k carries values derived from k so that
// every entry can be traced after a rebuild.
void fillSlot(GenericSignalSet &set, int slot, const QVector<qint64> &times, const QVector<int> &shortAt = {})
{
    set.allocateSlot(slot);
    for (int k = 0; k < times.size(); ++k) {
        const bool isShort = shortAt.contains(k);
        set.times[slot]->append(times[k]);
        set.shortFlags[slot]->append(isShort ? 1 : 0);
        set.fillFlags[slot]->append(0);
        // Short packets carry 62 samples and full ones 64. Sample i of packet k is k * 100 + i +
        // 1, so packet 1 starts at 101 and a full packet 0 ends at 64.
        for (int i = 0; i < (isShort ? 62 : 64); ++i)
            set.adc[slot]->append(qint16(k * 100 + i + 1));
        set.temperature[slot]->append(qint16(1000 + k));
        set.accelX[slot]->append(qint16(2000 + k));
        set.accelY[slot]->append(qint16(3000 + k));
        // Four accelZ values per packet, 4000 + 4k to 4000 + 4k + 3.
        for (int i = 0; i < 4; ++i)
            set.accelZ[slot]->append(qint16(4000 + 4 * k + i));
        set.activity[slot]->append(qint16(k));
        set.rfValues[slot]->append(quint8(k + 1));
    }
}

// The range rule and the gap filling as plainly stated: from the last packet towards the
// first, erasing and inserting in the middle of the vectors.
void referenceAlign(qint64 start, qint64 end, GenericSignalSet &s, int slot)
{
    auto &t = *s.times[slot];
    auto &sf = *s.shortFlags[slot];
    auto &ff = *s.fillFlags[slot];
    auto &adc = *s.adc[slot];
    auto &tp = *s.temperature[slot];
    auto &ax = *s.accelX[slot];
    auto &ay = *s.accelY[slot];
    auto &az = *s.accelZ[slot];
    auto &ac = *s.activity[slot];
    auto &rf = *s.rfValues[slot];
    // A slot with fewer than two packets has no step to fill and no neighbour to test, so it is
    // left untouched.
    if (t.size() < 2)
        return;
    // k walks from the last packet down. a is the index of packet k's first adc sample, found by
    // taking the last packet's width off the sample count.
    qsizetype k = t.size() - 1;
    qsizetype a = adc.size() - (sf[k] == 1 ? 62 : 64);
    // The loop stops at k == 0, so the end rule never removes packet 0, and the start rule always
    // keeps packet k. A slot wholly outside the range therefore keeps one packet.
    while (k > 0) {
        // Packet past end + 4: its entries and its adc block go, then a moves back over packet k -
        // 1. w is read after t loses entry k but before sf does, so it is still packet k's width.
        if (t[k] > end + 4) {
            t.remove(k);
            const int w = sf[k] == 1 ? 62 : 64;
            sf.remove(k);
            ff.remove(k);
            tp.remove(k);
            ax.remove(k);
            ay.remove(k);
            ac.remove(k);
            rf.remove(k);
            az.remove(4 * k, 4);
            adc.remove(a, w);
            a -= sf[k - 1] == 1 ? 62 : 64;
        } else if (t[k] < start - 4 || t[k - 1] < start - 3) {
            t.remove(0, k);
            sf.remove(0, k);
            ff.remove(0, k);
            tp.remove(0, k);
            ax.remove(0, k);
            ay.remove(0, k);
            ac.remove(0, k);
            rf.remove(0, k);
            az.remove(0, 4 * k);
            adc.remove(0, a);
            return;
        } else {
            // The step is rounded to whole 1024-tick packets. 1535 gives 1.499 + 0.5, truncated to
            // 1, so nothing is filled. 1536 gives 2 and one made-up packet; 3072 gives 3 and two.
            const qint64 d = t[k] - t[k - 1];
            const qint64 big = qint64(double(d) / 1024.0 + 0.5);
            if (big >= 2) {
                const int n = int(qMin<qint64>(big - 1, kMaxGapFillPackets));
                // Inserting at k from the highest j down leaves the new times ascending between
                // packets k - 1 and k.
                for (int j = n; j >= 1; --j)
                    t.insert(k, t[k - 1] + 1024 * j);
                // Each made-up packet is full width with zero samples and fill flag 1. It copies
                // temperature and accelX/Y from the packet before and repeats that packet's last
                // accelZ value four times, with activity -4000 and rf 0.
                sf.insert(k, n, 0);
                ff.insert(k, n, 1);
                adc.insert(a, 64 * n, 0);
                tp.insert(k, n, tp[k - 1]);
                ax.insert(k, n, ax[k - 1]);
                ay.insert(k, n, ay[k - 1]);
                az.insert(4 * k, 4 * n, az[4 * k - 1]);
                ac.insert(k, n, -4000);
                rf.insert(k, n, 0);
            }
            // The inserted samples sit at a and after, so taking packet k - 1's width off a still
            // lands on its first sample.
            a -= sf[k - 1] == 1 ? 62 : 64;
        }
        --k;
    }
}

// Compares every parallel vector of one slot, not only the times. A failed QCOMPARE returns from
// this helper only, so a caller in a loop must check QTest::currentTestFailed itself.
void compareSlots(const GenericSignalSet &a, const GenericSignalSet &b, int slot)
{
    QCOMPARE(*a.times[slot], *b.times[slot]);
    QCOMPARE(*a.shortFlags[slot], *b.shortFlags[slot]);
    QCOMPARE(*a.fillFlags[slot], *b.fillFlags[slot]);
    QCOMPARE(*a.adc[slot], *b.adc[slot]);
    QCOMPARE(*a.temperature[slot], *b.temperature[slot]);
    QCOMPARE(*a.accelX[slot], *b.accelX[slot]);
    QCOMPARE(*a.accelY[slot], *b.accelY[slot]);
    QCOMPARE(*a.accelZ[slot], *b.accelZ[slot]);
    QCOMPARE(*a.activity[slot], *b.activity[slot]);
    QCOMPARE(*a.rfValues[slot], *b.rfValues[slot]);
}

// Fills slot 0 of an HRV set, one entry per time. Each series holds its entry's index plus a
// different base, so trims can be checked to cut all of them in step.
void fillHrv(HrvSignalSet &set, const QVector<qint64> &times)
{
    set.allocateSlot(0);
    for (int k = 0; k < times.size(); ++k) {
        set.times[0]->append(times[k]);
        set.shortFlags[0]->append(0);
        set.fillFlags[0]->append(1);
        set.rfValues[0]->append(quint8(k));
        set.rr[0]->append(qint16(k));
        set.rPeak[0]->append(qint16(10 + k));
        set.sdnn[0]->append(qint16(20 + k));
        set.hfPower[0]->append(qint16(30 + k));
        set.lhRatio[0]->append(qint16(40 + k));
    }
}

}

class TestSignalRange : public QObject {
    Q_OBJECT
private slots:
    void gapFilling_data();
    void gapFilling();
    void syntheticPacketContent();
    void shortPacketBeforeGap();
    void rangeEdges_data();
    void rangeEdges();
    void allSlotsAndSmallSlots();
    void inconsistentSlotLeftAlone();
    void matchesPlainAlgorithm();
    void madeUpPacketsBoundedPerSlot();
    void boundIsTheRealPacketsWhenMore();
    void trims_data();
    void trims();
    void trimEegKeepsBandsInStep();
    void release();
};

void TestSignalRange::gapFilling_data()
{
    // inserted is the number of made-up packets expected between the first two packets; the second
    // step is exactly 1024 and adds none. Very large steps, including a corrupt time near 2^48,
    // stop at kMaxGapFillPackets.
    QTest::addColumn<qint64>("step");
    QTest::addColumn<int>("inserted");
    QTest::newRow("1024") << qint64(1024) << 0;
    QTest::newRow("1535") << qint64(1535) << 0;
    QTest::newRow("1536") << qint64(1536) << 1;
    QTest::newRow("10240") << qint64(10240) << 9;
    QTest::newRow("two days") << qint64(2) * 86400 * 4096 << kMaxGapFillPackets;
    QTest::newRow("corrupt time near 2^48") << (qint64(1) << 48) - 5000 << kMaxGapFillPackets;
    QTest::newRow("equal times") << qint64(0) << 0;
}

void TestSignalRange::gapFilling()
{
    QFETCH(qint64, step);
    QFETCH(int, inserted);
    GenericSignalSet set;
    fillSlot(set, 0, {1000, 1000 + step, 1000 + step + 1024});
    alignRawSignals(kWide0, kWide1, set);
    QCOMPARE(set.packetCount(0), 3 + inserted);
    QCOMPARE(set.adc[0]->size(), 64 * (3 + inserted));
    QCOMPARE(set.accelZ[0]->size(), 4 * (3 + inserted));
    QCOMPARE(set.rfValues[0]->size(), 3 + inserted);
    // The second real packet moves to index inserted + 1. The last made-up packet before it sits
    // at 1000 + 1024 * inserted.
    QCOMPARE(set.times[0]->at(inserted + 1), 1000 + step);
    QCOMPARE(set.times[0]->last(), 1000 + step + 1024);
    if (inserted > 0)
        QCOMPARE(set.times[0]->at(inserted), 1000 + 1024 * qint64(inserted));
}

void TestSignalRange::syntheticPacketContent()
{
    GenericSignalSet set;
    // A step of 3072 rounds to three packets, so two are made up, at 6024 and 7048.
    fillSlot(set, 0, {5000, 5000 + 3 * 1024});
    alignRawSignals(kWide0, kWide1, set);
    QCOMPARE(*set.times[0], (QVector<qint64>{5000, 6024, 7048, 8072}));
    QCOMPARE(*set.shortFlags[0], (QVector<quint8>{0, 0, 0, 0}));
    QCOMPARE(*set.fillFlags[0], (QVector<quint8>{0, 1, 1, 0}));
    QCOMPARE(*set.temperature[0], (QVector<qint16>{1000, 1000, 1000, 1001}));
    QCOMPARE(*set.accelX[0], (QVector<qint16>{2000, 2000, 2000, 2001}));
    QCOMPARE(*set.accelY[0], (QVector<qint16>{3000, 3000, 3000, 3001}));
    // Packet 0 ends at 4003, each made-up packet repeats 4003 four times, and packet 1 runs from
    // 4004 to 4007.
    QCOMPARE(*set.accelZ[0], (QVector<qint16>{4000, 4001, 4002, 4003, 4003, 4003, 4003, 4003, 4003, 4003, 4003,
                                              4003, 4004, 4005, 4006, 4007}));
    QCOMPARE(*set.activity[0], (QVector<qint16>{0, -4000, -4000, 1}));
    QCOMPARE(*set.rfValues[0], (QVector<quint8>{1, 0, 0, 2}));
    const QVector<qint16> &adc = *set.adc[0];
    QCOMPARE(adc.size(), 256);
    // adc[63] is the last sample of packet 0 (0 * 100 + 63 + 1). Index 192 is where packet 1
    // starts after two zeroed blocks: 1 * 100 + 1.
    QCOMPARE(adc[63], qint16(64));
    for (int i = 64; i < 192; ++i)
        QCOMPARE(adc[i], qint16(0));
    QCOMPARE(adc[192], qint16(101));
}

void TestSignalRange::shortPacketBeforeGap()
{
    GenericSignalSet set;
    // Packets 1 and 3 are short. The 2048 step from 1024 to 3072 gives one made-up packet, whose
    // block must begin right after packet 1's 62 samples, not after 64.
    fillSlot(set, 0, {0, 1024, 3072, 4096}, {1, 3});
    alignRawSignals(kWide0, kWide1, set);
    QCOMPARE(*set.times[0], (QVector<qint64>{0, 1024, 2048, 3072, 4096}));
    QCOMPARE(*set.shortFlags[0], (QVector<quint8>{0, 1, 0, 0, 1}));
    const QVector<qint16> &adc = *set.adc[0];
    QCOMPARE(adc.size(), 64 + 62 + 64 + 64 + 62);
    QCOMPARE(adc[64 + 61], qint16(100 + 62));      // last sample of the short packet
    QCOMPARE(adc[64 + 62], qint16(0));             // the synthetic packet
    QCOMPARE(adc[64 + 62 + 64], qint16(201));      // packet 2 follows it
    QCOMPARE(adc.last(), qint16(300 + 62));
}

void TestSignalRange::rangeEdges_data()
{
    QTest::addColumn<QVector<qint64>>("times");
    QTest::addColumn<QVector<qint64>>("kept");
    QTest::newRow("packet at start - 4 goes") << QVector<qint64>{S - 4, S + 1020, S + 2044}
                                             << QVector<qint64>{S + 1020, S + 2044};
    QTest::newRow("packet at start - 3 stays") << QVector<qint64>{S - 3, S + 1021, S + 2045}
                                              << QVector<qint64>{S - 3, S + 1021, S + 2045};
    QTest::newRow("earlier packets go") << QVector<qint64>{S - 2048, S - 1024, S, S + 1024}
                                       << QVector<qint64>{S, S + 1024};
    QTest::newRow("start - 4 kept as the last packet")
        << QVector<qint64>{S - 2052, S - 1028, S - 4} << QVector<qint64>{S - 4};
    QTest::newRow("nothing reaches start - 3: last stays")
        << QVector<qint64>{S - 5000, S - 3976, S - 2952} << QVector<qint64>{S - 2952};
    QTest::newRow("end + 4 stays") << QVector<qint64>{E - 2044, E - 1020, E + 4}
                                  << QVector<qint64>{E - 2044, E - 1020, E + 4};
    QTest::newRow("end + 5 goes") << QVector<qint64>{E - 2043, E - 1019, E + 5}
                                 << QVector<qint64>{E - 2043, E - 1019};
    // The end rule never reaches packet 0, so the first packet stays even though it lies past end
    // + 4.
    QTest::newRow("slot wholly after the end keeps packet 0")
        << QVector<qint64>{E + 10, E + 1034, E + 2058} << QVector<qint64>{E + 10};
    // Traced: E + 1000 goes by the end rule, and the 2048 step gets one packet at S + 1124. Then S
    // - 1976 < S - 3 cuts the first two packets.
    QTest::newRow("both ends, gap inside")
        << QVector<qint64>{S - 3000, S - 1976, S + 100, S + 100 + 2048, E + 1000}
        << QVector<qint64>{S + 100, S + 1124, S + 2148};
}

void TestSignalRange::rangeEdges()
{
    QFETCH(QVector<qint64>, times);
    QFETCH(QVector<qint64>, kept);
    GenericSignalSet set;
    fillSlot(set, 0, times);
    GenericSignalSet expected;
    fillSlot(expected, 0, times);
    // The function and referenceAlign run on identical slots, and every series is then compared.
    alignRawSignals(S, E, set);
    QCOMPARE(*set.times[0], kept);
    referenceAlign(S, E, expected, 0);
    compareSlots(set, expected, 0);
}

void TestSignalRange::allSlotsAndSmallSlots()
{
    GenericSignalSet set;
    // Slots 0 and 3 each have a 3072 step and gain two packets. Slot 5 has one packet and slot 6
    // none; both are left as they are. Slot 1 is never allocated and must stay absent.
    fillSlot(set, 0, {0, 3072});
    fillSlot(set, 3, {1024, 4096});
    fillSlot(set, 5, {E + 50000});
    set.allocateSlot(6);
    alignRawSignals(kWide0, kWide1, set);
    QCOMPARE(set.packetCount(0), 4);
    QCOMPARE(set.packetCount(3), 4);
    QCOMPARE(set.packetCount(5), 1);  // one packet: left as it is
    QCOMPARE(set.packetCount(6), 0);
    QVERIFY(!set.hasSlot(1));

    GenericSignalSet one;
    fillSlot(one, 0, {0, 3072});
    fillSlot(one, 1, {0, 3072});
    // With a slot index, only that slot is aligned, so slot 0 keeps its two packets.
    alignRawSignals(kWide0, kWide1, one, 1);
    QCOMPARE(one.packetCount(0), 2);
    QCOMPARE(one.packetCount(1), 4);
}

void TestSignalRange::inconsistentSlotLeftAlone()
{
    GenericSignalSet set;
    // A 10240 step would add nine packets. A slot whose vectors disagree in length must instead
    // come out unchanged.
    fillSlot(set, 0, {0, 10240});
    set.adc[0]->resize(100);  // fewer samples than the flags promise
    alignRawSignals(kWide0, kWide1, set);
    QCOMPARE(set.packetCount(0), 2);
    QCOMPARE(set.adc[0]->size(), 100);

    GenericSignalSet missing;
    fillSlot(missing, 0, {0, 10240});
    // With rfValues released the slot is incomplete, and it is skipped as well.
    missing.rfValues[0].reset();
    alignRawSignals(kWide0, kWide1, missing);
    QCOMPARE(missing.packetCount(0), 2);
}

void TestSignalRange::matchesPlainAlgorithm()
{
    // The fixed seed makes the rounds repeatable, so the printed input of a failing round can be
    // replayed.
    QRandomGenerator rng(4711);
    for (int round = 0; round < 200; ++round) {
        QVector<qint64> times;
        QVector<int> shortAt;
        qint64 t = qint64(rng.bounded(20000));
        const int n = 2 + int(rng.bounded(40));
        for (int k = 0; k < n; ++k) {
            times.append(t);
            if (rng.bounded(5) == 0)
                shortAt.append(k);
            // One step in ten repeats the time, one in ten jumps up to 20000 ticks, and the rest
            // are 1024 plus -4 to +4. Those round to one packet and add nothing.
            const int kind = int(rng.bounded(10));
            t += kind == 0 ? 0 : kind == 1 ? qint64(rng.bounded(20000)) : 1024 + qint64(rng.bounded(9)) - 4;
        }
        // start runs from -5000 to 34999 and end up to 80000 after it, so the ranges cut slots at
        // one end, both ends or neither.
        const qint64 start = qint64(rng.bounded(40000)) - 5000;
        const qint64 end = start + qint64(rng.bounded(80000));
        GenericSignalSet fast, plain;
        fillSlot(fast, 2, times, shortAt);
        fillSlot(plain, 2, times, shortAt);
        alignRawSignals(start, end, fast);
        referenceAlign(start, end, plain, 2);
        compareSlots(fast, plain, 2);
        // compareSlots only returns from itself on failure, so the loop checks the test state here
        // and logs the round's input.
        if (QTest::currentTestFailed())
            qDebug() << "round" << round << times << start << end;
    }
}

void TestSignalRange::madeUpPacketsBoundedPerSlot()
{
    // Four packets a day apart: without a bound per slot three days of made-up packets
    // (and a raw file of 50 such packets, 2 GB). A day's worth is filled, earliest gap first.
    GenericSignalSet set;
    // Each Day step rounds to DayPackets packets, so DayPackets - 1 are missing per gap, over
    // three gaps. Slot 2 misses one packet and fills it.
    fillSlot(set, 0, {0, Day, 2 * Day, 3 * Day});
    fillSlot(set, 2, {0, 1024, 3072});
    RecordingLog log;
    // Without a slot index, the call returns the unfilled packet count of every slot. It logs one
    // line per slot that has a remainder.
    const std::array<qint64, kSignalSlots> unfilled = alignRawSignals(kWide0, kWide1, set, &log);
    QCOMPARE(set.packetCount(0), 4 + DayPackets);
    QCOMPARE(set.adc[0]->size(), 64 * (4 + DayPackets));
    const QVector<qint64> &t = *set.times[0];
    QCOMPARE(t[DayPackets], Day);              // the first gap whole
    QCOMPARE(t[DayPackets + 1], Day + 1024);   // one packet of the second
    QCOMPARE(t[DayPackets + 2], 2 * Day);      // then gaps stay gaps
    QCOMPARE(t.last(), 3 * Day);
    QCOMPARE(set.fillFlags[0]->at(DayPackets + 1), quint8(1));
    QCOMPARE(set.fillFlags[0]->at(DayPackets + 2), quint8(0));
    // 3 * 345599 - 345600 = 691197 packets are left unfilled. The log counts 0.25 s a packet,
    // which gives 172799.25 s, and names slot 0 as Slot A.
    const qint64 left = 3 * (DayPackets - 1) - DayPackets;
    QCOMPARE(unfilled[0], left);
    QCOMPARE(unfilled[2], qint64(0));
    QCOMPARE(set.packetCount(2), 4);
    QCOMPARE(log.lines, QStringList{QStringLiteral("Slot A: %1 s of gaps left unfilled").arg(left / 4.0, 0, 'f', 2)});
    QCOMPARE(log.lines.first(), QStringLiteral("Slot A: 172799.25 s of gaps left unfilled"));

    // A corrupt time far away: nothing beyond the bound is made up; one slot on its own.
    GenericSignalSet far;
    fillSlot(far, 5, {0, 1024, (qint64(1) << 48) - 1});
    RecordingLog farLog;
    // Slot 5's last step misses about 2^38 packets. Only DayPackets are made up, the rest is
    // returned, and the single line names Slot F.
    QVERIFY(alignRawSignals(kWide0, kWide1, far, 5, &farLog) > (qint64(1) << 37));
    QCOMPARE(far.packetCount(5), 3 + DayPackets);
    QCOMPARE(farLog.lines.size(), 1);
    QVERIFY(farLog.lines.first().startsWith("Slot F: "));
}

void TestSignalRange::boundIsTheRealPacketsWhenMore()
{
    // More real packets than a day's worth: as many made-up packets as real ones.
    const qint64 real = DayPackets + 4400;
    // real - 2 packets 1024 apart, then two gaps missing 200000 and 150000 packets. That is 350000
    // in all, equal to real, so the bound lets every missing packet be filled.
    QVector<qint64> times;
    times.reserve(real);
    for (qint64 k = 0; k < real - 2; ++k)
        times.append(1024 * k);
    times.append(times.last() + 1024 * 200001);  // 200000 missing
    times.append(times.last() + 1024 * 150001);  // 150000 missing: one day and 4400 in all
    GenericSignalSet set;
    fillSlot(set, 0, times);
    RecordingLog log;
    QCOMPARE(alignRawSignals(kWide0, kWide1, set, 0, &log), qint64(0));
    QCOMPARE(set.packetCount(0), 2 * real);
    QVERIFY(log.lines.isEmpty());

    // One missing packet more than that stays a gap.
    times.last() += 1024;
    GenericSignalSet more;
    fillSlot(more, 0, times);
    QCOMPARE(alignRawSignals(kWide0, kWide1, more, 0, &log), qint64(1));
    QCOMPARE(more.packetCount(0), 2 * real);
    QCOMPARE(log.lines, QStringList{"Slot A: 0.25 s of gaps left unfilled"});
}

void TestSignalRange::trims_data()
{
    QTest::addColumn<QVector<qint64>>("times");
    QTest::addColumn<QVector<qint64>>("kept");
    // Trims use the same limits as alignment: S - 4 goes while S - 3 stays, E + 4 stays while E +
    // 5 goes. A slot wholly outside the range keeps one entry.
    QTest::newRow("both ends") << QVector<qint64>{S - 132, S - 4, S + 124, E, E + 4, E + 5, E + 132}
                               << QVector<qint64>{S + 124, E, E + 4};
    QTest::newRow("start - 3 stays") << QVector<qint64>{S - 3, S + 125} << QVector<qint64>{S - 3, S + 125};
    QTest::newRow("all after the end") << QVector<qint64>{E + 5, E + 133} << QVector<qint64>{E + 5};
    QTest::newRow("all before the start") << QVector<qint64>{S - 300, S - 172} << QVector<qint64>{S - 172};
    // Trimming never fills, so the 5000 step stays a gap.
    QTest::newRow("gaps stay gaps") << QVector<qint64>{S, S + 5000} << QVector<qint64>{S, S + 5000};
    QTest::newRow("one entry") << QVector<qint64>{E + 100} << QVector<qint64>{E + 100};
}

void TestSignalRange::trims()
{
    QFETCH(QVector<qint64>, times);
    QFETCH(QVector<qint64>, kept);
    HrvSignalSet set;
    fillHrv(set, times);
    trimEcgSignals(S, E, set, 0);
    QCOMPARE(*set.times[0], kept);
    // Every series value equals its entry's input index, so the expected values run on from the
    // index of the first kept time.
    const int first = int(times.indexOf(kept.first()));
    QVector<qint16> rr;
    QVector<quint8> rf;
    for (int i = 0; i < kept.size(); ++i) {
        rr.append(qint16(first + i));
        rf.append(quint8(first + i));
    }
    QCOMPARE(*set.rr[0], rr);
    QCOMPARE(*set.rfValues[0], rf);  // kept in step with the times
    QCOMPARE(set.lhRatio[0]->size(), kept.size());
    QCOMPARE(set.fillFlags[0]->size(), kept.size());
}

void TestSignalRange::trimEegKeepsBandsInStep()
{
    BandPowerSignalSet set;
    set.allocateSlot(1);
    for (int k = 0; k < 6; ++k) {
        // Entries are 512 ticks apart from S - 1024, so the first two fall before S - 3 and are
        // cut. Band b holds 100 * b + k.
        set.times[1]->append(S - 1024 + 512 * k);
        set.shortFlags[1]->append(0);
        set.fillFlags[1]->append(1);
        set.rfValues[1]->append(0);
        for (int b = 0; b < BandPowerSignalSet::kBands; ++b)
            set.band(b)[1]->append(qint16(100 * b + k));
    }
    set.theta[1]->removeLast();  // a damaged series is left as it is
    trimEegSignals(S, E, set, 1);
    QCOMPARE(*set.times[1], (QVector<qint64>{S, S + 512, S + 1024, S + 1536}));
    // m2 is band 0 and delta is band 9, as the last check confirms. Both keep entries 2 to 5.
    QCOMPARE(*set.m2[1], (QVector<qint16>{2, 3, 4, 5}));
    QCOMPARE(*set.delta[1], (QVector<qint16>{902, 903, 904, 905}));
    QCOMPARE(set.rfValues[1]->size(), 4);
    // theta is one entry short and keeps all five: the trim does not touch a series whose length
    // disagrees.
    QCOMPARE(set.theta[1]->size(), 5);
    QVERIFY(&set.band(0) == &set.m2 && &set.band(9) == &set.delta && &set.band(8) == &set.theta);
}

void TestSignalRange::release()
{
    GenericSignalSet set;
    fillSlot(set, 2, {0, 1024});
    set.allocateSlot(4);
    // Freeing clears every vector of the slot, not just the times, while slot 4 stays allocated.
    freeChannelVectors(2, set);
    QVERIFY(!set.hasSlot(2));
    QVERIFY(!set.adc[2] && !set.rfValues[2] && !set.accelZ[2]);
    QVERIFY(set.hasSlot(4));
    freeChannelVectors(2, set);  // twice is harmless
    freeChannelVectors(9, set);  // as is a slot that does not exist
    freeAllChannelVectors(set);
    freeAllChannelVectors(set);
    for (int slot = 0; slot < kSignalSlots; ++slot)
        QVERIFY(!set.hasSlot(slot) && !set.activity[slot]);

    HrvSignalSet hrv;
    fillHrv(hrv, {0, 128});
    // The free functions also work on HRV and band-power sets, per-band vectors such as delta
    // included.
    freeAllChannelVectors(hrv);
    QVERIFY(!hrv.hasSlot(0) && !hrv.lhRatio[0]);
    BandPowerSignalSet bands;
    bands.allocateSlot(7);
    QVERIFY(bands.delta[7]);
    freeChannelVectors(7, bands);
    QVERIFY(!bands.delta[7] && !bands.times[7]);
}

QTEST_GUILESS_MAIN(TestSignalRange)
#include "tst_signalrange.moc"
