#include "convert/rrseries.h"

void resampleRrSeries(const QVector<int> &peaks, const QVector<qint16> &ecg,
                      const QVector<quint8> &rrInvalidFlags, QVector<qint16> &rr,
                      QVector<qint16> &rPeak, int step)
{
    if (peaks.isEmpty() || step < 1)
        return;
    const int half = step / 2;
    // Lead-in up to the first peak.
    int filled = 0;
    const int leadIn = (half + peaks[0]) / step;
    for (; filled < leadIn; ++filled) {
        rr.append(0);
        rPeak.append(0);
    }
    qint16 held = 0;
    for (int i = 1; i < peaks.size(); ++i) {
        const int d = peaks[i] - peaks[i - 1];
        // A missing flag counts as invalid: such an interval is never taken.
        const bool valid = i < rrInvalidFlags.size() && rrInvalidFlags[i] == 0;
        if (valid)
            held = qint16(qint64(d) * 10000 / 256);
        const int at = peaks[i];
        const qint16 height = at >= 0 && at < ecg.size() ? ecg[at] : qint16(0);
        // Round to whole entries, then pull the count back onto the peak so that the
        // series never drifts more than one entry from the peak positions.
        int count = (d + half) / step;
        const qint64 target = qint64(count + filled) * step;
        if (at > target)
            ++count;
        else if (at < target && count > 0)
            --count;
        for (int k = 0; k < count; ++k) {
            rr.append(held);
            rPeak.append(height);
        }
        if (count > 0)
            filled += count;
    }
}
