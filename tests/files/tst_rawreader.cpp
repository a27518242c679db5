/*
 * Tests readRawChannels and readRawSlots, which turn a raw file's frames into per-slot series in a
 * GenericSignalSet, and alignRawSignals, which cuts those series to a time range and fills their
 * gaps. Files are built in memory with RawFileBuilder, a header of slot PDNs followed by frames,
 * and read through a QBuffer. Single-slot readings made with readInto serve as the reference that
 * one-pass, shared-slot, threaded and gap-filling readings must match field by field. Thread tests
 * use ThreadStarts and SystemRefusesThreads to make thread starts fail, and expect the same lines
 * and series as a reading on one thread.
 */
#include "files/rawreader.h"
#include "files/signalrange.h"
#include "platform/progress.h"
#include "signal/activity.h"
#include "recordinglog.h"
#include "platform/threadstart.h"
#include "rawfixture.h"
#include "scriptedprompt.h"
#include "threadrefusal.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The count readRawChannels returned, the set it filled, and the lines it logged.
struct Reading {
    int count = 0;
    GenericSignalSet set;
    QStringList log;
};

// The slot is allocated before reading because readRawChannels fills a slot already in the set, as
// writtenFileReadBack also does.
void readInto(const QByteArray &bytes, quint8 pdn, Reading &r, int slot = 0)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    RecordingLog log;
    r.set.allocateSlot(slot);
    r.count = readRawChannels(buffer, pdn, r.set, slot, &log);
    r.log = log.lines;
}

// Replaces the low two bits of the first sample, the marker bits, with bits (1 to 3); bits 0 gives
// an unmarked packet.
SensorDataPayload marked(SensorDataPayload p, int bits)
{
    p.adc[0] = qint16((p.adc[0] & ~3) | bits);
    return p;
}

// The four accelZ values differ by 10, so even a packet with one z value keeps all four distinct.
SensorDataPayload moving(quint8 pdn, qint64 time, int x, int y, int z)
{
    SensorDataPayload p = RawFileBuilder::packet(pdn, time);
    p.accelX = qint8(x);
    p.accelY = qint8(y);
    for (int i = 0; i < 4; ++i)
        p.accelZ[i] = qint8(z + i * 10);
    return p;
}


// Two sensors with what the gap filling must get right: gaps of one, two and many
// packets, steps just under and over one and a half periods, short and marked packets,
// equal times, time going backwards, a start on a short packet, and enough frames for the
// reader to reserve its vectors. `hugeGaps` adds two gaps that together pass the gap
// filling's limit of a day.
QByteArray gappyRecording(bool hugeGaps)
{
    using B = RawFileBuilder;
    // Sensor 3 is named by slots 0 and 2, which share their series after the reading.
    B builder({3, 8, 3});
    // This first packet of sensor 8 is short, so by the first-packet rule sensor 8's series starts
    // at a later full packet.
    builder.add(B::packet(8, 0, true));  // a series starts with a full packet
    // Times go up by 1024 per packet period; sensor 8 runs 300 units behind sensor 3.
    qint64 t3 = 4096 * 100;
    qint64 t8 = 4096 * 100 + 300;
    for (int i = 0; i < 2600; ++i) {
        SensorDataPayload p = moving(3, t3, i % 40 - 20, i % 30 - 15, (i * 7) % 50 - 25);
        p.temperature = quint8(100 + i % 50);
        builder.add(i % 97 == 5 ? marked(p, 2) : p);
        if (i % 211 == 7)
            builder.add(moving(3, t3 - 5000, 0, 0, 0));  // earlier than kept: skipped
        // The steps are: 1024 for one period; 2048 and 3072 for gaps of one and two packets; 1433
        // and 1639 for just under and just over 1536 (one and a half periods); 40 periods for a
        // long gap; 0 for an equal time.
        const qint64 steps3[] = {1024, 1024, 2048, 3072, 1433, 1639, 1024 * 40, 1024, 0};
        t3 += steps3[i % 9];
        // Every fourth round leaves out sensor 8's packet while its time still moves on, giving a
        // one-packet gap; i % 50 == 10 gives a seven-period step.
        if (i % 4 != 1) {
            builder.add(B::packet(8, t8, i % 13 == 0));
            t8 += i % 50 == 10 ? 1024 * 7 : 1024;
        } else {
            t8 += 1024;
        }
        if (hugeGaps && (i == 900 || i == 1800))
            t3 += qint64(1024) * 200000;
    }
    return builder.bytes();
}

// A sensor named by slots 0, 1 and 7 beside one named once, with gaps the reading fills,
// short and marked packets.
QByteArray sharedSensorRecording()
{
    using B = RawFileBuilder;
    // Slots 0, 1 and 7 name sensor 9, and slot 2 names sensor 3. A PDN of 255 leaves a slot
    // unused: multiSensorInterleaved expects no series and no log line for such a slot.
    B builder({9, 9, 3, 255, 255, 255, 255, 9});
    qint64 t9 = 4096 * 100;
    qint64 t3 = 4096 * 100 + 500;
    for (int i = 0; i < 3000; ++i) {
        SensorDataPayload p = moving(9, t9, i % 40 - 20, i % 30 - 15, (i * 7) % 50 - 25);
        p.temperature = quint8(100 + i % 50);
        builder.add(i % 97 == 5 ? marked(p, 1) : p);
        // The steps give sensor 9 gaps of one, two and five packets within each round of eight.
        const qint64 steps[] = {1024, 1024, 3072, 1024, 2048, 1024, 1024 * 6, 1024};
        t9 += steps[i % 8];
        builder.add(B::packet(3, t3, i % 13 == 0));
        t3 += i % 50 == 10 ? 1024 * 5 : 1024;
    }
    return builder.bytes();
}

// Reads `bytes` as a conversion does and applies the range on `threads` threads.
void readForConversion(const QByteArray &bytes, const std::array<quint8, kSignalSlots> &pdns, int threads,
                       qint64 start, qint64 end, GenericSignalSet &set, QStringList *lines)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    RecordingLog log;
    RawReadOptions options;
    // This reading fills gaps as it goes, with the same thread count later passed to the range;
    // the unfilled counts returned by alignRawSignals are not kept.
    options.fillGaps = true;
    options.threads = threads;
    readRawSlots(buffer, pdns, set, &log, nullptr, options);
    alignRawSignals(start, end, set, &log, threads);
    *lines = log.lines;
}

// Whether slot `a` of one set holds what slot `b` of another does, field by field.
bool sameSlot(GenericSignalSet &x, int a, GenericSignalSet &y, int b)
{
    // Compares by dereferencing every series, so both slots must be allocated.
    return *x.times[a] == *y.times[b] && *x.shortFlags[a] == *y.shortFlags[b] && *x.fillFlags[a] == *y.fillFlags[b]
           && *x.adc[a] == *y.adc[b] && *x.temperature[a] == *y.temperature[b] && *x.accelX[a] == *y.accelX[b]
           && *x.accelY[a] == *y.accelY[b] && *x.accelZ[a] == *y.accelZ[b] && *x.activity[a] == *y.activity[b]
           && *x.rfValues[a] == *y.rfValues[b];
}

// Counts from readRawSlots, and per-slot results from alignRawSignals for the same reading.
struct RangeResult {
    GenericSignalSet set;
    std::array<int, kSignalSlots> counts = {};
    std::array<qint64, kSignalSlots> unfilled = {};
    QStringList log;
};

// What a slot's reading left for the range: the ADC series' storage and the gaps filled.
struct AsRead {
    const qint16 *adc = nullptr;
    qsizetype adcSize = 0;
    ReadFilledGaps filled;
};

void readAndFill(const QByteArray &bytes, const RawReadOptions &options, qint64 start, qint64 end,
                 RangeResult &r, std::array<AsRead, kSignalSlots> *asRead = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    RecordingLog log;
    // The PDNs match gappyRecording's header: sensor 3 in slots 0 and 2, sensor 8 in slot 1.
    const std::array<quint8, kSignalSlots> pdns = {3, 8, 3, 255, 255, 255, 255, 255};
    r.counts = readRawSlots(buffer, pdns, r.set, &log, nullptr, options);
    // The ADC storage address and the reading's filled gaps are taken before alignRawSignals runs.
    // The range later empties readFilled, and the test checks whether it moved the data.
    for (int slot = 0; asRead && slot < kSignalSlots; ++slot) {
        if (r.set.hasSlot(slot))
            (*asRead)[size_t(slot)] = {r.set.adc[slot]->constData(), r.set.adc[slot]->size(),
                                       r.set.readFilled[size_t(slot)]};
    }
    r.unfilled = alignRawSignals(start, end, r.set, &log);
    r.log = log.lines;
}
}

class TestRawReader : public QObject {
    Q_OBJECT
private slots:
    void packetFieldsStored();
    void firstPacketRule_data();
    void firstPacketRule();
    void equalTimesKeptEarlierSkipped();
    void markedPackets();
    void longSeriesStoredPacketByPacket();
    void corruptFramesSkipped();
    void multiSensorInterleaved();
    void onePassMatchesPerSlot();
    void slotsNamingOnePdnReadOnce();
    void progressReported();
    void progressThroughAStretchWithoutFrames();
    void writtenFileReadBack();
    void conversionReadingFillsAsTheRangeWould_data();
    void conversionReadingFillsAsTheRangeWould();
    void slotsNamingOneSensorConvertAlike_data();
    void slotsNamingOneSensorConvertAlike();
    void threadsRefused_data();
    void threadsRefused();
    void threadsOfAReading_data();
    void threadsOfAReading();
};

void TestRawReader::packetFieldsStored()
{
    // 0x0104 sets bit 8, so this packet's fill flag is 1; its low bits are 0, so it is unmarked.
    SensorDataPayload full = RawFileBuilder::packet(5, 1000);
    full.adc[0] = qint16(0x0104);  // bit 8 set: fill flag 1
    full.temperature = 255;
    full.accelX = -128;
    full.accelY = 127;
    full.accelZ[0] = -1;
    full.rfValue = 201;
    SensorDataPayload shortPacket = RawFileBuilder::packet(5, 2024, true);
    // The short packet travels under the MemoryModule data code, and it is read like any
    // SensorData frame.
    const QByteArray file = RawFileBuilder({5}).add(full).add(shortPacket, UcDataCode::MemoryModule)
                                .add(RawFileBuilder::packet(5, 3048)).bytes();
    Reading r;
    readInto(file, 5, r);
    QCOMPARE(r.count, 3);
    QVERIFY(r.log.isEmpty());
    const GenericSignalSet &s = r.set;
    QCOMPARE(*s.times[0], (QVector<qint64>{1000, 2024, 3048}));
    QCOMPARE(*s.shortFlags[0], (QVector<quint8>{0, 1, 0}));
    QCOMPARE(*s.fillFlags[0], (QVector<quint8>{1, 0, 0}));
    // The series holds samples, not packets: 64 + 62 + 64 for full, short, full.
    QCOMPARE(s.adc[0]->size(), 64 + 62 + 64);
    QCOMPARE(s.adc[0]->at(0), qint16(0x0104));
    QCOMPARE(s.adc[0]->at(63), full.adc[63]);
    QCOMPARE(s.adc[0]->at(64 + 61), shortPacket.adc[61]);
    // Temperature is stored times 16 (255 gives 4080), and acceleration times 256 (-128 gives
    // -32768, 127 gives 32512). This differs from accelByteToRaw, which would give 32767 for 127.
    QCOMPARE(s.temperature[0]->at(0), qint16(4080));
    QCOMPARE(s.accelX[0]->at(0), qint16(-32768));
    QCOMPARE(s.accelY[0]->at(0), qint16(32512));
    // Four z values per packet over three packets give 12.
    QCOMPARE(s.accelZ[0]->size(), 12);
    QCOMPARE(s.accelZ[0]->at(0), qint16(-256));
    QCOMPARE(s.accelZ[0]->at(4), qint16(64 * 256));
    // The builder's packets carry rfValue 77 unless a test sets it, as the full packet here does.
    QCOMPARE(*s.rfValues[0], (QVector<quint8>{201, 77, 77}));
    QCOMPARE(s.activity[0]->size(), 3);
}

void TestRawReader::firstPacketRule_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("firstTime");
    using B = RawFileBuilder;
    // The rows fix where a series starts: at the PDN's first full unmarked packet, dropping
    // earlier short or marked ones. In "starts at first full unmarked" that packet is at 2048, and
    // the later short packet still counts, giving 2. The last two rows expect a full packet that
    // is the file's final frame to give no series, and the same kind of packet followed by stray
    // bytes to give one.
    QTest::newRow("header only") << B({5}).bytes() << 0 << qint64(0);
    QTest::newRow("shorter than a header") << B({5}).bytes().left(100) << 0 << qint64(0);
    QTest::newRow("all short")
        << B({5}).add(B::packet(5, 0, true)).add(B::packet(5, 1024, true)).add(B::packet(5, 2048, true)).bytes()
        << 0 << qint64(0);
    QTest::newRow("all marked")
        << B({5}).add(marked(B::packet(5, 0), 1)).add(marked(B::packet(5, 1024), 3)).bytes() << 0 << qint64(0);
    QTest::newRow("only usable packet is the last frame")
        << B({5}).add(B::packet(5, 0, true)).add(B::packet(9, 512)).add(B::packet(5, 1024)).bytes() << 0
        << qint64(0);
    QTest::newRow("other sensors only") << B({5}).add(B::packet(9, 0)).add(B::packet(9, 1024)).bytes() << 0
                                        << qint64(0);
    QTest::newRow("starts at first full unmarked")
        << B({5})
               .add(B::packet(5, 0, true))
               .add(marked(B::packet(5, 1024), 2))
               .add(B::packet(5, 2048))
               .add(B::packet(5, 3072, true))
               .bytes()
        << 2 << qint64(2048);
    QTest::newRow("usable last frame followed by garbage")
        << B({5}).add(B::packet(5, 4096)).addBytes("xyz").bytes() << 1 << qint64(4096);
}

void TestRawReader::firstPacketRule()
{
    QFETCH(QByteArray, file);
    QFETCH(int, count);
    QFETCH(qint64, firstTime);
    Reading r;
    readInto(file, 5, r);
    QCOMPARE(r.count, count);
    // With no usable packet, readRawChannels logs one "Not enough data" line but leaves the slot
    // allocated with empty series. readRawSlots instead releases such a slot
    // (multiSensorInterleaved).
    if (count == 0) {
        QCOMPARE(r.log, QStringList{"PDN#5: Not enough data"});
        QCOMPARE(r.set.times[0]->size(), 0);
        QCOMPARE(r.set.adc[0]->size(), 0);
        QCOMPARE(r.set.activity[0]->size(), 0);
    } else {
        QVERIFY(r.log.isEmpty());
        QCOMPARE(r.set.times[0]->first(), firstTime);
    }
}

void TestRawReader::equalTimesKeptEarlierSkipped()
{
    using B = RawFileBuilder;
    const QByteArray file = B({7})
                                .add(B::packet(7, 5000))
                                .add(B::packet(7, 5000))
                                .add(B::packet(7, 4999))
                                .add(B::packet(7, 6024))
                                .add(B::packet(7, 1))
                                .add(B::packet(7, 6024))
                                .bytes();
    Reading r;
    readInto(file, 7, r);
    QCOMPARE(r.count, 4);
    // Each time is compared with the last kept time, not with the previous frame. 5000 repeated is
    // kept, 4999 and 1 are skipped, and 6024 is kept twice, so 4 are kept and 2 skipped.
    QCOMPARE(*r.set.times[0], (QVector<qint64>{5000, 5000, 6024, 6024}));
    QCOMPARE(r.set.adc[0]->size(), 4 * 64);
    QCOMPARE(r.log, QStringList{"PDN#7: 2 packets skipped, time went backwards"});
}

void TestRawReader::markedPackets()
{
    using B = RawFileBuilder;
    // Moving accelerometer values, so that every packet changes the activity history.
    QList<SensorDataPayload> packets;
    for (int i = 0; i < 8; ++i)
        packets.append(moving(3, 1024 * i, (i * 37) % 100 - 50, (i * 53) % 90 - 45, (i * 71) % 120 - 60));
    packets[4] = marked(packets[4], 2);
    packets[6] = marked(packets[6], 1);
    B builder({3});
    for (const SensorDataPayload &p : packets)
        builder.add(p);
    Reading r;
    readInto(builder.bytes(), 3, r);
    QCOMPARE(r.count, 8);

    // Expected levels: a fresh history advanced only by the unmarked packets, each over
    // the series as far as it has been read.
    QVector<qint16> x, y, z, expected;
    ActivityState state;
    for (int i = 0; i < packets.size(); ++i) {
        x.append(qint16(packets[i].accelX * 256));
        y.append(qint16(packets[i].accelY * 256));
        for (int j = 0; j < 4; ++j)
            z.append(qint16(packets[i].accelZ[j] * 256));
        const int bits = packets[i].markerBits();
        expected.append(bits ? qint16(-1000 * bits) : computeActivity(x, y, z, state));
    }
    QCOMPARE(*r.set.activity[0], expected);
    QCOMPARE(r.set.activity[0]->at(4), qint16(-2000));
    QCOMPARE(r.set.activity[0]->at(6), qint16(-1000));
    // The marker bits are cleared from the stored first sample of the marked packet.
    QCOMPARE(r.set.adc[0]->at(4 * 64), qint16(packets[4].adc[0] & ~3));
    QCOMPARE(r.set.adc[0]->at(4 * 64) & 3, 0);
    QVERIFY(expected[5] > 0);
}

// Thousands of packets of one sensor among another's, with every kind of packet a series
// holds (short, marked, fill flag, skipped for going back in time) also on either side of
// the reader's block and reserve boundaries, frames across its 1-MiB reads: every field of
// every packet kept, in order, as the payloads say.
void TestRawReader::longSeriesStoredPacketByPacket()
{
    using B = RawFileBuilder;
    QList<SensorDataPayload> packets;
    qint64 t = 5000;
    for (int i = 0; i < 5000; ++i) {
        // Packets 127, 128 and 2047 are short besides every 37th, and packets 256 and 383 go
        // backwards besides every 97th. This puts these kinds of packet on either side of the
        // block and reserve boundaries.
        const bool shortForm = i % 37 == 5 || i == 127 || i == 128 || i == 2047;
        SensorDataPayload p = B::packet(4, t, shortForm);
        for (int k = 0; k < p.sampleCount; ++k)
            p.adc[k] = qint16((i * 131 + k * 977) % 65536 - 32768);
        if (i % 11 == 3 || i == 255)
            p.adc[0] = qint16((p.adc[0] & ~3) | (1 + i % 3));
        // Bit 8 of the first sample, the fill flag, is set on every fifth packet and cleared on
        // all others.
        p.adc[0] = qint16(i % 5 == 1 ? p.adc[0] | 0x100 : p.adc[0] & ~0x100);
        p.temperature = quint8(i);
        p.accelX = qint8(i * 7);
        p.accelY = qint8(-i * 3);
        for (int z = 0; z < 4; ++z)
            p.accelZ[z] = qint8(i * 5 + z * 40);
        p.rfValue = quint8(255 - i);
        const bool backwards = i % 97 == 50 || i == 256 || i == 383;
        // A backwards packet is 2000 units before the last kept time and does not advance t, so
        // the next packet is in order again.
        if (backwards)
            p.time = t - 2000;
        else
            t += 1024;
        packets.append(p);
    }
    // The marker bits of the first packet are cleared so that the series starts with it under the
    // first-packet rule.
    packets[0].adc[0] = qint16(packets[0].adc[0] & ~3);
    B builder({9, 4});
    for (int i = 0; i < packets.size(); ++i) {
        builder.add(packets[i]);
        // Sensor 9's frames are interleaved after every second packet, so sensor 4's frames are
        // not adjacent in the file.
        if (i % 2 == 0)
            builder.add(B::packet(9, 1024 * i));
    }
    Reading r;
    readInto(builder.bytes(), 4, r);

    QVector<qint64> times;
    QVector<quint8> shortFlags, fillFlags, rf;
    QVector<qint16> adc, temperature, x, y, z, activity;
    ActivityState state;
    int skipped = 0;
    // The reference applies the reader's rules to the payloads: skip a time below the last kept
    // one, clear the marker bits from sample 0, scale temperature by 16 and acceleration by 256,
    // and give marked packets a negative activity.
    for (const SensorDataPayload &p : packets) {
        if (!times.isEmpty() && p.time < times.constLast()) {
            ++skipped;
            continue;
        }
        times.append(p.time);
        shortFlags.append(p.isShortForm() ? 1 : 0);
        fillFlags.append(p.fillFlag());
        for (int k = 0; k < p.sampleCount; ++k)
            adc.append(k == 0 ? qint16(p.adc[0] & ~3) : p.adc[k]);
        temperature.append(qint16(p.temperature * 16));
        x.append(qint16(p.accelX * 256));
        y.append(qint16(p.accelY * 256));
        for (int k = 0; k < 4; ++k)
            z.append(qint16(p.accelZ[k] * 256));
        activity.append(p.markerBits() ? qint16(-1000 * p.markerBits()) : computeActivity(x, y, z, state));
        rf.append(p.rfValue);
    }
    QVERIFY(skipped > 20);
    // More than 1 MiB, so that frames lie across the reader's 1-MiB reads.
    QVERIFY(builder.bytes().size() > (1 << 20) + 1000);
    QCOMPARE(r.count, int(times.size()));
    QCOMPARE(r.log, QStringList{QString("PDN#4: %1 packets skipped, time went backwards").arg(skipped)});
    const GenericSignalSet &s = r.set;
    QCOMPARE(*s.times[0], times);
    QCOMPARE(*s.shortFlags[0], shortFlags);
    QCOMPARE(*s.fillFlags[0], fillFlags);
    QCOMPARE(*s.adc[0], adc);
    QCOMPARE(*s.temperature[0], temperature);
    QCOMPARE(*s.accelX[0], x);
    QCOMPARE(*s.accelY[0], y);
    QCOMPARE(*s.accelZ[0], z);
    QCOMPARE(*s.activity[0], activity);
    QCOMPARE(*s.rfValues[0], rf);
}

void TestRawReader::corruptFramesSkipped()
{
    using B = RawFileBuilder;
    QByteArray foreignType = B::packet(5, 1500).encode();
    foreignType[0] = 2;
    // In order: a good packet at 0; stray bytes with lone sync bytes; a bad checksum at 1024; a
    // zero-length frame; a payload of type 2; a 144-byte payload; a good packet at 2048; and the
    // first 80 bytes of another file's first frame (taken after its 512-byte header). Only 0 and
    // 2048 are kept, and nothing is logged.
    const QByteArray file = B({5})
                                .add(B::packet(5, 0))
                                .addBytes(QByteArray("\x33\x01\xFF garbage \x33\x00", 14))
                                .addBadChecksum(B::packet(5, 1024))
                                .addBytes(QByteArray("\x33\x33\x00\x00", 4))
                                .addFrame(UcDataCode::SensorData, foreignType)
                                .addFrame(UcDataCode::SensorData, B::packet(5, 1600).encode().left(144))
                                .add(B::packet(5, 2048))
                                .addBytes(B().add(B::packet(5, 3072)).bytes().mid(512, 80))
                                .bytes();
    Reading r;
    readInto(file, 5, r);
    QCOMPARE(r.count, 2);
    QCOMPARE(*r.set.times[0], (QVector<qint64>{0, 2048}));
    QVERIFY(r.log.isEmpty());
}

void TestRawReader::multiSensorInterleaved()
{
    using B = RawFileBuilder;
    B builder({5, 9, 255, 5});
    for (int i = 0; i < 20; ++i) {
        // Sensor 9 is short at i = 3, 10 and 17, so its ADC series holds 20 * 64 - 3 * 2 samples.
        // Sensor 5 alternates data codes, and sensor 12 is named by no slot.
        builder.add(B::packet(9, 1024 * i + 100, i % 7 == 3));
        builder.add(B::packet(5, 1024 * i), i % 2 ? UcDataCode::MemoryModule : UcDataCode::SensorData);
        builder.add(B::packet(12, 1024 * i));
    }
    QBuffer buffer;
    buffer.setData(builder.bytes());
    buffer.open(QIODevice::ReadOnly);
    RecordingLog log;
    GenericSignalSet set;
    const std::array<quint8, kSignalSlots> pdns = {5, 9, 255, 5, 42, 255, 255, 255};
    const std::array<int, kSignalSlots> counts = readRawSlots(buffer, pdns, set, &log);
    // Slots 0 and 3 both name sensor 5 and get 20 each. Slot 4 names 42, which has no frames, so
    // it gets 0, a log line, and is released. Slot 2 (255) gets 0 with no line.
    QCOMPARE(counts, (std::array<int, kSignalSlots>{20, 20, 0, 20, 0, 0, 0, 0}));
    QCOMPARE(log.lines, QStringList{"PDN#42: Not enough data"});
    QVERIFY(!set.hasSlot(2));
    QVERIFY(!set.hasSlot(4));  // nothing usable: released
    QCOMPARE(set.times[0]->at(19), qint64(1024 * 19));
    QCOMPARE(set.times[1]->at(0), qint64(100));
    QCOMPARE(set.adc[1]->size(), 20 * 64 - 3 * 2);
    QCOMPARE(*set.times[3], *set.times[0]);
    QCOMPARE(*set.adc[3], *set.adc[0]);
    QCOMPARE(set.adc[0]->at(64), qint16(4 + 5 * 2048));
}

void TestRawReader::onePassMatchesPerSlot()
{
    using B = RawFileBuilder;
    B builder({1, 2});
    for (int i = 0; i < 3000; ++i) {  // enough frames for the reader to reserve its vectors
        builder.add(moving(1, 1024 * i, i % 40 - 20, i % 30 - 15, (i * 7) % 50 - 25));
        if (i % 3 == 0)
            builder.add(moving(2, 1024 * i, i % 20, -(i % 25), i % 60 - 30));
        // Sensor 2's packet at 1024 * 1500 was just added (1500 % 3 == 0), so the packet at time
        // 10 goes backwards and is skipped.
        if (i == 1500)
            builder.add(moving(2, 10, 0, 0, 0));  // earlier than kept: skipped
    }
    const QByteArray bytes = builder.bytes();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    RecordingLog onePassLog;
    GenericSignalSet onePass;
    std::array<quint8, kSignalSlots> pdns;
    pdns.fill(255);
    pdns[0] = 1;
    pdns[1] = 2;
    // One pass over both slots must give what a separate readInto of each slot gives, with the one
    // skip logged once for PDN 2.
    readRawSlots(buffer, pdns, onePass, &onePassLog);
    QCOMPARE(onePassLog.lines, QStringList{"PDN#2: 1 packets skipped, time went backwards"});
    for (int slot = 0; slot < 2; ++slot) {
        Reading r;
        readInto(bytes, pdns[slot], r, slot);
        QCOMPARE(*onePass.times[slot], *r.set.times[slot]);
        QCOMPARE(*onePass.adc[slot], *r.set.adc[slot]);
        QCOMPARE(*onePass.activity[slot], *r.set.activity[slot]);
        QCOMPARE(*onePass.accelZ[slot], *r.set.accelZ[slot]);
    }
    QCOMPARE(onePass.times[0]->size(), 3000);
    // Sensor 2 has a packet every third round: 1000 of 3000.
    QCOMPARE(onePass.times[1]->size(), 1000);
}

void TestRawReader::slotsNamingOnePdnReadOnce()
{
    // A header naming one PDN in every slot: the file's data is reserved and held once,
    // not eight times, and every slot gets the same series.
    using B = RawFileBuilder;
    B builder({7, 7, 7, 7, 7, 7, 7, 7});
    for (int i = 0; i < 3000; ++i)  // enough frames for the reader to reserve its vectors
        builder.add(moving(7, 1024 * i, i % 40 - 20, i % 30 - 15, (i * 7) % 50 - 25));
    builder.add(moving(7, 5, 0, 0, 0));  // earlier than kept: skipped
    QBuffer buffer;
    buffer.setData(builder.bytes());
    buffer.open(QIODevice::ReadOnly);
    RecordingLog log;
    GenericSignalSet set;
    std::array<quint8, kSignalSlots> pdns;
    pdns.fill(7);
    const std::array<int, kSignalSlots> counts = readRawSlots(buffer, pdns, set, &log);
    Reading alone;
    readInto(builder.bytes(), 7, alone);
    QStringList expectedLines;
    for (int slot = 0; slot < kSignalSlots; ++slot) {
        // Every slot gets the full 3000 packets, and the skip is logged once per slot, giving
        // eight identical lines.
        QCOMPARE(counts[slot], 3000);
        QCOMPARE(*set.times[slot], *alone.set.times[0]);
        QCOMPARE(*set.adc[slot], *alone.set.adc[0]);
        QCOMPARE(*set.activity[slot], *alone.set.activity[0]);
        QCOMPARE(*set.accelZ[slot], *alone.set.accelZ[0]);
        QCOMPARE(*set.rfValues[slot], *alone.set.rfValues[0]);
        // Equal constData pointers show that the eight slots share one buffer rather than holding
        // copies.
        QVERIFY(set.adc[slot]->constData() == set.adc[0]->constData());
        QVERIFY(set.times[slot]->constData() == set.times[0]->constData());
        expectedLines.append("PDN#7: 1 packets skipped, time went backwards");
    }
    QCOMPARE(log.lines, expectedLines);

    // Changing one slot leaves the others as they are.
    set.adc[3]->first() = 12345;
    // Writing through slot 3 makes that slot's own copy, so slot 0 keeps the value read.
    QCOMPARE(set.adc[0]->first(), alone.set.adc[0]->first());

    // A PDN with no data, named twice: both slots are released with their own line.
    B empty({9, 9});
    // The only frame belongs to sensor 5, so sensor 9, named twice, has nothing usable.
    empty.add(B::packet(5, 0));
    buffer.close();
    buffer.setData(empty.bytes());
    buffer.open(QIODevice::ReadOnly);
    RecordingLog emptyLog;
    GenericSignalSet none;
    pdns.fill(255);
    pdns[0] = pdns[1] = 9;
    // Both named slots return 0, and so does every slot named 255.
    QCOMPARE(readRawSlots(buffer, pdns, none, &emptyLog), (std::array<int, kSignalSlots>{}));
    QVERIFY(!none.hasSlot(0) && !none.hasSlot(1));
    QCOMPARE(emptyLog.lines, (QStringList{"PDN#9: Not enough data", "PDN#9: Not enough data"}));
}

void TestRawReader::progressReported()
{
    using B = RawFileBuilder;
    B builder({5});
    for (int i = 0; i < 250; ++i)
        builder.add(B::packet(5, 1024 * i));
    const QByteArray bytes = builder.bytes();
    // The factory lives through the reading, and exactly one progress record is expected from it.
    RecordingProgressFactory progress;
    Reading r;
    readInto(bytes, 5, r);
    QCOMPARE(r.count, 250);
    QCOMPARE(progress.records.size(), 1);
    const auto &record = progress.records.first();
    QCOMPARE(record.spec.label, QString("Reading input file"));
    QVERIFY(record.spec.cancelText.isEmpty());
    // The maximum is the file size in 152-byte full frames.
    QCOMPARE(record.spec.maximum, int(bytes.size() / 152));
    // By the bytes read, in frames of a full packet: the header and the frames before.
    QCOMPARE(record.values, (QList<int>{512 / 152, (512 + 100 * 152) / 152, (512 + 200 * 152) / 152}));
}

void TestRawReader::progressThroughAStretchWithoutFrames()
{
    using B = RawFileBuilder;
    B builder({5});
    for (int i = 0; i < 10; ++i)
        builder.add(B::packet(5, 1024 * i));
    // 5 MiB of zero bytes between two runs of frames; the reader must search through it for sync
    // bytes.
    const int hole = 5 << 20;
    builder.addBytes(QByteArray(hole, '\0'));
    for (int i = 10; i < 20; ++i)
        builder.add(B::packet(5, 1024 * i));
    const QByteArray bytes = builder.bytes();
    RecordingProgressFactory progress;
    Reading r;
    readInto(bytes, 5, r);
    QCOMPARE(r.count, 20);
    QCOMPARE(progress.records.size(), 1);
    // The bar moves, and events run, while the stretch is read: at every MiB or so.
    const int holeStart = (512 + 10 * 152) / 152;
    const int holeEnd = (512 + 10 * 152 + hole) / 152;
    int inTheHole = 0;
    for (int v : progress.records.first().values)
        inTheHole += v > holeStart && v <= holeEnd;
    QVERIFY2(inTheHole >= 4, qPrintable(QString::number(inTheHole)));
}

void TestRawReader::writtenFileReadBack()
{
    QTemporaryDir dir;
    // A file written through the real header and frame writers, then read back through QFile
    // rather than a buffer.
    const QString path = dir.filePath("E20260101_120000_5.yrv");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QDataStream out(&f);
        UcStatus status;
        // Header byte 20 is slot 0's PDN, so the header names sensor 5.
        status.bytes[20] = 5;
        QCOMPARE(RawFileHeader::fromStatus(status).write(out), 0);
        for (int i = 0; i < 10; ++i) {
            // Packet 4 is short, so the ADC series holds 9 * 64 + 62 samples.
            const QByteArray payload = RawFileBuilder::packet(5, 1024 * i, i == 4).encode();
            UcPacket p;
            p.dataCode = UcDataCode::MemoryModule;
            p.length = quint16(payload.size());
            std::memcpy(p.payload, payload.constData(), size_t(payload.size()));
            writePacketToStream(p, out);
        }
        QCOMPARE(out.status(), QDataStream::Ok);
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    GenericSignalSet set;
    RecordingLog log;
    set.allocateSlot(2);
    // The sensor and the slot come from the arguments: sensor 5 is read into slot 2, and slot 0 is
    // never allocated.
    QCOMPARE(readRawChannels(f, 5, set, 2, &log), 10);
    QCOMPARE(set.adc[2]->size(), 9 * 64 + 62);
    QCOMPARE(set.times[2]->last(), qint64(9 * 1024));
    QVERIFY(!set.hasSlot(0));
}

void TestRawReader::conversionReadingFillsAsTheRangeWould_data()
{
    QTest::addColumn<bool>("hugeGaps");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<int>("threads");
    // 2^47 serves as an end after every packet time; s is sensor 3's first packet time, 4096 *
    // 100.
    const qint64 all = qint64(1) << 47;
    const qint64 s = 4096 * 100;
    QTest::newRow("whole recording") << false << qint64(0) << all << 0;
    QTest::newRow("whole recording, one thread") << false << qint64(0) << all << 1;
    QTest::newRow("whole recording, two threads") << false << qint64(0) << all << 2;
    QTest::newRow("from inside a long gap") << false << s + 1024 * 80 << all << 0;
    QTest::newRow("up to inside a long gap") << false << qint64(0) << s + 1024 * 80 << 0;
    QTest::newRow("from a packet to a packet") << false << s + 1024 * 200 + 300 << s + 1024 * 900 << 2;
    QTest::newRow("within the tolerance") << false << s + 3 << s + 1024 * 500 - 4 << 1;
    // The two rows place the start 3 and 4 units after the first packet, on either side of the
    // range's tolerance.
    QTest::newRow("first packet just within the tolerance") << false << s + 3 << all << 0;
    QTest::newRow("first packet just out of the tolerance") << false << s + 4 << all << 0;
    QTest::newRow("last packet just within the tolerance") << false << qint64(0) << s + 1024 * 2599 * 9 / 8 << 0;
    QTest::newRow("all before the range") << false << all - 10 << all << 0;
    QTest::newRow("all after the range") << false << qint64(0) << s - 10000 << 0;
    QTest::newRow("gaps past the limit") << true << qint64(0) << all << 0;
    QTest::newRow("gaps past the limit, within a range") << true << s + 1024 * 1000 << all << 1;
}

void TestRawReader::conversionReadingFillsAsTheRangeWould()
{
    // A conversion reads with the gaps filled as the packets come; the range must then
    // give the same slots, lines and results as reading first and filling afterwards.
    QFETCH(bool, hugeGaps);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(int, threads);
    const QByteArray bytes = gappyRecording(hugeGaps);
    RangeResult plain;
    // The reference reads without filling, and leaves all filling to alignRawSignals.
    readAndFill(bytes, RawReadOptions(), start, end, plain);
    RawReadOptions conversion;
    conversion.fillGaps = true;
    conversion.threads = threads;
    RangeResult filled;
    std::array<AsRead, kSignalSlots> asRead;
    readAndFill(bytes, conversion, start, end, filled, &asRead);
    // The reading filled gaps of both sensors; past the limit it left the later ones open.
    QVERIFY(!asRead[0].filled.gaps.empty() && !asRead[1].filled.gaps.empty());
    QCOMPARE(asRead[0].filled.complete, !hugeGaps);
    QCOMPARE(asRead[2].filled.gaps, asRead[0].filled.gaps);

    QCOMPARE(filled.counts, plain.counts);
    QCOMPARE(filled.unfilled, plain.unfilled);
    QCOMPARE(filled.log, plain.log);
    QVERIFY(plain.set.packetCount(0) > 0);
    for (int slot = 0; slot < kSignalSlots; ++slot) {
        QCOMPARE(filled.set.hasSlot(slot), plain.set.hasSlot(slot));
        if (!plain.set.hasSlot(slot))
            continue;
        QCOMPARE(*filled.set.times[slot], *plain.set.times[slot]);
        QCOMPARE(*filled.set.shortFlags[slot], *plain.set.shortFlags[slot]);
        QCOMPARE(*filled.set.fillFlags[slot], *plain.set.fillFlags[slot]);
        QCOMPARE(*filled.set.adc[slot], *plain.set.adc[slot]);
        QCOMPARE(*filled.set.temperature[slot], *plain.set.temperature[slot]);
        QCOMPARE(*filled.set.accelX[slot], *plain.set.accelX[slot]);
        QCOMPARE(*filled.set.accelY[slot], *plain.set.accelY[slot]);
        QCOMPARE(*filled.set.accelZ[slot], *plain.set.accelZ[slot]);
        QCOMPARE(*filled.set.activity[slot], *plain.set.activity[slot]);
        QCOMPARE(*filled.set.rfValues[slot], *plain.set.rfValues[slot]);
        // The range takes over the gaps the reading filled, and leaves readFilled empty.
        QVERIFY(filled.set.readFilled[size_t(slot)].isEmpty());
        // Within the limits the series were written once: the range only cut them, so what
        // is left stands where it was read (slots 0 and 2 share theirs, and the first one
        // changed gets a copy).
        const AsRead &before = asRead[size_t(slot)];
        if (slot == 1 && before.filled.complete && !filled.set.adc[slot]->isEmpty()) {
            const qint16 *after = filled.set.adc[slot]->constData();
            // The cut series must lie inside the buffer the reading wrote, so the range did not
            // copy slot 1's data.
            QVERIFY(after >= before.adc && after + filled.set.adc[slot]->size() <= before.adc + before.adcSize);
        }
    }

    // A second range takes every packet as read, the made-up ones too, in both.
    const qint64 narrower = 4096 * 100 + 1024 * 300;
    RecordingLog plainLog;
    RecordingLog filledLog;
    QCOMPARE(alignRawSignals(narrower, end, filled.set, &filledLog), alignRawSignals(narrower, end, plain.set, &plainLog));
    QCOMPARE(filledLog.lines, plainLog.lines);
    for (int slot = 0; slot < 2; ++slot) {
        if (plain.set.hasSlot(slot)) {
            QCOMPARE(*filled.set.times[slot], *plain.set.times[slot]);
            QCOMPARE(*filled.set.adc[slot], *plain.set.adc[slot]);
        }
    }
}

void TestRawReader::slotsNamingOneSensorConvertAlike_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    const qint64 all = qint64(1) << 47;
    const qint64 s = 4096 * 100;
    QTest::newRow("whole, one thread") << 1 << qint64(0) << all;
    QTest::newRow("whole, three threads") << 3 << qint64(0) << all;
    QTest::newRow("cut at both ends, one thread") << 1 << s + 1024 * 700 + 100 << s + 1024 * 3000;
    QTest::newRow("cut at both ends, three threads") << 3 << s + 1024 * 700 + 100 << s + 1024 * 3000;
}

void TestRawReader::slotsNamingOneSensorConvertAlike()
{
    // The slots share their series after the reading; the range, filled side by side,
    // gives each of them what the sensor gets alone, on every run.
    QFETCH(int, threads);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    const QByteArray bytes = sharedSensorRecording();
    std::array<quint8, kSignalSlots> alonePdns;
    alonePdns.fill(255);
    alonePdns[0] = 9;
    GenericSignalSet alone;
    QStringList aloneLines;
    // The reference is sensor 9 alone in slot 0, on one thread.
    readForConversion(bytes, alonePdns, 1, start, end, alone, &aloneLines);
    QVERIFY(alone.packetCount(0) > 1000);
    const std::array<quint8, kSignalSlots> pdns = {9, 9, 3, 255, 255, 255, 255, 9};
    // 300 runs, because a result that depends on thread timing would differ on only some runs.
    for (int run = 0; run < 300; ++run) {
        GenericSignalSet set;
        QStringList lines;
        readForConversion(bytes, pdns, threads, start, end, set, &lines);
        for (int slot : {0, 1, 7}) {
            if (!sameSlot(set, slot, alone, 0))
                QFAIL(qPrintable(QString("run %1: slot %2 differs").arg(run).arg(slot)));
        }
        QVERIFY(set.packetCount(2) > 1000);
    }
}

void TestRawReader::threadsRefused_data()
{
    // The reading on four threads starts the read-ahead thread first, then a worker per
    // sensor read (two here); the range starts threads of its own after them.
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("failFrom");
    QTest::addColumn<int>("failCount");
    QTest::addColumn<bool>("system");
    // failFrom counts starts from 1, with the read-ahead thread first; failCount -1 makes every
    // start from failFrom on fail. The system rows refuse all threads for the whole reading
    // instead.
    QTest::newRow("the read-ahead thread") << 4 << 1 << 1 << false;
    QTest::newRow("the first worker") << 4 << 2 << 1 << false;
    QTest::newRow("the second worker") << 4 << 3 << 1 << false;
    QTest::newRow("the range's thread") << 4 << 4 << 1 << false;
    QTest::newRow("every worker and the range's") << 4 << 2 << -1 << false;
    QTest::newRow("every start") << 4 << 1 << -1 << false;
    QTest::newRow("the system gives none") << 4 << 0 << 0 << true;
    QTest::newRow("the system gives none, one per core") << 0 << 0 << 0 << true;
    QTest::newRow("the system gives none, one thread") << 1 << 0 << 0 << true;
}

void TestRawReader::threadsRefused()
{
    // Work that gets no thread is done on the calling thread: the same slots, lines and
    // results as a reading on one thread, and nothing left waiting.
    QFETCH(int, threads);
    QFETCH(int, failFrom);
    QFETCH(int, failCount);
    QFETCH(bool, system);
    const QByteArray bytes = gappyRecording(false);
    const std::array<quint8, kSignalSlots> pdns = {3, 8, 3, 255, 255, 255, 255, 255};
    const qint64 start = 4096 * 100 + 1024 * 200 + 300;
    const qint64 end = 4096 * 100 + 1024 * 900;
    GenericSignalSet serial;
    QStringList serialLines;
    readForConversion(bytes, pdns, 1, start, end, serial, &serialLines);
    GenericSignalSet refused;
    QStringList refusedLines;
    {
        // The refusal lasts only for this block. failNone afterwards lets later tests start
        // threads again.
        std::unique_ptr<SystemRefusesThreads> noThreads;
        if (system)
            noThreads = std::make_unique<SystemRefusesThreads>();
        else
            ThreadStarts::failFrom(failFrom, failCount);
        readForConversion(bytes, pdns, threads, start, end, refused, &refusedLines);
        // The start chosen to fail came.
        QVERIFY(system || ThreadStarts::tried() >= failFrom);
        ThreadStarts::failNone();
    }
    QCOMPARE(refusedLines, serialLines);
    for (int slot = 0; slot < kSignalSlots; ++slot) {
        QCOMPARE(refused.hasSlot(slot), serial.hasSlot(slot));
        if (serial.hasSlot(slot))
            QVERIFY(sameSlot(refused, slot, serial, slot));
    }
    // Both sensors must keep more than 100 packets in the range, so the comparison covers real
    // data.
    QVERIFY(serial.packetCount(0) > 100 && serial.packetCount(1) > 100);
}

void TestRawReader::threadsOfAReading_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("most");  // threads started beside the calling one
    QTest::newRow("one") << 1 << 0;
    QTest::newRow("two") << 2 << 1;
    QTest::newRow("three") << 3 << 2;
    // The most threads started are one read-ahead thread plus one worker per sensor: with four
    // sensors that is 5, reached only at 16. Below that, the bound includes the calling thread, so
    // 4 gives 3.
    QTest::newRow("four") << 4 << 3;
    QTest::newRow("more than the sensors need") << 16 << 5;
}

void TestRawReader::threadsOfAReading()
{
    // Every thread of a reading lives through the whole pass, so its starts are the threads
    // it holds at once: with a bound, the calling thread among them.
    QFETCH(int, threads);
    QFETCH(int, most);
    RawFileBuilder builder({1, 2, 3, 4});
    for (int i = 0; i < 4000; ++i)
        builder.add(RawFileBuilder::packet(quint8(1 + i % 4), 1000 + qint64(i / 4) * 1024));
    QBuffer buffer;
    buffer.setData(builder.bytes());
    buffer.open(QIODevice::ReadOnly);
    RawReadOptions options;
    options.fillGaps = true;
    options.threads = threads;
    GenericSignalSet set;
    // No start fails, so every thread the reading asks for is started.
    ThreadStarts::failNone();
    const std::array<int, kSignalSlots> counts =
        readRawSlots(buffer, {1, 2, 3, 4, 255, 255, 255, 255}, set, nullptr, nullptr, options);
    QVERIFY2(ThreadStarts::tried() <= most, qPrintable(QString::number(ThreadStarts::tried())));
    for (int slot = 0; slot < 4; ++slot)
        QCOMPARE(counts[size_t(slot)], 1000);
}

QTEST_GUILESS_MAIN(TestRawReader)
#include "tst_rawreader.moc"
