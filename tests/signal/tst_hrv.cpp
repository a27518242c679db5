// HRV feature levels and the HRV sample writers, against a direct computation here.
#include "convert/hrvoutputs.h"
#include "files/wavfile.h"
#include "signal/hrv.h"
#include "hrvreference.h"

#include "platform/parallel.h"
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <random>

using namespace HrvReference;

namespace {

// HF level of a power on the declared scale, for powers inside 10^9.8062 .. 10^13.8062.
int hfOnScale(double power)
{
    // Gives a quarter of full scale per decade above the lower bound, so 1e11 gives (11 - 9.8062)
    // * 8191.75 ≈ 9779. int() truncates toward zero and nothing is clamped, so it is used only for
    // powers inside the bounds.
    return int((std::log10(power) - 9.8062) * 32767 * 0.25);
}

// Allows one level of difference in each of SDNN, HF and ratio, and prints both values on failure.
// A failing QVERIFY2 returns from this helper only, so the calling test goes on to its own checks
// afterwards.
void compareLevels(const HrvFeatures &f, const Levels &d)
{
    QVERIFY2(std::abs(f.sdnn() - d.sdnn) <= 1, qPrintable(QString("%1 %2").arg(f.sdnn()).arg(d.sdnn)));
    QVERIFY2(std::abs(f.hfPower() - d.hf) <= 1, qPrintable(QString("%1 %2").arg(f.hfPower()).arg(d.hf)));
    QVERIFY2(std::abs(f.lhRatio() - d.lh) <= 1, qPrintable(QString("%1 %2").arg(f.lhRatio()).arg(d.lh)));
}

// The SDNN level as two serial passes in double give it (mean, then squared deviations):
// the levels every HRV file written so far holds.
int twoPassSdnn(const QVector<short> &rr, int w)
{
    // The window is 4096 entries starting at w, and only entries inside the series are read. A
    // negative w reads none at all, even when the window overlaps the start. For example, 1000
    // entries with w = 512 give 488, and w = 2000 gives 0.
    const int available = w < 0 ? 0 : std::clamp(int(rr.size()) - w, 0, 4096);
    double sum = 0.0;
    for (int m = 0; m < available; ++m)
        sum += rr[w + m];
    // Divides by the full window length, not by available, so absent entries count as zeros in the
    // mean.
    const double mean = sum / 4096;
    double squares = 0.0;
    for (int m = 0; m < available; ++m) {
        const double d = rr[w + m] - mean;
        squares += d * d;
    }
    // Each absent entry is a zero whose deviation is -mean, so it adds mean squared: 488 read
    // entries leave 3608 such terms. A window that reads nothing has mean 0 and gives
    // sdnnLevel(0).
    squares += double(4096 - available) * mean * mean;
    return sdnnLevel(std::sqrt(squares / 4096));
}

// The values are the same for a given seed and drawn uniformly from low to high inclusive, so any
// range within -32768..32767 survives the cast to short unchanged.
QVector<short> noise(int entries, int low, int high, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(low, high);
    QVector<short> rr(entries);
    for (short &v : rr)
        v = short(d(rng));
    return rr;
}

} // namespace

// Lets QVector<short> serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(QVector<short>)

class TestHrv : public QObject {
    Q_OBJECT

private slots:
    void levelScales_data();
    void levelScales();
    void sdnnOfConstantSeries_data();
    void sdnnOfConstantSeries();
    void sdnnAsTwoPasses_data();
    void sdnnAsTwoPasses();
    void modulatedSeries_data();
    void modulatedSeries();
    void zeroWindowKeepsRatio();
    void wavFrames();
    void wavRefusesShortRPeak();
    void wavOfEmptySeries();
    void featureSeriesBlocks();
    void featureSeriesAsWindowByWindow_data();
    void featureSeriesAsWindowByWindow();
    void windowLevelsInPartsAsInOne_data();
    void windowLevelsInPartsAsInOne();
    void bandPowersAsFromTheWholeSpectrum_data();
    void bandPowersAsFromTheWholeSpectrum();
};

void TestHrv::levelScales_data()
{
    QTest::addColumn<double>("lf");
    QTest::addColumn<double>("hf");
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("hfLevel");
    QTest::addColumn<int>("ratioLevel");

    // The rows pin the ratio level to about ln(LF/HF) * 32767 / 2, clamped. Ratio e gives 16383,
    // 1/e^2 gives -32767 and 100 gives 32767. LF = 0 gives -32768 and HF = 0 gives 32767.
    QTest::newRow("LF = 0") << 0.0 << 1e11 << 77 << hfOnScale(1e11) << -32768;
    QTest::newRow("HF = 0") << 1e11 << 0.0 << 77 << 0 << 32767;
    // With both bands 0 the ratio is undefined, so the level passed as previous must come back
    // unchanged.
    QTest::newRow("LF + HF = 0 keeps the previous ratio") << 0.0 << 0.0 << 77 << 0 << 77;
    QTest::newRow("equal bands") << 5e10 << 5e10 << 77 << hfOnScale(5e10) << 0;
    QTest::newRow("ratio e") << std::exp(1.0) * 1e10 << 1e10 << 0 << hfOnScale(1e10) << 16383;
    QTest::newRow("ratio 1/e^2: lower end") << 1e10 << std::exp(2.0) * 1e10 << 0 << hfOnScale(std::exp(2.0) * 1e10) << -32767;
    QTest::newRow("ratio beyond e^2") << 1e12 << 1e10 << 0 << hfOnScale(1e10) << 32767;
    // HF powers outside the bounds clamp to 0 and 32767; these levels are written out because
    // hfOnScale does not clamp.
    QTest::newRow("HF below 10^9.8062") << 1e9 << 1e9 << 0 << 0 << 0;
    QTest::newRow("HF above 10^13.8062") << 1e14 << 1e14 << 0 << 32767 << 0;
}

void TestHrv::levelScales()
{
    QFETCH(double, lf);
    QFETCH(double, hf);
    QFETCH(int, previous);
    QFETCH(int, hfLevel);
    QFETCH(int, ratioLevel);
    // Each row allows one level of rounding difference on both scales.
    QVERIFY(std::abs(hfPowerLevel(hf) - hfLevel) <= 1);
    QVERIFY(std::abs(lfHfLevel(lf, hf, short(previous)) - ratioLevel) <= 1);
}

void TestHrv::sdnnOfConstantSeries_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("from");

    // A constant full window has no deviation, so its level must be exactly 0.
    QTest::newRow("full window") << 5000 << 0;
    // Entries past the end count as zeros: the last 128 s of a recording show a jump.
    QTest::newRow("1000 entries") << 1000 << 0;
    // Starting at 512 of 1000 entries reads 488 values of 8000 and pads the rest of the window
    // with zeros.
    QTest::newRow("window behind the end") << 1000 << 512;
    QTest::newRow("window past the end") << 1000 << 2000;
}

void TestHrv::sdnnOfConstantSeries()
{
    QFETCH(int, entries);
    QFETCH(int, from);
    const QVector<short> rr(entries, 8000);
    HrvFeatures f;
    f.compute(rr, from);
    const Levels d = direct(rr, from);
    QVERIFY(std::abs(f.sdnn() - d.sdnn) <= 1);
    // Only a window wholly inside the series is flat. A window reaching past the end mixes 8000s
    // with zero padding and has a positive SD.
    if (entries - from >= 4096)
        QCOMPARE(int(f.sdnn()), 0);
    // A window starting at or past the end reads only padding, so both SDNN and HF must be 0.
    if (from >= entries) {
        QCOMPARE(int(f.sdnn()), 0);
        QCOMPARE(int(f.hfPower()), 0);
    }
}

void TestHrv::sdnnAsTwoPasses_data()
{
    QTest::addColumn<QVector<short>>("rr");
    QTest::addColumn<int>("step");

    QTest::newRow("modulated") << modulatedRr(30000) << 512;
    QTest::newRow("modulated, strong swings") << modulatedRr(20000, 2500, 1800) << 512;
    QTest::newRow("noise around 800 ms") << noise(20000, 6000, 10000, 1) << 512;
    // Full-range noise and the full-scale swing below test the sums at the limits of short.
    QTest::newRow("noise, whole range") << noise(12000, -32768, 32767, 2) << 512;
    QTest::newRow("noise, narrow") << noise(12000, 7999, 8001, 3) << 512;
    // Exact levels: SD = 2500 / 2 of two values, 0 of a flat series, any level near
    // a whole number decided as the two passes decide it.
    QVector<short> twoValues(9000);
    for (int i = 0; i < twoValues.size(); ++i)
        twoValues[i] = short(i % 2 ? 9500 : 7000);
    QTest::newRow("two values") << twoValues << 512;
    QTest::newRow("flat") << QVector<short>(9000, 8000) << 512;
    QVector<short> steps(9000);
    // Steps of 150 every 700 entries (7000, 7150, ...). With step 37 the window start falls at
    // many offsets relative to the steps.
    for (int i = 0; i < steps.size(); ++i)
        steps[i] = short(7000 + (i / 700) * 150);
    QTest::newRow("steps, every offset") << steps << 37;
    QVector<short> ends(9000, -32768);
    // Alternating 32767 and -32768 is the widest deviation a short allows: the mean is near 0 and
    // the SD near 32767.5 before the level scale.
    for (int i = 0; i < ends.size(); i += 2)
        ends[i] = 32767;
    QTest::newRow("full-scale swing") << ends << 512;
    // 3000 entries with step 101: every window is partial, from negative starts through to starts
    // past the end.
    QTest::newRow("shorter than a window") << noise(3000, 6000, 10000, 4) << 101;
}

// The levels are the two passes' own, in every window from before the series to past
// its end: clamped, exact, partly and wholly outside.
void TestHrv::sdnnAsTwoPasses()
{
    QFETCH(QVector<short>, rr);
    QFETCH(int, step);
    HrvFeatures f;
    // Starts 700 entries before the series and stops 600 past its end. This covers negative
    // starts, windows wholly inside, windows partly past the end and windows wholly past it.
    for (int w = -700; w < rr.size() + 600; w += step) {
        f.compute(rr, w);
        const int expected = twoPassSdnn(rr, w);
        // Exact equality with no tolerance: the level must agree with the two passes even where
        // the SD lies near a level boundary. The first mismatching window is reported.
        if (f.sdnn() != expected)
            QFAIL(qPrintable(QString("window at %1: %2, two passes %3").arg(w).arg(f.sdnn()).arg(expected)));
    }
}

void TestHrv::modulatedSeries_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("from");
    QTest::addColumn<double>("hfAmplitude");
    QTest::addColumn<double>("lfAmplitude");
    QTest::addColumn<bool>("onScale");  // no level at a clamp

    QTest::newRow("both bands") << 6000 << 0 << 300.0 << 200.0 << true;
    QTest::newRow("second window") << 6000 << 512 << 300.0 << 200.0 << true;
    QTest::newRow("padded window") << 5000 << 1024 << 300.0 << 200.0 << true;
    QTest::newRow("strong LF") << 6000 << 0 << 200.0 << 400.0 << true;
    // Swings of 4000 push the SD above the SDNN scale, so SDNN must sit at its upper clamp of
    // 32767.
    QTest::newRow("large swing clamps SDNN") << 6000 << 0 << 4000.0 << 4000.0 << false;
}

void TestHrv::modulatedSeries()
{
    QFETCH(int, entries);
    QFETCH(int, from);
    QFETCH(double, hfAmplitude);
    QFETCH(double, lfAmplitude);
    QFETCH(bool, onScale);
    const QVector<short> rr = modulatedRr(entries, hfAmplitude, lfAmplitude);
    HrvFeatures f;
    f.compute(rr, from);
    const Levels d = direct(rr, from);
    compareLevels(f, d);
    // The raw band powers, before the level scale, must agree to a relative 1e-4.
    QVERIFY(std::abs(f.hfBandPower() - d.hfPower) <= 1e-4 * d.hfPower);
    QVERIFY(std::abs(f.lfBandPower() - d.lf) <= 1e-4 * d.lf);
    // On-scale rows require every level to be away from its clamps, so the level comparisons above
    // cannot pass merely because both sides clamp.
    if (onScale) {
        QVERIFY(f.sdnn() > 0 && f.sdnn() < 32767);
        QVERIFY(f.hfPower() > 0 && f.hfPower() < 32767);
        QVERIFY(f.lhRatio() > -32768 && f.lhRatio() < 32767);
    } else {
        QCOMPARE(int(f.sdnn()), 32767);
    }
}

void TestHrv::zeroWindowKeepsRatio()
{
    // A window of zeros: SDNN 0, HF 0, and the ratio of the previous window.
    QVector<short> rr = modulatedRr(4096);
    // Entries 4096 to 12287 are zeros, so the window at 4096 reads only zeros.
    rr.append(QVector<short>(8192, 0));
    HrvFeatures f;
    // Before any compute, the ratio level is 0.
    QCOMPARE(int(f.lhRatio()), 0);
    f.compute(rr, 0);
    const short ratio = f.lhRatio();
    // A nonzero ratio lets keeping it be told apart from a reset to 0.
    QVERIFY(ratio != 0);
    f.compute(rr, 4096);
    QCOMPARE(int(f.sdnn()), 0);
    QCOMPARE(int(f.hfPower()), 0);
    QCOMPARE(f.lhRatio(), ratio);
    // A window outside the series reads nothing of it.
    f.compute(rr, -5);
    QCOMPARE(int(f.sdnn()), 0);
    QCOMPARE(f.lhRatio(), ratio);
    // An empty series also gives HF 0.
    f.compute(QVector<short>(), 0);
    QCOMPARE(int(f.hfPower()), 0);

    // The first window of all zeros gives ratio level 0.
    HrvFeatures first;
    // A new instance's previous ratio is 0, so an all-zero first window has only that 0 to keep.
    first.compute(QVector<short>(100, 0), 0);
    QCOMPARE(int(first.lhRatio()), 0);
}

void TestHrv::wavFrames()
{
    const QVector<short> rr = modulatedRr(1000);
    QVector<short> rPeak(1000);
    for (int e = 0; e < 1000; ++e)
        rPeak[e] = short(e - 500);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        // The header is written on its own with the entry count; writeHrvWav then writes only the
        // samples.
        QCOMPARE(writeWavHeader(out, 32, 5, quint32(rr.size())), 0);
        QCOMPARE(writeHrvWav(out, rr, rPeak), 0);
    }
    // The header's frame count matches the 5000 values written.
    QCOMPARE(bytes.size(), 44 + 5000 * 2);
    // Offset 40 of the 44-byte WAV header holds the data chunk's byte count: 5000 values of 2
    // bytes give 10000.
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(5000 * 2));

    const Levels first = direct(rr, 0);
    // The second window's ratio falls back on the first window's ratio. 1000 - 512 = 488 entries
    // are read and the rest is padding.
    const Levels second = direct(rr, 512, first.lh);  // padded with 3096 zeros
    // Ensures the two windows differ, so the switch of levels at entry 512 is actually tested.
    QVERIFY(first.sdnn != second.sdnn);
    QDataStream in(bytes.mid(44));
    in.setByteOrder(QDataStream::LittleEndian);
    // Each entry is a frame of five values: RR, R peak, and the SDNN, HF and ratio levels of the
    // window its block belongs to.
    for (int e = 0; e < 1000; ++e) {
        qint16 v[5];
        for (qint16 &x : v)
            in >> x;
        QCOMPARE(v[0], rr[e]);
        QCOMPARE(v[1], rPeak[e]);
        // Entries 0 to 511 take the window at 0, and entries 512 to 999 the window at 512.
        const Levels &d = e < 512 ? first : second;
        QVERIFY2(std::abs(v[2] - d.sdnn) <= 1 && std::abs(v[3] - d.hf) <= 1
                     && std::abs(v[4] - d.lh) <= 1,
                 qPrintable(QString("entry %1").arg(e)));
    }
}

void TestHrv::wavRefusesShortRPeak()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The R-peak series is one entry shorter than RR: the writer returns -1 and writes nothing.
    QCOMPARE(writeHrvWav(out, modulatedRr(600), QVector<short>(599, 0)), -1);
    QVERIFY(bytes.isEmpty());
}

void TestHrv::wavOfEmptySeries()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // An empty series succeeds with 0 and writes no bytes.
    QCOMPARE(writeHrvWav(out, {}, {}), 0);
    QVERIFY(bytes.isEmpty());
}

void TestHrv::featureSeriesBlocks()
{
    const QVector<short> rr = modulatedRr(1300);
    // sdnn starts with three stale values; the sizes of 2048 afterwards show the outputs are
    // replaced, not appended to.
    QVector<short> sdnn{1, 2, 3}, hf, lh;
    // Asks for 2048 entries from a 1300-entry series, so the windows at 1024 and 1536 run past its
    // end.
    computeHrvFeatureSeries(rr, 2048, &sdnn, &hf, &lh);
    QCOMPARE(sdnn.size(), 2048);
    QCOMPARE(hf.size(), 2048);
    QCOMPARE(lh.size(), 2048);
    Levels previous;
    // Blocks of 512 entries each hold one window's levels. Each window is checked with the
    // previous window's ratio as its fallback, chained through previous.
    for (int w = 0; w < 2048; w += 512) {
        const Levels d = direct(rr, w, previous.lh);
        for (int e = w; e < w + 512; ++e) {
            QCOMPARE(sdnn[e], sdnn[w]);
            QCOMPARE(hf[e], hf[w]);
            QCOMPARE(lh[e], lh[w]);
        }
        QVERIFY(std::abs(sdnn[w] - d.sdnn) <= 1);
        QVERIFY(std::abs(hf[w] - d.hf) <= 1);
        QVERIFY(std::abs(lh[w] - d.lh) <= 1);
        previous = d;
    }
}

void TestHrv::featureSeriesAsWindowByWindow_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("entries");
    QTest::newRow("shorter than a window") << 300 << 300;
    QTest::newRow("one window") << 4096 << 4096;
    QTest::newRow("a window and one") << 4097 << 4097;
    QTest::newRow("windows past the end") << 5000 << 9000;
    QTest::newRow("no whole block") << 12345 << 12345;
    QTest::newRow("many windows") << 40000 << 40000;
    QTest::newRow("fewer entries than the series") << 20000 << 7000;
}

// The series' windows overlap: whatever it carries on from one window to the next, each
// block gets exactly the levels of its window computed on its own.
void TestHrv::featureSeriesAsWindowByWindow()
{
    QFETCH(int, length);
    QFETCH(int, entries);
    // Seeded with the length, so each row is reproducible.
    std::mt19937 random(length);
    std::uniform_int_distribution<int> rr(5000, 14000);
    QVector<short> series(length);
    for (int i = 0; i < length; ++i)
        series[i] = short(i % 997 < 40 ? 0 : rr(random));
    QVector<short> sdnn, hf, lh;
    computeHrvFeatureSeries(series, entries, &sdnn, &hf, &lh);
    // A single instance steps through the windows in order, so its fallback ratio follows the same
    // chain as the series.
    HrvFeatures fresh;
    // Only the first entry of each block is compared; constancy within a block is checked in
    // featureSeriesBlocks.
    for (int w = 0; w < entries; w += HrvRecomputeEntries) {
        fresh.compute(series, w);
        QCOMPARE(sdnn[w], fresh.sdnn());
        QCOMPARE(hf[w], fresh.hfPower());
        QCOMPARE(lh[w], fresh.lhRatio());
    }
}

void TestHrv::windowLevelsInPartsAsInOne_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("silentBorders");
    QTest::addColumn<int>("pastTheEnd");
    QTest::newRow("two parts") << 2 << false << 0;
    QTest::newRow("four parts") << 4 << false << 0;
    QTest::newRow("four parts, silent across the borders") << 4 << true << 0;
    QTest::newRow("three parts, silent borders, windows past the end") << 3 << true << 40000;
}

// A day's windows are computed in parts side by side; a window without LF and HF power
// keeps the ratio before it, across the border of a part too.
void TestHrv::windowLevelsInPartsAsInOne()
{
    QFETCH(int, threads);
    QFETCH(bool, silentBorders);
    QFETCH(int, pastTheEnd);
    QVector<short> rr = modulatedRr(300000);
    // pastTheEnd adds entries beyond the series, whose windows read only padding.
    const qsizetype entries = rr.size() + pastTheEnd;
    // Ceiling division: the number of windows needed to cover all entries.
    const qsizetype windows = (entries + HrvRecomputeEntries - 1) / HrvRecomputeEntries;
    if (silentBorders) {
        for (int part = 1; part < threads; ++part) {
            // Taken here as the first entry of window index windows * part / threads. The 9000
            // zeros on each side silence the windows around it.
            const qsizetype border = windows * part / threads * HrvRecomputeEntries;
            for (qsizetype e = std::max<qsizetype>(0, border - 9000); e < std::min(rr.size(), border + 9000); ++e)
                rr[e] = 0;
        }
    }
    WorkerPool pool(threads);
    // Computes the same series and entry count once on the calling thread and once split over the
    // pool; every window's three levels must match exactly.
    const QVector<HrvLevels> inOne = computeHrvWindowLevels(rr, entries);
    const QVector<HrvLevels> inParts = computeHrvWindowLevels(rr, entries, &pool);
    QCOMPARE(inParts.size(), inOne.size());
    int kept = 0;
    for (qsizetype j = 0; j < inOne.size(); ++j) {
        QCOMPARE(inParts[j].sdnn, inOne[j].sdnn);
        QCOMPARE(inParts[j].hfPower, inOne[j].hfPower);
        QCOMPARE(inParts[j].lhRatio, inOne[j].lhRatio);
        // Counts windows after the first that have no HF power and the same ratio as the window
        // before, i.e. windows that kept the previous ratio.
        kept += j > 0 && inOne[j].hfPower == 0 && inOne[j].lhRatio == inOne[j - 1].lhRatio;
    }
    // Kept ratios must occur in exactly the rows with silent borders, so the carry across a part
    // border is exercised there.
    QCOMPARE(kept > 0, silentBorders);
}

void TestHrv::bandPowersAsFromTheWholeSpectrum_data()
{
    QTest::addColumn<QVector<short>>("rr");
    QTest::addColumn<int>("window");
    QTest::newRow("noise") << noise(8192, 5000, 14000, 3) << 512;
    QTest::newRow("modulated") << modulatedRr(9000) << 1024;
    // The window at 3584 of a 5000-entry series reads 1416 entries; the rest is padding.
    QTest::newRow("a window past the end") << modulatedRr(5000) << 3584;
    QTest::newRow("full scale") << noise(4096, -32768, 32767, 4) << 0;
    QTest::newRow("zeros") << QVector<short>(4096, 0) << 0;
}

// HrvFeatures computes the powers of the LF and HF bins alone: their sums must be those
// of the same bins of RealFft::power's whole spectrum.
void TestHrv::bandPowersAsFromTheWholeSpectrum()
{
    QFETCH(QVector<short>, rr);
    QFETCH(int, window);
    HrvFeatures features;
    features.compute(rr, window);
    RealFft fft(HrvWindowEntries);
    const std::vector<float> hann = hannWindow(HrvWindowEntries);
    // Uses the same available count as the window it checks, so the reference input is padded in
    // the same way.
    const int available = std::clamp(int(rr.size()) - window, 0, HrvWindowEntries);
    fft.setWindowedInput(rr.constData() + window, available, hann.data());
    std::vector<float> power(size_t(fft.binCount()));
    fft.power(power.data());
    double lf = 0.0;
    // Sums in double, in ascending bin order; exact equality needs the same order of addition.
    for (int k = HrvLfFirstBin; k <= HrvLfLastBin; ++k)
        lf += power[size_t(k)];
    double hf = 0.0;
    for (int k = HrvHfFirstBin; k <= HrvHfLastBin; ++k)
        hf += power[size_t(k)];
    // Exactly: QCOMPARE would allow a relative 1e-12.
    QVERIFY2(features.lfBandPower() == lf, qPrintable(QString::number(features.lfBandPower() - lf)));
    QVERIFY2(features.hfBandPower() == hf, qPrintable(QString::number(features.hfBandPower() - hf)));
}

QTEST_GUILESS_MAIN(TestHrv)
#include "tst_hrv.moc"
