#include "platform/fft.h"

#include "addressspace.h"

#include <QtTest>

#include <cmath>
#include <new>
#include <random>

namespace {

// Direct DFT in double precision: X_k = sum x_j e^{-2 pi i jk/n}.
std::vector<std::complex<double>> directDft(const std::vector<float> &x, int bins)
{
    const int n = int(x.size());
    const double pi = std::acos(-1.0);
    std::vector<std::complex<double>> out(static_cast<size_t>(bins));
    for (int k = 0; k < bins; ++k) {
        std::complex<double> sum;
        for (int j = 0; j < n; ++j) {
            const double a = -2.0 * pi * double((qint64(j) * k) % n) / n;
            sum += double(x[size_t(j)]) * std::complex<double>(std::cos(a), std::sin(a));
        }
        out[size_t(k)] = sum;
    }
    return out;
}

}

class TestFft : public QObject {
    Q_OBJECT
private slots:
    void matchesDirectDft_data();
    void matchesDirectDft();
    void unscaledAndUnwindowed();
    void reusedPlanKeepsResults();
    void windowedInput();
    void invalidSizes();
    void hann();
    void underAnAddressSpaceBound_data();
    void underAnAddressSpaceBound();
};

void TestFft::matchesDirectDft_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("512") << 512;
    QTest::newRow("4096") << 4096;
}

void TestFft::matchesDirectDft()
{
    QFETCH(int, size);
    std::mt19937 rng(size);
    std::uniform_real_distribution<float> dist(-30000.0f, 30000.0f);
    std::vector<float> x(static_cast<size_t>(size));
    for (float &v : x)
        v = dist(rng);

    RealFft fft(size);
    QCOMPARE(fft.size(), size);
    QCOMPARE(fft.binCount(), size / 2 + 1);
    std::vector<std::complex<float>> out(static_cast<size_t>(fft.binCount()));
    fft.forward(x.data(), out.data());
    const auto ref = directDft(x, fft.binCount());

    // Relative to the largest magnitude a random frame gives (about sqrt(n) * rms).
    const double tolerance = 1e-5 * 30000.0 * size;
    for (int k = 0; k < fft.binCount(); ++k) {
        const std::complex<double> got(out[size_t(k)].real(), out[size_t(k)].imag());
        if (std::abs(got - ref[size_t(k)]) > tolerance)
            QFAIL(qPrintable(QString("bin %1 differs: %2 vs %3").arg(k).arg(std::abs(got)).arg(std::abs(ref[size_t(k)]))));
    }

    // power() gives re^2 + im^2 of the same bins, and leaves the input as it was.
    std::copy(x.begin(), x.end(), fft.input());
    std::vector<float> power(static_cast<size_t>(fft.binCount()));
    fft.power(power.data());
    for (int k = 0; k < fft.binCount(); ++k) {
        const double expected = std::norm(ref[size_t(k)]);
        QVERIFY2(std::abs(power[size_t(k)] - expected) <= 1e-4 * expected + 2.0 * tolerance * std::abs(ref[size_t(k)]) + 1.0,
                 qPrintable(QString("power of bin %1").arg(k)));
    }
    QVERIFY(std::equal(x.begin(), x.end(), fft.input()));
}

void TestFft::unscaledAndUnwindowed()
{
    RealFft fft(512);
    // A constant frame: all its energy in bin 0, equal to the plain sum (no 1/n, no window).
    std::fill(fft.input(), fft.input() + 512, 2.0f);
    fft.transform();
    QCOMPARE(fft.output()[0].real(), 1024.0f);
    QCOMPARE(fft.output()[0].imag(), 0.0f);
    for (int k = 1; k <= 256; ++k)
        QVERIFY(std::abs(fft.output()[k]) < 1e-3f);

    // A cosine on bin 10 of amplitude 1: n/2 in bin 10 and in no other.
    const double pi = std::acos(-1.0);
    for (int j = 0; j < 512; ++j)
        fft.input()[j] = float(std::cos(2.0 * pi * 10 * j / 512));
    fft.transform();
    QVERIFY(std::abs(std::abs(fft.output()[10]) - 256.0f) < 1e-3f);
    for (int k = 0; k <= 256; ++k)
        if (k != 10)
            QVERIFY(std::abs(fft.output()[k]) < 1e-3f);
}

void TestFft::reusedPlanKeepsResults()
{
    std::vector<float> a(512), b(512);
    for (int j = 0; j < 512; ++j) {
        a[size_t(j)] = float(j % 37) - 18.0f;
        b[size_t(j)] = float((j * 13) % 101);
    }
    RealFft first(512);
    std::vector<std::complex<float>> ra(257), rb(257), again(257);
    first.forward(a.data(), ra.data());
    {
        // A second object of the same size shares the plan; it must not disturb the first.
        RealFft second(512);
        second.forward(b.data(), rb.data());
    }
    first.forward(a.data(), again.data());
    QVERIFY(ra == again);
    QVERIFY(ra != rb);

    // Resizing gives the other size's bins; resizing back gives the first result again.
    QVERIFY(first.setSize(4096));
    QCOMPARE(first.binCount(), 2049);
    QVERIFY(first.setSize(512));
    first.forward(a.data(), again.data());
    QVERIFY(ra == again);
}

void TestFft::windowedInput()
{
    RealFft fft(16);
    std::fill(fft.input(), fft.input() + 16, 99.0f);
    std::vector<float> window(16);
    std::vector<qint16> samples(16);
    for (int i = 0; i < 16; ++i) {
        window[size_t(i)] = 0.25f * float(i);
        samples[size_t(i)] = qint16(i % 2 ? -32768 : 1000 + i);
    }
    // Thirteen samples: the vector part, the scalar rest, then zeros.
    fft.setWindowedInput(samples.data(), 13, window.data());
    for (int i = 0; i < 16; ++i)
        QCOMPARE(fft.input()[i], i < 13 ? window[size_t(i)] * float(samples[size_t(i)]) : 0.0f);
    fft.setWindowedInput(samples.data(), 40, window.data()); // clamped to the size
    QCOMPARE(fft.input()[15], window[15] * float(samples[15]));
    fft.setWindowedInput(nullptr, -3, window.data());
    QVERIFY(std::all_of(fft.input(), fft.input() + 16, [](float v) { return v == 0.0f; }));
}

void TestFft::invalidSizes()
{
    RealFft none;
    QCOMPARE(none.size(), 0);
    QCOMPARE(none.binCount(), 0);
    none.transform(); // without a transform: nothing happens
    for (int size : {-512, 0, 511}) {
        RealFft fft(512);
        QVERIFY(!fft.setSize(size));
        QCOMPARE(fft.size(), 0);
        QCOMPARE(fft.binCount(), 0);
        float power = -1.0f;
        fft.power(&power);
        QCOMPARE(power, -1.0f);
    }
}

void TestFft::hann()
{
    const std::vector<float> w = hannWindow(512);
    QCOMPARE(int(w.size()), 512);
    QCOMPARE(w[0], 0.0f);
    QVERIFY(std::abs(w[511]) < 1e-7f); // the divisor is n - 1: both ends are zero
    for (int i = 0; i < 512; ++i)
        QVERIFY(std::abs(w[size_t(i)] - w[size_t(511 - i)]) < 1e-6f);
    const double pi = std::acos(-1.0);
    QVERIFY(std::abs(w[100] - 0.5 * (1.0 - std::cos(2.0 * pi * 100 / 511))) < 1e-7);
    QCOMPARE(hannWindow(1), std::vector<float>(1, 1.0f));
    QVERIFY(hannWindow(0).empty());
}

namespace {
// Set in the fresh process that transforms under a bound.
const char kBoundChildVariable[] = "TAMRELO_FFT_BOUND_CHILD";
}

void TestFft::underAnAddressSpaceBound_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("planned");  // one of the program's sizes, planned as it loaded
    QTest::newRow("512") << 512 << true;
    QTest::newRow("4096") << 4096 << true;
    QTest::newRow("1000, not planned yet") << 1000 << false;
}

// FFTW's planner ends the process when it cannot have its memory. In a fresh process
// whose address space is bound to what it holds and 256 KiB more (room for a transform's
// buffers, not for the planner), the program's sizes transform as without the bound,
// having been planned as it loaded; a size not planned yet is std::bad_alloc, and the
// process goes on.
void TestFft::underAnAddressSpaceBound()
{
    QFETCH(int, size);
    QFETCH(bool, planned);
    IN_A_FRESH_PROCESS_UNDER_A_BOUND(kBoundChildVariable);
    std::vector<float> x(static_cast<size_t>(size));
    for (int j = 0; j < size; ++j)
        x[size_t(j)] = float((j * 7919) % 2001) - 1000.0f;
    std::vector<std::complex<float>> out(static_cast<size_t>(size / 2 + 1));
    const std::vector<std::complex<double>> expected = directDft(x, size / 2 + 1);
    QVERIFY(boundAddressSpace(256 * 1024));
    bool threw = false;
    try {
        RealFft fft(size);
        fft.forward(x.data(), out.data());
    } catch (const std::bad_alloc &) {
        threw = true;
    }
    QVERIFY(boundAddressSpace(-1));
    QCOMPARE(threw, !planned);
    if (!planned)
        return;
    for (size_t k = 0; k < out.size(); ++k)
        QVERIFY(std::abs(std::complex<double>(out[k]) - expected[k]) < 1e-4 * double(size) * 1000.0);
}

QTEST_GUILESS_MAIN(TestFft)
#include "tst_fft.moc"
