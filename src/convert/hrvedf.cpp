#include "convert/hrv.h"

#include "files/edfwriter.h"

int writeHrvEdfFromRr(QDataStream &stream, const QVector<qint16> &rr, const QVector<qint16> &rPeak,
                      int step, int records, qint64 startTicks, QVector<qint64> *tagTimes,
                      QVector<QString> *tagLabels, LogSink *log, qint64 recordOffsetTicks)
{
    // 2048 / step entries per 8-second record must match the 256 samples per record the
    // header declares; recomputing every 512 entries is then every second record.
    if (step != HrvEcgStep || records <= 0)
        return 0;
    const qsizetype entries = qsizetype(records) * HrvEntriesPerRecord;
    QVector<qint16> sdnn, hfPower, lhRatio;
    computeHrvFeatureSeries(rr, entries, &sdnn, &hfPower, &lhRatio);
    return writeHrvEdfRecords(stream, rr, rPeak, sdnn, hfPower, lhRatio, records, startTicks,
                              tagTimes, tagLabels, log, recordOffsetTicks);
}
