#pragma once

// The live beat analysis as it was in earlier rounds, kept as references for tests, each
// rebuilt from the source of its time: a 528-sample buffer tracked by the R-peak detector,
// the next buffer after a beat starting 16 samples behind it, and a valid interval within
// 0.75 .. 1.5 times the expected one shown. They differ in what happens when the tracking
// finds no beat in a buffer.

#include <QVector>
#include <QtGlobal>

enum class EarlierBeatSearch {
    // The buffer is thrown away; the detector's own search starts on the samples that follow
    // (commit 5ef6820).
    NextSamples,
    // The same samples are searched again: the detector's search is started where it judges
    // the strongest window of their clean stretches, not weak beside the tracked beats'
    // amplitude (commit 5f2ef37).
    StrongestWave,
    // The same samples are searched again from their first R wave, judged by its height
    // over the window sums 16 samples before and after it, and only when nothing behind it
    // has half its sum up to the next R wave (commits 596e215 and dd88506; the search before
    // 0557e60).
    FirstWave,
    // The same samples are searched again from their first R wave, judged by its height over
    // the local baseline, and only where the tracking goes on from it to the next R wave,
    // which gets an amplitude the baseline does not lower; a tracked beat off an R wave starts
    // a search, and no beat follows the last one within the refractory period (commit
    // 0557e60).
    TrackedWave,
};

struct EarlierBeatRun {
    QVector<qint64> beats;       // as indices of the samples given
    QVector<int> rrAfterPacket;  // the RR shown after every packetSamples samples
};

// The samples as the beat analysis takes them (marker bits cleared), packetSamples to a
// packet.
EarlierBeatRun earlierBeatRun(EarlierBeatSearch search, const QVector<short> &samples, int packetSamples = 64);
