/*
 * Checks the WAV writers declared in files/wavfile.h by writing headers and sample series through
 * little-endian QDataStreams into buffers or files in a temporary directory. Each written file is
 * read back with a small local RIFF parser, and its header fields and interleaved samples are
 * compared with the inputs. Other tests read the progress records gathered by a
 * RecordingProgressFactory, confirm that each writer returns -1 for a missing, read-only or full
 * device or for short input series, and confirm that nothing reaches the stream before those
 * checks fail.
 */
#include "files/wavfile.h"

#include "scriptedprompt.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A small RIFF reader of our own: walks the chunks, takes "fmt " and "data".
struct Wav {
    // Set only by parseWav, when both a "fmt " and a "data" chunk were found and the chunk walk
    // ended exactly at the last byte.
    bool ok = false;
    quint32 riffSize = 0;
    quint16 format = 0, channels = 0, blockAlign = 0, bits = 0;
    quint32 rate = 0, byteRate = 0, dataSize = 0;
    // Every complete little-endian 16-bit pair of the data chunk, in file order, so channels stay
    // interleaved frame by frame.
    QVector<qint16> samples;
};

// Assembles four bytes starting at at, lowest byte first; the caller must make sure the four bytes
// exist.
quint32 le32(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint16 le16(const QByteArray &b, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

// Walks the chunks after the 12-byte RIFF/WAVE preamble and keeps only "fmt " and "data". Any
// other chunk is skipped by its size, and a short or malformed input gives a Wav with ok false.
Wav parseWav(const QByteArray &bytes)
{
    Wav w;
    if (bytes.size() < 12 || bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "WAVE")
        return w;
    w.riffSize = le32(bytes, 4);
    bool haveFmt = false, haveData = false;
    qsizetype at = 12;
    // Each chunk header needs 8 bytes (id and size), so a tail of fewer than 8 bytes ends the walk
    // and then fails the final position check.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = le32(bytes, at + 4);
        const qsizetype body = at + 8;
        // A chunk that claims more bytes than remain stops the parse with ok still false.
        if (body + qsizetype(size) > bytes.size())
            return w;
        if (id == "fmt " && size >= 16) {
            w.format = le16(bytes, body);
            w.channels = le16(bytes, body + 2);
            w.rate = le32(bytes, body + 4);
            w.byteRate = le32(bytes, body + 8);
            w.blockAlign = le16(bytes, body + 12);
            w.bits = le16(bytes, body + 14);
            haveFmt = true;
        } else if (id == "data") {
            w.dataSize = size;
            // Stepping by 2 while i + 1 < size drops a trailing odd byte instead of reading past
            // the chunk.
            for (quint32 i = 0; i + 1 < size; i += 2)
                w.samples.append(qint16(le16(bytes, body + i)));
            haveData = true;
        }
        // RIFF pads odd-sized chunks to an even length, so a 3-byte chunk moves the walk by 8 + 3
        // + 1 bytes.
        at = body + size + (size & 1);
    }
    w.ok = haveFmt && haveData && at == bytes.size();
    return w;
}

// Builds only the header in memory and returns an empty array when writeWavHeader reports
// non-zero, so the size check in headers then fails.
QByteArray header(quint32 rate, quint16 channels, quint32 frames)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    stream.setByteOrder(QDataStream::LittleEndian);
    if (writeWavHeader(stream, rate, channels, frames, 16) != 0)
        return {};
    return buffer.data();
}

// Writes header + frames into a real file the way the converter does and reads it back.
template <typename Writer>
Wav writeFile(const QString &path, quint32 rate, quint16 channels, quint32 frames, Writer write, int *result)
{
    // If either open fails, writeFile returns a default Wav and leaves *result untouched, which is
    // why callers preset it to -2.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QDataStream stream(&file);
    stream.setByteOrder(QDataStream::LittleEndian);
    *result = writeWavHeader(stream, rate, channels, frames);
    // The sample writer runs only after a successful header, so the header's error code is the one
    // that reaches the caller.
    if (*result == 0)
        *result = write(stream);
    // Closing flushes the QFile before the same path is reopened for reading.
    file.close();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return parseWav(in.readAll());
}

}

class TestWavFile : public QObject {
    Q_OBJECT
private slots:
    void headers_data();
    void headers();
    void adcFile();
    void motionFile();
    void temperature_data();
    void temperature();
    void bandPowerFile();
    void hrvFile();
    void progress();
    void failures();
    void diskFull();

private:
    // Holds every file the tests write; each test uses its own file name.
    QTemporaryDir m_dir;
};

// The expected values follow 16-bit samples: byteRate = rate × channels × 2, blockAlign = channels
// × 2 and dataSize = frames × blockAlign. For example, 16 Hz with 5 channels gives 160 and 10, and
// 40 frames give 400.
void TestWavFile::headers_data()
{
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<quint32>("frames");
    QTest::addColumn<quint32>("byteRate");
    QTest::addColumn<int>("blockAlign");
    QTest::addColumn<quint32>("dataSize");
    QTest::newRow("_1.wav") << 256u << 1 << 1000u << 512u << 2 << 2000u;
    QTest::newRow("_2.wav") << 16u << 5 << 40u << 160u << 10 << 400u;
    QTest::newRow("_EEG.wav") << 1u << 10 << 3600u << 20u << 20 << 72000u;
    QTest::newRow("_ECG.wav") << 32u << 5 << 115200u << 320u << 10 << 1152000u;
    // With zero frames the header still states the full rates and alignment, while the sizes drop
    // to 0 and 36.
    QTest::newRow("0 frames") << 256u << 1 << 0u << 512u << 2 << 0u;
    // A day of ADC: 22,118,400 samples still fits the 32-bit sizes.
    QTest::newRow("24 h of ADC") << 256u << 1 << 22118400u << 512u << 2 << 44236800u;
}

void TestWavFile::headers()
{
    QFETCH(quint32, rate);
    QFETCH(int, channels);
    QFETCH(quint32, frames);
    QFETCH(quint32, byteRate);
    QFETCH(int, blockAlign);
    QFETCH(quint32, dataSize);
    const QByteArray h = header(rate, quint16(channels), frames);
    // 44 bytes are the 12-byte RIFF preamble, a 24-byte "fmt " chunk and the 8-byte "data" chunk
    // header.
    QCOMPARE(h.size(), 44);
    QCOMPARE(h.left(4), QByteArray("RIFF"));
    QCOMPARE(h.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(h.mid(36, 4), QByteArray("data"));
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
    QCOMPARE(le32(h, 4), dataSize + 36);
    QCOMPARE(le32(h, 16), 16u);
    QCOMPARE(le16(h, 20), quint16(1));
    QCOMPARE(int(le16(h, 22)), channels);
    QCOMPARE(le32(h, 24), rate);
    QCOMPARE(le32(h, 28), byteRate);
    QCOMPARE(int(le16(h, 32)), blockAlign);
    QCOMPARE(le16(h, 34), quint16(16));
    QCOMPARE(le32(h, 40), dataSize);
}

void TestWavFile::adcFile()
{
    QVector<qint16> adc;
    // i * 37 - 90000 leaves the 16-bit range, so the conversion wraps and produces widely spread
    // values.
    for (int i = 0; i < 5000; ++i)
        adc.append(qint16(i * 37 - 90000));
    // The two extremes are appended to check that the full 16-bit range survives the round trip
    // unchanged.
    adc.append(-32768);
    adc.append(32767);
    // The -2 tells apart a writer that never ran from success (0) and from failure (-1).
    int result = -2;
    const Wav w = writeFile(m_dir.filePath("E_1.wav"), 256, 1, quint32(adc.size()),
                            [&](QDataStream &s) { return writeAdcWav(s, adc); }, &result);
    QCOMPARE(result, 0);
    QVERIFY(w.ok);
    QCOMPARE(w.format, quint16(1));
    QCOMPARE(w.channels, quint16(1));
    QCOMPARE(w.rate, 256u);
    QCOMPARE(w.bits, quint16(16));
    // 5002 samples × 2 bytes + 36 gives 10040.
    QCOMPARE(w.riffSize, quint32(adc.size() * 2 + 36));
    QCOMPARE(w.samples, adc);
}

void TestWavFile::motionFile()
{
    // Four z samples come per packet, so 10 packets give 40 frames. Temperature, x, y and activity
    // hold one value per packet and repeat across that packet's four frames.
    const int packets = 10;
    QVector<qint16> temperature, x, y, z, activity;
    for (int i = 0; i < packets; ++i) {
        temperature.append(i == 3 ? 2079 : 1024);
        x.append(qint16(-256 * (i + 1)));
        y.append(qint16(256 * (i + 2)));
        activity.append(qint16(i == 5 ? -4000 : 100 * i));
        for (int j = 0; j < 4; ++j)
            z.append(qint16(1000 * i + j));
    }
    int result = -2;
    const Wav w = writeFile(m_dir.filePath("E_2.wav"), 16, 5, quint32(z.size()),
                            [&](QDataStream &s) { return writeMotionWav(s, temperature, x, y, z, activity); },
                            &result);
    QCOMPARE(result, 0);
    QVERIFY(w.ok);
    QCOMPARE(w.channels, quint16(5));
    QCOMPARE(w.rate, 16u);
    QCOMPARE(int(w.samples.size()), 40 * 5);
    for (int f = 0; f < 40; ++f) {
        // Frame f belongs to packet f / 4, so frames 12 to 15 carry packet 3, whose temperature is
        // 2079.
        const int i = f / 4;
        const qint16 *frame = w.samples.constData() + 5 * f;
        QCOMPARE(frame[0], x[i]);
        QCOMPARE(frame[1], y[i]);
        QCOMPARE(frame[2], z[f]);
        // The temperature channel holds the converted value, not the stored one: 1024 becomes 8364
        // and 2079 becomes -32768, as in the temperature table.
        QCOMPARE(frame[3], qint16(i == 3 ? -32768 : 8364));
        QCOMPARE(frame[4], activity[i]);
    }
}

void TestWavFile::temperature_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("written");
    // The table pins the conversion at its ends: 0 maps to -15335, 2078 maps to 32757, and 2079,
    // 4080 and -32768 all map to -32768.
    QTest::newRow("1024") << 1024 << 8364;
    QTest::newRow("0") << 0 << -15335;
    QTest::newRow("16, truncated toward zero") << 16 << -14964;
    QTest::newRow("2078") << 2078 << 32757;
    QTest::newRow("2079") << 2079 << -32768;
    QTest::newRow("4080") << 4080 << -32768;
    QTest::newRow("-32768") << -32768 << -32768;
}

void TestWavFile::temperature()
{
    QFETCH(int, stored);
    QFETCH(int, written);
    QCOMPARE(int(motionWavTemperature(qint16(stored))), written);
}

void TestWavFile::bandPowerFile()
{
    // Band b holds b × 1000 + i at position i, so every sample read back names its band and its
    // frame.
    std::array<QVector<qint16>, PowerBandCount> bands;
    BandLevelInputs inputs;
    for (int b = 0; b < PowerBandCount; ++b) {
        for (int i = 0; i < 7; ++i)
            bands[size_t(b)].append(qint16(b * 1000 + i));
        inputs[size_t(b)] = &bands[size_t(b)];
    }
    int result = -2;
    // Only count frames are written, even when the series hold more.
    const Wav w = writeFile(m_dir.filePath("E_EEG.wav"), 1, 10, 5,
                            [&](QDataStream &s) { return writeBandPowerWav(s, inputs, 5); }, &result);
    QCOMPARE(result, 0);
    QVERIFY(w.ok);
    QCOMPARE(w.channels, quint16(10));
    QCOMPARE(w.rate, 1u);
    // 5 frames × 10 channels; samples 5 and 6 of each band must not appear.
    QCOMPARE(int(w.samples.size()), 50);
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < PowerBandCount; ++b)
            QCOMPARE(w.samples[10 * i + b], qint16(b * 1000 + i));
}

void TestWavFile::hrvFile()
{
    QVector<qint16> rr, peak, sdnn, hf, lh;
    // The lh series starts at -32768, so the lowest 16-bit value is carried through the fifth
    // channel.
    for (int i = 0; i < 64; ++i) {
        rr.append(qint16(8000 + i));
        peak.append(qint16(-i));
        sdnn.append(qint16(300 + i));
        hf.append(qint16(20000 - i));
        lh.append(qint16(i - 32768));
    }
    int result = -2;
    const Wav w = writeFile(m_dir.filePath("E_ECG.wav"), 32, 5, quint32(rr.size()),
                            [&](QDataStream &s) { return writeHrvWavSamples(s, rr, peak, sdnn, hf, lh); },
                            &result);
    QCOMPARE(result, 0);
    QVERIFY(w.ok);
    QCOMPARE(w.rate, 32u);
    QCOMPARE(int(w.samples.size()), 64 * 5);
    for (int i = 0; i < 64; ++i) {
        QCOMPARE(w.samples[5 * i], rr[i]);
        QCOMPARE(w.samples[5 * i + 1], peak[i]);
        QCOMPARE(w.samples[5 * i + 2], sdnn[i]);
        QCOMPARE(w.samples[5 * i + 3], hf[i]);
        QCOMPARE(w.samples[5 * i + 4], lh[i]);
    }
}

void TestWavFile::progress()
{
    // Only the factory's records list is read here: one record for each progress spec, with the
    // values reported to it.
    RecordingProgressFactory factory;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The byte order is left unset because only the progress records are checked, never the bytes.
    QDataStream stream(&buffer);

    QCOMPARE(writeAdcWav(stream, QVector<qint16>(4500, 1)), 0);
    const QVector<qint16> packets(250, 1), z(1000, 1);
    QCOMPARE(writeMotionWav(stream, packets, packets, packets, z, packets), 0);
    std::array<QVector<qint16>, PowerBandCount> bands;
    BandLevelInputs inputs;
    for (int b = 0; b < PowerBandCount; ++b) {
        bands[size_t(b)] = QVector<qint16>(25, 0);
        inputs[size_t(b)] = &bands[size_t(b)];
    }
    QCOMPARE(writeBandPowerWav(stream, inputs, 25), 0);
    QCOMPARE(writeHrvWavSamples(stream, packets, packets, packets, packets, packets), 0); // no progress

    // Three records: HRV writing reports no progress, so it adds none.
    QCOMPARE(factory.records.size(), 3);
    QCOMPARE(factory.records[0].spec.label, QString("Writing 1st WAV file"));
    QCOMPARE(factory.records[0].spec.maximum, 4500);
    // Progress for 4500 samples is reported every 2000, giving 0, 2000 and 4000. Motion reports
    // every 100 packets and band power every 10 frames.
    QCOMPARE(factory.records[0].values, (QList<int>{0, 2000, 4000}));
    QCOMPARE(factory.records[1].spec.label, QString("Writing 2nd WAV file"));
    QCOMPARE(factory.records[1].spec.maximum, 250);
    QCOMPARE(factory.records[1].values, (QList<int>{0, 100, 200}));
    QCOMPARE(factory.records[2].spec.label, QString("Writing EEG EDF file"));
    QCOMPARE(factory.records[2].spec.maximum, 25);
    QCOMPARE(factory.records[2].values, (QList<int>{0, 10, 20}));
    for (const auto &r : factory.records)
        QVERIFY(r.spec.cancelText.isEmpty());
}

void TestWavFile::failures()
{
    const QVector<qint16> four(4, 1), three(3, 1), eight(8, 1);

    // No device, or one that cannot be written.
    QDataStream detached;
    // A stream with no device fails in the header and in the full ADC writer alike.
    QCOMPARE(writeWavHeader(detached, 256, 1, 4), -1);
    QCOMPARE(writeAdcWav(detached, four), -1);
    QByteArray bytes("x");
    QBuffer readOnly(&bytes);
    readOnly.open(QIODevice::ReadOnly);
    QDataStream reading(&readOnly);
    QCOMPARE(writeWavHeader(reading, 256, 1, 4), -1);
    QCOMPARE(writeAdcWav(reading, four), -1);

    // Series shorter than the frames need: -1 and nothing written.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    // 20 z samples need 5 packets, but the other series hold only 4.
    QCOMPARE(writeMotionWav(stream, four, four, four, QVector<qint16>(20, 0), four), -1); // 5 packets
    // 32 z samples need 8 packets, and only y is short, holding 3.
    QCOMPARE(writeMotionWav(stream, eight, eight, three, QVector<qint16>(32, 0), eight), -1);
    QCOMPARE(writeHrvWavSamples(stream, four, four, three, four, four), -1);
    std::array<QVector<qint16>, PowerBandCount> bands;
    BandLevelInputs inputs;
    for (int b = 0; b < PowerBandCount; ++b) {
        // Only band 9 is short, so the length check has to cover every band, not just the first
        // one.
        bands[size_t(b)] = b == 9 ? three : four;
        inputs[size_t(b)] = &bands[size_t(b)];
    }
    QCOMPARE(writeBandPowerWav(stream, inputs, 4), -1);
    // A negative frame count fails on its own.
    QCOMPARE(writeBandPowerWav(stream, inputs, -1), -1);
    inputs[0] = nullptr;
    // A null series fails even when the count is 0 and no sample would be read.
    QCOMPARE(writeBandPowerWav(stream, inputs, 0), -1);
    // The buffer stays empty, so every writer checks its inputs before it writes anything, header
    // included.
    QCOMPARE(buffer.data().size(), 0);
}

void TestWavFile::diskFull()
{
    // On Linux /dev/full opens for writing, but every write reports that no space is left; the
    // test is skipped where it is missing.
    QFile full("/dev/full");
    if (!full.open(QIODevice::WriteOnly))
        QSKIP("/dev/full is not available");
    QDataStream stream(&full);
    // Even a short file fails: the failure shows when the writer flushes.
    QCOMPARE(writeAdcWav(stream, QVector<qint16>(10, 1)), -1);

    // A fresh device and stream are used for the large write, so the second case starts without
    // the first stream's error state.
    QFile full2("/dev/full");
    QVERIFY(full2.open(QIODevice::WriteOnly));
    QDataStream stream2(&full2);
    QCOMPARE(writeAdcWav(stream2, QVector<qint16>(100000, 1)), -1);
}

// Runs the tests without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this file.
QTEST_GUILESS_MAIN(TestWavFile)
#include "tst_wavfile.moc"
