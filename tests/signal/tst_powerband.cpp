/*
 * Tests the band-power levels of a sampled signal against their definitions. It checks the dB
 * scale that powerToLevel reads from a table and the bin ranges of each band: fixed bands, plus
 * Sigma and Alpha centred on a given frequency. It then runs computeBandPowers on sines, zeros,
 * noise, and a direct DFT reference. The signal has 256 samples a second, and each level comes
 * from a 512-sample Hann-windowed frame starting every 256 samples, whose 257 bins lie 0.5 Hz
 * apart. Series owns one QVector per band and passes their addresses, to which computeBandPowers
 * appends. The last tests require a single live frame, a pool split and a meanwhile callback to
 * leave the levels unchanged.
 */
#include "signal/powerband.h"

#include "platform/parallel.h"

#include <QThread>
#include <QtTest>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Pi in double, for the reference DFT and the test sines.
const double Pi = std::acos(-1.0);

// Holds one level vector per band. outputs() hands out pointers into bands, so a Series must stay
// in place while computeBandPowers writes to it.
struct Series {
    std::array<QVector<qint16>, PowerBandCount> bands;
    BandLevelOutputs outputs()
    {
        BandLevelOutputs o;
        for (int b = 0; b < PowerBandCount; ++b)
            o[size_t(b)] = &bands[size_t(b)];
        return o;
    }
    // Indexes by PowerBand, whose values are the band positions 0 to PowerBandCount - 1.
    const QVector<qint16> &operator[](PowerBand b) const { return bands[size_t(b)]; }
};

QVector<qint16> sine(double hz, double amplitude, int samples, double offset = 0.0)
{
    QVector<qint16> v(samples);
    // Samples at 256 per second, so hz is in cycles per second, and offset adds a DC level.
    // Nothing is clamped: offset plus amplitude must fit a qint16.
    for (int i = 0; i < samples; ++i)
        v[i] = qint16(std::lround(offset + amplitude * std::sin(2.0 * Pi * hz * i / 256.0)));
    return v;
}

// The band bins as written in the band table, independent of the production table.
std::vector<std::pair<int, int>> referenceBins(int band, double sigmaHz, double alphaHz)
{
    // Covers c ± 1 Hz at two bins per Hz: the first bin is trunc(2(c - 1)) and the last floor(2(c
    // + 1)), clamped to 0..256. For 11.5 this gives 21..25. For 12.3 it gives 22 to 26, and for 0,
    // -2 clamps to 0, giving 0..2.
    auto centred = [](double c) {
        std::vector<std::pair<int, int>> r;
        int lo = int(std::trunc(2 * (c - 1)));
        int hi = int(std::floor(2 * (c + 1)));
        r.push_back({std::max(lo, 0), std::min(hi, 256)});
        return r;
    };
    // Indices follow the label order M2, M1, G2, G1, UP, Beta, Sigma, Alpha, Theta, Delta. M2 has
    // no bins, so its sum and level are 0.
    switch (band) {
    case 0: return {};
    case 1: return {{209, 231}, {249, 255}};
    case 2: return {{125, 191}};
    case 3: return {{80, 95}, {105, 115}};
    case 4: return {{96, 104}, {116, 124}, {192, 208}, {232, 248}};
    case 5: return {{32, 79}};
    case 6: return centred(sigmaHz);
    case 7: return centred(alphaHz);
    case 8: return {{8, 13}};
    default: return {{2, 7}};
    }
}

// Levels of every frame by a direct double-precision DFT of the Hann-windowed frame.
std::vector<std::array<int, PowerBandCount>> referenceLevels(const QVector<qint16> &adc, double sigmaHz,
                                                           double alphaHz)
{
    std::vector<std::array<int, PowerBandCount>> out;
    const int n = int(adc.size());
    std::vector<double> cosTable(512), sinTable(512);
    for (int m = 0; m < 512; ++m) {
        cosTable[size_t(m)] = std::cos(2.0 * Pi * m / 512);
        sinTable[size_t(m)] = std::sin(2.0 * Pi * m / 512);
    }
    // One frame per whole 256 samples: n / 256 frames, with frame k covering samples 256k to 256k
    // + 511 and zeros past the signal's end.
    for (int k = 0; k < n / 256; ++k) {
        std::vector<double> x(512, 0.0);
        for (int j = 0; j < 512 && 256 * k + j < n; ++j)
            x[size_t(j)] = 0.5 * (1.0 - std::cos(2.0 * Pi * j / 511)) * adc[256 * k + j];
        std::vector<double> power(257);
        for (int bin = 0; bin <= 256; ++bin) {
            double re = 0.0, im = 0.0;
            for (int j = 0; j < 512; ++j) {
                // (j * bin) % 512 reduces the angle to one period, so every product is found
                // exactly in the 512-entry tables.
                const int m = (j * bin) % 512;
                re += x[size_t(j)] * cosTable[size_t(m)];
                im -= x[size_t(j)] * sinTable[size_t(m)];
            }
            // The squared magnitude of the unnormalised DFT, for bins 0 (DC) to 256 (half the
            // sample rate).
            power[size_t(bin)] = re * re + im * im;
        }
        std::array<int, PowerBandCount> levels{};
        for (int b = 0; b < PowerBandCount; ++b) {
            double sum = 0.0;
            for (auto [lo, hi] : referenceBins(b, sigmaHz, alphaHz))
                for (int bin = lo; bin <= hi; ++bin)
                    sum += power[size_t(bin)];
            // Ten times log10 of the band sum, less a 70 dB floor, at 327.68 levels per dB. A sum
            // of 1e8 gives 80 dB, so 10 * 327.68 = 3276.8, truncated to 3276. An empty or zero
            // band gives 0.
            double v = sum > 0 ? (10.0 * std::log10(sum) - 70.0) * 327.68 : 0.0;
            levels[size_t(b)] = v > 32767 ? 32767 : v < 0 ? 0 : int(v);
        }
        out.push_back(levels);
    }
    return out;
}

}

class TestPowerBand : public QObject {
    Q_OBJECT
private slots:
    void labels();
    void levelScale_data();
    void levelScale();
    void levelAsDefined_data();
    void levelAsDefined();
    void fixedBandsCoverTheirBins();
    void centredRanges_data();
    void centredRanges();
    void frameCount_data();
    void frameCount();
    void appendsToOutputs();
    void alphaSine();
    void alphaOnSigma();
    void mainsInUp_data();
    void mainsInUp();
    void zerosGiveZero();
    void matchesReference_data();
    void matchesReference();
    void oddCentresStayInside_data();
    void oddCentresStayInside();
    void liveFrameMatchesConversion();
    void levelsInPartsAsInOne();
    void callerAloneIsCalledMeanwhile_data();
    void callerAloneIsCalledMeanwhile();
};

void TestPowerBand::labels()
{
    // Listed in enum order, so PowerBand(b) and band index b agree with referenceBins.
    const QStringList expected = {"M2", "M1", "G2", "G1", "UP", "Beta", "Sigma", "Alpha", "Theta", "Delta"};
    for (int b = 0; b < PowerBandCount; ++b)
        QCOMPARE(powerBandLabel(PowerBand(b)), expected[b]);
}

void TestPowerBand::levelScale_data()
{
    QTest::addColumn<double>("power");
    QTest::addColumn<int>("level");
    QTest::newRow("1e7") << 1e7 << 0;
    // Each decade is 10 dB, or 3276.8 levels, so 1e10 gives 30 * 327.68 = 9830.4, truncated to
    // 9830.
    QTest::newRow("1e8") << 1e8 << 3276;
    QTest::newRow("1e10") << 1e10 << 9830;
    QTest::newRow("1e16") << 1e16 << 29491;
    // The top of the scale is 32767 / 327.68 ≈ 99.997 dB above the floor, reached just below 1e17.
    QTest::newRow("9.993e16") << 9.993e16 << 32767;
    QTest::newRow("1e17") << 1e17 << 32767;
    QTest::newRow("1e40") << 1e40 << 32767;
    QTest::newRow("below 70 dB") << 9.9e6 << 0;
    // Zero, negative and NaN powers give 0, and infinity clamps to 32767.
    QTest::newRow("0") << 0.0 << 0;
    QTest::newRow("negative") << -5.0 << 0;
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 0;
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << 32767;
}

void TestPowerBand::levelScale()
{
    QFETCH(double, power);
    QFETCH(int, level);
    QCOMPARE(int(powerToLevel(power)), level);
}

namespace {

// The level as the scale defines it, one log10 a value: what every band-power file holds.
int definedLevel(double power)
{
    const double v = (10.0 * std::log10(power) - 70.0) * 327.68;
    if (v > 32767.0)
        return 32767;
    // The negated test sends NaN, which fails every comparison, to 0. A negative power's log10 is
    // NaN, and log10(0) is -inf.
    if (!(v >= 0.0))
        return 0;
    // Truncates toward zero, as the reference levels do.
    return int(v);
}

}

void TestPowerBand::levelAsDefined_data()
{
    QTest::addColumn<QVector<double>>("powers");
    // Each step of the scale, and the powers a few ulps and a hair of a step around it.
    QVector<double> steps;
    for (int level = 1; level <= 32767; ++level) {
        // The power at which the formula reaches this level exactly, solved back from v = level.
        const double at = std::pow(10.0, (level / 327.68 + 70.0) / 10.0);
        double up = at, down = at;
        // Pushes at itself, then 1, 2 and 3 ulps above and below it.
        for (int k = 0; k < 4; ++k) {
            steps << up << down;
            up = std::nextafter(up, HUGE_VAL);
            down = std::nextafter(down, 0.0);
        }
        // Relative offsets from 1e-12 to 1e-6 straddle each step more widely than a few ulps do.
        for (double r : {1e-12, 1e-10, 1.5e-10, 1e-9, 1e-6})
            steps << at * (1 + r) << at * (1 - r);
    }
    QTest::newRow("steps") << steps;
    // Powers spread evenly in dB from far below the scale to far above it.
    QVector<double> spread;
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> exponent(3.0, 20.0);
    // A million powers uniform in exponent from 1e3 to 1e20, seeded for repeatability. Most fall
    // inside the 70 to 170 dB scale and the rest below or above it.
    for (int i = 0; i < 1000000; ++i)
        spread << std::pow(10.0, exponent(random));
    QTest::newRow("spread") << spread;
    // The table's bucket edges (powers of two and their 2048ths) and what lies outside it.
    QVector<double> edges;
    for (int e = 20; e < 60; ++e) {
        for (int j = 0; j <= 2048; j += 16) {
            // e from 20 to 59 and j from 0 to 2048 in steps of 16 give mantissas 1 + j/2048, each
            // pushed with the neighbouring doubles on both sides.
            const double edge = std::ldexp(1.0 + j / 2048.0, e);
            edges << edge << std::nextafter(edge, 0.0) << std::nextafter(edge, HUGE_VAL);
        }
    }
    // Zero of both signs, a negative, the smallest denormal, the largest double, both infinities
    // and NaN.
    edges << 0.0 << -0.0 << -1.0 << std::numeric_limits<double>::denorm_min() << 1e-300 << 1.0 << 9999999.0
          << 1e7 << std::numeric_limits<double>::max() << std::numeric_limits<double>::infinity()
          << -std::numeric_limits<double>::infinity() << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("edges and outside") << edges;
}

// powerToLevel takes its levels from a table of the scale's steps: it must give every
// power the level the definition gives it.
void TestPowerBand::levelAsDefined()
{
    QFETCH(QVector<double>, powers);
    for (double power : powers) {
        // Exact equality for every power. The first mismatch fails with the power printed to 17
        // significant digits, enough to recover the double.
        if (int(powerToLevel(power)) != definedLevel(power))
            QFAIL(qPrintable(QStringLiteral("power %1: level %2, defined %3")
                                 .arg(power, 0, 'g', 17).arg(powerToLevel(power)).arg(definedLevel(power))));
    }
}

void TestPowerBand::fixedBandsCoverTheirBins()
{
    // With the default centres every bin belongs to exactly one band, except those the
    // table leaves out.
    const PowerBandTable table;
    // Counts how many ranges cover each of the 257 bins.
    std::vector<int> owners(257, 0);
    for (int b = 0; b < PowerBandCount; ++b) {
        const PowerBand band = PowerBand(b);
        for (int i = 0; i < table.rangeCount(band); ++i) {
            const BinRange r = table.range(band, i);
            for (int k = r.first; k <= r.last; ++k)
                ++owners[size_t(k)];
        }
    }
    // Bins no band claims: 0 and 1, 14 and 15, 26 to 31, and 256.
    QSet<int> unowned = {0, 1, 14, 15, 26, 27, 28, 29, 30, 31, 256};
    for (int k = 0; k <= 256; ++k)
        QVERIFY2(owners[size_t(k)] == (unowned.contains(k) ? 0 : 1), qPrintable(QString("bin %1").arg(k)));
    QCOMPARE(table.rangeCount(PowerBand::M2), 0);
    // Sigma's 21..25 is 10.5 to 12.5 Hz around its default 11.5, and Alpha's 16..20 is 8 to 10 Hz
    // around 9.
    QCOMPARE(table.range(PowerBand::Sigma, 0), (BinRange{21, 25}));
    QCOMPARE(table.range(PowerBand::Alpha, 0), (BinRange{16, 20}));
}

void TestPowerBand::centredRanges_data()
{
    QTest::addColumn<float>("centre");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last"); // last < first: empty
    // Expected ranges follow first = max(0, trunc(2(c - 1))) and last = min(256, floor(2(c + 1))).
    // So 9.3 gives 16 and 20; -0.9 gives trunc(-3.8) = -3 → 0 and floor(0.2) = 0; 127.9 gives 253
    // and 257 → 256.
    QTest::newRow("11.5") << 11.5f << 21 << 25;
    QTest::newRow("9.0") << 9.0f << 16 << 20;
    QTest::newRow("9.3 off the grid") << 9.3f << 16 << 20;
    QTest::newRow("1.0") << 1.0f << 0 << 4;
    QTest::newRow("0.5") << 0.5f << 0 << 3;
    QTest::newRow("0") << 0.0f << 0 << 2;
    QTest::newRow("-0.9") << -0.9f << 0 << 0;
    // -5 ends below bin 0 and 200 starts above 256; NaN and the infinities give empty ranges too.
    QTest::newRow("-5") << -5.0f << 0 << -1;
    QTest::newRow("127.9") << 127.9f << 253 << 256;
    QTest::newRow("128.5") << 128.5f << 255 << 256;
    QTest::newRow("200") << 200.0f << 0 << -1;
    QTest::newRow("1e30") << 1e30f << 0 << -1;
    QTest::newRow("-1e30") << -1e30f << 0 << -1;
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << 0 << -1;
    QTest::newRow("inf") << std::numeric_limits<float>::infinity() << 0 << -1;
}

void TestPowerBand::centredRanges()
{
    QFETCH(float, centre);
    QFETCH(int, first);
    QFETCH(int, last);
    const BinRange r = PowerBandTable::centredRange(centre);
    // For empty rows only emptiness is checked, not the first and last the range holds.
    if (last < first) {
        QVERIFY(r.isEmpty());
    } else {
        QCOMPARE(r.first, first);
        QCOMPARE(r.last, last);
    }
}

void TestPowerBand::frameCount_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("values");
    // One value per whole 256 samples: 511 samples give 1 and 2560 (10 s) give 10.
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("255") << 255 << 0;
    QTest::newRow("256") << 256 << 1;
    QTest::newRow("511") << 511 << 1;
    QTest::newRow("512") << 512 << 2;
    QTest::newRow("767") << 767 << 2;
    QTest::newRow("10 s") << 2560 << 10;
}

void TestPowerBand::frameCount()
{
    QFETCH(int, samples);
    QFETCH(int, values);
    Series s;
    computeBandPowers(sine(9.0, 3000.0, samples), s.outputs());
    for (int b = 0; b < PowerBandCount; ++b)
        QCOMPARE(int(s.bands[size_t(b)].size()), values);
    // M2 has no bins, so every value it gets is 0.
    for (qint16 v : s[PowerBand::M2])
        QCOMPARE(v, qint16(0));
}

void TestPowerBand::appendsToOutputs()
{
    Series s;
    // The prefilled values must stay in front, and 512 samples add two more to each band.
    for (auto &band : s.bands)
        band = {-7, -8};
    computeBandPowers(sine(9.0, 3000.0, 512), s.outputs());
    for (auto &band : s.bands) {
        QCOMPARE(int(band.size()), 4);
        QCOMPARE(band[0], qint16(-7));
        QCOMPARE(band[1], qint16(-8));
    }
}

void TestPowerBand::alphaSine()
{
    Series s;
    // 9 Hz falls in bin 18, in the middle of Alpha's 16..20. 256 * 6 samples give six frames, the
    // last half padding.
    computeBandPowers(sine(9.0, 20000.0, 256 * 6), s.outputs());
    // Whole frames (not the zero-padded last one): Alpha far above Sigma, Theta and Beta.
    for (int k = 0; k < 5; ++k) {
        const int alpha = s[PowerBand::Alpha][k];
        QVERIFY2(alpha > 18000, qPrintable(QString::number(alpha))); // about 60 dB above the floor
        // 30 * 327 levels is just under 30 dB.
        QVERIFY(alpha - s[PowerBand::Sigma][k] > 30 * 327);
        QVERIFY(alpha - s[PowerBand::Theta][k] > 30 * 327);
        QVERIFY(alpha - s[PowerBand::Beta][k] > 30 * 327);
    }
}

void TestPowerBand::alphaOnSigma()
{
    Series s;
    const QVector<qint16> adc = sine(11.5, 20000.0, 256 * 4);
    // With both centres at 11.5, both bands get the range 21..25, so their series are identical.
    computeBandPowers(adc, s.outputs(), 11.5f, 11.5f);
    QCOMPARE(s[PowerBand::Alpha], s[PowerBand::Sigma]);
    QVERIFY(s[PowerBand::Alpha][0] > 18000);

    // The centres are taken at the call: the defaults put the sine in Sigma only.
    Series d;
    computeBandPowers(adc, d.outputs());
    QCOMPARE(d[PowerBand::Sigma], s[PowerBand::Sigma]);
    // Under the defaults Alpha covers 16..20, while the 11.5 Hz sine lies in bin 23, outside it.
    QVERIFY(d[PowerBand::Sigma][0] - d[PowerBand::Alpha][0] > 30 * 327);
}

void TestPowerBand::mainsInUp_data()
{
    QTest::addColumn<double>("hz");
    // Each frequency lands in a UP range: 50 Hz in bin 100 (96..104), 60 Hz in 120 (116..124), 100
    // Hz in 200 (192..208), and 120 Hz in 240 (232..248).
    QTest::newRow("50 Hz") << 50.0;
    QTest::newRow("60 Hz") << 60.0;
    QTest::newRow("100 Hz") << 100.0;
    QTest::newRow("120 Hz") << 120.0;
}

void TestPowerBand::mainsInUp()
{
    QFETCH(double, hz);
    Series s;
    computeBandPowers(sine(hz, 10000.0, 256 * 4), s.outputs());
    // Checks only the three whole frames of the four; the fourth frame is half padding.
    for (int k = 0; k < 3; ++k) {
        const int up = s[PowerBand::UP][k];
        QVERIFY(up > 16000);
        for (PowerBand other : {PowerBand::G1, PowerBand::G2, PowerBand::M1})
            QVERIFY2(up - s[other][k] > 30 * 327, qPrintable(powerBandLabel(other)));
    }
}

void TestPowerBand::zerosGiveZero()
{
    Series s;
    // Three frames of zeros: every band sum is 0, and every level is 0.
    computeBandPowers(QVector<qint16>(256 * 3, 0), s.outputs());
    for (auto &band : s.bands)
        QCOMPARE(band, QVector<qint16>(3, 0));
}

void TestPowerBand::matchesReference_data()
{
    QTest::addColumn<float>("sigmaHz");
    QTest::addColumn<float>("alphaHz");
    QTest::newRow("defaults") << 11.5f << 9.0f;
    QTest::newRow("moved") << 13.0f << 7.5f;
    // An Alpha centre of 0 covers bins 0..2, taking in the DC offset and sharing bin 2 with Delta.
    QTest::newRow("off grid") << 12.3f << 0.0f;
}

void TestPowerBand::matchesReference()
{
    QFETCH(float, sigmaHz);
    QFETCH(float, alphaHz);
    // Noise with a DC offset and sines across the bands; ends half a frame into the last second.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 400.0);
    // 1408 samples give n / 256 = 5 frames. The last frame reaches sample 1536, so it is padded
    // with 128 zeros.
    const int n = 256 * 5 + 128;
    QVector<qint16> adc(n);
    for (int i = 0; i < n; ++i) {
        const double t = i / 256.0;
        // 10 Hz is bin 20, 50 Hz is bin 100 in UP, 70.3 Hz falls between bins in G2, and 110 Hz is
        // bin 220 in M1.
        double v = 500.0 + noise(rng) + 3000.0 * std::sin(2 * Pi * 10.0 * t) + 800.0 * std::sin(2 * Pi * 50.0 * t)
                   + 200.0 * std::sin(2 * Pi * 70.3 * t) + 90.0 * std::sin(2 * Pi * 110.0 * t);
        // Clamped to the qint16 range so large noise values cannot wrap.
        adc[i] = qint16(std::clamp(std::lround(v), -32768L, 32767L));
    }
    Series s;
    computeBandPowers(adc, s.outputs(), sigmaHz, alphaHz);
    const auto ref = referenceLevels(adc, sigmaHz, alphaHz);
    QCOMPARE(int(ref.size()), 5);
    for (size_t k = 0; k < ref.size(); ++k)
        for (int b = 0; b < PowerBandCount; ++b) {
            const int got = s.bands[size_t(b)][int(k)];
            // Allows one level of difference between the computed levels and the double-precision
            // reference.
            QVERIFY2(std::abs(got - ref[k][size_t(b)]) <= 1,
                     qPrintable(QString("frame %1 band %2: %3 vs %4").arg(k).arg(b).arg(got).arg(ref[k][size_t(b)])));
        }
}

void TestPowerBand::oddCentresStayInside_data()
{
    QTest::addColumn<float>("centre");
    QTest::newRow("0") << 0.0f;
    QTest::newRow("0.5") << 0.5f;
    QTest::newRow("128.5") << 128.5f;
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("-inf") << -std::numeric_limits<float>::infinity();
}

void TestPowerBand::oddCentresStayInside()
{
    QFETCH(float, centre);
    // Run under the sanitizer build this shows no read outside the 257 bins.
    QVector<qint16> adc = sine(0.5, 3000.0, 256 * 3, 1000.0);
    Series s;
    // Both centres are equal, so Alpha and Sigma must match. A centre of 128.5 gives the range
    // 255..256 at the top edge.
    computeBandPowers(adc, s.outputs(), centre, centre);
    QCOMPARE(int(s[PowerBand::Alpha].size()), 3);
    QCOMPARE(s[PowerBand::Alpha], s[PowerBand::Sigma]);
    if (std::isnan(centre) || std::isinf(centre))
        QCOMPARE(s[PowerBand::Alpha], QVector<qint16>(3, 0)); // an empty range sums to 0
    else if (centre < 1.0f)
        QVERIFY(s[PowerBand::Alpha][0] > 12000); // starts at bin 0: the DC offset is in it
}

void TestPowerBand::liveFrameMatchesConversion()
{
    // The live display measures a single 512-sample frame; it must give what the
    // conversion gives for the same samples.
    const QVector<qint16> adc = sine(21.0, 1500.0, 512 + 256);
    Series s;
    computeBandPowers(adc, s.outputs());
    BandPowerAnalyzer live;
    // Frames start every 256 samples, so the conversion's second frame starts at sample 256.
    // Measuring it before the first shows a frame's levels do not depend on the frame measured
    // before.
    const BandLevels second = live.frameLevels(adc.constData() + 256, 512);
    const BandLevels first = live.frameLevels(adc.constData(), 512);
    // 21 Hz is bin 42, inside Beta's 32..79.
    for (int b = 0; b < PowerBandCount; ++b) {
        QCOMPARE(first[size_t(b)], s.bands[size_t(b)][0]);
        QCOMPARE(second[size_t(b)], s.bands[size_t(b)][1]);
    }
}

// A day's frames are computed in parts side by side, each with an analyser of its own.
void TestPowerBand::levelsInPartsAsInOne()
{
    // Three hours at 256 samples a second plus 100 samples. Every seventh sample is shifted by (i
    // * 37) % 2000 - 1000 so that the frames differ.
    QVector<qint16> adc = sine(9.0, 3000.0, 256 * 3 * 3600 + 100);
    for (int i = 0; i < adc.size(); i += 7)
        adc[i] = qint16(adc[i] + (i * 37) % 2000 - 1000);
    WorkerPool pool(4);
    BandLevelSeries inOne;
    BandLevelSeries inParts;
    // Same centres in both calls; only the pool differs, and every band must match exactly.
    computeBandPowers(adc, inOne.outputs(), 12.0f, 9.5f);
    computeBandPowers(adc, inParts.outputs(), 12.0f, 9.5f, &pool);
    for (int b = 0; b < PowerBandCount; ++b)
        QCOMPARE(inParts.levels[size_t(b)], inOne.levels[size_t(b)]);
}

void TestPowerBand::callerAloneIsCalledMeanwhile_data()
{
    QTest::addColumn<int>("threads");  // 0: no pool
    QTest::newRow("on the calling thread") << 0;
    QTest::newRow("in parts on a pool") << 4;
}

// What runs meanwhile (a GUI thread's events) runs on the calling thread alone, all the
// way through its frames, and changes no level.
void TestPowerBand::callerAloneIsCalledMeanwhile()
{
    QFETCH(int, threads);
    const QVector<qint16> adc = sine(9.0, 3000.0, 256 * 3 * 3600);
    // A pool always exists, but it is passed only for the threaded row.
    WorkerPool pool(std::max(threads, 1));
    WorkerPool *const parts = threads > 0 ? &pool : nullptr;
    BandLevelSeries plain;
    computeBandPowers(adc, plain.outputs(), 12.0f, 9.5f, parts);
    BandLevelSeries watched;
    int calls = 0;
    bool elsewhere = false;
    QThread *const caller = QThread::currentThread();
    // The callback records whether any call came from a thread other than the caller, and counts
    // the calls.
    computeBandPowers(adc, watched.outputs(), 12.0f, 9.5f, parts, [&] {
        elsewhere = elsewhere || QThread::currentThread() != caller;
        ++calls;
    });
    QVERIFY(!elsewhere);
    // The caller's share is a third of the frames at least: a call every few hundred.
    QVERIFY2(calls >= 3 * 3600 / 3 / 256, qPrintable(QString::number(calls)));
    // Running the callback must leave every band's levels as in the plain run.
    for (int b = 0; b < PowerBandCount; ++b)
        QCOMPARE(watched.levels[size_t(b)], plain.levels[size_t(b)]);
}

QTEST_GUILESS_MAIN(TestPowerBand)
#include "tst_powerband.moc"
