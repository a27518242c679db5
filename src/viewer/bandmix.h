#pragma once

#include "signal/powerband.h"

#include <QString>
#include <QVector>

#include <array>

// A weighted sum of the ten band-level series (PowerBand order), entry by entry.
using BandSeriesCopies = std::array<QVector<short>, PowerBandCount>;
using BandCoefficients = std::array<float, PowerBandCount>;

// Copies of the ten series in whole seconds of eight entries: blocks of eight from the
// start, as long as all ten series hold the block completely; the M2 series' trailing
// entries beyond whole blocks are left out. With fewer than eight M2 entries every series
// is copied whole, each with its own length. A null series counts as empty.
BandSeriesCopies copyBandBlocks(const std::array<const QVector<short> *, PowerBandCount> &bands);
// The entries of the whole blocks of eight, from the start, that all ten series hold: the
// length of every copy copyBandBlocks makes of eight or more M2 entries.
qsizetype wholeBandBlockEntries(const std::array<const QVector<short> *, PowerBandCount> &bands);

// The mix over the length of the M2 copy: c(M2) x M2 + c(M1) x M1 + ... accumulated in
// single precision in PowerBand order, the Delta term added in double, then truncated
// toward zero. A copy shorter than M2 contributes 0 past its end; a result outside
// -32768..32767 (or no number) gives -32768. Empty when the memory for the mix cannot be
// had.
QVector<short> mixBands(const BandSeriesCopies &copies, const BandCoefficients &coefficients);

// t truncated toward zero as a signed 16-bit value; -32768 when that lies outside.
short mixSampleValue(double t);
