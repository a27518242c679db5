#pragma once

#include "signal/displayspectrum.h"

#include <QVector>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

// The columns of the offline spectrogram: one display spectrum (DisplaySpectrum) per
// analysis frame of a span of a recorded ADC series. The series holds 64 samples per
// packet time: sample k belongs to the packet times[k / 64].

// The samples of a span: from the first packet whose time is not before start, as long as
// the packets' times do not pass end. count 0 when nothing of the series lies there.
struct SpectrogramSpan {
    qsizetype first = 0;
    qsizetype count = 0;
    bool operator==(const SpectrogramSpan &o) const { return first == o.first && count == o.count; }
};
SpectrogramSpan spectrogramSpan(const QVector<short> &series, const QVector<qint64> &times, qint64 start,
                                qint64 end);

// Spacing factor of the frames over n samples: (whole seconds - 1) / 720, at least 1. Up to
// 721 s the frames lie one second apart and overlap by half; longer spans are thinned so
// that at most 720 frames spread over them.
float spectrogramHop(qsizetype n);

// Where the frames of a span of n samples begin (offsets into the span), at most
// maxColumns of them. A frame counts only when at least one sample of the span follows
// it, so a span of 512 samples or fewer has none.
std::vector<qsizetype> spectrogramFrameStarts(qsizetype n, int maxColumns);

// The pixel rows of an image of the given height, from the top: the bin each row shows on
// the logarithmic axis. Bin i's cell spans 10 log10(i) .. 10 log10(i + 1), measured up from
// 10 log10(2) at the bottom edge, so bin 2 (1 Hz) is the bottom row and bin binCount reaches
// the top edge; cells are stacked bottom to top, so a row shows the highest bin reaching
// into it. A bin count above 256 counts as 256; below 2 there is nothing to draw and every
// row gets 0.
std::vector<int> spectrogramRowBins(int binCount, int height);

class SpectrogramColumns {
public:
    static constexpr int MaxColumns = 720;
    static constexpr int BinCount = DisplaySpectrum::BinCount; // bins 0..256, 0.5 Hz apart

    SpectrogramColumns();

    // Replaces the columns by those of the span [start, end] of series (Hann window, 512
    // points, value of bin t = (10 log10 P - 70 - offset + 10 log10(t + 1)) * gain, 0 where
    // P is 0). Makes at most min(maxColumns, MaxColumns) columns and returns their number.
    // The vectors are only read.
    int compute(const QVector<short> &series, const QVector<qint64> &times, qint64 start, qint64 end, float gain,
                float offset, int maxColumns, DisplaySpectrum &spectrum);
    // The same columns, but only the bins listed get values: the image computes the bins
    // its rows show. spectrogramRowBins's rows can be passed as they are: a repeated bin is
    // computed once, and 0 (a row without a bin) or anything outside 1..256 is skipped. The
    // other bins of each column hold whatever an earlier computation left there.
    int compute(const QVector<short> &series, const QVector<qint64> &times, qint64 start, qint64 end, float gain,
                float offset, int maxColumns, DisplaySpectrum &spectrum, const std::vector<int> &bins);
    // As above; whenever columns first .. last - 1 are done, computed(first, last) is
    // called on the thread that computed them, which may be a worker: it may read those
    // columns and write what is its own for them, nothing shared, no widget. Each column
    // is handed over once, a few at a time, in no set order.
    using ComputedColumns = std::function<void(int first, int last)>;
    int compute(const QVector<short> &series, const QVector<qint64> &times, qint64 start, qint64 end, float gain,
                float offset, int maxColumns, DisplaySpectrum &spectrum, const std::vector<int> &bins,
                const ComputedColumns &computed);

    void clear() { m_count = 0; }
    int count() const { return m_count; }
    // BinCount values of column u (0 <= u < count()); after the computation of listed bins,
    // only those bins are its own.
    const double *column(int u) const { return m_values.data() + size_t(u) * BinCount; }

private:
    int computeBins(const QVector<short> &series, const QVector<qint64> &times, qint64 start, qint64 end,
                    float gain, float offset, int maxColumns, DisplaySpectrum &spectrum, const int *bins,
                    int count, const ComputedColumns &computed);

    std::vector<double> m_values; // MaxColumns x BinCount, allocated once
    // The spectra of the parts of a computation beyond the first, made on the calling
    // thread (the FFT's planner is not re-entrant) and kept.
    std::vector<std::unique_ptr<DisplaySpectrum>> m_partSpectra;
    int m_count = 0;
};
