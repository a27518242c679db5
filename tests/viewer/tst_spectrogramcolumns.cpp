// The offline spectrogram's columns: which samples a span takes, where its frames lie,
// what each column holds, and which bin each pixel row of the image shows.
#include "viewer/spectrogramcolumns.h"

#include <QtTest>

#include <cstring>
#include <random>

namespace {

// n samples and the packet times that cover them (64 samples per packet, 1024 ticks apart).
struct Recording {
    // Silent unless a seed is given, since resize() fills the new shorts with zero.
    QVector<short> series;
    // One tick per packet that has begun, so a short last packet still gets a time.
    QVector<qint64> times;
};

// A seed of 0 leaves the series silent, and other seeds give a repeatable series in -3000..3000.
// For example, n = 100 gives (100 + 63) / 64 = 2 times: firstTick and firstTick + 1024.
Recording recording(qsizetype n, qint64 firstTick = 0, int seed = 0)
{
    Recording r;
    r.series.resize(n);
    // zeroFrameGivesZeroEverywhere depends on the silent default.
    if (seed != 0) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> d(-3000, 3000);
        for (short &s : r.series)
            s = short(d(rng));
    }
    // Rounds up, so the times reach past the last sample whenever n is not a multiple of 64.
    for (qsizetype p = 0; p < (n + 63) / 64; ++p)
        r.times.append(firstTick + 1024 * p);
    return r;
}

}

// Each private slot is a Qt Test case, and a slot ending in _data supplies the rows for the slot
// of the same name.
class TestSpectrogramColumns : public QObject {
    Q_OBJECT
private slots:
    void span_data();
    void span();
    void columnCount_data();
    void columnCount();
    void columnsAreSpectraOfTheirFrames();
    void zeroFrameGivesZeroEverywhere();
    void maxColumnsStopsEarly();
    void shownBinsAsInTheFullSpectrum_data();
    void shownBinsAsInTheFullSpectrum();
    void rowBins_data();
    void rowBins();
    void rowBinsWithoutRows();
};

// Each row gives a tick range and the first sample and sample count the span should take, where
// packet p holds samples 64p .. 64p + 63.
void TestSpectrogramColumns::span_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("packets");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qsizetype>("first");
    QTest::addColumn<qsizetype>("count");

    // Times 0, 1024, ... 9 * 1024 with 640 samples unless said otherwise.
    QTest::newRow("whole") << 640 << 10 << qint64(0) << qint64(9 * 1024) << qsizetype(0) << qsizetype(640);
    QTest::newRow("start before every time") << 640 << 10 << qint64(-5000) << qint64(9 * 1024) << qsizetype(0)
                                             << qsizetype(640);
    // Tick 1025 falls after packet 1, so the span begins at packet 2, which is sample 128. The
    // span ends with packet 9 at sample 640, which gives 640 - 128 = 512 samples.
    QTest::newRow("start between packets begins at the next") << 640 << 10 << qint64(1025) << qint64(9 * 1024)
                                                               << qsizetype(128) << qsizetype(512);
    // Packets 0..4 are taken, which is 5 * 64 = 320 samples; the next row, one tick earlier, stops
    // after packet 3.
    QTest::newRow("end on a packet time takes that whole packet") << 640 << 10 << qint64(0) << qint64(4 * 1024)
                                                                  << qsizetype(0) << qsizetype(320);
    QTest::newRow("end just before a packet time") << 640 << 10 << qint64(0) << qint64(4 * 1024 - 1)
                                                   << qsizetype(0) << qsizetype(256);
    QTest::newRow("start after every packet") << 640 << 10 << qint64(9 * 1024 + 1) << qint64(99999)
                                              << qsizetype(0) << qsizetype(0);
    // The start lies after the end, so nothing is taken.
    QTest::newRow("first packet past the end") << 640 << 10 << qint64(2048) << qint64(2000) << qsizetype(0)
                                               << qsizetype(0);
    QTest::newRow("no times") << 640 << 0 << qint64(0) << qint64(99999) << qsizetype(0) << qsizetype(0);
    QTest::newRow("samples past 64 per time are not used") << 1000 << 10 << qint64(0) << qint64(99999)
                                                           << qsizetype(0) << qsizetype(640);
    // Packet 1 starts at sample 64, and the count stops at the 600-sample end, giving 536 instead
    // of 576.
    QTest::newRow("series shorter than its times") << 600 << 10 << qint64(1024) << qint64(99999)
                                                   << qsizetype(64) << qsizetype(536);
    // Packet 2 begins at sample 128, beyond the 100 samples present.
    QTest::newRow("first sample beyond the series") << 100 << 10 << qint64(2048) << qint64(99999)
                                                    << qsizetype(0) << qsizetype(0);
}

// Builds a silent series with times 1024 apart from tick 0, the same layout the rows assume.
void TestSpectrogramColumns::span()
{
    QFETCH(int, samples);
    QFETCH(int, packets);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(qsizetype, first);
    QFETCH(qsizetype, count);

    QVector<short> series(samples);
    QVector<qint64> times;
    for (int p = 0; p < packets; ++p)
        times.append(1024 * p);
    const SpectrogramSpan got = spectrogramSpan(series, times, start, end);
    QCOMPARE(got.count, count);
    // The first sample of an empty span is left unchecked, so any value passes there.
    if (count > 0)
        QCOMPARE(got.first, first);
}

// The rows follow from 512-sample frames 256 apart whose start s needs s + 512 < samples. For 769
// samples, starts 0 and 256 qualify (768 < 769), but 768 samples allow only 0. For 722 * 256
// samples, (184832 - 513) / 256 gives 719 and so 720 starts. For 1442 * 256, the 1440 frames at
// spacing 256 exceed the limit of 720, and the row expects spacing 512.
void TestSpectrogramColumns::columnCount_data()
{
    QTest::addColumn<qsizetype>("samples");
    QTest::addColumn<int>("columns");
    QTest::addColumn<qsizetype>("spacing");

    QTest::newRow("512 samples") << qsizetype(512) << 0 << qsizetype(0);
    QTest::newRow("513 samples") << qsizetype(513) << 1 << qsizetype(0);
    QTest::newRow("768 samples") << qsizetype(768) << 1 << qsizetype(0);
    QTest::newRow("769 samples") << qsizetype(769) << 2 << qsizetype(256);
    QTest::newRow("721 s") << qsizetype(721 * 256) << 719 << qsizetype(256);
    QTest::newRow("722 s") << qsizetype(722 * 256) << 720 << qsizetype(256);
    QTest::newRow("1442 s") << qsizetype(1442 * 256) << 720 << qsizetype(512);
}

void TestSpectrogramColumns::columnCount()
{
    QFETCH(qsizetype, samples);
    QFETCH(int, columns);
    QFETCH(qsizetype, spacing);

    // 720 is the greatest number of columns allowed.
    const std::vector<qsizetype> starts = spectrogramFrameStarts(samples, 720);
    QCOMPARE(int(starts.size()), columns);
    if (columns > 0)
        QCOMPARE(starts.front(), qsizetype(0));
    for (size_t k = 1; k < starts.size(); ++k)
        QCOMPARE(starts[k] - starts[k - 1], spacing);
    for (qsizetype s : starts)
        QVERIFY(s + 512 < samples); // each frame is followed by a sample of the span

    // The same count through the computation, on a recording that starts at a later tick.
    const Recording r = recording(samples, 40960);
    SpectrogramColumns c;
    DisplaySpectrum spectrum;
    // The arguments are gain 8 and offset 0, with at most 720 columns, and compute() returns the
    // number of columns it made.
    QCOMPARE(c.compute(r.series, r.times, 40960, r.times.last(), 8.0f, 0.0f, 720, spectrum), columns);
    QCOMPARE(c.count(), columns);
}

void TestSpectrogramColumns::columnsAreSpectraOfTheirFrames()
{
    // A long span (thinned frames) and a short one (frames a second apart), each starting at a
    // later packet: every column is the display spectrum of its own frame.
    for (const qsizetype n : {qsizetype(100 * 256), qsizetype(2000 * 256)}) {
        // The 640 extra samples sit before the span, because it starts at packet 10.
        const Recording r = recording(n + 640, 0, 7);
        const qint64 start = 10 * 1024; // packet 10, sample 640
        SpectrogramColumns c;
        DisplaySpectrum spectrum;
        // The gain is 2.5 and the offset is 3.0, in that order.
        const int made = c.compute(r.series, r.times, start, r.times.last(), 2.5f, 3.0f, 720, spectrum);
        const std::vector<qsizetype> starts = spectrogramFrameStarts(n, 720);
        QCOMPARE(made, int(starts.size()));
        std::vector<double> expected(SpectrogramColumns::BinCount);
        // Checks the first, second, middle and last columns.
        for (int u : {0, 1, made / 2, made - 1}) {
            std::vector<float> frame(512);
            for (int m = 0; m < 512; ++m)
                frame[size_t(m)] = float(r.series[640 + starts[size_t(u)] + m]);
            // DisplaySpectrum::compute takes the offset before the gain, the reverse of
            // SpectrogramColumns::compute.
            spectrum.compute(frame.data(), 3.0, 2.5, expected.data());
            for (int t = 0; t < SpectrogramColumns::BinCount; ++t)
                QCOMPARE(c.column(u)[t], expected[size_t(t)]);
        }
    }
}

void TestSpectrogramColumns::zeroFrameGivesZeroEverywhere()
{
    // 5120 silent samples: (5120 - 513) / 256 gives 17, so 18 frames.
    const Recording r = recording(20 * 256);
    SpectrogramColumns c;
    DisplaySpectrum spectrum;
    // An offset of 5 still gives 0 for a silent frame, as the loop below requires.
    QCOMPARE(c.compute(r.series, r.times, 0, r.times.last(), 8.0f, 5.0f, 720, spectrum), 18);
    for (int u = 0; u < c.count(); ++u)
        for (int t = 0; t < SpectrogramColumns::BinCount; ++t)
            QCOMPARE(c.column(u)[t], 0.0);
}

void TestSpectrogramColumns::maxColumnsStopsEarly()
{
    const Recording r = recording(100 * 256, 0, 3);
    SpectrogramColumns c;
    DisplaySpectrum spectrum;
    // About 98 frames would fit, but the limit of 5 caps the count.
    QCOMPARE(c.compute(r.series, r.times, 0, r.times.last(), 8.0f, 0.0f, 5, spectrum), 5);
    // A later computation over nothing leaves no columns behind.
    QCOMPARE(c.compute(r.series, r.times, r.times.last() + 1, r.times.last() + 5000, 8.0f, 0.0f, 720, spectrum), 0);
    // compute() drops the earlier five columns even though it makes none.
    QCOMPARE(c.count(), 0);
}

// Rows vary the span length (which decides whether frames are thinned), the number of bins shown,
// the image height, and the gain and offset.
void TestSpectrogramColumns::shownBinsAsInTheFullSpectrum_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("binCount");
    QTest::addColumn<int>("height");
    QTest::addColumn<float>("gain");
    QTest::addColumn<float>("offset");

    QTest::newRow("a second apart, 256 bins") << 100 << 256 << 226 << 8.0f << 0.0f;
    QTest::newRow("thinned, 256 bins") << 2000 << 256 << 226 << 2.5f << 3.0f;
    QTest::newRow("16 bins") << 100 << 16 << 226 << 0.5f << -12.5f;
    QTest::newRow("above 256") << 100 << 300 << 226 << 8.0f << 0.0f;
    QTest::newRow("2 bins") << 100 << 2 << 226 << 8.0f << 0.0f;
    QTest::newRow("a low image") << 100 << 256 << 40 << -1.0f << 10.0f;
    QTest::newRow("a tall image") << 100 << 160 << 1000 << 20.0f << 40.0f;
}

void TestSpectrogramColumns::shownBinsAsInTheFullSpectrum()
{
    QFETCH(int, seconds);
    QFETCH(int, binCount);
    QFETCH(int, height);
    QFETCH(float, gain);
    QFETCH(float, offset);

    // Random samples with a silent stretch, so that bins of power 0 are shown too.
    Recording r = recording(qsizetype(seconds) * 256, 2048, 11);
    // Silences seconds 5 to 10, which are samples 1280..2559.
    std::fill(r.series.begin() + 5 * 256, r.series.begin() + 10 * 256, short(0));
    // The value at index y is the bin shown in pixel row y.
    const std::vector<int> rows = spectrogramRowBins(binCount, height);
    SpectrogramColumns full;
    SpectrogramColumns shown;
    DisplaySpectrum spectrum;
    const int made = full.compute(r.series, r.times, 2048, r.times.last(), gain, offset, 720, spectrum);
    // Given the row bins, compute() must still make the same number of columns.
    QCOMPARE(shown.compute(r.series, r.times, 2048, r.times.last(), gain, offset, 720, spectrum, rows), made);
    QVERIFY(made > 0);
    // Bit for bit: a pixel's colour is chosen by its value's whole part.
    for (int u = 0; u < made; ++u)
        for (int bin : rows)
            QVERIFY2(std::memcmp(&shown.column(u)[bin], &full.column(u)[bin], sizeof(double)) == 0,
                     qPrintable(QStringLiteral("column %1 bin %2").arg(u).arg(bin)));
}

// For 256 bins, bin 2's 18.87 pixels leave rows 208..225 to it. Above bin 40, bins are packed
// closer than a row apart, so some bins get no row.
void TestSpectrogramColumns::rowBins_data()
{
    QTest::addColumn<int>("binCount");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("firstRowOfBin2"); // bin 2 fills the rows from here to the bottom
    QTest::addColumn<int>("everyBinUpTo");   // bins 2 .. this one each show in some row

    // Bin 2 spans 10 log10(3/2) of 10 log10(257/2) dB: 18.87 of 226 pixels.
    QTest::newRow("256 bins") << 256 << 256 << 208 << 40;
    QTest::newRow("above 256 counts as 256") << 300 << 256 << 208 << 40;
    // 10 log10(3/2) of 10 log10(17/2) dB: 42.1 pixels.
    QTest::newRow("16 bins fill the height") << 16 << 16 << 184 << 16;
    QTest::newRow("17 bins") << 17 << 17 << 185 << 17;
    // With 2 bins, bin 2 is both the top and the bottom, so it fills every row.
    QTest::newRow("2 bins") << 2 << 2 << 0 << 2;
}

void TestSpectrogramColumns::rowBins()
{
    QFETCH(int, binCount);
    QFETCH(int, top);
    QFETCH(int, firstRowOfBin2);
    QFETCH(int, everyBinUpTo);

    // 226 matches the image height used by the spectrogram window.
    const std::vector<int> rows = spectrogramRowBins(binCount, 226);
    QCOMPARE(int(rows.size()), 226);
    QCOMPARE(rows.front(), top);
    QCOMPARE(rows.back(), 2);
    for (size_t y = 1; y < rows.size(); ++y)
        QVERIFY(rows[y] <= rows[y - 1]); // the axis runs up
    for (int y = 0; y < 226; ++y)
        QCOMPARE(rows[size_t(y)] == 2, y >= firstRowOfBin2);
    for (int bin = 2; bin <= everyBinUpTo; ++bin)
        QVERIFY2(std::find(rows.begin(), rows.end(), bin) != rows.end(), qPrintable(QString::number(bin)));
}

// A bin count of 1 or less leaves every row at bin 0, which the window draws as transparent.
void TestSpectrogramColumns::rowBinsWithoutRows()
{
    for (int binCount : {1, 0, -5}) {
        const std::vector<int> rows = spectrogramRowBins(binCount, 226);
        QCOMPARE(int(rows.size()), 226);
        QVERIFY(std::all_of(rows.begin(), rows.end(), [](int b) { return b == 0; }));
    }
}

// No QApplication is needed, since no widget is made.
QTEST_APPLESS_MAIN(TestSpectrogramColumns)
#include "tst_spectrogramcolumns.moc"
