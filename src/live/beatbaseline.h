#pragma once

#include <QtGlobal>

#include <array>

// The copy of an ECG that the live beat analysis finds and tracks beats on: each sample less
// its baseline, the median of the 0.32 s around it. A QRS complex is too short to move that
// median, while a baseline wander, a movement's offset or a step moves it with the signal, so
// on the copy an R wave stands as high above zero wherever the baseline lies, and the
// detector's levels and thresholds judge it as on a flat baseline. A sample that stands alone
// (a loose contact's pop) is then dropped by a median of three. A stretch clipped at full
// scale becomes a flat one: it holds no beat.
//
// Causal: the copy of a sample is ready kDelay samples after it was taken.
class BeatBaseline {
public:
    static constexpr int kHalfWindow = 40;
    // Every other sample's median is taken, and that of a sample between two is their mean:
    // known one sample after the later. The median of three needs the next sample.
    static constexpr int kDelay = kHalfWindow + 2;
    // The samples as taken stay readable for this many samples.
    static constexpr int kHistory = 1024;

    BeatBaseline();

    void reset();

    // Takes the next count samples and writes the copies that become ready to copies (as
    // many as the samples, less the delay at the start of a run); returns how many. Each is
    // the copy of the sample taken kDelay samples before one of these.
    int take(const qint16 *samples, int count, qint16 *copies);

    // Sample k as taken (k counted from 0 since the reset), one of the last kHistory.
    qint16 taken(qint64 k) const { return m_history[size_t(k & (kHistory - 1))]; }

private:
    static constexpr int kWindow = 2 * kHalfWindow + 1;
    // Every other sample enters the median (as good a baseline for half the work): the one
    // that leaves as an even one enters. Its medians are those of the even samples' windows.
    static constexpr int kLeaving = kWindow + 1;
    // The median's rank among the samples that entered it, once the window is full.
    static constexpr int kRank = kHalfWindow / 2;
    // The median is kept in bins of 16 counts: fine beside any wave's height, and few enough
    // that the bins are counted in a small table.
    static constexpr int kBinShift = 4;
    static constexpr int kBins = 65536 >> kBinShift;
    static_assert(kWindow < 256, "a bin's count fits a byte");
    static_assert(kHistory > kLeaving, "the history holds the median's window");

    static int binOf(qint16 s) { return (int(s) + 32768) >> kBinShift; }
    static int levelOf(int bin) { return (bin << kBinShift) - 32768 + (1 << (kBinShift - 1)); }
    // Sample n, an even one, enters the median, and the one that leaves as it enters is taken
    // out.
    void enter(qint64 n, qint16 sample);
    // Takes one sample; true when the copy of an earlier one is ready, as *copy.
    bool step(qint16 sample, qint16 *copy);

    std::array<qint16, kHistory> m_history{};
    std::array<quint8, kBins> m_bins{};
    qint64 m_taken = 0;
    int m_medianBin = 0;   // the bin holding the median
    int m_below = 0;       // samples of the window in lower bins
    int m_median = 0;      // the baseline at the last even sample's window centre
    int m_medianBefore = 0;  // and at the one before
    int m_previous = 0;    // the last two differences from the baseline, for the median of three
    int m_beforePrevious = 0;
};
