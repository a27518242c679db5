/*
 * Tests the three EDF readers (generic, band power, HRV) by writing files with the project's
 * writers, sometimes patching or reassembling their bytes, and then reading them back. Each read
 * first parses the header through readEdfHeader, which leaves the little-endian stream at the
 * first data record. It then passes the header's start time and samples-per-record table to the
 * matching reader, which fills a signal set and a TagList. Times are in ticks of 1/4096 s. Every
 * record spans 8 s, holding 32 generic packets, 64 band-power entries or 256 HRV entries. The
 * cases cover round trips, truncated files, refused signal tables, starts inside a second and
 * appending to filled sets.
 */
#include "device/devicetime.h"
#include "edffixtures.h"
#include "edflibcheck.h"
#include "files/edfannotations.h"
#include "files/edffields.h"
#include "files/edfheader.h"
#include "files/edfreader.h"
#include "files/edfwriter.h"
#include "files/inputtype.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Ticks per second. One 8-s record is therefore 32768 ticks, which gives 512 ticks between
// band-power entries and 128 between HRV entries.
constexpr qint64 Second = 4096;

// A whole-second start, so the header's start second has no fraction unless a test adds an offset
// of its own.
QDateTime startTime()
{
    return QDateTime(QDate(2014, 1, 5), QTime(12, 30, 45));
}

// Opens a file and reads its EDF header during construction, leaving `stream` at the first data
// record for a reader call. A headerResult of 0 means success, as the tests check. `file` is
// declared before `stream`, so it already exists when setDevice points the stream at it.
struct Opened {
    QFile file;
    QDataStream stream;
    EdfHeader header;
    int headerResult = -1;
    explicit Opened(const QString &path) : file(path)
    {
        file.open(QIODevice::ReadOnly);
        stream.setDevice(&file);
        // EDF stores integers little-endian, and the header and data readers depend on this byte
        // order being set before the first read.
        stream.setByteOrder(QDataStream::LittleEndian);
        headerResult = readEdfHeader(stream, &header);
    }
};

// Writes raw bytes to a new file in dir and returns its path. Used to hand patched or hand-built
// EDF images to the readers.
QString bytesFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// One level per band per second. Band b at second s holds b*1000 + s*7; for example, band 2 at
// second 3 gives 2021, so each value shows which band and second it came from.
std::array<QVector<qint16>, PowerBandCount> bandLevels(int seconds)
{
    std::array<QVector<qint16>, PowerBandCount> levels;
    for (int b = 0; b < PowerBandCount; ++b)
        for (int s = 0; s < seconds; ++s)
            levels[b].append(qint16(b * 1000 + s * 7));
    return levels;
}

// A band-power file of `seconds` seconds of levels, tags passed as given.
QString writeBandPowerFile(const QTemporaryDir &dir, const QDateTime &start, int seconds,
                           QVector<qint64> times, QVector<QString> labels)
{
    const QString path = dir.filePath("E_EEG.edf");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QDataStream stream(&file);
    stream.setByteOrder(QDataStream::LittleEndian);
    const auto levels = bandLevels(seconds);
    BandLevelInputs in;
    for (int b = 0; b < PowerBandCount; ++b)
        in[b] = &levels[b];
    // Only whole 8-s records are written: seconds / 8 drops the remainder. For example, 23 seconds
    // gives 2 records, and the last 7 seconds of levels are never written.
    writeBandPowerEdfHeader(stream, "X X X X", edfRecordingField(start, 3), start, seconds / 8);
    // The start in ticks lets the record writer place the tag onsets, which are passed unchanged
    // from the caller.
    writeBandPowerEdfRecords(stream, in, seconds / 8, ticksFromDateTime(start), &times, &labels);
    return path;
}

// HRV fixture. rr receives `entries` values i % 30000 and is handed back to the caller for
// comparison. It fills the first and third series, and the other three hold -5. `records` may
// cover more slots than entries fills; for example, 300 entries in 2 records of 256.
QString writeHrvFile(const QTemporaryDir &dir, const QDateTime &start, int entries, int records,
                     QVector<qint64> times, QVector<QString> labels, QVector<qint16> *rr)
{
    const QString path = dir.filePath("E_ECG.edf");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QDataStream stream(&file);
    for (int i = 0; i < entries; ++i)
        rr->append(qint16(i % 30000));
    const QVector<qint16> other(entries, -5);
    writeHrvEdfHeader(stream, "X X X X", edfRecordingField(start, 3), start, records);
    writeHrvEdfRecords(stream, *rr, other, *rr, other, other, records, ticksFromDateTime(start), &times, &labels);
    return path;
}

} // namespace

class TestEdfReader : public QObject {
    Q_OBJECT
private slots:
    // Four records of 32 packets. The tags check that an onset before the start is kept, an onset
    // past the data is dropped, a non-ASCII label survives and a long label is truncated.
    void genericRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("g.edf");
        const qint64 first = ticksFromDateTime(startTime());
        const GenericSlotData d = makeGenericSlot(32 * 4, first, 3);
        // first + 100 * Second lies beyond the 4 records (32 s), so "never" must not come back.
        // first - Second precedes the data but is still expected back.
        const QVector<qint64> tagTimes{first - Second, first + 1, first + 2, first + 3, first + 100 * Second};
        const QVector<QString> tagLabels{"before", "DataStart", QStringLiteral("M\u00FCde"),
                                         "ABCDEFGHIJKLMNOPQ", "never"};
        // The writer returns the number of records it wrote.
        QCOMPARE(writeGenericEdfFile(path, d, startTime(), tagTimes, tagLabels), 4);

        Opened in(path);
        QCOMPARE(in.headerResult, 0);
        QCOMPARE(in.header.recordCount, 4);
        GenericSignalSet set;
        TagList tags;
        QCOMPARE(readGenericEdfData(in.stream, in.header.start, in.header.samplesPerRecord, &set, &tags), 4);
        QCOMPARE(*set.times[0], d.times);
        QCOMPARE(*set.adc[0], d.adc);
        QCOMPARE(*set.temperature[0], d.temperature);
        QCOMPARE(*set.accelX[0], d.accelX);
        QCOMPARE(*set.accelY[0], d.accelY);
        QCOMPARE(*set.accelZ[0], d.accelZ);
        QCOMPARE(*set.activity[0], d.activity);
        // The reader fills these per packet: shortFlags and rfValues are 0 and fillFlags is 1 for
        // all 128 packets.
        QCOMPARE(*set.shortFlags[0], QVector<quint8>(128, 0));
        QCOMPARE(*set.fillFlags[0], QVector<quint8>(128, 1));
        QCOMPARE(*set.rfValues[0], QVector<quint8>(128, 0));
        QCOMPARE(tags.times, tagTimes.mid(0, 4));
        // The 17-letter label comes back cut to its first 14 characters, and the umlaut survives.
        QCOMPARE(tags.labels, (QVector<QString>{"before", "DataStart", QStringLiteral("M\u00FCde"), "ABCDEFGHIJKLMN"}));
        // The test expects 42 to be recovered from the recording field the writer produced.
        QCOMPARE(pdnFromRecordingField(in.header.recording), 42);
    }

    void longerThanADay()
    {
        // 25 hours: tag onsets must come back exact to the tick.
        QTemporaryDir dir;
        const QString path = dir.filePath("day.edf");
        const qint64 first = ticksFromDateTime(startTime());
        // 25 hours at 8 s per record: 90000 / 8 = 11250 records.
        const int records = 25 * 3600 / 8;
        const GenericSlotData d = makeGenericSlot(32 * records, first);
        // The onsets are one tick past 3 h, one tick short of 24 h + 1 s, and one tick before the
        // last record's start (32768 ticks back from the end). Rounding through seconds or
        // floating point would shift any of them.
        const QVector<qint64> tagTimes{first + 3 * 3600 * Second + 1, first + 24 * 3600 * Second + 4095,
                                       first + 25 * 3600 * Second - 32768 - 1};
        QCOMPARE(writeGenericEdfFile(path, d, startTime(), tagTimes, {"a", "b", "c"}), records);
        Opened in(path);
        GenericSignalSet set;
        TagList tags;
        QCOMPARE(readGenericEdfData(in.stream, in.header.start, in.header.samplesPerRecord, &set, &tags), records);
        QCOMPARE(tags.times, tagTimes);
        QCOMPARE(set.times[0]->last(), d.times.last());
        QCOMPARE(set.adc[0]->size(), d.adc.size());
        QCOMPARE(set.adc[0]->last(), d.adc.last());
    }

    // Rows: start at tick 0, one second later, and a negative tick count a day before.
    void startAtDeviceEpoch_data()
    {
        QTest::addColumn<qint64>("startTicks");
        QTest::newRow("at the epoch") << qint64(0);
        QTest::newRow("one second after") << Second;
        QTest::newRow("a day before") << -86400 * Second;
    }

    void startAtDeviceEpoch()
    {
        // The time base is not clamped: the first entry keeps its own time.
        QFETCH(qint64, startTicks);
        QTemporaryDir dir;
        const QDateTime start = dateTimeFromTicks(startTicks);
        const QString path = dir.filePath("epoch.edf");
        // 64 packets make 2 records. The tag at startTicks + 5 must come back exactly, including
        // for a negative start.
        const GenericSlotData d = makeGenericSlot(64, startTicks);
        QCOMPARE(writeGenericEdfFile(path, d, start, {startTicks + 5}, {"t"}), 2);
        Opened in(path);
        QCOMPARE(in.header.start, start);
        GenericSignalSet set;
        TagList tags;
        QCOMPARE(readGenericEdfData(in.stream, in.header.start, in.header.samplesPerRecord, &set, &tags), 2);
        QCOMPARE(*set.times[0], d.times);
        QCOMPARE(tags.times, QVector<qint64>{startTicks + 5});

        // 16 s gives 2 band-power records with no tags. The entries start at startTicks and step
        // by 512 ticks (8 s / 64).
        const QString bpPath = writeBandPowerFile(dir, start, 16, {}, {});
        Opened bp(bpPath);
        BandPowerSignalSet bands;
        QCOMPARE(readBandPowerEdfData(bp.stream, bp.header.start, bp.header.samplesPerRecord, &bands, &tags), 2);
        QCOMPARE(bands.times[0]->first(), startTicks);
        QCOMPARE(bands.times[0]->at(1), startTicks + 512);
    }

    // Two sets of physical and digital ranges the ADC signal may declare, each an 8-byte,
    // space-padded EDF field.
    void bothAdcDeclarationsRead_data()
    {
        QTest::addColumn<QByteArray>("physicalMin");
        QTest::addColumn<QByteArray>("physicalMax");
        QTest::addColumn<QByteArray>("digitalMin");
        QTest::addColumn<QByteArray>("digitalMax");
        QTest::newRow("full 16-bit range") << QByteArray("-1280   ") << QByteArray("1279.961") << QByteArray("-32768  ")
                                           << QByteArray("32767   ");
        QTest::newRow("earlier files") << QByteArray("-800    ") << QByteArray("800     ") << QByteArray("-20480  ")
                                       << QByteArray("20480   ");
    }

    void bothAdcDeclarationsRead()
    {
        QFETCH(QByteArray, physicalMin);
        QFETCH(QByteArray, physicalMax);
        QFETCH(QByteArray, digitalMin);
        QFETCH(QByteArray, digitalMax);
        QTemporaryDir dir;
        const QString path = dir.filePath("g.edf");
        // One record, with the first two ADC samples at the 16-bit extremes, so any scaling or
        // clamping under either declaration would show.
        GenericSlotData d = makeGenericSlot(32, ticksFromDateTime(startTime()));
        d.adc[0] = -32768;
        d.adc[1] = 32767;
        QCOMPARE(writeGenericEdfFile(path, d, startTime(), {}, {}), 1);
        // The ADC's fields in the signal table: label, transducer, unit, then the ranges.
        QByteArray bytes = readAll(path);
        // The fixed header is 256 bytes. With 7 signals, the label (16), transducer (80) and unit
        // (8) fields of all signals come before the first physical minimum, which is the ADC's.
        // Each later field group starts 7 * 8 bytes further on.
        const int physicalMinAt = 256 + 7 * (16 + 80 + 8);
        QCOMPARE(bytes.mid(physicalMinAt, 8), QByteArray("-1280   "));
        bytes.replace(physicalMinAt, 8, physicalMin);
        bytes.replace(physicalMinAt + 7 * 8, 8, physicalMax);
        bytes.replace(physicalMinAt + 14 * 8, 8, digitalMin);
        bytes.replace(physicalMinAt + 21 * 8, 8, digitalMax);
        const QString patched = bytesFile(dir, "patched.edf", bytes);
        // The patched declarations must not stop the file from being detected as generic.
        QCOMPARE(detectInputType(patched, nullptr), InputFileType::GenericEdf);
        Opened in(patched);
        QCOMPARE(in.headerResult, 0);
        GenericSignalSet set;
        TagList tags;
        QCOMPARE(readGenericEdfData(in.stream, in.header.start, in.header.samplesPerRecord, &set, &tags), 1);
        // The raw digital values come back unchanged whichever ranges are declared.
        QCOMPARE(*set.adc[0], d.adc);
    }

    void interruptedFileReadsToLastWholeRecord()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("open.edf");
        const GenericSlotData d = makeGenericSlot(96, ticksFromDateTime(startTime()));
        // The extra true argument leaves the header's record count at -1, as checked below. 96
        // packets make three records.
        QCOMPARE(writeGenericEdfFile(path, d, startTime(), {}, {}, true), 3);
        {
            QFile f(path);
            f.open(QIODevice::Append);
            // 4000 bytes is less than one generic record (4668 bytes: 2334 two-byte samples). The
            // reader must stop after the third record and ignore the fragment.
            f.write(QByteArray(4000, '\x7f'));  // part of a fourth record
        }
        Opened in(path);
        QCOMPARE(in.headerResult, 0);
        QCOMPARE(in.header.recordCount, -1);
        GenericSignalSet set;
        TagList tags;
        QCOMPARE(readGenericEdfData(in.stream, in.header.start, in.header.samplesPerRecord, &set, &tags), 3);
        QCOMPARE(*set.adc[0], d.adc);
        // 3 records × 32 packets.
        QCOMPARE(set.times[0]->size(), 96);
#ifdef TAMRELO_HAVE_EDFLIB
        QCOMPARE(readWithEdflib(path).result, EDFLIB_FILE_CONTAINS_FORMAT_ERRORS);  // hence our own reader
#endif
    }

    void headerOnlyGivesNoRecords()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("empty.edf");
        // 31 packets do not fill a 32-packet record, so nothing is written past the 2048-byte
        // header (256 + 7 × 256).
        QCOMPARE(writeGenericEdfFile(path, makeGenericSlot(31, 0), startTime(), {}, {}), 0);
        QCOMPARE(QFileInfo(path).size(), 2048);
        Opened in(path);
        GenericSignalSet set;
        TagList tags;
        QCOMPARE(readGenericEdfData(in.stream, in.header.start, in.header.samplesPerRecord, &set, &tags), 0);
        QVERIFY(set.times[0]->isEmpty());
    }

    void wideAnnotationSignal()
    {
        // Another writer's generic file with 64 annotation samples (128 bytes a record).
        QTemporaryDir dir;
        const QString path = dir.filePath("narrow.edf");
        const qint64 first = ticksFromDateTime(startTime());
        const GenericSlotData d = makeGenericSlot(64, first);
        QCOMPARE(writeGenericEdfFile(path, d, startTime(), {first + 40000}, {"late"}), 2);
        QByteArray bytes = readAll(path);
        // Changes the annotation signal's samples-per-record field from 30 to 64. That signal is
        // the seventh (index 6), and each signal has 216 bytes of earlier fields.
        bytes.replace(256 + 216 * 7 + 8 * 6, 8, "64      ");
        QByteArray wide = bytes.left(2048);
        for (int k = 0; k < 2; ++k) {
            // Each original record is 4668 bytes and ends with its 60-byte annotation area;
            // appending 68 bytes widens that area to 128.
            QByteArray record = bytes.mid(2048 + 4668 * k, 4668);
            if (k == 1)
                record.append(QByteArray("+9\x14" "extra\x14", 10));
            // Zero padding brings each annotation area to exactly 128 bytes.
            record.append(QByteArray(128 - 60 - (k == 1 ? 10 : 0), '\0'));
            wide.append(record);
        }
        Opened in(bytesFile(dir, "wide.edf", wide));
        GenericSignalSet set;
        TagList tags;
        QCOMPARE(readGenericEdfData(in.stream, in.header.start, in.header.samplesPerRecord, &set, &tags), 2);
        QCOMPARE(*set.adc[0], d.adc);
        // 9 s is 36864 ticks, earlier than 40000, so "extra" is listed before "late".
        QCOMPARE(tags.times, (QVector<qint64>{first + 9 * Second, first + 40000}));
        QCOMPARE(tags.labels, (QVector<QString>{"extra", "late"}));
    }

    void otherTablesAreRefused_data()
    {
        QTest::addColumn<int>("kind");  // 0 generic, 1 band power, 2 HRV reader
        QTest::addColumn<QVector<int>>("samples");
        // The tables each reader accepts, used as the base for the mismatching rows: generic 7
        // signals, band power 10 × 64 plus annotations, HRV 5 × 256 plus annotations.
        const QVector<int> generic{2048, 32, 32, 128, 32, 32, 30};
        QVector<int> bandPower(10, 64);
        bandPower.append(30);
        const QVector<int> hrv{256, 256, 256, 256, 256, 30};
        QTest::newRow("generic reader, band-power table") << 0 << bandPower;
        QTest::newRow("generic reader, one signal more") << 0 << generic + QVector<int>{8};
        QTest::newRow("generic reader, annotations 31") << 0 << QVector<int>{2048, 32, 32, 128, 32, 32, 31};
        QTest::newRow("generic reader, too few") << 0 << generic.mid(0, 6);
        QTest::newRow("generic reader, empty") << 0 << QVector<int>{};
        QTest::newRow("band-power reader, generic table") << 1 << generic;
        QTest::newRow("band-power reader, HRV table") << 1 << hrv;
        QTest::newRow("HRV reader, 4 series") << 2 << QVector<int>{256, 256, 256, 256, 30};
        QTest::newRow("HRV reader, negative") << 2 << QVector<int>{256, 256, 256, 256, -256, 30};
    }

    void otherTablesAreRefused()
    {
        QFETCH(int, kind);
        QFETCH(QVector<int>, samples);
        QBuffer buffer;
        // 100000 zero bytes, so a reader that accepted the table would have data to consume.
        buffer.setData(QByteArray(100000, '\0'));
        buffer.open(QIODevice::ReadOnly);
        QDataStream stream(&buffer);
        TagList tags;
        int result = 0;
        bool untouched = true;
        if (kind == 0) {
            GenericSignalSet set;
            result = readGenericEdfData(stream, startTime(), samples, &set, &tags);
            untouched = set.times[0]->isEmpty() && set.adc[0]->isEmpty();
        } else if (kind == 1) {
            BandPowerSignalSet set;
            result = readBandPowerEdfData(stream, startTime(), samples, &set, &tags);
            untouched = set.times[0]->isEmpty() && set.m2[0]->isEmpty();
        } else {
            HrvSignalSet set;
            result = readHrvEdfData(stream, startTime(), samples, &set, &tags);
            untouched = set.times[0]->isEmpty() && set.rr[0]->isEmpty();
        }
        // A refused table gives -1, leaves the sets empty and reads nothing from the stream.
        QCOMPARE(result, -1);
        QVERIFY(untouched);
        QCOMPARE(buffer.pos(), qint64(0));
    }

    void invalidStartIsRefused()
    {
        QBuffer buffer;
        buffer.setData(QByteArray(4668, '\0'));
        buffer.open(QIODevice::ReadOnly);
        QDataStream stream(&buffer);
        GenericSignalSet set;
        TagList tags;
        // A null start time is refused even with the correct generic table.
        QCOMPARE(readGenericEdfData(stream, QDateTime(), {2048, 32, 32, 128, 32, 32, 30}, &set, &tags), -1);
    }

    void bandPowerRoundTrip()
    {
        QTemporaryDir dir;
        const qint64 startTicks = ticksFromDateTime(startTime());
        // Written in list order from record 0 on; read back in time order.
        const QString path = writeBandPowerFile(dir, startTime(), 23,
                                                {startTicks + 20 * Second, startTicks + 1, startTicks + 20 * Second},
                                                {"late", "early", "late2"});
        Opened in(path);
        QCOMPARE(in.headerResult, 0);
        BandPowerSignalSet set;
        TagList tags;
        QCOMPARE(readBandPowerEdfData(in.stream, in.header.start, in.header.samplesPerRecord, &set, &tags), 2);
        const auto levels = bandLevels(23);
        // 23 s gives 2 records of 64 entries, 128 in all.
        QCOMPARE(set.entryCount(0), 128);
        for (int b = 0; b < PowerBandCount; ++b)
            for (int i = 0; i < 128; ++i)
                QCOMPARE(set.band(b)[0]->at(i), levels[b][i / 8]);  // each level 8 times
        // Entries are 512 ticks apart.
        for (int i = 0; i < 128; ++i)
            QCOMPARE(set.times[0]->at(i), startTicks + 512 * i);
        QCOMPARE(*set.fillFlags[0], QVector<quint8>(128, 1));
        // Tags are sorted by time, and the two equal onsets keep their list order: "late" before
        // "late2".
        QCOMPARE(tags.times, (QVector<qint64>{startTicks + 1, startTicks + 20 * Second, startTicks + 20 * Second}));
        QCOMPARE(tags.labels, (QVector<QString>{"early", "late", "late2"}));
    }

    void hrvRoundTrip()
    {
        QTemporaryDir dir;
        const qint64 startTicks = ticksFromDateTime(startTime());
        QVector<qint16> rr;
        // 300 rr values in 2 records of 256 slots, and one tag 7 ticks before the start, which
        // must be kept.
        const QString path = writeHrvFile(dir, startTime(), 300, 2, {startTicks - 7, startTicks + 3 * Second},
                                          {"NEG", "POS"}, &rr);
        Opened in(path);
        HrvSignalSet set;
        TagList tags;
        QCOMPARE(readHrvEdfData(in.stream, in.header.start, in.header.samplesPerRecord, &set, &tags), 2);
        QCOMPARE(set.entryCount(0), 512);
        QCOMPARE(set.rr[0]->mid(0, 300), rr);
        // The 212 slots past the written data come back as 0.
        QCOMPARE(set.rr[0]->mid(300), QVector<qint16>(212, 0));
        QCOMPARE(set.sdnn[0]->mid(0, 300), rr);
        QCOMPARE(set.rPeak[0]->at(299), qint16(-5));
        QCOMPARE(set.lhRatio[0]->at(300), qint16(0));
        QCOMPARE(set.times[0]->at(0), startTicks);
        // 128 ticks per entry, so the last entry is 511 × 128 ticks after the start.
        QCOMPARE(set.times[0]->at(511), startTicks + 511 * 128);
        QCOMPARE(tags.times, (QVector<qint64>{startTicks - 7, startTicks + 3 * Second}));
    }

    // A file whose data begin inside the header's start second (record onsets "+0.25",
    // "+8.25", ..., as other writers make them): the entries begin there, and the tags,
    // whose onsets count from the start, keep their place against them, as EDFlib reads
    // them too.
    void dataBeginInsideTheStartSecond_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("offset");  // ticks after the start second
        // 1024 ticks is 0.25 s. The one-tick row checks the smallest offset.
        QTest::newRow("generic, 0.25 s") << int(EdfFileKind::Generic) << qint64(1024);
        QTest::newRow("generic, one tick") << int(EdfFileKind::Generic) << qint64(1);
        QTest::newRow("band power, 0.25 s") << int(EdfFileKind::BandPower) << qint64(1024);
        QTest::newRow("HRV, 2000 ticks") << int(EdfFileKind::Hrv) << qint64(2000);
    }
    void dataBeginInsideTheStartSecond()
    {
        QFETCH(int, kind);
        QFETCH(qint64, offset);
        QTemporaryDir dir;
        const QString path = dir.filePath("inside.edf");
        const qint64 start = ticksFromDateTime(startTime());
        const qint64 first = start + offset;
        // One tag at the data's first entry and one 5.5 s later.
        QVector<qint64> tagTimes{first, first + 11 * Second / 2};
        QVector<QString> tagLabels{"first", "later"};
        const QString recording = edfRecordingField(startTime(), 3);
        constexpr int Records = 2;
        // Entries per record for the chosen kind: 32, 64 or 256.
        int entries = 0;  // a record's
        if (kind == int(EdfFileKind::Generic)) {
            entries = 32;
            // The trailing arguments leave the record count set (false) and shift the data by
            // offset.
            QCOMPARE(writeGenericEdfFile(path, makeGenericSlot(Records * 32, first), startTime(), tagTimes, tagLabels,
                                         false, offset),
                     Records);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QDataStream stream(&file);
            stream.setByteOrder(QDataStream::LittleEndian);
            if (kind == int(EdfFileKind::BandPower)) {
                entries = 64;
                const auto levels = bandLevels(8 * Records);
                BandLevelInputs in;
                for (int b = 0; b < PowerBandCount; ++b)
                    in[b] = &levels[b];
                QCOMPARE(writeBandPowerEdfHeader(stream, "X X X X", recording, startTime(), Records), 0);
                QCOMPARE(writeBandPowerEdfRecords(stream, in, Records, start, &tagTimes, &tagLabels, nullptr, offset),
                         Records);
            } else {
                entries = 256;
                const QVector<qint16> series(Records * 256, 7);
                QCOMPARE(writeHrvEdfHeader(stream, "X X X X", recording, startTime(), Records), 0);
                QCOMPARE(writeHrvEdfRecords(stream, series, series, series, series, series, Records, start,
                                            &tagTimes, &tagLabels, nullptr, offset),
                         Records);
            }
        }
        // Every record's time-keeping entry carries the offset.
        const QByteArray bytes = readAll(path);
        // area1 is the last 60 bytes of the second record: the header plus two records, minus the
        // annotation area at the end.
        const int recordBytes = edfRecordBytes(EdfFileKind(kind));
        const QByteArray area1 = bytes.mid(edfHeaderBytes(EdfFileKind(kind)) + 2 * recordBytes - 60, 60);
        // The second record's time-keeping TAL must read 8 s plus the offset, followed by two
        // \x14, an empty annotation list.
        QVERIFY2(area1.startsWith(edfOnsetText(8 * Second + offset) + "\x14\x14"), area1.constData());

        Opened in(path);
        QCOMPARE(in.headerResult, 0);
        GenericSignalSet generic;
        BandPowerSignalSet bandPower;
        HrvSignalSet hrv;
        TagList tags;
        const QVector<qint64> *times = nullptr;
        int read = -1;
        if (kind == int(EdfFileKind::Generic)) {
            read = readGenericEdfData(in.stream, in.header.start, in.header.samplesPerRecord, &generic, &tags);
            times = generic.times[0].get();
        } else if (kind == int(EdfFileKind::BandPower)) {
            read = readBandPowerEdfData(in.stream, in.header.start, in.header.samplesPerRecord, &bandPower, &tags);
            times = bandPower.times[0].get();
        } else {
            read = readHrvEdfData(in.stream, in.header.start, in.header.samplesPerRecord, &hrv, &tags);
            times = hrv.times[0].get();
        }
        QCOMPARE(read, Records);
        QCOMPARE(times->size(), Records * entries);
        QCOMPARE(times->first(), first);
        QCOMPARE(times->at(entries), first + 8 * Second);
        // The last entry lies one entry spacing before 16 s; for example, generic spacing is 32768
        // / 32 = 1024 ticks.
        QCOMPARE(times->last(), first + 16 * Second - 8 * Second / entries);
        QCOMPARE(tags.times, (QVector<qint64>{first, first + 11 * Second / 2}));
        QCOMPARE(tags.labels, (QVector<QString>{"first", "later"}));
#ifdef TAMRELO_HAVE_EDFLIB
        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.startSecond, startTime().time().second());
        // EDFlib reports the subsecond in units of 100 ns, so the expected value converts the
        // offset's onset text to that unit.
        QCOMPARE(c.startSubsecond, std::llround(edfOnsetText(offset).toDouble() * 1e7));
        QCOMPARE(c.texts, (QStringList{"first", "later"}));
        // In EDFlib's 100-ns units, the tag at the data's first entry reads 0 and the later one
        // 55000000, which is 5.5 s.
        QCOMPARE(c.onsets, (QVector<long long>{0, 55000000}));
#endif
    }

    void readersAppend()
    {
        // Every reader appends to what the vectors hold; a second file follows the first.
        QTemporaryDir dir;
        // One record of 32 packets, read twice into the same set and tag list.
        const GenericSlotData d = makeGenericSlot(32, ticksFromDateTime(startTime()));
        const QString path = dir.filePath("a.edf");
        writeGenericEdfFile(path, d, startTime(), {}, {});
        GenericSignalSet set;
        TagList tags;
        for (int pass = 0; pass < 2; ++pass) {
            Opened in(path);
            QCOMPARE(readGenericEdfData(in.stream, in.header.start, in.header.samplesPerRecord, &set, &tags), 1);
        }
        // Both passes appended: 2 × 32 packets and 2 × 2048 ADC samples.
        QCOMPARE(set.packetCount(0), 64);
        QCOMPARE(set.adc[0]->size(), 4096);
    }
};

// Runs the test slots without a GUI application.
QTEST_GUILESS_MAIN(TestEdfReader)
#include "tst_edfreader.moc"
