// The state files of the analyses: header and record bytes at their offsets, the tags in
// list order, tags left without a record, and EDFlib reading them back.
#include "analysis/stateedf.h"
#include "edflibcheck.h"
#include "files/edfannotations.h"
#include "files/edffields.h"
#include "files/edfheader.h"
#include "recordinglog.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

// Opening on a second run of -1 keeps any non-default state from being mistaken for a fresh slot.
Q_DECLARE_METATYPE(EdfFileKind)

namespace {

// Clock ticks per second: 370688 ticks / 4096 = 90.5 s, as the onset in tagsGoInListOrder shows.
constexpr qint64 Second = 4096;
// The 256 fixed EDF header bytes plus 256 for each of the two signals (state and annotations); the
// header's own byte count at offset 184 must read the same 768.
constexpr int HeaderBytes = 768;
// Eight 2-byte state samples (16 bytes) plus 30 annotation samples of 2 bytes (60 bytes), matching
// the "8" and "30" samples per record in the header.
constexpr int RecordBytes = 76;

// The fixed start written into every header; layout expects it back at offset 168 as
// "05.01.1422.43.02".
QDateTime startTime()
{
    return QDateTime(QDate(2014, 1, 5), QTime(22, 43, 2));
}

// One state per second, holding each value for 30 seconds and cycling 0..6; second 75 gives (75 /
// 30) % 7 = 2.
QVector<qint16> stateRun(int seconds)
{
    QVector<qint16> s;
    for (int i = 0; i < seconds; ++i)
        s.append(qint16((i / 30) % 7));
    return s;
}

// `written` is the record count writeEdfRecords returned; it stays 0 and `bytes` stays empty when
// the header write fails.
struct StateFile {
    QByteArray bytes;
    int written = 0;
};

// Writes a whole file into a memory buffer in little-endian order, header first and then the
// records, so tests can check bytes at fixed offsets; writeEdfRecords takes tags out of `times`
// and `labels` as it writes them.
StateFile writeStateFile(EdfFileKind kind, const QString &patient, const QVector<qint16> &states, int records,
                         qint64 startTicks, QVector<qint64> *times, QVector<QString> *labels, LogSink *log = nullptr)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    stream.setByteOrder(QDataStream::LittleEndian);
    StateFile f;
    if (writeEdfHeader(stream, kind, patient, edfRecordingField(startTime(), 42), startTime(), records) != 0)
        return f;
    f.written = writeEdfRecords(stream, kind, states, records, startTicks, times, labels, log);
    f.bytes = buffer.data();
    return f;
}

// Slices a fixed-width header field; a slice past the end comes back short, so the comparison
// fails rather than crashes.
QByteArray field(const QByteArray &bytes, int offset, int size)
{
    return bytes.mid(offset, size);
}

// The 60-byte annotation area of record `record`, after its 16 state bytes; record 1 starts at 768
// + 76 + 16 = 860.
QByteArray areaOf(const QByteArray &file, int record)
{
    return file.mid(HeaderBytes + RecordBytes * record + 16, 60);
}

// Refuses every write after `limit` bytes.
class ShortDevice : public QIODevice {
public:
    explicit ShortDevice(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }
    qint64 readData(char *, qint64) override { return -1; }
    // A write that would cross the limit is refused whole, not cut short, so `m_written` only
    // counts accepted bytes.
    qint64 writeData(const char *, qint64 size) override
    {
        if (m_written + size > m_limit)
            return -1;
        m_written += size;
        return size;
    }

private:
    qint64 m_limit;
    qint64 m_written = 0;
};

}

class TestStateEdf : public QObject {
    Q_OBJECT

private slots:
    void layout_data()
    {
        QTest::addColumn<EdfFileKind>("kind");
        QTest::addColumn<QByteArray>("label");
        QTest::newRow("hypnogram") << EdfFileKind::Hypnogram << QByteArray("Hypnogram       ");
        QTest::newRow("meditation") << EdfFileKind::Meditation << QByteArray("Meditation      ");
    }

    void layout()
    {
        QFETCH(EdfFileKind, kind);
        QFETCH(QByteArray, label);
        // 75 seconds of states give 75 / 8 = 9 whole records, so only 72 seconds are stored and
        // the last 3 are dropped.
        const QVector<qint16> states = stateRun(75);
        QVector<qint64> times;
        QVector<QString> labels;
        const StateFile f = writeStateFile(kind, "X X X X", states, 75 / 8, 0, &times, &labels);
        const QByteArray &b = f.bytes;
        QCOMPARE(f.written, 9);
        QCOMPARE(b.size(), HeaderBytes + 9 * RecordBytes);
        // The offsets below follow the EDF header layout: date and time at 168, header size at
        // 184, reserved at 192, record count at 236, record duration in seconds at 244, and signal
        // count at 252. Per-signal fields follow: 16-byte labels, 80-byte transducers, 8-byte
        // dimensions, physical and digital minima and maxima, 80-byte prefilters, 8-byte sample
        // counts, and 32 reserved bytes.
        QCOMPARE(field(b, 0, 8), QByteArray("0       "));
        QCOMPARE(field(b, 168, 16), QByteArray("05.01.1422.43.02"));
        QCOMPARE(field(b, 184, 8), QByteArray("768     "));
        QCOMPARE(field(b, 192, 44), QByteArray("EDF+C").leftJustified(44, ' '));
        QCOMPARE(field(b, 236, 8), QByteArray("9       "));
        QCOMPARE(field(b, 244, 8), QByteArray("8       "));
        QCOMPARE(field(b, 252, 4), QByteArray("2   "));
        QCOMPARE(field(b, 256, 16), label);
        QCOMPARE(field(b, 272, 16), QByteArray("EDF Annotations "));
        QCOMPARE(field(b, 288, 160), QByteArray(160, ' '));
        QCOMPARE(field(b, 448, 16), QByteArray("state           "));
        // The state signal has the same physical and digital range (-1..32767), so each physical
        // value equals its digital sample; opensInEdflib relies on this.
        QCOMPARE(field(b, 464, 16), QByteArray("-1      -100    "));
        QCOMPARE(field(b, 480, 16), QByteArray("32767   100     "));
        QCOMPARE(field(b, 496, 16), QByteArray("-1      -32768  "));
        QCOMPARE(field(b, 512, 16), QByteArray("32767   32767   "));
        QCOMPARE(field(b, 528, 160), QByteArray(160, ' '));
        QCOMPARE(field(b, 688, 16), QByteArray("8       30      "));
        QCOMPARE(field(b, 704, 64), QByteArray(64, ' '));
        // Record r: the states of seconds 8r .. 8r+7, the time-keeping entry, zeros.
        for (int r = 0; r < 9; ++r) {
            for (int s = 0; s < 8; ++s)
                QCOMPARE(qFromLittleEndian<qint16>(b.constData() + HeaderBytes + RecordBytes * r + 2 * s),
                         states[8 * r + s]);
            // The time-keeping entry: onset 8r seconds, an empty text, then a null byte; the rest
            // of the 60 bytes is zero.
            QByteArray area = "+" + QByteArray::number(8 * r) + "\x14\x14";
            area.append('\0');
            area = area.leftJustified(60, '\0');
            QCOMPARE(areaOf(b, r), area);
        }
    }

    // Three states fill one 8-sample record: samples 0..2 are 6, and samples 3..7 are written as
    // zero.
    void statesPastTheSeriesAreZero()
    {
        QVector<qint64> times;
        QVector<QString> labels;
        const StateFile f = writeStateFile(EdfFileKind::Hypnogram, "X X X X", {6, 6, 6}, 1, 0, &times, &labels);
        QCOMPARE(f.written, 1);
        const QByteArray samples = f.bytes.mid(HeaderBytes, 16);
        QCOMPARE(samples, QByteArray::fromHex("06000600060000000000000000000000"));
    }

    // With zero records only the header is written, and the record count field reads 0; the tag at
    // 1 s finds no record and is logged instead.
    void noRecords()
    {
        QVector<qint64> times{Second};
        QVector<QString> labels{"a"};
        RecordingLog log;
        const StateFile f = writeStateFile(EdfFileKind::Meditation, "X X X X", {}, 0, 0, &times, &labels, &log);
        QCOMPARE(f.written, 0);
        QCOMPARE(f.bytes.size(), HeaderBytes);
        QCOMPARE(field(f.bytes, 236, 8), QByteArray("0       "));
        QCOMPARE(log.lines, QStringList{"Tag \"a\" left out: the state file has no record left for it"});
    }

    // Only hypnogram and meditation kinds are written: a BandPower request returns 0 and leaves
    // the stream untouched.
    void otherKindsAreRefused()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QDataStream stream(&buffer);
        QVector<qint64> times;
        QVector<QString> labels;
        QCOMPARE(writeEdfRecords(stream, EdfFileKind::BandPower, stateRun(16), 2, 0, &times, &labels), 0);
        QCOMPARE(buffer.size(), 0);
    }

    void tagsGoInListOrder()
    {
        // Two tags a record whatever their times; onsets from startTicks in plain
        // decimals; labels cut to 14 characters; a tag before the start gets "-".
        const qint64 start = 1000 * Second;
        // 7 ticks is 7 / 4096 ≈ 0.0017 s, and 14 ticks ≈ 0.0034 s, so the texts keep four
        // decimals.
        QVector<qint64> times{start + 370688 /* 90.5 s */, start - Second / 2, start + 50567454 /* 12345.6772 s */,
                              start + 7, start + 14};
        QVector<QString> labels{"ABCDEFGHIJKLMNOPQRST", "early", "late", "a", "b"};
        RecordingLog log;
        const StateFile f =
            writeStateFile(EdfFileKind::Hypnogram, "X X X X", stateRun(40), 5, start, &times, &labels, &log);
        QCOMPARE(f.written, 5);
        // Every tag fitted in the five records, so both lists are drained and nothing is logged.
        QVERIFY(times.isEmpty());
        QVERIFY(labels.isEmpty());
        QVERIFY(log.lines.isEmpty());
        auto area = [](const QByteArray &entries) {
            QByteArray a = entries;
            return a.leftJustified(60, '\0');
        };
        // The lengths are given because the literals hold null bytes. Literals are split after
        // "\x14" where the next letter is a hex digit (A, e, a, b), which would otherwise join the
        // escape. Record 0 takes the first two tags in list order even though 90.5 s comes before
        // -0.5 s.
        QCOMPARE(areaOf(f.bytes, 0), area(QByteArray("+0\x14\x14\0+90.5\x14" "ABCDEFGHIJKLMN\x14\0-0.5\x14" "early\x14\0", 39)));
        QCOMPARE(areaOf(f.bytes, 1),
                 area(QByteArray("+8\x14\x14\0", 5) + edfOnsetText(50567454) + QByteArray("\x14late\x14\0+0.0017\x14" "a\x14\0", 18)));
        QCOMPARE(areaOf(f.bytes, 2), area(QByteArray("+16\x14\x14\0+0.0034\x14" "b\x14\0", 17)));
        // With the tags used up, record 3 holds only its time-keeping entry.
        QCOMPARE(areaOf(f.bytes, 3), area(QByteArray("+24\x14\x14\0", 6)));
    }

    void tagsLeftWhenTheRecordsRunOutAreLogged()
    {
        // A 14-character CJK label fills most of an area: the second waits for a record
        // that never comes.
        const QString cjk = QStringLiteral("\u7761\u7720\u8BB0\u5F55").repeated(5);
        // The tags fall at 0 ticks, 7 ticks and 2 s, so a single record covers all of them by
        // time; only room decides.
        QVector<qint64> times{0, 7, 2 * Second};
        QVector<QString> labels{cjk, cjk + "2", "third"};
        RecordingLog log;
        const StateFile f = writeStateFile(EdfFileKind::Hypnogram, "X X X X", stateRun(8), 1, 0, &times, &labels, &log);
        QCOMPARE(f.written, 1);
        // Tags that are left out are still taken off `times`, and are logged in list order.
        QVERIFY(times.isEmpty());
        QCOMPARE(log.lines, (QStringList{"Tag \"" + cjk + "2\" left out: the state file has no record left for it",
                                         "Tag \"third\" left out: the state file has no record left for it"}));
        // An onset of exactly 0 is written as "+0" with no decimals, and the first label is stored
        // as edfLabelBytes makes it.
        QVERIFY(areaOf(f.bytes, 0).startsWith(QByteArray("+0\x14\x14\0+0\x14", 8) + edfLabelBytes(cjk)));
    }

    void refusedRecordKeepsItsTags()
    {
        // Room for the header, one full record and 10 more bytes, so the second record cannot be
        // written whole.
        ShortDevice device(HeaderBytes + RecordBytes + 10);
        QDataStream stream(&device);
        stream.setByteOrder(QDataStream::LittleEndian);
        QCOMPARE(writeEdfHeader(stream, EdfFileKind::Hypnogram, "X X X X", QString(), startTime(), 3), 0);
        QVector<qint64> times{0, 1, 2, 3};
        QVector<QString> labels{"a", "b", "c", "d"};
        RecordingLog log;
        // Only the first record is accepted: its tags "a" and "b" are consumed, while the tags
        // meant for the refused record remain in the lists and are not logged.
        QCOMPARE(writeEdfRecords(stream, EdfFileKind::Hypnogram, stateRun(24), 3, 0, &times, &labels, &log), 1);
        QCOMPARE(labels, (QVector<QString>{"c", "d"}));
        QVERIFY(log.lines.isEmpty());
    }

#ifdef TAMRELO_HAVE_EDFLIB
    void opensInEdflib_data()
    {
        QTest::addColumn<EdfFileKind>("kind");
        QTest::addColumn<QString>("patient");
        QTest::addColumn<QString>("recording");
        QTest::newRow("hypnogram, profile with a non-ASCII name")
            << EdfFileKind::Hypnogram << edfPatientField("F", "01-FEB-1980", QStringLiteral("J\u00FCrgen\u7761"))
            << edfRecordingField(startTime(), 42);
        QTest::newRow("meditation, input fields kept")
            << EdfFileKind::Meditation << QStringLiteral("X M 02-MAR-1970 Jo")
            << QStringLiteral("Startdate 01-JAN-2000 X X UTC+01:00_YRVKV007");
        QTest::newRow("recording field of one word") << EdfFileKind::Hypnogram << QStringLiteral("Jane")
                                                     << QStringLiteral("YRVKV042");
        QTest::newRow("empty fields") << EdfFileKind::Meditation << QString() << QString();
    }

    void opensInEdflib()
    {
        QFETCH(EdfFileKind, kind);
        QFETCH(QString, patient);
        QFETCH(QString, recording);
        const qint64 start = 5000 * Second;
        const QString cjk = QStringLiteral("\u5165\u7761").repeated(10);
        // Tags fall 3 s and 5 ticks before the start, a few ticks after it, and about 40 and 41 s
        // in, spread over several records.
        QVector<qint64> times{start - 3 * Second - 5, start + 100, start + 107, start + 40 * Second + 1, start + 41 * Second};
        QVector<QString> labels{"before the start", cjk, cjk + "b", QStringLiteral("\u00E4\u00F6\u00FC"), "x"};
        // The copies are kept because writeEdfRecords empties `times` and `labels`.
        const QVector<qint64> writtenTimes = times;
        const QVector<QString> writtenLabels = labels;
        const QVector<qint16> states = stateRun(75);
        QTemporaryDir dir;
        const QString path = dir.filePath("E_state.edf");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QDataStream stream(&file);
            stream.setByteOrder(QDataStream::LittleEndian);
            QCOMPARE(writeEdfHeader(stream, kind, patient, recording, startTime(), 9), 0);
            QCOMPARE(writeEdfRecords(stream, kind, states, 9, start, &times, &labels), 9);
        }
        const EdflibContents c = readWithEdflib(path);
        QCOMPARE(c.result, 0);
        QCOMPARE(c.labels, QStringList{kind == EdfFileKind::Hypnogram ? "Hypnogram" : "Meditation"});
        QCOMPARE(c.units, QStringList{"state"});
        QCOMPARE(c.records, 9LL);
        // EDFlib gives durations in units of 100 ns, so 8 s per record is 80000000.
        QCOMPARE(c.recordDuration, 80000000LL);
        // 9 records of 8 samples each.
        QCOMPARE(c.digital[0].size(), qsizetype(72));
        for (int i = 0; i < 72; ++i) {
            QCOMPARE(c.digital[0][i], int(states[i]));
            QCOMPARE(c.physical[0][i], double(states[i]));
        }
        QCOMPARE(c.startYear, 2014);
        QCOMPARE(c.startHour, 22);
        // Every tag, in order, at its own tick.
        QCOMPARE(c.texts.size(), writtenLabels.size());
        for (int i = 0; i < writtenLabels.size(); ++i) {
            QCOMPARE(c.texts[i], QString::fromUtf8(edfLabelBytes(writtenLabels[i])));
            // EDFlib onsets in 100 ns units are converted back to ticks; an onset of 1e7 gives
            // 4096 ticks, and each tag must land within half a tick of where it was written.
            const double ticks = double(c.onsets[i]) * 4096.0 / 1e7;
            QVERIFY2(qAbs(ticks - double(writtenTimes[i] - start)) < 0.5, qPrintable(c.texts[i]));
        }
    }
#endif
};

QTEST_GUILESS_MAIN(TestStateEdf)
#include "tst_stateedf.moc"
