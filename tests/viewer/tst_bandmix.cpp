// The band mix: the copies in whole seconds, the weighted sum and its 16-bit rule.
#include "viewer/bandmix.h"
#include "viewer/fieldnumber.h"
#include "addresssanitizer.h"
#include "addressspace.h"

#include <QtTest>

#include <limits>

// Registering both array types lets QTest carry them as data columns in mix_data and fetch them in
// mix.
Q_DECLARE_METATYPE(BandCoefficients)
Q_DECLARE_METATYPE(BandSeriesCopies)

namespace {

using Lengths = QList<int>;

// Ten series; series b holds the values 100 * b + i.
std::array<QVector<short>, PowerBandCount> bands(const Lengths &lengths)
{
    // Band b gets lengths[b] entries counting up from 100 * b, so band 3 of length 2 holds 300,
    // 301; lengths needs at least PowerBandCount entries.
    std::array<QVector<short>, PowerBandCount> out;
    for (int b = 0; b < PowerBandCount; ++b)
        for (int i = 0; i < lengths[b]; ++i)
            out[size_t(b)].append(short(100 * b + i));
    return out;
}

// The pointers aim into s, so s must outlive every use of the returned array.
std::array<const QVector<short> *, PowerBandCount> pointers(const std::array<QVector<short>, PowerBandCount> &s)
{
    std::array<const QVector<short> *, PowerBandCount> p;
    for (int b = 0; b < PowerBandCount; ++b)
        p[size_t(b)] = &s[size_t(b)];
    return p;
}

// One entry per band.
BandSeriesCopies single(std::array<short, PowerBandCount> values)
{
    // Each copy holds one entry, so mixBands over this yields exactly one value.
    BandSeriesCopies c;
    for (int b = 0; b < PowerBandCount; ++b)
        c[size_t(b)] = {values[size_t(b)]};
    return c;
}

BandCoefficients only(PowerBand band, float c)
{
    // Value-initialised, so every band but the chosen one weighs 0.
    BandCoefficients k{};
    k[size_t(band)] = c;
    return k;
}

}

// Each slot ending in _data fills the table that QTest then runs its namesake over, once per row.
class TestBandMix : public QObject {
    Q_OBJECT
private slots:
    void copy_data();
    void copy();
    void nullSeriesCountsAsEmpty();
    void mix_data();
    void mix();
    void shorterCopiesCountAsZero();
    void mixThatCannotBeHad();
    void fieldNumber_data();
    void fieldNumber();
};

void TestBandMix::copy_data()
{
    QTest::addColumn<Lengths>("lengths");
    QTest::addColumn<Lengths>("copied");

    const Lengths all20 = {20, 20, 20, 20, 20, 20, 20, 20, 20, 20};
    QTest::newRow("20 entries give two blocks") << all20 << Lengths(10, 16);
    QTest::newRow("8 entries") << Lengths(10, 8) << Lengths(10, 8);
    QTest::newRow("fewer than 8: each whole") << Lengths{5, 5, 3, 5, 7, 5, 0, 5, 5, 2}
                                              << Lengths{5, 5, 3, 5, 7, 5, 0, 5, 5, 2};
    // The band of 23 cannot complete entries 16..23, so every band stops at two blocks, 16
    // entries.
    QTest::newRow("a band one short of the third block") << Lengths{24, 24, 24, 24, 24, 24, 24, 24, 23, 24}
                                                         << Lengths(10, 16);
    // One band of 7 lacks even the first block of 8, and every band then gets nothing, while the
    // row above with all bands under 8 copies each band whole.
    QTest::newRow("a short band stops before the first block") << Lengths{16, 16, 16, 7, 16, 16, 16, 16, 16, 16}
                                                               << Lengths(10, 0);
    // M2 is index 0 here: its 17 entries hold two whole blocks, so the bands of 40 are cut to 16
    // as well.
    QTest::newRow("longer bands are cut to M2's blocks") << Lengths{17, 40, 40, 40, 40, 40, 40, 40, 40, 40}
                                                         << Lengths(10, 16);
}

void TestBandMix::copy()
{
    QFETCH(Lengths, lengths);
    QFETCH(Lengths, copied);

    const auto in = bands(lengths);
    const BandSeriesCopies out = copyBandBlocks(pointers(in));
    for (int b = 0; b < PowerBandCount; ++b) {
        QCOMPARE(out[size_t(b)].size(), qsizetype(copied[b]));
        // Besides the length, the copy must match the series' own first entries, value for value.
        QCOMPARE(out[size_t(b)], in[size_t(b)].mid(0, copied[b]));
    }
}

void TestBandMix::nullSeriesCountsAsEmpty()
{
    const auto in = bands(Lengths(10, 16));
    auto p = pointers(in);
    // One null series among full ones empties every copy, as the short band does in copy_data.
    p[size_t(PowerBand::Alpha)] = nullptr;
    const BandSeriesCopies out = copyBandBlocks(p);
    for (const QVector<short> &c : out)
        QVERIFY(c.isEmpty());
}

void TestBandMix::mix_data()
{
    QTest::addColumn<BandSeriesCopies>("copies");
    QTest::addColumn<BandCoefficients>("coefficients");
    QTest::addColumn<int>("expected");

    // With all coefficients 1 the sum is 11 * (1 + 2 + ... + 10) = 605.
    const BandSeriesCopies plain = single({11, 22, 33, 44, 55, 66, 77, 88, 99, 110});
    QTest::newRow("all zero") << plain << BandCoefficients{} << 0;
    QTest::newRow("1 on one band reproduces it") << plain << only(PowerBand::Sigma, 1.0f) << 77;
    QTest::newRow("weighted sum") << plain << BandCoefficients{1, 1, 1, 1, 1, 1, 1, 1, 1, 1} << 605;
    // Out-of-range results on either side, and an infinite one, give -32768 rather than the
    // nearest bound; in range, fractions truncate toward zero (32767.5 gives 32767).
    QTest::newRow("2 x 20000 gives -32768") << single({0, 20000, 0, 0, 0, 0, 0, 0, 0, 0})
                                            << only(PowerBand::M1, 2.0f) << -32768;
    QTest::newRow("below the range gives -32768") << single({0, 0, 0, 0, 0, 0, 0, 0, 0, -20000})
                                                  << only(PowerBand::Delta, 2.0f) << -32768;
    QTest::newRow("-1 x 100") << single({0, 0, 0, 0, 0, 0, 0, 0, 0, 100}) << only(PowerBand::Delta, -1.0f) << -100;
    QTest::newRow("0.5 x 3 truncates") << single({0, 0, 0, 0, 0, 0, 0, 0, 0, 3}) << only(PowerBand::Delta, 0.5f)
                                       << 1;
    QTest::newRow("-0.5 x 3 truncates toward zero") << single({3, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                                                    << only(PowerBand::M2, -0.5f) << -1;
    QTest::newRow("32767.5 truncates into range") << single({0, 0, 0, 0, 0, 0, 0, 0, 0, 1})
                                                  << only(PowerBand::Delta, 32767.5f) << 32767;
    QTest::newRow("-32767.9 truncates toward zero") << single({0, 0, 0, 0, 0, 0, 0, 0, 0, -1})
                                                    << only(PowerBand::Delta, 32767.9f) << -32767;
    QTest::newRow("32768 gives -32768") << single({0, 0, 0, 0, 0, 0, 0, 0, 0, 1}) << only(PowerBand::Delta, 32768.0f)
                                        << -32768;
    QTest::newRow("infinite coefficient") << single({0, 0, 0, 0, 0, 0, 0, 0, 0, 5})
                                          << only(PowerBand::Delta, std::numeric_limits<float>::infinity())
                                          << -32768;
    // 2^24 + 1 + 1 + ... stays 2^24 in single precision, so the eight ones are lost before
    // Delta takes 2^24 away again (a double sum would give 8).
    QTest::newRow("sum kept in single precision")
        << single({16384, 1, 1, 1, 1, 1, 1, 1, 1, 16384}) << BandCoefficients{1024, 1, 1, 1, 1, 1, 1, 1, 1, -1024}
        << 0;
    // The Delta term is not rounded to single precision: 3 * 2^24 - 50331645 = 3 (a float
    // product would be -50331644, giving 4).
    QTest::newRow("Delta term in double") << single({16384, 0, 0, 0, 0, 0, 0, 0, 0, -3})
                                          << BandCoefficients{3072, 0, 0, 0, 0, 0, 0, 0, 0, 16777215} << 3;
}

void TestBandMix::mix()
{
    QFETCH(BandSeriesCopies, copies);
    QFETCH(BandCoefficients, coefficients);
    QFETCH(int, expected);

    const QVector<short> out = mixBands(copies, coefficients);
    // The single-entry copies from single() give a one-value result.
    QCOMPARE(out.size(), qsizetype(1));
    QCOMPARE(int(out[0]), expected);
}

void TestBandMix::shorterCopiesCountAsZero()
{
    // Fewer than eight M2 entries: the copies keep their own lengths, and the mix runs over
    // M2's, reading 0 past the end of a shorter copy.
    const auto in = bands(Lengths{5, 5, 5, 5, 5, 5, 5, 5, 5, 2});
    const BandSeriesCopies copies = copyBandBlocks(pointers(in));
    // Only Delta and M2 weigh anything; entry 3, for one, gives 0 from Delta, past its two
    // entries, plus 3 * 0.5 = 1.5, truncated to 1.
    BandCoefficients c{};
    c[size_t(PowerBand::Delta)] = 1.0f;
    c[size_t(PowerBand::M2)] = 0.5f;
    const QVector<short> out = mixBands(copies, c);
    QCOMPARE(out, (QVector<short>{900, 901, 1, 1, 2})); // Delta 900, 901; M2 0..4 halved
}

void TestBandMix::mixThatCannotBeHad()
{
    if (kAddressSanitized)
        QSKIP("an AddressSanitizer build cannot run under an address-space limit");
    // In a child process: its address space is bounded, and a crash must not end the test.
    const ChildEnd end = inForkedChild([] {
        // Large blocks each get a mapping of their own: the bound leaves what it says.
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        // A mix over 40 million M2 entries takes 80 MB: more than the heap of another
        // thread's allocator, which a failed mapping could fall back on, ever reserves.
        BandSeriesCopies copies;
        // copies[0] is M2, 40 << 20 = 41943040 entries, and the 2-byte shorts of the mix then come
        // to 83886080 bytes.
        copies[0].resize(qsizetype(40) << 20);
        BandCoefficients c{};
        c[0] = 2.0f;
        // The bound of 4 << 20 = 4194304 bytes is far under what the mix needs; exit code 3 marks
        // a bound that could not be set.
        if (!boundAddressSpace(qint64(4) << 20))
            return 3;
        // Under the bound the mix must come back empty rather than crash; code 4 marks a result
        // that was made anyway.
        const QVector<short> none = mixBands(copies, c);
        // The -1 call comes before the next mix, which allocates again; code 5 marks that later
        // small mix going wrong.
        boundAddressSpace(-1);
        if (!none.isEmpty())
            return 4;
        // A mix that fits is made as ever.
        if (mixBands(single({7, 0, 0, 0, 0, 0, 0, 0, 0, 0}), c) != QVector<short>{14})
            return 5;
        return 0;
    });
    // ended is false when the child did not finish; exited false means a signal ended it, whose
    // number the message gives.
    QVERIFY2(end.ended, "the mix did not end");
    QVERIFY2(end.exited, qPrintable(QStringLiteral("child signal %1").arg(end.signal)));
    // Code 0 is the child's only success; 3, 4 and 5 each name the step that failed.
    QCOMPARE(end.code, 0);
}

void TestBandMix::fieldNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("value");

    QTest::newRow("0") << "0" << 0.0f;
    QTest::newRow("fraction") << "0.25" << 0.25f;
    QTest::newRow("negative") << "-1.5" << -1.5f;
    QTest::newRow("exponent") << "1e3" << 1000.0f;
    // Only text that is a number as a whole counts: trailing text, empty text and "nan" all give
    // 0.
    QTest::newRow("no number") << "abc" << 0.0f;
    QTest::newRow("number then text") << "2x" << 0.0f;
    QTest::newRow("empty") << "" << 0.0f;
    QTest::newRow("not a number") << "nan" << 0.0f;
}

void TestBandMix::fieldNumber()
{
    QFETCH(QString, text);
    QFETCH(float, value);
    // The leading :: reaches the free function, which the slot of the same name would otherwise
    // hide.
    QCOMPARE(::fieldNumber(text), value);
}

// The tests need no application object, so the main made here creates none; the moc include that
// follows is needed because the Q_OBJECT class lives in this source file.
QTEST_APPLESS_MAIN(TestBandMix)
#include "tst_bandmix.moc"
