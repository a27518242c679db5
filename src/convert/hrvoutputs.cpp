#include "convert/hrvoutputs.h"

#include "files/edfwriter.h"
#include "files/wavfile.h"
#include "signal/hrv.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kEntries = HrvEntriesPerRecord;

// `kEntries` samples of `series` from `first` on as int16 LE; 0 past its end.
char *putEntries(char *out, const QVector<qint16> &series, qsizetype first)
{
    const qsizetype available = std::clamp<qsizetype>(series.size() - first, 0, kEntries);
    if (available > 0)
        qToLittleEndian<qint16>(series.constData() + first, available, out);
    if (available < kEntries)
        std::memset(out + 2 * available, 0, size_t(2 * (kEntries - available)));
    return out + 2 * kEntries;
}

char *putLevel(char *out, qint16 level)
{
    for (int e = 0; e < kEntries; ++e, out += 2)
        qToLittleEndian<qint16>(level, out);
    return out;
}

}

int writeHrvEdfFromRr(QDataStream &stream, const QVector<qint16> &rr, const QVector<qint16> &rPeak,
                      int step, int records, qint64 startTicks, QVector<qint64> *tagTimes,
                      QVector<QString> *tagLabels, LogSink *log, qint64 recordOffsetTicks, WorkerPool *pool)
{
    // 2048 / step entries per 8-second record must match the 256 samples per record the
    // header declares; recomputing every 512 entries is then every second record.
    if (step != HrvEcgStep || records <= 0)
        return 0;
    static_assert(HrvRecomputeEntries == 2 * HrvEntriesPerRecord, "a window's levels fill two records");
    // The records as writeHrvEdfRecords writes them from computeHrvFeatureSeries, with the
    // levels taken from their windows: the three level series of a day (megabytes of fresh
    // memory, each entry one of its window's three values) are never built.
    const QVector<HrvLevels> windows = computeHrvWindowLevels(rr, qsizetype(records) * kEntries, pool);
    return writeEdfRecordsWithTagsInOrder(stream, EdfFileKind::Hrv, records, startTicks, tagTimes, tagLabels,
                                          [&](int k, char *out) {
                                              const qsizetype first = qsizetype(k) * kEntries;
                                              const HrvLevels &levels = windows[k / 2];
                                              out = putEntries(out, rr, first);
                                              out = putEntries(out, rPeak, first);
                                              out = putLevel(out, levels.sdnn);
                                              out = putLevel(out, levels.hfPower);
                                              putLevel(out, levels.lhRatio);
                                          },
                                          nullptr, log, recordOffsetTicks);
}

int writeHrvWav(QDataStream &stream, const QVector<qint16> &rr, const QVector<qint16> &rPeak)
{
    QVector<qint16> sdnn, hfPower, lhRatio;
    computeHrvFeatureSeries(rr, rr.size(), &sdnn, &hfPower, &lhRatio);
    return writeHrvWavSamples(stream, rr, rPeak, sdnn, hfPower, lhRatio);
}
