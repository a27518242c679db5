/*
 * Copies ten band-level series in whole seconds of eight entries and mixes them into one weighted
 * series. bandsOrEmpty puts a shared empty vector in place of any null series, so the block
 * counter and the copier read every band the same way. copyBandBlocks trims each series to the
 * blocks that wholeBandBlockEntries finds in all ten. mixBands then walks the M2 copy's length and
 * reads shorter copies as 0 through entry, and mixSampleValue turns each sum into a 16-bit value.
 */
#include "viewer/bandmix.h"

#include "platform/largepages.h"

#include <cmath>

namespace {

constexpr int EntriesPerSecond = 8;
constexpr int Delta = int(PowerBand::Delta);

short entry(const QVector<short> &series, qsizetype i)
{
    return i < series.size() ? series[i] : short(0);
}

// A null series counts as empty.
std::array<const QVector<short> *, PowerBandCount>
bandsOrEmpty(const std::array<const QVector<short> *, PowerBandCount> &bands)
{
    // A function-local static, so the pointers handed back stay valid after the call returns.
    static const QVector<short> none;
    std::array<const QVector<short> *, PowerBandCount> in;
    for (int b = 0; b < PowerBandCount; ++b)
        in[size_t(b)] = bands[size_t(b)] ? bands[size_t(b)] : &none;
    return in;
}

}

qsizetype wholeBandBlockEntries(const std::array<const QVector<short> *, PowerBandCount> &bands)
{
    const std::array<const QVector<short> *, PowerBandCount> in = bandsOrEmpty(bands);
    const qsizetype n = in[0]->size();
    qsizetype whole = 0;
    // The count stops at the first block that some series lacks. With 20 M2 entries and 17 in
    // another series, blocks ending at 8 and 16 are complete, and 20 / 8 = 2 blocks are tried,
    // giving 16.
    for (qsizetype block = 0; block < n / EntriesPerSecond; ++block) {
        const qsizetype blockEnd = (block + 1) * EntriesPerSecond;
        bool complete = true;
        for (const QVector<short> *series : in)
            complete = complete && series->size() >= blockEnd;
        if (!complete)
            break;
        whole = blockEnd;
    }
    return whole;
}

BandSeriesCopies copyBandBlocks(const std::array<const QVector<short> *, PowerBandCount> &bands)
{
    const std::array<const QVector<short> *, PowerBandCount> in = bandsOrEmpty(bands);
    BandSeriesCopies copies;
    // Below eight M2 entries there is no whole block, so each copy keeps its own length.
    if (in[0]->size() < EntriesPerSecond) {
        for (int b = 0; b < PowerBandCount; ++b)
            copies[size_t(b)] = *in[size_t(b)];
        return copies;
    }
    const qsizetype whole = wholeBandBlockEntries(in);
    for (int b = 0; b < PowerBandCount; ++b)
        copies[size_t(b)] = in[size_t(b)]->mid(0, whole);
    return copies;
}

short mixSampleValue(double t)
{
    const double whole = std::trunc(t);
    // The negated test also catches NaN. For example, t = 40000.7 truncates to 40000 and gives
    // -32768.
    if (!(whole >= -32768.0 && whole <= 32767.0))
        return -32768;
    return short(whole);
}

QVector<short> mixBands(const BandSeriesCopies &copies, const BandCoefficients &coefficients)
{
    const qsizetype n = copies[0].size();
    QVector<short> out;
    // When the room cannot be had, the mix is returned empty.
    if (!reserveSeriesRoom(out, n))
        return out;
    out.resize(n);
    for (qsizetype i = 0; i < n; ++i) {
        // The running sum is a float: rounded to single precision after every band.
        float s = coefficients[0] * float(copies[0][i]);
        // The loop stops before Delta, whose term is added in double below.
        for (int b = 1; b < Delta; ++b)
            s = coefficients[size_t(b)] * float(entry(copies[size_t(b)], i)) + s;
        const double t = double(coefficients[Delta]) * double(entry(copies[Delta], i)) + double(s);
        out[i] = mixSampleValue(t);
    }
    return out;
}
