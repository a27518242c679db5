/*
 * Tests the EDF record writers for the generic, HRV and band-power files. Each test writes records
 * into a memory buffer, a device that fills up or /dev/full, then reads samples back at fixed byte
 * offsets and parses the 60-byte annotation area at the end of each record. The helpers build raw
 * records without a header, cut out one record's annotation area, and split it into "onset label"
 * strings or its time-keeping entry. Tag lists are passed by pointer, and the writers remove each
 * tag they place or leave out, so the tests also check which tags stay pending. When EDFlib is
 * available, whole files with headers are written to a temporary directory and read back through
 * it to check signals, physical scaling, header fields and annotations.
 */
#include "device/devicetime.h"
#include "edffixtures.h"
#include "edflibcheck.h"
#include "files/edfannotations.h"
#include "files/edffields.h"
#include "files/edfheader.h"
#include "files/edfwriter.h"
#include "platform/progress.h"
#include "recordinglog.h"
#include "scriptedprompt.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// Ticks per second. An 8-second record therefore spans 32768 ticks, the bound the tag-placement
// rows use.
constexpr qint64 Second = 4096;
// One generic record holds 2048 ADC samples (4096 bytes), then 32 X, 32 Y, 128 Z, 32 temperature
// and 32 activity samples (512 bytes) and a 60-byte annotation area: 4096 + 512 + 60 = 4668.
constexpr int GenericRecordBytes = 4668;

// The fixed recording start given to the headers in the EDFlib tests.
QDateTime startTime()
{
    return QDateTime(QDate(2014, 1, 5), QTime(12, 30, 45));
}

// Reads one 16-bit sample stored low byte first at a byte offset. The offset must leave two bytes
// inside the array.
qint16 sampleAt(const QByteArray &bytes, qsizetype offset)
{
    return qFromLittleEndian<qint16>(bytes.constData() + offset);
}

// Tags in the form the writers take: parallel vectors where time i belongs to label i. The writers
// remove placed entries from both vectors.
struct Tags {
    QVector<qint64> times;
    QVector<QString> labels;
};

// Generic records of `data` into a buffer (no header).
QByteArray genericRecords(const GenericSlotData &d, Tags *tags, int firstRecord = 0, int *count = nullptr)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    stream.setByteOrder(QDataStream::LittleEndian);
    // The start passed is the first packet's time, or 0 when there are no packets, so tag onsets
    // count from the first packet. The stream is little-endian, like EDF samples. The number of
    // whole records written goes back through count when it is given.
    const int n = writeGenericEdfRecords(stream, d.adc, d.temperature, d.accelX, d.accelY, d.accelZ, d.activity,
                                         firstRecord, d.times.isEmpty() ? 0 : d.times.first(), d.times,
                                         &tags->times, &tags->labels);
    if (count)
        *count = n;
    return buffer.data();
}

QByteArray areaOf(const QByteArray &records, int recordBytes, int k)
{
    // Takes the last 60 bytes of record k. For k = 1 with generic records this starts at 4668 * 2
    // - 60 = 9276.
    return records.mid(qsizetype(recordBytes) * (k + 1) - 60, 60);
}

// The tags in one annotation area, as "onset label" strings.
QStringList tagsIn(const QByteArray &area)
{
    QStringList out;
    QVector<qint64> times;
    QVector<QString> labels;
    // Parses the whole 60-byte area into parallel onset and label vectors.
    parseEdfAnnotations(area.constData(), int(area.size()), 0, &times, &labels);
    // Joins each onset to its label, so a list comparison checks the order of the tags as well as
    // their content.
    for (int i = 0; i < times.size(); ++i)
        out.append(QString::number(times[i]) + ' ' + labels[i]);
    return out;
}

QByteArray timeKeepingOf(const QByteArray &area)
{
    // Keeps the time-keeping entry up to and including its first NUL. For record 1 of a file
    // starting at record 0 that is "+8", two 0x14 bytes and the NUL: 5 bytes. If there is no NUL,
    // indexOf gives -1 and the result is empty.
    return area.left(area.indexOf('\0') + 1);
}

// Within the digital range of its signal: RR and SDNN are never negative.
QVector<qint16> series(int n, int seed)
{
    // Seeds 1 and 3 stay non-negative; the other seeds are shifted down by 15000. For example,
    // seed 1 at i = 0 gives 4, and seed 2 at i = 0 gives 5 - 15000 = -14995. Values range over
    // -15000..29999.
    const bool positive = seed == 1 || seed == 3;
    QVector<qint16> v;
    for (int i = 0; i < n; ++i)
        v.append(qint16((i + 1) * (seed + 3) % 30000 - (positive ? 0 : 15000)));
    return v;
}

// Each band gets one level per second, with value b * 1000 + s. A read-back value therefore names
// its band and second: 3003 is band 3, second 3.
std::array<QVector<qint16>, PowerBandCount> bandLevels(int seconds)
{
    std::array<QVector<qint16>, PowerBandCount> levels;
    for (int b = 0; b < PowerBandCount; ++b)
        for (int s = 0; s < seconds; ++s)
            levels[b].append(qint16(b * 1000 + s));
    return levels;
}

BandLevelInputs inputs(const std::array<QVector<qint16>, PowerBandCount> &levels)
{
    // The slots point into levels, so levels must outlive the returned inputs. A caller may set a
    // slot to null afterwards.
    BandLevelInputs in;
    for (int b = 0; b < PowerBandCount; ++b)
        in[b] = &levels[b];
    return in;
}

// A device that takes `capacity` bytes in all, like a disk that fills up: the write that
// reaches the end is taken in part, every later one refused.
class FillingDevice : public QIODevice {
public:
    // The device is opened unbuffered, so each write the stream makes reaches writeData at once
    // and with its full length. This is what lets the whole-writes rule act on the writer's own
    // writes.
    FillingDevice(qint64 capacity, bool wholeWritesOnly) : m_capacity(capacity), m_wholeWritesOnly(wholeWritesOnly)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    // Every byte the device has accepted, in order. Tests compare it with a prefix of an unlimited
    // write.
    QByteArray taken;

protected:
    // The device is write-only, so any read fails.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        // Example: with capacity 100 and a 4668-byte write, partial mode takes 100 bytes and
        // returns 100, while whole-only mode returns -1 and takes nothing. In partial mode every
        // later write then finds a room of 0 and fails.
        const qint64 room = m_capacity - taken.size();
        if (room <= 0 || (m_wholeWritesOnly && len > room))
            return -1;
        const qint64 n = qMin(room, len);
        taken.append(data, n);
        return n;
    }

private:
    qint64 m_capacity;
    bool m_wholeWritesOnly;
};

} // namespace

// Each slot under private slots runs as one test. A slot ending in _data supplies the rows for the
// slot of the same name without the suffix.
class TestEdfWriter : public QObject {
    Q_OBJECT
private slots:
    void genericRecordLayout()
    {
        // 64 packets make two records of 32 packets each. The first packet time of 5000 only moves
        // the tag origin, so it does not change the bytes.
        const GenericSlotData d = makeGenericSlot(64, 5000);
        Tags tags;
        int count = 0;
        const QByteArray bytes = genericRecords(d, &tags, 0, &count);
        QCOMPARE(count, 2);
        QCOMPARE(bytes.size(), 2 * GenericRecordBytes);
        for (int k = 0; k < 2; ++k) {
            const qsizetype r = qsizetype(GenericRecordBytes) * k;
            for (int j = 0; j < 2048; ++j)
                QCOMPARE(sampleAt(bytes, r + 2 * j), d.adc[2048 * k + j]);
            for (int i = 0; i < 32; ++i) {
                QCOMPARE(sampleAt(bytes, r + 4096 + 2 * i), d.accelX[32 * k + i]);
                QCOMPARE(sampleAt(bytes, r + 4160 + 2 * i), d.accelY[32 * k + i]);
                QCOMPARE(sampleAt(bytes, r + 4480 + 2 * i), d.temperature[32 * k + i]);
                QCOMPARE(sampleAt(bytes, r + 4544 + 2 * i), d.activity[32 * k + i]);
            }
            for (int m = 0; m < 128; ++m)
                QCOMPARE(sampleAt(bytes, r + 4224 + 2 * m), d.accelZ[128 * k + m]);
            // The time-keeping onset grows by 8 s per record: "+0" in record 0 and "+8" in record
            // 1. It is followed by two 0x14 bytes and NUL padding up to 60 bytes.
            const QByteArray tk = "+" + QByteArray::number(8 * k) + "\x14\x14";
            QCOMPARE(areaOf(bytes, GenericRecordBytes, k), tk + QByteArray(60 - tk.size(), '\0'));
        }
    }

    void samplesWrittenUnchanged()
    {
        GenericSlotData d = makeGenericSlot(32, 0);
        d.adc[0] = 32767;  // the ends of the 16-bit range, as they are
        d.adc[1] = -32768;
        d.activity[0] = -4000;
        Tags tags;
        const QByteArray bytes = genericRecords(d, &tags);
        // Offsets 0 and 2 are ADC samples 0 and 1, and offset 4544 is record 0's first activity
        // sample. Each value must come back with no scaling or clipping.
        QCOMPARE(sampleAt(bytes, 0), qint16(32767));
        QCOMPARE(sampleAt(bytes, 2), qint16(-32768));
        QCOMPARE(sampleAt(bytes, 4544), qint16(-4000));
    }

    void wholeRecordsOnly_data()
    {
        QTest::addColumn<int>("packets");
        // adcShort and zShort are the numbers of samples cut off the end of those signals.
        QTest::addColumn<int>("adcShort");
        QTest::addColumn<int>("zShort");
        QTest::addColumn<int>("records");
        // 31 packets are one short of a record, so no record is written. 112 packets are 3.5
        // records, so 3 are written. With 96 packets, one missing ADC or Z sample leaves the third
        // record incomplete, so only 2 are written.
        QTest::newRow("31 packets") << 31 << 0 << 0 << 0;
        QTest::newRow("none") << 0 << 0 << 0 << 0;
        QTest::newRow("3.5 records") << 112 << 0 << 0 << 3;
        QTest::newRow("ADC one sample short") << 96 << 1 << 0 << 2;
        QTest::newRow("Z one sample short") << 96 << 0 << 1 << 2;
    }

    void wholeRecordsOnly()
    {
        QFETCH(int, packets);
        QFETCH(int, adcShort);
        QFETCH(int, zShort);
        GenericSlotData d = makeGenericSlot(packets, 0);
        d.adc.resize(d.adc.size() - adcShort);
        d.accelZ.resize(d.accelZ.size() - zShort);
        Tags tags;
        // Starts at -1 so the test fails if the count is never set.
        int count = -1;
        const QByteArray bytes = genericRecords(d, &tags, 0, &count);
        QTEST(count, "records");
        // The byte count must equal whole records: an incomplete record writes no bytes at all.
        QCOMPARE(bytes.size(), qsizetype(count) * GenericRecordBytes);
    }

    void firstRecordShiftsTimeKeeping()
    {
        const GenericSlotData d = makeGenericSlot(64, 0);
        // Packet 40 falls in record 1, which covers packets 32 to 63. With a first packet time of
        // 0, its time is 40960 ticks.
        Tags tags{{d.times[40]}, {"t"}};
        const QByteArray bytes = genericRecords(d, &tags, 5);
        // With firstRecord 5, record 0's time-keeping reads 5 * 8 = 40 s and record 1's reads 48
        // s, including the trailing NUL.
        QCOMPARE(timeKeepingOf(areaOf(bytes, GenericRecordBytes, 0)), QByteArray("+40\x14\x14", 6));
        QCOMPARE(timeKeepingOf(areaOf(bytes, GenericRecordBytes, 1)), QByteArray("+48\x14\x14", 6));
        // Tag onsets still count from the file's first packet, not from firstRecord.
        QCOMPARE(tagsIn(areaOf(bytes, GenericRecordBytes, 1)), QStringList{"40960 t"});
    }

    void genericTagPlacement_data()
    {
        QTest::addColumn<QVector<qint64>>("offsets");  // ticks after the first packet
        QTest::addColumn<QList<int>>("records");       // record of each tag, -1 not written
        // Record 0 covers ticks up to 32768 (8 s) inclusive. One tick more belongs to record 1.
        QTest::newRow("at the record's end bound") << QVector<qint64>{32768} << QList<int>{0};
        QTest::newRow("one tick later") << QVector<qint64>{32769} << QList<int>{1};
        QTest::newRow("record 2, start") << QVector<qint64>{2 * 32768 + 1} << QList<int>{2};
        // All three tags fall within record 0's time, but the third is written in record 1.
        QTest::newRow("three in the first 8 s") << QVector<qint64>{10, 20, 30} << QList<int>{0, 0, 1};
        // Tags before the first packet go into record 0 with a negative onset, here -20480.
        QTest::newRow("before the first record") << QVector<qint64>{-5 * Second, 0} << QList<int>{0, 0};
        // Tags after record 2's end at 3 * 32768 are not written and stay in the lists.
        QTest::newRow("after the last record") << QVector<qint64>{3 * 32768 + 1, 10 * 32768} << QList<int>{-1, -1};
    }

    void genericTagPlacement()
    {
        QFETCH(QVector<qint64>, offsets);
        QFETCH(QList<int>, records);
        // A non-zero first packet time shows that the onsets read back are relative to it.
        const qint64 first = 777777;
        const GenericSlotData d = makeGenericSlot(96, first);
        Tags tags;
        for (int i = 0; i < offsets.size(); ++i) {
            tags.times.append(first + offsets[i]);
            tags.labels.append(QStringLiteral("tag%1").arg(i));
        }
        const QByteArray bytes = genericRecords(d, &tags);
        // 96 packets make 3 records. expected[k] collects the "offset label" strings due in record
        // k, in list order.
        QStringList expected[3];
        QVector<qint64> unwritten;
        for (int i = 0; i < offsets.size(); ++i) {
            if (records[i] < 0)
                unwritten.append(first + offsets[i]);
            else
                expected[records[i]].append(QStringLiteral("%1 tag%2").arg(offsets[i]).arg(i));
        }
        for (int k = 0; k < 3; ++k)
            QCOMPARE(tagsIn(areaOf(bytes, GenericRecordBytes, k)), expected[k]);
        // Written tags are consumed; the others stay.
        QCOMPARE(tags.times, unwritten);
        QCOMPARE(tags.labels.size(), unwritten.size());
    }

    void genericProgress()
    {
        RecordingProgressFactory progress;
        // 800 packets make 25 records.
        const GenericSlotData d = makeGenericSlot(32 * 25, 0);
        Tags tags;
        genericRecords(d, &tags);
        // A single progress is recorded, with range 0..25 and values set at records 0, 10 and 20.
        QCOMPARE(progress.records.size(), 1);
        QCOMPARE(progress.records[0].spec.label, QStringLiteral("Writing EDF file"));
        QVERIFY(progress.records[0].spec.cancelText.isEmpty());
        QCOMPARE(progress.records[0].spec.minimum, 0);
        QCOMPARE(progress.records[0].spec.maximum, 25);
        QCOMPARE(progress.records[0].values, (QList<int>{0, 10, 20}));
    }

    void stopsWhenTheStreamRefuses()
    {
        // Every write to /dev/full fails, so the writer must stop before all 20 records are
        // written. Where the device does not exist, the test is skipped.
        QFile full(QStringLiteral("/dev/full"));
        if (!full.open(QIODevice::WriteOnly))
            QSKIP("no /dev/full");
        // No byte order is set, since every write is refused anyway.
        QDataStream stream(&full);
        const GenericSlotData d = makeGenericSlot(32 * 20, 0);
        // One tag in each record: those of records not written stay pending.
        QVector<qint64> times;
        QVector<QString> labels;
        for (int k = 0; k < 20; ++k) {
            // Five ticks after each record's first packet, so tag k is due in record k.
            times.append(d.times[32 * k] + 5);
            labels.append(QString::number(k));
        }
        const int n = writeGenericEdfRecords(stream, d.adc, d.temperature, d.accelX, d.accelY, d.accelZ,
                                             d.activity, 0, 0, d.times, &times, &labels);
        QVERIFY(n < 20);
        QCOMPARE(stream.status(), QDataStream::WriteFailed);
        // The tags of records 0..n-1 are consumed. The first one still pending is record n's,
        // labelled with n.
        QCOMPARE(times.size(), 20 - n);
        QCOMPARE(labels.first(), QString::number(n));
    }

    void tagsNoReaderTakesAreLeftOutAndLogged()
    {
        // A tag beyond the reach of the readers' onsets would make some readers refuse the
        // whole file: it is left out, consumed and named in the log.
        const qint64 first = 777777;
        const GenericSlotData d = makeGenericSlot(64, first);
        // One tick further before the start than an onset may reach.
        const qint64 farBefore = first - EdfAnnotation::MaxOnsetTicks - 1;
        // "near" lies 5 ticks in, so it goes to record 0. "later" lies 40000 ticks in, which
        // exceeds 32768, so it goes to record 1.
        Tags tags{{farBefore, first + 5, first + 40000}, {"far", "near", "later"}};
        RecordingLog log;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QDataStream stream(&buffer);
        stream.setByteOrder(QDataStream::LittleEndian);
        QCOMPARE(writeGenericEdfRecords(stream, d.adc, d.temperature, d.accelX, d.accelY, d.accelZ, d.activity, 0,
                                        first, d.times, &tags.times, &tags.labels, &log),
                 2);
        QCOMPARE(tagsIn(areaOf(buffer.data(), GenericRecordBytes, 0)), QStringList{"5 near"});
        QCOMPARE(tagsIn(areaOf(buffer.data(), GenericRecordBytes, 1)), QStringList{"40000 later"});
        QVERIFY(tags.times.isEmpty());
        QCOMPARE(log.lines, QStringList{"Tag \"far\" left out: its time lies too far from the start of the file"});

        // The same in the files whose tags go in list order.
        Tags inOrder{{first + 1, first + EdfAnnotation::MaxOnsetTicks + 1, first + 2}, {"a", "far", "b"}};
        RecordingLog hrvLog;
        QBuffer hrv;
        hrv.open(QIODevice::WriteOnly);
        QDataStream hrvStream(&hrv);
        // One HRV record with empty series, so every sample is zero.
        QCOMPARE(writeHrvEdfRecords(hrvStream, {}, {}, {}, {}, {}, 1, first, &inOrder.times, &inOrder.labels,
                                    &hrvLog),
                 1);
        // 2620 is the HRV record size: five signals of 256 samples (2560 bytes) plus the 60-byte
        // area.
        QCOMPARE(tagsIn(areaOf(hrv.data(), 2620, 0)), (QStringList{"1 a", "2 b"}));
        QVERIFY(inOrder.times.isEmpty());
        QCOMPARE(hrvLog.lines, QStringList{"Tag \"far\" left out: its time lies too far from the start of the file"});
    }

    void hrvRecords()
    {
        // Each signal has 300 samples spread over two records of 256, so samples 300 to 511 must
        // read 0.
        const QVector<qint16> rr = series(300, 1), peak = series(300, 2), sdnn = series(300, 3),
                              hf = series(300, 4), lh = series(300, 5);
        const qint64 start = 123456;
        // Tags are written from record 0 on, whatever their times.
        Tags tags{{start + 20 * 32768, start + 1, start + 2, start + 3, start + 4 * Second},
                  {"a", "b", "c", "d", "e"}};
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QDataStream stream(&buffer);
        // The caller gives the record count, 2. start is the origin of the tag onsets.
        QCOMPARE(writeHrvEdfRecords(stream, rr, peak, sdnn, hf, lh, 2, start, &tags.times, &tags.labels), 2);
        const QByteArray bytes = buffer.data();
        QCOMPARE(bytes.size(), 2 * 2620);
        const QVector<qint16> *all[] = {&rr, &peak, &sdnn, &hf, &lh};
        for (int k = 0; k < 2; ++k)
            for (int s = 0; s < 5; ++s)
                for (int i = 0; i < 256; ++i) {
                    const int e = 256 * k + i;
                    // Signal s of record k starts at byte 2620k + 512s.
                    QCOMPARE(sampleAt(bytes, 2620 * k + 512 * s + 2 * i), e < 300 ? all[s]->at(e) : qint16(0));
                }
        // "a" lies 20 records later (20 * 32768 = 655360 ticks) but is still written in record 0.
        QCOMPARE(tagsIn(areaOf(bytes, 2620, 0)), (QStringList{"655360 a", "1 b"}));
        QCOMPARE(tagsIn(areaOf(bytes, 2620, 1)), (QStringList{"2 c", "3 d"}));
        QCOMPARE(timeKeepingOf(areaOf(bytes, 2620, 1)), QByteArray("+8\x14\x14", 5));
        // "e", the fifth tag, finds no room in either record and stays pending with its label.
        QCOMPARE(tags.times, QVector<qint64>{start + 4 * Second});
        QCOMPARE(tags.labels, QVector<QString>{"e"});
    }

    void hrvNoRecords()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QDataStream stream(&buffer);
        QVector<qint64> times{1};
        QVector<QString> labels{"a"};
        // With zero records nothing is written and the tag stays pending.
        QCOMPARE(writeHrvEdfRecords(stream, {}, {}, {}, {}, {}, 0, 0, &times, &labels), 0);
        QCOMPARE(buffer.size(), 0);
        QCOMPARE(times.size(), 1);
    }

    void bandPowerRecords()
    {
        // 23 s of levels: the caller announces 23 / 8 = 2 records.
        const auto levels = bandLevels(23);
        // start is 10 s, or 40960 ticks, and it is the origin of the onsets below.
        const qint64 start = 10 * Second;
        Tags tags;
        for (int i = 0; i < 5; ++i) {
            // Tags are 600 s apart, so their onsets are multiples of 600 * 4096 = 2457600 ticks.
            tags.times.append(start + qint64(i) * 600 * Second);
            tags.labels.append(QStringLiteral("t%1").arg(i));
        }
        RecordingProgressFactory progress;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QDataStream stream(&buffer);
        QCOMPARE(writeBandPowerEdfRecords(stream, inputs(levels), 2, start, &tags.times, &tags.labels), 2);
        const QByteArray bytes = buffer.data();
        // A band-power record holds 10 bands of 64 samples (1280 bytes) plus the 60-byte area.
        QCOMPARE(bytes.size(), 2 * 1340);
        for (int k = 0; k < 2; ++k)
            for (int b = 0; b < 10; ++b)
                for (int i = 0; i < 64; ++i)
                    QCOMPARE(sampleAt(bytes, 1340 * k + 128 * b + 2 * i), levels[b][8 * k + i / 8]);
        QCOMPARE(tagsIn(areaOf(bytes, 1340, 0)), (QStringList{"0 t0", "2457600 t1"}));
        QCOMPARE(tagsIn(areaOf(bytes, 1340, 1)), (QStringList{"4915200 t2", "7372800 t3"}));
        // Two tags go into each record, so t4 stays pending.
        QCOMPARE(tags.labels, QVector<QString>{"t4"});
        QCOMPARE(progress.records.size(), 1);
        QCOMPARE(progress.records[0].spec.label, QStringLiteral("Writing EEG EDF file"));
        QCOMPARE(progress.records[0].spec.maximum, 2);
        // With only 2 records, the progress is set once, at 0.
        QCOMPARE(progress.records[0].values, QList<int>{0});
    }

    void bandPowerShortSeriesWriteZeros()
    {
        auto levels = bandLevels(8);
        // Band 3 keeps only its first 4 seconds.
        levels[3].resize(4);
        BandLevelInputs in = inputs(levels);
        // Band 9 has no input at all.
        in[9] = nullptr;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QDataStream stream(&buffer);
        QVector<qint64> times;
        QVector<QString> labels;
        QCOMPARE(writeBandPowerEdfRecords(stream, in, 2, 0, &times, &labels), 2);
        const QByteArray bytes = buffer.data();
        // Band 3's sample 31 is second 3, which reads 3003. Sample 32 is second 4, beyond the
        // shortened series, which reads 0.
        QCOMPARE(sampleAt(bytes, 128 * 3 + 2 * 31), qint16(3003));
        QCOMPARE(sampleAt(bytes, 128 * 3 + 2 * 32), qint16(0));
        // The band with a null input writes zeros.
        QCOMPARE(sampleAt(bytes, 128 * 9), qint16(0));
        // Record 1's band 0 needs second 8, but only seconds 0 to 7 exist, so it reads 0.
        QCOMPARE(sampleAt(bytes, 1340 + 0), qint16(0));
    }

    // Records go to the stream many at a time. A stream that stops taking bytes anywhere
    // must leave what record-by-record writes leave: the same bytes, its whole records
    // counted, the tags of the records not written pending, and only the written records'
    // left-out tags logged.
    void streamFillingUp_data()
    {
        QTest::addColumn<qint64>("capacity");
        QTest::addColumn<bool>("wholeWritesOnly");  // a write that does not fit is refused whole
        constexpr qint64 R = GenericRecordBytes;
        // The largest multiple of the record size within 2 MiB: 2097152 / 4668 gives 449 records,
        // or 2,095,932 bytes.
        const qint64 batch = ((qint64(2) << 20) / R) * R;
        // Each capacity is tried twice: once on a device that takes part of a write, and once on a
        // device that refuses a write that does not fit.
        for (bool whole : {false, true}) {
            const char *kind = whole ? ", whole writes only" : "";
            QTest::addRow("nothing taken%s", kind) << qint64(0) << whole;
            QTest::addRow("inside the first record%s", kind) << qint64(100) << whole;
            QTest::addRow("after three records%s", kind) << 3 * R << whole;
            QTest::addRow("inside the fourth record%s", kind) << 3 * R + 2000 << whole;
            QTest::addRow("after a batch of 2 MiB%s", kind) << batch << whole;
            QTest::addRow("a byte into the second batch%s", kind) << batch + 1 << whole;
            // This capacity ends 7 bytes into record 700 (counting from 0). That leaves 700 whole
            // records, so "far 701" stays pending.
            QTest::addRow("inside the second batch%s", kind) << 700 * R + 7 << whole;
            QTest::addRow("all but a byte%s", kind) << 1000 * R - 1 << whole;
            QTest::addRow("everything%s", kind) << 1000 * R << whole;
        }
    }

    void streamFillingUp()
    {
        QFETCH(qint64, capacity);
        QFETCH(bool, wholeWritesOnly);
        constexpr int Records = 1000;
        // 1000 records of 32 packets each.
        const GenericSlotData d = makeGenericSlot(32 * Records, 0);
        const qint64 start = d.times.first();
        // A tag in every record, and before tags 3 and 701 one that no reader would take:
        // records 2 and 700 leave those out.
        auto tagList = [&] {
            Tags tags;
            for (int k = 0; k < Records; ++k) {
                if (k == 3 || k == 701) {
                    // Far enough before the start that no reader takes the onset. Each far tag
                    // sits in the list just before the tag of record k.
                    tags.times.append(start - EdfAnnotation::MaxOnsetTicks - 10);
                    tags.labels.append(QStringLiteral("far %1").arg(k));
                }
                tags.times.append(d.times[32 * k] + 5);
                tags.labels.append(QString::number(k));
            }
            return tags;
        };
        auto write = [&](QIODevice *device, Tags *tags, RecordingLog *log) {
            QDataStream stream(device);
            stream.setByteOrder(QDataStream::LittleEndian);
            return writeGenericEdfRecords(stream, d.adc, d.temperature, d.accelX, d.accelY, d.accelZ, d.activity, 0,
                                          start, d.times, &tags->times, &tags->labels, log);
        };
        // The reference run: an unlimited buffer takes all 1000 records and logs both far tags.
        Tags all = tagList();
        RecordingLog allLog;
        QBuffer whole;
        whole.open(QIODevice::WriteOnly);
        QCOMPARE(write(&whole, &all, &allLog), Records);
        QCOMPARE(allLog.lines.size(), 2);

        Tags tags = tagList();
        RecordingLog log;
        FillingDevice device(capacity, wholeWritesOnly);
        const int n = write(&device, &tags, &log);
        // Only whole records count. For example, a capacity of 3 * 4668 + 2000 gives n = 3.
        QCOMPARE(n, int(qMin<qint64>(Records, capacity / GenericRecordBytes)));
        // With partial writes the device must hold exactly capacity bytes; with whole-only writes
        // it must hold exactly n records. Either way the bytes are a prefix of the reference run.
        QCOMPARE(device.taken, whole.data().left(wholeWritesOnly ? qint64(n) * GenericRecordBytes : capacity));
        // For example, with n = 3, the tags of records 3 to 999 stay pending (997). "far 3" was
        // left out by record 2, while "far 701" still waits, giving 998.
        QCOMPARE(tags.times.size(), Records - n + (n < 3 ? 1 : 0) + (n < 701 ? 1 : 0));
        QCOMPARE(tags.times.size(), tags.labels.size());
        if (n < Records)
            QCOMPARE(tags.labels.first(), QString::number(n));
        QCOMPARE(log.lines.filter(QStringLiteral("far 3")).size(), n >= 3 ? 1 : 0);
        QCOMPARE(log.lines.filter(QStringLiteral("far 701")).size(), n >= 701 ? 1 : 0);
        // Only the far tags whose records were written appear in the log.
        QCOMPARE(log.lines.size(), (n >= 3 ? 1 : 0) + (n >= 701 ? 1 : 0));
    }

    // The areas of records no tag enters are written in place: they must be the areas
    // buildEdfAnnotationArea builds, for every onset the records can have.
    void areasWithoutTags_data()
    {
        QTest::addColumn<int>("firstRecord");
        QTest::addColumn<qint64>("offsetTicks");
        // The rows vary how many digits the onsets have. From record 1249, the onsets are 9992,
        // 10000 and 10008 s, so the third area's onset has five digits.
        QTest::newRow("from record 0") << 0 << qint64(0);
        QTest::newRow("from record 1") << 1 << qint64(0);
        QTest::newRow("from record 1249") << 1249 << qint64(0);
        QTest::newRow("a long recording") << 12499997 << qint64(0);
        // Here 8 * record number no longer fits in an int.
        QTest::newRow("the largest record numbers") << std::numeric_limits<int>::max() - 2 << qint64(0);
        // Negative record numbers give onsets of -24, -16 and -8 s.
        QTest::newRow("before the start") << -3 << qint64(0);
        // offsetTicks moves the start inside its second, up to the last tick, 4095.
        QTest::newRow("inside the start second") << 0 << qint64(1000);
        QTest::newRow("late inside its second") << 7 << qint64(4095);
    }

    void areasWithoutTags()
    {
        QFETCH(int, firstRecord);
        QFETCH(qint64, offsetTicks);
        constexpr int Records = 3;
        const GenericSlotData d = makeGenericSlot(32 * Records, 0);
        const qint64 start = d.times.first();
        // Pending, but due in none of the records.
        Tags tags;
        // The tag lies 100 s after the last packet, so it is due in none of the three records.
        tags.times = {d.times.last() + 100 * Second};
        tags.labels = {QStringLiteral("later")};
        QBuffer generic;
        generic.open(QIODevice::WriteOnly);
        QDataStream genericStream(&generic);
        genericStream.setByteOrder(QDataStream::LittleEndian);
        QCOMPARE(writeGenericEdfRecords(genericStream, d.adc, d.temperature, d.accelX, d.accelY, d.accelZ,
                                        d.activity, firstRecord, start, d.times, &tags.times, &tags.labels, nullptr,
                                        offsetTicks),
                 Records);
        // The tag was neither placed nor left out.
        QCOMPARE(tags.times.size(), 1);
        QBuffer hrv;
        hrv.open(QIODevice::WriteOnly);
        QDataStream hrvStream(&hrv);
        hrvStream.setByteOrder(QDataStream::LittleEndian);
        Tags none;
        QCOMPARE(writeHrvEdfRecords(hrvStream, {}, {}, {}, {}, {}, Records, start, &none.times, &none.labels,
                                    nullptr, offsetTicks),
                 Records);
        const int hrvRecordBytes = edfRecordBytes(EdfFileKind::Hrv);
        for (int k = 0; k < Records; ++k) {
            int next = 0;
            // Computed in 64 bits. With firstRecord at INT_MAX - 2, record 2 lies at 8 *
            // 2147483647 = 17179869176 s.
            const qint64 seconds = qint64(Edf::RecordSeconds) * (qint64(firstRecord) + k);
            // Record k's due bound is its first packet time plus 8 s, as the writer uses it.
            QCOMPARE(areaOf(generic.data(), GenericRecordBytes, k),
                     buildEdfAnnotationArea(seconds, start, tags.times, tags.labels, &next, d.times[32 * k] + 8 * Second,
                                            nullptr, offsetTicks));
            // A next of 0 means the builder placed no tag, just like the writer.
            QCOMPARE(next, 0);
            // The HRV area is built with AlwaysDue and an empty tag list.
            QCOMPARE(areaOf(hrv.data(), hrvRecordBytes, k),
                     buildEdfAnnotationArea(qint64(Edf::RecordSeconds) * k, start, none.times, none.labels, &next,
                                            EdfAnnotation::AlwaysDue, nullptr, offsetTicks));
        }
    }

#ifdef TAMRELO_HAVE_EDFLIB
    void genericOpensInEdflib()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("E20140105_123045_42.edf");
        // 1000 s, or 4,096,000 ticks.
        const qint64 first = ticksFirst();
        const GenericSlotData d = makeGenericSlot(32 * 3, first);
        // The tags fall 1 tick before the first packet, at 1.5 s, at 3 s plus 1 tick, and at 9 s,
        // which lies in record 1.
        const QVector<qint64> tagTimes{first - 1, first + Second * 3 / 2, first + 3 * Second + 1,
                                       first + 9 * Second};
        const QVector<QString> tagLabels{"early", QStringLiteral("M\u00FCde"), "ABCDEFGHIJKLMNOPQRS", "POS"};
        // 96 packets make 3 records.
        QCOMPARE(writeGenericEdfFile(path, d, startTime(), tagTimes, tagLabels), 3);

        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.fileType, EDFLIB_FILETYPE_EDFPLUS);
        QCOMPARE(c.records, 3LL);
        // 8 s expressed in EDFlib's 100-ns units.
        QCOMPARE(c.recordDuration, 80000000LL);
        QCOMPARE(c.startYear, 2014);
        QCOMPARE(c.startHour, 12);
        // EDFlib shows "_" inside a subfield as a blank.
        QCOMPARE(c.equipment, QStringLiteral("UTC+01:00 YRVKV042"));
        QCOMPARE(c.labels, (QStringList{"ADC", "Accel. X-axis", "Accel. Y-axis", "Accel. Z-axis", "Temperature",
                                        "Activity"}));
        QCOMPARE(c.units, (QStringList{"uV", "g", "g", "g", "degreeC", "dB"}));
        const QVector<qint16> *sources[] = {&d.adc, &d.accelX, &d.accelY, &d.accelZ, &d.temperature, &d.activity};
        for (int s = 0; s < 6; ++s) {
            QCOMPARE(c.digital[s].size(), sources[s]->size());
            for (int i = 0; i < sources[s]->size(); ++i)
                QCOMPARE(c.digital[s][i], int(sources[s]->at(i)));
        }
        // 25.6 counts per uV; 16 temperature counts per degree from -47.
        QVERIFY(qAbs(c.physical[0][0] - d.adc[0] / 25.6) < 1e-3);
        QVERIFY(qAbs(c.physical[4][5] - (-47.0 + d.temperature[5] / 4080.0 * 288.0)) < 1e-9);
        checkAnnotations(c, {-1, Second * 3 / 2, 3 * Second + 1, 9 * Second},
                         {"early", QStringLiteral("M\u00FCde"), "ABCDEFGHIJKLMN", "POS"});
    }

    void carriedRecordingFieldOpensInEdflib()
    {
        // The EDF+-to-EDF+ conversion carries its input's recording field. One of 80 bytes
        // with a short start date grows when the full date is written; the subfields must
        // still all be there, the sensor's among them.
        const QString input = "Startdate X " + QString(44, QLatin1Char('a')) + " tech UTC+01:00_YRVKV042";
        // The field is 12 + 44 + 24 = 80 characters.
        QCOMPARE(input.size(), 80);
        QTemporaryDir dir;
        const QString path = dir.filePath("carried.edf");
        const GenericSlotData d = makeGenericSlot(32, ticksFirst());
        // A header for one record that carries input as the recording field.
        QByteArray file = buildEdfHeader(EdfFileKind::Generic, QString::fromLatin1(EdfAnonymousPatient), input,
                                         startTime(), 1);
        Tags none;
        file += genericRecords(d, &none);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(file), file.size());
        out.close();

        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.equipment, QStringLiteral("UTC+01:00 YRVKV042"));
        // Bytes 88 to 167 are the header's recording field, after the 8-byte version and the
        // 80-byte patient field.
        QCOMPARE(pdnFromRecordingField(QString::fromLatin1(file.mid(88, 80))), 42);
    }

    void fullRangeAdcReadsUnclipped()
    {
        // ADC samples use the whole 16-bit range (an ECG beyond 0.8 mV); none may be clipped.
        QTemporaryDir dir;
        const QString path = dir.filePath("full.edf");
        GenericSlotData d = makeGenericSlot(32, ticksFirst());
        // The extremes go at samples 0, 100, ..., 500.
        const QVector<qint16> extremes{32767, -32768, 20481, -20481, 30000, -25600};
        for (int i = 0; i < extremes.size(); ++i)
            d.adc[i * 100] = extremes[i];
        QCOMPARE(writeGenericEdfFile(path, d, startTime(), {}, {}), 1);
        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.digitalMin[0], -32768);
        QCOMPARE(c.digitalMax[0], 32767);
        for (int i = 0; i < extremes.size(); ++i) {
            QCOMPARE(c.digital[0][i * 100], int(extremes[i]));
            // The physical value is digital / 25.6. For example, 32767 reads as about 1279.96 uV.
            QVERIFY2(qAbs(c.physical[0][i * 100] - extremes[i] / 25.6) < 1e-3,
                     qPrintable(QString::number(c.physical[0][i * 100])));
        }
    }

    void genericWithOpenCountInEdflib()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("open.edf");
        const GenericSlotData d = makeGenericSlot(64, 0);
        QCOMPARE(writeGenericEdfFile(path, d, startTime(), {}, {}, true), 2);
        const EdflibContents c = readWithEdflib(path);
        // EDFlib may refuse a count of -1; when it opens the file, the data must be right.
        if (c.result == 0) {
            QCOMPARE(c.records, 2LL);
            QCOMPARE(c.digital[0].size(), d.adc.size());
        } else {
            qInfo("EDFlib refuses a record count of -1 (%d)", c.result);
        }
    }

    void hrvOpensInEdflib()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("E_ECG.edf");
        const QVector<qint16> rr = series(300, 1), peak = series(300, 2), sdnn = series(300, 3),
                              hf = series(300, 4), lh = series(300, 5);
        // Tag onsets count from 5000 ticks.
        const qint64 start = 5000;
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QDataStream stream(&file);
            stream.setByteOrder(QDataStream::LittleEndian);
            writeHrvEdfHeader(stream, edfPatientField("F", "01-FEB-1980", "Jane_Doe"),
                              edfRecordingField(startTime(), 7), startTime(), 2);
            // NEG comes before POS in the list even though POS lies earlier in time. EDFlib must
            // see that same order.
            QVector<qint64> times{start + 9 * Second, start - Second / 2};
            QVector<QString> labels{"NEG", "POS"};
            QCOMPARE(writeHrvEdfRecords(stream, rr, peak, sdnn, hf, lh, 2, start, &times, &labels), 2);
        }
        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.patientCode, QString());  // "X": unknown
        QCOMPARE(c.gender, QStringLiteral("Female"));
        QCOMPARE(c.birthdate, QStringLiteral("01 feb 1980"));
        QCOMPARE(c.patientName, QStringLiteral("Jane Doe"));
        QCOMPARE(c.labels, (QStringList{"RR", "RPeak", "SDNN", "HFpower", "LHRatio"}));
        QCOMPARE(c.units, (QStringList{"mS", "uV", "mS", "Log", "Log"}));
        // 32768 / 25.6 gives 1280, and 32767 / 25.6 gives 1279.9609..., written to three decimals
        // as 1279.961.
        QCOMPARE(c.physicalMin[1], -1280.0);
        QCOMPARE(c.physicalMax[1], 1279.961);
        const QVector<qint16> *sources[] = {&rr, &peak, &sdnn, &hf, &lh};
        for (int s = 0; s < 5; ++s) {
            // Two records give 512 samples per signal; samples from 300 on read 0.
            QCOMPARE(c.digital[s].size(), 512);
            for (int i = 0; i < 512; ++i)
                QCOMPARE(c.digital[s][i], i < 300 ? int(sources[s]->at(i)) : 0);
        }
        // R peaks are ADC counts: 25.6 counts per uV, as in the generic file.
        QVERIFY(qAbs(c.physical[1][0] - peak[0] / 25.6) < 0.01);
        QVERIFY(qAbs(c.physical[0][0] - rr[0] * 0.1) < 1e-6);
        checkAnnotations(c, {9 * Second, -Second / 2}, {"NEG", "POS"});  // file order
    }

    void bandPowerOpensInEdflib()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("E_EEG.edf");
        const auto levels = bandLevels(23);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QDataStream stream(&file);
            stream.setByteOrder(QDataStream::LittleEndian);
            writeBandPowerEdfHeader(stream, QString::fromLatin1(EdfAnonymousPatient),
                                    edfRecordingField(startTime(), 200), startTime(), 2);
            QVector<qint64> times{0, 1, 2};
            QVector<QString> labels{"a", "b", "c"};
            QCOMPARE(writeBandPowerEdfRecords(stream, inputs(levels), 2, 0, &times, &labels), 2);
        }
        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.labels.size(), 10);
        QCOMPARE(c.labels.last(), QStringLiteral("Delta"));
        QCOMPARE(c.units.first(), QStringLiteral("db"));
        for (int b = 0; b < 10; ++b)
            for (int i = 0; i < 128; ++i)
                QCOMPARE(c.digital[b][i], int(levels[b][i / 8]));
        // -100 .. 100 dB over the full 16-bit range.
        QVERIFY(qAbs(c.physical[9][0] - (-100.0 + (levels[9][0] + 32768) * 200.0 / 65535.0)) < 1e-9);
        checkAnnotations(c, {0, 1, 2}, {"a", "b", "c"});
    }

    void hardTagsOpenInEdflib()
    {
        // Labels that fill or overflow the area, control bytes, odd ticks up to 30 h.
        const QStringList kinds{QStringLiteral("\U0001F600").repeated(20), "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                QStringLiteral("a\x14" "b\x15" "c") + QChar(0) + "d\ne",
                                QStringLiteral("\u00E4\u00F6\u00FC\u20AC\u00DF").repeated(3), "x"};
        const int records = 400;
        Tags tags;
        for (int i = 0; i < 2 * records; ++i) {
            // The tags are i * 135 s apart, plus a jitter within -2048..2047 ticks. For example, i
            // = 1 gives 552960 + 977 - 2048 = 551889. The last tag (i = 799) lies 107865 s, about
            // 30 h, in.
            tags.times.append(qint64(i) * 135 * Second + (i * 977) % 4096 - 2048);
            tags.labels.append(kinds[i % kinds.size()]);
        }
        // A copy of the full lists, since the writer empties tags from the front.
        const Tags written = tags;
        QTemporaryDir dir;
        const QString path = dir.filePath("tags.edf");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QDataStream stream(&file);
            // An HRV header for 400 records; all series are empty.
            writeHrvEdfHeader(stream, "X X X X", edfRecordingField(startTime(), 1), startTime(), records);
            const QVector<qint16> none;
            QCOMPARE(writeHrvEdfRecords(stream, none, none, none, none, none, records, 0, &tags.times,
                                        &tags.labels),
                     records);
        }
        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        // At least one tag a record (the long ones alone), in order.
        const int placed = int(written.times.size() - tags.times.size());
        QVERIFY(placed >= records);
        QCOMPARE(c.texts.size(), placed);
        for (int i = 0; i < placed; ++i) {
            const QString stored = QString::fromUtf8(edfLabelBytes(written.labels[i]));
            // Each read-back text must be a non-empty prefix of the bytes stored for that label.
            QVERIFY2(!c.texts[i].isEmpty() && stored.startsWith(c.texts[i]), qPrintable(c.texts[i]));
            // The onset in 100-ns units, converted to ticks, must lie within half a tick of the
            // tag's time.
            QVERIFY(qAbs(double(c.onsets[i]) * 4096.0 / 1e7 - double(written.times[i])) < 0.5);
        }
    }

    // An entry that fills the annotation area to its last byte (its own closing 0x00)
    // goes in whole, and EDFlib reads it: a lone tag behind the time-keeping entry, and a
    // second tag behind a first.
    void areaFilledToItsLastByteInEdflib()
    {
        // The first packet's time is taken from the start time itself.
        const GenericSlotData d = makeGenericSlot(64, ticksFromDateTime(startTime()));
        const qint64 first = d.times.first();
        const QString lone = QStringLiteral("\U0001F600").repeated(12) + "ab";   // 50 bytes behind "+1"
        const QString second = QString(11, QChar(0x00E4)) + "CDE";               // 25 bytes behind "+10.0002"
        // The tags lie at 1 s, at 8 s, and at 10 s plus one tick; the existing comment shows the
        // last one written as "+10.0002".
        Tags tags{{first + Second, first + 8 * Second, first + 10 * Second + 1},
                  {lone, QStringLiteral("ABCDEFGHIJKLMN"), second}};
        QTemporaryDir dir;
        const QString path = dir.filePath("full.edf");
        QCOMPARE(writeGenericEdfFile(path, d, startTime(), tags.times, tags.labels), 2);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        for (int k = 0; k < 2; ++k)
            QVERIFY(!bytes.mid(2048 + 4668 * (k + 1) - 60, 60).endsWith(QByteArray(2, '\0')));
        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.texts, (QStringList{lone, "ABCDEFGHIJKLMN", second}));
        // The third onset of 10 s plus one tick reads back as 100002000 in 100-ns units, the
        // written "+10.0002".
        QCOMPARE(c.onsets, (QVector<long long>{10000000, 80000000, 100002000}));
    }

    void headerFieldsOpenInEdflib_data()
    {
        QTest::addColumn<QString>("patient");
        QTest::addColumn<QString>("recording");
        QTest::addColumn<QDateTime>("start");
        const QDateTime start = startTime();
        const QString ours = edfRecordingField(start, 42);
        QTest::newRow("anonymous") << QString::fromLatin1(EdfAnonymousPatient) << ours << start;
        QTest::newRow("profile, umlauts")
            << edfPatientField("M", "31-DEC-1999", QStringLiteral("J\u00FCrgen M\u00FCller")) << ours << start;
        // The sex and birthdate are not in the expected forms, and the name is empty.
        QTest::newRow("profile, invalid") << edfPatientField("q", "1980-02-01", "") << ours << start;
        // The "kept" rows pass fields that do not follow EDF+ unchanged.
        QTest::newRow("kept, not EDF+") << QStringLiteral("Jane Doe") << QStringLiteral("my recording") << start;
        QTest::newRow("kept, empty") << QString() << QString() << start;
        QTest::newRow("kept, control bytes") << QStringLiteral("X\tF\x01 X Jo") << QStringLiteral("Startdate\tX X X X")
                                             << start;
        QTest::newRow("kept, long") << QString(100, QLatin1Char('a')) << QString(100, QLatin1Char('b')) << start;
        QTest::newRow("kept, other date") << QStringLiteral("X F 01-FEB-1980 Jo")
                                          << QStringLiteral("Startdate 01-JAN-2000 X X UTC+01:00_YRVKV007") << start;
        QTest::newRow("1999") << QStringLiteral("X X X X") << QString()
                              << QDateTime(QDate(1999, 12, 31), QTime(23, 0));
        QTest::newRow("2084") << QStringLiteral("X X X X") << QString()
                              << QDateTime(QDate(2084, 2, 1), QTime(1, 0));
        // The start is the device's epoch, given by deviceEpoch.
        QTest::newRow("device epoch") << QStringLiteral("X X X X") << QString() << deviceEpoch();
        // EDFlib takes starts up to 2084 only, so later ones ("yy") are read back by our reader alone.
        QTest::newRow("last second of 2084") << QStringLiteral("X X X X") << QStringLiteral("Startdate 04-MAR-2000 X X eq")
                                             << QDateTime(QDate(2084, 12, 31), QTime(23, 59, 59));
        QTest::newRow("first second of 1985") << QStringLiteral("X X X X") << QString()
                                              << QDateTime(QDate(1985, 1, 1), QTime(0, 0));
    }

    void headerFieldsOpenInEdflib()
    {
        QFETCH(QString, patient);
        QFETCH(QString, recording);
        QFETCH(QDateTime, start);
        QTemporaryDir dir;
        const QString path = dir.filePath("fields.edf");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QDataStream stream(&file);
            writeHrvEdfHeader(stream, patient, recording, start, 1);
            QVector<qint64> times;
            QVector<QString> labels;
            // One empty HRV record is enough for EDFlib to open the file.
            QCOMPARE(writeHrvEdfRecords(stream, {}, {}, {}, {}, {}, 1, 0, &times, &labels), 1);
        }
        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        // Only the date and the hour are compared.
        QCOMPARE(c.startYear, start.date().year());
        QCOMPARE(c.startMonth, start.date().month());
        QCOMPARE(c.startDay, start.date().day());
        QCOMPARE(c.startHour, start.time().hour());
    }

    void stateFileOpensInEdflib()
    {
        // The hypnogram kind shares the header builder and the annotation area.
        QTemporaryDir dir;
        const QString path = dir.filePath("E_hyp.edf");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QDataStream stream(&file);
            writeEdfHeader(stream, EdfFileKind::Hypnogram, "X X X X", edfRecordingField(startTime(), 1),
                           startTime(), 1);
            // 16 data bytes. The first sample is 3 in the low byte and 0 in the high byte, which
            // reads as 3 little-endian.
            QByteArray record(16, '\0');
            record[0] = 3;
            int next = 0;
            // An area with no tags, always due, built at onset 0.
            record.append(buildEdfAnnotationArea(0, 0, {}, {}, &next, EdfAnnotation::AlwaysDue));
            file.write(record);
        }
        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.labels, QStringList{"Hypnogram"});
        QCOMPARE(c.digital[0].first(), 3);
    }

private:
    // 1000 s, or 4,096,000 ticks.
    static qint64 ticksFirst() { return 1000 * Second; }

    static void checkAnnotations(const EdflibContents &c, const QVector<qint64> &offsets,
                                 const QStringList &texts)
    {
        QCOMPARE(c.texts, texts);
        QCOMPARE(c.onsets.size(), offsets.size());
        for (int i = 0; i < offsets.size(); ++i) {
            // EDFlib keeps 100-ns units; the nearest tick is the tag's own.
            const double ticks = double(c.onsets[i]) * 4096.0 / 1e7;
            // Half a tick allows for the rounding to 100-ns units.
            QVERIFY2(qAbs(ticks - double(offsets[i])) < 0.5,
                     qPrintable(QStringLiteral("%1 vs %2").arg(ticks).arg(offsets[i])));
        }
    }
#endif
};

QTEST_GUILESS_MAIN(TestEdfWriter)
#include "tst_edfwriter.moc"
