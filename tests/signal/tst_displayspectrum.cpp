/*
 * Checks DisplaySpectrum::compute, which turns a 512-sample qint16 or float frame into BinCount
 * display values. directValue recomputes one bin in double with a Hann window, then maps its power
 * p to (10 log10 p - 70 - offset + 10 log10(k + 1)) * scale, or to 0 when p is 0. The sine test
 * holds compute to that within a tolerance. The table test checks that binLogTable entries 0, 9
 * and 256 equal 10 log10(k + 1): 0, 10 and about 24.099.
 */
#include "signal/displayspectrum.h"

#include <QtTest>

#include <cmath>
#include <complex>

namespace {

const double Pi = std::acos(-1.0);

// The display value of bin k computed directly: Hann (divisor 511), DFT in double.
double directValue(const std::vector<double> &x, int k, double offset, double scale)
{
    std::complex<double> sum;
    for (int j = 0; j < 512; ++j) {
        const double w = 0.5 * (1.0 - std::cos(2.0 * Pi * j / 511.0));
        // Reducing j * k modulo 512 keeps the angle within one turn, so cos and sin always get a
        // small argument.
        const double a = -2.0 * Pi * double((j * k) % 512) / 512.0;
        sum += w * x[size_t(j)] * std::complex<double>(std::cos(a), std::sin(a));
    }
    const double p = std::norm(sum);
    return p > 0.0 ? (10.0 * std::log10(p) - 70.0 - offset + 10.0 * std::log10(k + 1.0)) * scale : 0.0;
}

}

class TestDisplaySpectrum : public QObject {
    Q_OBJECT
private slots:
    void binLogTable();
    void zeroFrame();
    void sineMatchesDirectTransform_data();
    void sineMatchesDirectTransform();
    void frameIsKept();
};

void TestDisplaySpectrum::binLogTable()
{
    const double *t = DisplaySpectrum::binLogTable();
    QCOMPARE(t[0], 0.0);
    QVERIFY(qAbs(t[9] - 10.0) < 1e-12);
    QVERIFY(qAbs(t[256] - 24.099) < 1e-3);
}

void TestDisplaySpectrum::zeroFrame()
{
    DisplaySpectrum s;
    std::vector<qint16> frame(512, 0);
    std::vector<double> out(DisplaySpectrum::BinCount, -1.0);
    // With zero power in every bin, each output must be 0 rather than a logarithm of zero, and
    // every -1 placeholder must be overwritten.
    s.compute(frame.data(), 0.0, 8.0, out.data());
    for (double v : out)
        QCOMPARE(v, 0.0);
}

void TestDisplaySpectrum::sineMatchesDirectTransform_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("scale");
    QTest::newRow("live defaults") << 0.0 << 8.0;
    QTest::newRow("offset and gain") << 12.5 << 0.75;
}

void TestDisplaySpectrum::sineMatchesDirectTransform()
{
    QFETCH(double, offset);
    QFETCH(double, scale);
    // 10 Hz at 256 Hz: bin 20.
    std::vector<qint16> frame(512);
    std::vector<float> frameF(512);
    std::vector<double> x(512);
    for (int j = 0; j < 512; ++j) {
        // 10 Hz sampled at 256 Hz over 512 samples is exactly 20 cycles, so the peak falls on bin
        // 20.
        frame[size_t(j)] = qint16(std::lround(8000.0 * std::sin(2.0 * Pi * 10.0 * j / 256.0)));
        // The float frame holds the same integer values, so both overloads must give equal
        // outputs.
        frameF[size_t(j)] = float(frame[size_t(j)]);
        x[size_t(j)] = double(frame[size_t(j)]);
    }
    DisplaySpectrum s;
    std::vector<double> out(DisplaySpectrum::BinCount);
    std::vector<double> outF(DisplaySpectrum::BinCount);
    s.compute(frame.data(), offset, scale, out.data());
    s.compute(frameF.data(), offset, scale, outF.data());

    int peak = 0;
    for (int k = 1; k < DisplaySpectrum::BinCount; ++k)
        if (out[size_t(k)] > out[size_t(peak)])
            peak = k;
    QCOMPARE(peak, 20);
    for (int k : {0, 1, 19, 20, 21, 100, 256}) {
        const double expected = directValue(x, k, offset, scale);
        // Single-precision transform: within 0.05 dB before scaling at the peak and its
        // neighbours, more where the power is tiny.
        const double tolerance = (k >= 19 && k <= 21 ? 0.05 : 1.0) * std::abs(scale);
        QVERIFY2(std::abs(out[size_t(k)] - expected) < tolerance,
                 qPrintable(QString("bin %1: %2 against %3").arg(k).arg(out[size_t(k)]).arg(expected)));
        QCOMPARE(outF[size_t(k)], out[size_t(k)]);
    }
}

// compute must leave a float input frame unchanged.
void TestDisplaySpectrum::frameIsKept()
{
    std::vector<float> frame(512);
    for (int j = 0; j < 512; ++j)
        frame[size_t(j)] = float(j - 256);
    const std::vector<float> copy = frame;
    DisplaySpectrum s;
    std::vector<double> out(DisplaySpectrum::BinCount);
    s.compute(frame.data(), 0.0, 1.0, out.data());
    QCOMPARE(frame, copy);
}

QTEST_APPLESS_MAIN(TestDisplaySpectrum)
#include "tst_displayspectrum.moc"
