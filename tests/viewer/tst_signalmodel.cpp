// The viewer's copies of a recording and the numbers its sliders take from them.
#include "viewer/signalmodel.h"

#include <QtTest>

#include <set>

namespace {

// A generic slot of `packets` packets whose ADC samples say where they came from: sample s
// of packet p is p * 64 + s. Packets in `shortOnes` hold 62 samples.
struct GenericFixture {
    // Every series encodes its packet index p, so a compared prefix shows which packets a copy
    // kept and in what order.
    QVector<short> adc, x, y, z, temperature;
    QVector<qint64> times;
    QVector<quint8> shortFlags;

    // Packets listed in shortOnes add 62 ADC samples instead of 64, so every later packet's
    // samples start two places earlier in adc than 64 * p.
    GenericFixture(int packets, const std::set<int> &shortOnes = {})
    {
        for (int p = 0; p < packets; ++p) {
            const bool isShort = shortOnes.count(p) > 0;
            shortFlags.append(isShort ? 1 : 0);
            for (int s = 0; s < (isShort ? 62 : 64); ++s)
                adc.append(short(p * 64 + s));
            x.append(short(p));
            y.append(short(-p));
            temperature.append(short(1100 + p));
            for (int k = 0; k < 4; ++k)
                z.append(short(p * 4 + k));
            times.append(5000 + 1024 * qint64(p));
        }
    }
    // Without the flags a null pointer is passed, so the copy can only count 64 samples for each
    // packet.
    GenericSources sources(bool withFlags) const
    {
        return {&adc, &x, &y, &z, &temperature, &times, withFlags ? &shortFlags : nullptr};
    }
};

// Distinct starting values let each series be told apart when copies are compared.
QVector<short> ramp(int n, int from = 0)
{
    QVector<short> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = short(from + i);
    return v;
}

// Entry times start at 7000 and rise by step ticks each.
QVector<qint64> tickRamp(int n, qint64 step)
{
    QVector<qint64> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = 7000 + step * i;
    return v;
}

}

class TestSignalModel : public QObject {
    Q_OBJECT
private slots:
    void genericChunks_data();
    void genericChunks();
    void shortPacketsStayAligned();
    void hrvChunks_data();
    void hrvChunks();
    void bandChunks_data();
    void bandChunks();
    void timeSliderMaximum_data();
    void timeSliderMaximum();
    void zoomGain_data();
    void zoomGain();
    void negateTwiceRestores();
};

// Expected entries are whole 32-packet chunks, or every packet when there are fewer than 32; e.g.
// 100 packets keep 3 * 32 = 96.
void TestSignalModel::genericChunks_data()
{
    QTest::addColumn<int>("packets");
    QTest::addColumn<int>("adcShortBy");   // samples missing at the end of the ADC series
    QTest::addColumn<int>("zShortBy");     // Z values missing at the end
    QTest::addColumn<int>("entries");
    QTest::newRow("31 packets are copied whole") << 31 << 0 << 0 << 31;
    QTest::newRow("one chunk") << 32 << 0 << 0 << 32;
    QTest::newRow("100 packets keep three chunks") << 100 << 0 << 0 << 96;
    // 64 packets need 4096 ADC samples; with 4095 the second chunk lacks one, so only the first 32
    // packets are kept.
    QTest::newRow("the ADC series cannot fill the second chunk") << 64 << 1 << 0 << 32;
    // 96 packets need 384 Z values; with 380 the third chunk lacks one packet's four, so two
    // chunks remain.
    QTest::newRow("the Z series cannot fill the third chunk") << 96 << 0 << 4 << 64;
    QTest::newRow("nothing") << 0 << 0 << 0 << 0;
}

void TestSignalModel::genericChunks()
{
    QFETCH(int, packets);
    QFETCH(int, adcShortBy);
    QFETCH(int, zShortBy);
    QFETCH(int, entries);
    GenericFixture f(packets);
    f.adc.resize(f.adc.size() - adcShortBy);
    f.z.resize(f.z.size() - zShortBy);

    const SignalCopies c = copyGenericChunks(f.sources(false));
    QCOMPARE(c.timeIndex.size(), entries);
    QCOMPARE(c.seriesB.size(), entries);
    QCOMPARE(c.seriesC.size(), entries);
    QCOMPARE(c.seriesE.size(), entries);
    QCOMPARE(c.seriesD.size(), entries * 4);
    // From 32 packets up the ADC copy holds 64 samples for each kept entry; below that the test
    // expects the input unchanged, whatever its length.
    if (packets >= 32)
        QCOMPARE(c.seriesA.size(), entries * 64);
    else
        QCOMPARE(c.seriesA, f.adc);  // as it is
    QCOMPARE(c.timeIndex, f.times.mid(0, entries));
    QCOMPARE(c.seriesE, f.temperature.mid(0, entries));
    QCOMPARE(c.seriesA, f.adc.mid(0, c.seriesA.size()));
    // A generic copy fills no band series.
    for (const QVector<short> &band : c.bandSeries)
        QVERIFY(band.isEmpty());
}

// Packet 5 holds values 320..381; the copy repeats 381 at positions 5 * 64 + 62 and + 63, and
// packet 6 still starts at 384.
void TestSignalModel::shortPacketsStayAligned()
{
    // 70 packets, three of them short: the packets' own counts place every chunk, and
    // each short packet is completed with its last sample.
    const std::set<int> shortOnes = {5, 40, 63};
    GenericFixture f(70, shortOnes);
    const SignalCopies c = copyGenericChunks(f.sources(true));
    QCOMPARE(c.timeIndex.size(), 64);
    // 70 packets make two whole chunks, so packet 63 is the last kept.
    QCOMPARE(c.timeIndex.last(), f.times[63]);
    QCOMPARE(c.seriesA.size(), 64 * 64);
    for (int p = 0; p < 64; ++p) {
        const int n = shortOnes.count(p) ? 62 : 64;
        for (int s = 0; s < 64; ++s)
            QCOMPARE(c.seriesA[p * 64 + s], short(p * 64 + std::min(s, n - 1)));
    }

    // Without the flags the samples are counted 64 a packet: the chunk whose samples run
    // out is left out.
    GenericFixture allShort(64, [] {
        std::set<int> s;
        for (int p = 0; p < 64; ++p)
            s.insert(p);
        return s;
    }());
    // 64 short packets give 3968 samples; counted 64 a packet, two chunks would need 4096, so only
    // the first chunk of 32 is kept.
    QCOMPARE(copyGenericChunks(allShort.sources(false)).timeIndex.size(), 32);
    const SignalCopies flagged = copyGenericChunks(allShort.sources(true));
    QCOMPARE(flagged.timeIndex.size(), 64);
    QCOMPARE(flagged.seriesA.size(), 64 * 64);

    // A recording under one chunk: whole packets completed, nothing lost.
    GenericFixture few(3, {1});
    // Three packets with packet 1 short: 190 samples in, 192 out after padding.
    const SignalCopies small = copyGenericChunks(few.sources(true));
    QCOMPARE(small.seriesA.size(), 3 * 64);
    QCOMPARE(small.seriesA[64 + 62], short(64 + 61));
    // Packet 2 starts at 128 in the copy, its own value, rather than two places early as in the
    // input.
    QCOMPARE(small.seriesA[2 * 64], short(2 * 64));
}

// HRV entries are kept in chunks of 256, all of them below 256; the shortest series bounds the
// chunks, so 300 RR entries against 600 others keep 256.
void TestSignalModel::hrvChunks_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("rrEntries");
    QTest::addColumn<int>("expected");
    QTest::newRow("255 whole") << 255 << 255 << 255;
    QTest::newRow("256") << 256 << 256 << 256;
    QTest::newRow("511 keeps one chunk") << 511 << 511 << 256;
    QTest::newRow("512") << 512 << 512 << 512;
    QTest::newRow("a shorter series bounds the chunks") << 600 << 300 << 256;
}

void TestSignalModel::hrvChunks()
{
    QFETCH(int, entries);
    QFETCH(int, rrEntries);
    QFETCH(int, expected);
    const QVector<short> rr = ramp(rrEntries, 1), peak = ramp(entries, 2), sdnn = ramp(entries, 3),
                         hf = ramp(entries, 4), lh = ramp(entries, 5);
    const QVector<qint64> times = tickRamp(entries, 128);
    // Sources in order rr, peak, sdnn, hf, lh, times; the checks below map rr to seriesA, peak to
    // seriesB and lh to seriesE.
    const SignalCopies c = copyHrvChunks({&rr, &peak, &sdnn, &hf, &lh, &times});
    QCOMPARE(c.timeIndex.size(), expected);
    QCOMPARE(c.seriesE, lh.mid(0, expected));
    QCOMPARE(c.seriesB, peak.mid(0, expected));
    QCOMPARE(c.seriesA, rr.mid(0, expected));
    QCOMPARE(c.timeIndex, times.mid(0, expected));
}

// Band entries are kept in groups of 8, all of them below 8; the time index counts too, so 20
// times against 24 band entries keep 16.
void TestSignalModel::bandChunks_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("timeEntries");
    QTest::addColumn<int>("expected");
    QTest::newRow("7 whole") << 7 << 7 << 7;
    QTest::newRow("8") << 8 << 8 << 8;
    QTest::newRow("15 keeps one second") << 15 << 15 << 8;
    QTest::newRow("the time index bounds the seconds") << 24 << 20 << 16;
}

void TestSignalModel::bandChunks()
{
    QFETCH(int, entries);
    QFETCH(int, timeEntries);
    QFETCH(int, expected);
    std::array<QVector<short>, PowerBandCount> bands;
    BandSources in;
    for (int b = 0; b < PowerBandCount; ++b) {
        bands[size_t(b)] = ramp(entries, 100 * b);
        in.bands[size_t(b)] = &bands[size_t(b)];
    }
    const QVector<qint64> times = tickRamp(timeEntries, 512);
    in.times = &times;
    const SignalCopies c = copyBandChunks(in);
    QCOMPARE(c.timeIndex.size(), expected);
    for (int b = 0; b < PowerBandCount; ++b)
        QCOMPARE(c.bandSeries[size_t(b)], bands[size_t(b)].mid(0, expected));
    // A band copy fills no ADC series.
    QVERIFY(c.seriesA.isEmpty());
}

// The rows expect whole seconds minus one, at least 1 and at most 86400: 400 entries at 4 a second
// are 100 s, giving 99; 90000 s are capped at 86400; 1 s and less give 1.
void TestSignalModel::timeSliderMaximum_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("entriesPerSecond");
    QTest::addColumn<int>("maximum");
    QTest::newRow("100 s of packets") << 400 << 4 << 99;
    QTest::newRow("HRV 100 s") << 3200 << 32 << 99;
    QTest::newRow("more than a day") << 4 * 90000 << 4 << 86400;
    QTest::newRow("2 s") << 8 << 4 << 1;
    QTest::newRow("1 s") << 4 << 4 << 1;
    QTest::newRow("under a second") << 3 << 4 << 1;
    QTest::newRow("nothing") << 0 << 8 << 1;
}

void TestSignalModel::timeSliderMaximum()
{
    QFETCH(int, size);
    QFETCH(int, entriesPerSecond);
    QFETCH(int, maximum);
    QCOMPARE(::timeSliderMaximum(size, entriesPerSecond), maximum);
    // Even an empty recording asks for at least one second on screen.
    QVERIFY(secondsOnScreenFor(0) >= 1);
}

// The rows fit value + 1 above zero and a fall of 29/600 a step below it, reaching 1 - 20 * 29 /
// 600 = 1/30 at -20.
void TestSignalModel::zoomGain_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<double>("gain");
    QTest::newRow("lowest") << -20 << 1.0 / 30.0;
    QTest::newRow("one down") << -1 << 1.0 - 29.0 / 600.0;
    QTest::newRow("middle") << 0 << 1.0;
    QTest::newRow("one up") << 1 << 2.0;
    QTest::newRow("highest") << 20 << 21.0;
}

void TestSignalModel::zoomGain()
{
    QFETCH(int, value);
    QFETCH(double, gain);
    const ZoomSteps steps = zoomSteps(-20, 20);
    // Compared within 1e-5, as the gain comes back in single precision.
    QVERIFY(std::abs(double(::zoomGain(value, steps)) - gain) < 1e-5);
}

void TestSignalModel::negateTwiceRestores()
{
    const QVector<short> original = {0, 1, -1, 32767, -32767, -32768, 800};
    QVector<short> v = original;
    negateSamples(v);
    // -32768 stays as it is, since 32768 does not fit a short; negating again still restores every
    // value.
    QCOMPARE(v, (QVector<short>{0, -1, 1, -32767, 32767, -32768, -800}));
    negateSamples(v);
    QCOMPARE(v, original);
}

QTEST_APPLESS_MAIN(TestSignalModel)
#include "tst_signalmodel.moc"
