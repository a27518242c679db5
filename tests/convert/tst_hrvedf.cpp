// The HRV EDF+ records written from a fresh RR series, read back directly and with EDFlib.
#include "convert/hrvoutputs.h"
#include "files/edffields.h"
#include "files/edfheader.h"
#include "files/edfwriter.h"
#include "signal/hrv.h"
#include "signal/rpeaks.h"
#include "signal/rrseries.h"
#include "hrvreference.h"
#include "syntheticecg.h"

#include <QtTest>

#include <cmath>

#ifdef TAMRELO_HAVE_EDFLIB
#include <edflib.h>
#endif

using namespace HrvReference;

namespace {

// Builds a complete HRV EDF+ file in memory: a header for `records` data records starting at a
// fixed date, then the records from the RR and R-peak series at a step of 8. The tag vectors are
// passed through and may be consumed, and `*written` receives the record count that
// writeHrvEdfFromRr returns.
QByteArray hrvFile(const QVector<short> &rr, const QVector<short> &rPeak, int records,
                   qint64 startTicks, QVector<qint64> *tagTimes, QVector<QString> *tagLabels,
                   int *written)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Every EDF field and sample is little-endian; sampleAt reads the bytes back the same way.
    out.setByteOrder(QDataStream::LittleEndian);
    const QDateTime start(QDate(2014, 1, 5), QTime(10, 20, 30));
    writeHrvEdfHeader(out, QString::fromLatin1(EdfAnonymousPatient), edfRecordingField(start, 42),
                      start, records);
    *written = writeHrvEdfFromRr(out, rr, rPeak, 8, records, startTicks, tagTimes, tagLabels);
    return bytes;
}

// Reads one 16-bit sample from the file bytes. Each record holds the signals one after another,
// with 256 samples of two bytes each. For example, record 2, signal 1, index 87 lies at header + 2
// * recordBytes + (256 + 87) * 2.
qint16 sampleAt(const QByteArray &file, int record, int signal, int index)
{
    const int offset = edfHeaderBytes(EdfFileKind::Hrv) + record * edfRecordBytes(EdfFileKind::Hrv)
                       + (signal * 256 + index) * 2;
    return qFromLittleEndian<qint16>(file.constData() + offset);
}

} // namespace

class TestHrvEdf : public QObject {
    Q_OBJECT

private slots:
    void edfRecords();
    void edfWithoutUsableStep();
    void edfOpensInEdflib();
    void ecgToHrvFile();
    void recordsAsFromTheSeries_data();
    void recordsAsFromTheSeries();
};

void TestHrvEdf::edfRecords()
{
    // With 600 entries and 256 entries per record, three records hold 256, 256 and 88 entries, so
    // the last record is padded with zeros.
    const QVector<short> rr = modulatedRr(600);
    QVector<short> rPeak(600);
    for (int e = 0; e < 600; ++e)
        rPeak[e] = short(3 * e);
    const qint64 startTicks = 1000000;
    QVector<qint64> tagTimes;
    QVector<QString> tagLabels;
    for (int k = 0; k < 5; ++k) {
        // Tag times are in ticks after startTicks, at 4096 per second, so tag k falls at second 10
        // + k.
        tagTimes.append(startTicks + 4096 * (10 + k));
        tagLabels.append(QStringLiteral("Tag %1").arg(k));
    }
    int written = 0;
    const QByteArray file = hrvFile(rr, rPeak, 3, startTicks, &tagTimes, &tagLabels, &written);
    QCOMPARE(written, 3);
    // Each HRV record is 2620 bytes: five signals of 512 bytes plus a 60-byte annotation area.
    QCOMPARE(file.size(), edfHeaderBytes(EdfFileKind::Hrv) + 3 * 2620);
    // Tags are front-loaded, two per record: all five are consumed by 3 records.
    QVERIFY(tagTimes.isEmpty());
    QVERIFY(tagLabels.isEmpty());

    // Record 2 holds entries 512 .. 599, then zeros.
    QCOMPARE(sampleAt(file, 0, 0, 0), rr[0]);
    // Index 255 of record 1 is entry 256 + 255 = 511, the last entry that record holds.
    QCOMPARE(sampleAt(file, 1, 0, 255), rr[511]);
    QCOMPARE(sampleAt(file, 2, 0, 87), rr[599]);
    QCOMPARE(int(sampleAt(file, 2, 0, 88)), 0);
    QCOMPARE(sampleAt(file, 2, 1, 87), rPeak[599]);
    QCOMPARE(int(sampleAt(file, 2, 1, 88)), 0);

    // Features of the window at entry 0 in records 0 and 1, of the window at 512 in record 2.
    const Levels first = direct(rr, 0);
    // The second window starts at entry 512, and the lh level of the first window is passed in as
    // the third argument.
    const Levels second = direct(rr, 512, first.lh);
    for (int record = 0; record < 3; ++record) {
        const Levels &d = record < 2 ? first : second;
        for (int index : {0, 255}) {
            // Feature channels 2, 3 and 4 are checked at both ends of each record, and may differ
            // by one count from the reference levels.
            QVERIFY(std::abs(sampleAt(file, record, 2, index) - d.sdnn) <= 1);
            QVERIFY(std::abs(sampleAt(file, record, 3, index) - d.hf) <= 1);
            QVERIFY(std::abs(sampleAt(file, record, 4, index) - d.lh) <= 1);
        }
    }
    // The SDNN of records 1 and 2 must differ, so the test fails if every record repeated the
    // first window's levels.
    QVERIFY(sampleAt(file, 1, 2, 0) != sampleAt(file, 2, 2, 0));

    // The annotation area of record 1: its time-keeping entry and tags 2 and 3.
    const int area = edfHeaderBytes(EdfFileKind::Hrv) + 2620 + 5 * 512;
    // The area starts with the record's time-keeping onset +8, one record of 8 s after the start.
    // Tags 2 and 3 follow at seconds 12 and 13, and the 27 bytes include each separator and
    // terminating zero.
    QVERIFY(file.mid(area, 60).startsWith(QByteArray("+8\x14\x14\x00+12\x14Tag 2\x14\x00+13\x14Tag 3\x14\x00", 27)));
}

void TestHrvEdf::edfWithoutUsableStep()
{
    QVector<qint64> tagTimes{5};
    QVector<QString> tagLabels{QStringLiteral("x")};
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A step of 4 and a record count of 0 each make the writer return 0 without writing anything
    // and without consuming the tag.
    QCOMPARE(writeHrvEdfFromRr(out, modulatedRr(600), modulatedRr(600), 4, 3, 0, &tagTimes, &tagLabels), 0);
    QCOMPARE(writeHrvEdfFromRr(out, modulatedRr(600), modulatedRr(600), 8, 0, 0, &tagTimes, &tagLabels), 0);
    QVERIFY(bytes.isEmpty());
    QCOMPARE(tagTimes.size(), 1);
}

void TestHrvEdf::edfOpensInEdflib()
{
#ifndef TAMRELO_HAVE_EDFLIB
    QSKIP("EDFlib is not available");
#else
    const QVector<short> rr = modulatedRr(700);
    // Every R-peak value is the constant 1234; only the RR channel and the annotations are checked
    // through EDFlib.
    const QVector<short> rPeak(700, 1234);
    const qint64 startTicks = 5000000;
    // The tags fall at 3 s, 20.5 s and 21 s (2048 ticks is half a second), all within the 24 s of
    // three records.
    QVector<qint64> tagTimes{startTicks + 4096 * 3, startTicks + 4096 * 20 + 2048, startTicks + 4096 * 21};
    // The non-ASCII label checks UTF-8 encoding, and the long label checks the cut to 14
    // characters that the expected labels show.
    QVector<QString> tagLabels{QStringLiteral("Start"), QStringLiteral("Übung"), QStringLiteral("A long label cut here")};
    int written = 0;
    const QByteArray bytes = hrvFile(rr, rPeak, 3, startTicks, &tagTimes, &tagLabels, &written);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("E20140105_102030_42_ECG.edf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
    f.close();

    edf_hdr_struct hdr;
    const int handle = edfopen_file_readonly(path.toLocal8Bit().constData(), &hdr, EDFLIB_READ_ALL_ANNOTATIONS);
    // On failure EDFlib puts its error code in hdr.filetype, which is why the message reports that
    // field.
    QVERIFY2(handle >= 0, qPrintable(QString("EDFlib error %1").arg(hdr.filetype)));
    QCOMPARE(hdr.filetype, EDFLIB_FILETYPE_EDFPLUS);
    QCOMPARE(hdr.edfsignals, 5);
    QCOMPARE(hdr.datarecords_in_file, 3LL);
    QCOMPARE(QString::fromLatin1(hdr.signalparam[0].label).trimmed(), QStringLiteral("RR"));
    QCOMPARE(hdr.signalparam[0].smp_in_datarecord, 256);

    std::vector<int> samples(768);
    // Reading 768 samples takes all three records of signal 0: 700 RR entries followed by zero
    // padding.
    QCOMPARE(edfread_digital_samples(handle, 0, 768, samples.data()), 768);
    for (int e = 0; e < 700; ++e)
        QCOMPARE(samples[size_t(e)], int(rr[e]));
    QCOMPARE(samples[700], 0);

    QCOMPARE(hdr.annotations_in_file, 3LL);
    const double onsets[] = {3.0, 20.5, 21.0};
    const char *labels[] = {"Start", "Übung", "A long label c"};
    for (int k = 0; k < 3; ++k) {
        edf_annotation_struct a;
        QCOMPARE(edf_get_annotation(handle, k, &a), 0);
        QCOMPARE(double(a.onset) / EDFLIB_TIME_DIMENSION, onsets[k]);
        QCOMPARE(QString::fromUtf8(a.annotation), QString::fromUtf8(labels[k]));
    }
    edfclose_file(handle);
#endif
}

void TestHrvEdf::ecgToHrvFile()
{
    // Five minutes of ECG at 60 to 80 bpm, through peaks and the RR series into the file.
    const SyntheticEcg ecg = makeSyntheticEcg(300, 5, 200.0, 2000.0);
    QVector<unsigned char> flags;
    int amplitude = 0, expectedRr = 0, lastRr = 0;
    // The ECG is sampled at 256 per second, so the last argument passes the signal length in
    // seconds.
    const QVector<int> peaks = detectRPeaks(ecg.samples, 256, int(ecg.samples.size() / 256), flags,
                                            true, true, &amplitude, &expectedRr, &lastRr);
    QVERIFY(peaks.size() > 300);
    QVector<short> rr, rPeak;
    resampleRrSeries(peaks, ecg.samples, flags, rr, rPeak, 8);
    // One record spans 2048 ECG samples, which is 256 entries at a step of 8.
    const int records = int(ecg.samples.size() / 2048);
    QVector<qint64> tagTimes;
    QVector<QString> tagLabels;
    int written = 0;
    const QByteArray file = hrvFile(rr, rPeak, records, 0, &tagTimes, &tagLabels, &written);
    QCOMPARE(written, records);

    // RR in ms (0.1 ms per count) between the second beat and the last: 750 .. 1000 ms.
    const int end = qMin(peaks.last() / 8 - 1, records * 256);
    QVERIFY(end - peaks[1] / 8 > 9000);
    for (int e = peaks[1] / 8 + 1; e < end; ++e) {
        const int record = e / 256;
        const double ms = sampleAt(file, record, 0, e % 256) / 10.0;
        // The bounds are 20 ms wider than the expected 750 to 1000 ms to allow for detection
        // jitter.
        QVERIFY2(ms > 730 && ms < 1030, qPrintable(QString("entry %1: %2 ms").arg(e).arg(ms)));
    }
    // The R-peak channel carries the R wave heights.
    QVERIFY(sampleAt(file, 4, 1, 0) > 5000);
}

void TestHrvEdf::recordsAsFromTheSeries_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("tags");
    QTest::newRow("one record of a short series") << 100 << 1 << 0;
    QTest::newRow("a series shorter than its records") << 600 << 5 << 3;
    QTest::newRow("an odd count of records") << 5000 << 7 << 5;
    QTest::newRow("a series longer than its records") << 20000 << 30 << 1;
    // 80 tags at five-second spacing run past the 320 s of 40 records, so both writers must leave
    // the same tags unconsumed.
    QTest::newRow("the records ending with the series") << 256 * 40 << 40 << 80;
    QTest::newRow("no series") << 0 << 4 << 2;
}

// The HRV records take each window's levels directly: they must be the records written
// from the three level series of computeHrvFeatureSeries.
void TestHrvEdf::recordsAsFromTheSeries()
{
    QFETCH(int, length);
    QFETCH(int, records);
    QFETCH(int, tags);
    const QVector<short> rr = modulatedRr(length);
    QVector<short> rPeak(length);
    for (int e = 0; e < length; ++e)
        rPeak[e] = short(e * 7 % 3001);
    auto tagList = [&](QVector<qint64> *times, QVector<QString> *labels) {
        for (int k = 0; k < tags; ++k) {
            // Tags start at 3 s and are 5 s apart; start ticks are 0 for both writers.
            times->append(4096 * (3 + 5 * k));
            labels->append(QStringLiteral("Tag %1").arg(k));
        }
    };
    QVector<qint64> directTimes, seriesTimes;
    QVector<QString> directLabels, seriesLabels;
    tagList(&directTimes, &directLabels);
    tagList(&seriesTimes, &seriesLabels);

    QByteArray direct;
    QDataStream directStream(&direct, QIODevice::WriteOnly);
    directStream.setByteOrder(QDataStream::LittleEndian);
    QCOMPARE(writeHrvEdfFromRr(directStream, rr, rPeak, 8, records, 0, &directTimes, &directLabels), records);

    QVector<short> sdnn, hf, lh;
    // The feature series are computed over all `records` * 256 entries, covering the zero padding
    // past the end of the series.
    computeHrvFeatureSeries(rr, qsizetype(records) * 256, &sdnn, &hf, &lh);
    QByteArray fromSeries;
    QDataStream seriesStream(&fromSeries, QIODevice::WriteOnly);
    seriesStream.setByteOrder(QDataStream::LittleEndian);
    QCOMPARE(writeHrvEdfRecords(seriesStream, rr, rPeak, sdnn, hf, lh, records, 0, &seriesTimes, &seriesLabels),
             records);

    // No header is written here, so the output is exactly the data records.
    QCOMPARE(direct.size(), qsizetype(records) * edfRecordBytes(EdfFileKind::Hrv));
    QCOMPARE(direct, fromSeries);
    // Both paths must consume the same tags, leaving identical remaining lists.
    QCOMPARE(directTimes, seriesTimes);
    QCOMPARE(directLabels, seriesLabels);
}

QTEST_GUILESS_MAIN(TestHrvEdf)
#include "tst_hrvedf.moc"
