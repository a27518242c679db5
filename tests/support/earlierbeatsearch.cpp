#include "earlierbeatsearch.h"

#include "signal/rpeaks.h"

#include <algorithm>

QVector<qint64> earlierSearchBeats(const QVector<short> &samples)
{
    constexpr int fs = 256;
    constexpr int seconds = 2;
    constexpr int size = seconds * fs + 16;
    constexpr int gap = 16;
    QVector<qint16> buffer(size, 0);
    int fill = 0;
    qint64 bufferStart = 0;
    bool search = true;
    QVector<quint8> flags;
    int amplitude = 0, expectedRr = 0, lastRr = 0;
    QVector<qint64> beats;
    for (short s : samples) {
        buffer[fill++] = s;
        if (fill < size)
            continue;
        const QVector<int> peaks =
            detectRPeaks(buffer, fs, seconds, flags, search, false, &amplitude, &expectedRr, &lastRr);
        if (peaks.isEmpty()) {
            search = true;
            fill = 0;
            bufferStart += size;
            continue;
        }
        const int i = peaks.first();
        search = false;
        beats.append(bufferStart + i);
        if (i + gap < size) {
            std::copy(buffer.cbegin() + i + gap, buffer.cend(), buffer.begin());
            fill = size - gap - i;
            bufferStart += i + gap;
        } else {
            fill = 0;
            bufferStart += size;
        }
    }
    return beats;
}
