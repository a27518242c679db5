// Raw files ".yrv": the reader of every sensor named in the header (one pass), the reader
// of one sensor, and the gap filling and range cut of the conversion over what they read.
// The input is the whole file.
//
// Properties: every slot read keeps the per-packet layout of a signal set (one entry per
// packet in the per-packet series, four Z values, 64 or 62 ADC samples as its short flag
// says) with ascending times; the one-sensor reader gives the same series as the slot of
// the one-pass reader; after the gap filling the layout still holds, times still ascend,
// the real packets kept are the reader's own, in order, and the made-up packets stay
// within the filling's bound however far apart the real ones lie.

#include "fuzzcheck.h"

#include "files/rawfile.h"
#include "files/rawreader.h"
#include "files/signalrange.h"
#include "files/signalsets.h"
#include "platform/progress.h"
#include "files/sensordatapayload.h"

#include <QBuffer>

#include <cstring>

namespace {

class NullLog : public LogSink {
public:
    void appendLine(const QString &) override {}
};

template <typename T>
bool sameVector(const SlotVectors<T> &a, const SlotVectors<T> &b, int slotA, int slotB)
{
    return *a[slotA] == *b[slotB];
}

bool sameSlot(GenericSignalSet &a, int slotA, GenericSignalSet &b, int slotB)
{
    return sameVector(a.times, b.times, slotA, slotB) && sameVector(a.shortFlags, b.shortFlags, slotA, slotB)
           && sameVector(a.fillFlags, b.fillFlags, slotA, slotB) && sameVector(a.adc, b.adc, slotA, slotB)
           && sameVector(a.temperature, b.temperature, slotA, slotB)
           && sameVector(a.accelX, b.accelX, slotA, slotB) && sameVector(a.accelY, b.accelY, slotA, slotB)
           && sameVector(a.accelZ, b.accelZ, slotA, slotB) && sameVector(a.activity, b.activity, slotA, slotB)
           && sameVector(a.rfValues, b.rfValues, slotA, slotB);
}

// The layout every user of a generic slot relies on.
void checkLayout(const GenericSignalSet &set, int slot)
{
    FUZZ_CHECK(set.times[slot] && set.shortFlags[slot] && set.fillFlags[slot] && set.adc[slot]
               && set.temperature[slot] && set.accelX[slot] && set.accelY[slot] && set.accelZ[slot]
               && set.activity[slot] && set.rfValues[slot]);
    const QVector<qint64> &times = *set.times[slot];
    const qsizetype n = times.size();
    FUZZ_CHECK(set.shortFlags[slot]->size() == n && set.fillFlags[slot]->size() == n
               && set.temperature[slot]->size() == n && set.accelX[slot]->size() == n
               && set.accelY[slot]->size() == n && set.activity[slot]->size() == n
               && set.rfValues[slot]->size() == n && set.accelZ[slot]->size() == 4 * n);
    qsizetype samples = 0;
    for (qsizetype k = 0; k < n; ++k) {
        const quint8 flag = set.shortFlags[slot]->at(k);
        FUZZ_CHECK(flag == 0 || flag == 1);
        samples += flag ? SensorDataPayload::kShortSamples : SensorDataPayload::kFullSamples;
        if (k > 0)
            FUZZ_CHECK(times.at(k - 1) <= times.at(k));
    }
    FUZZ_CHECK(set.adc[slot]->size() == samples);
}

// The range the conversion takes by default (all of the slot), or a narrower one inside it.
struct Range {
    qint64 start;
    qint64 end;
};

void checkAligned(const QVector<qint64> &was, GenericSignalSet &set, int slot, const Range &range)
{
    const qint64 unfilled = alignRawSignals(range.start, range.end, set, slot);
    FUZZ_CHECK(unfilled >= 0);
    checkLayout(set, slot);
    const QVector<qint64> &times = *set.times[slot];
    const QVector<quint8> &fill = *set.fillFlags[slot];
    const QVector<qint16> &activity = *set.activity[slot];
    FUZZ_CHECK(!times.isEmpty());
    // The real packets kept are the input's own, in order: walk both.
    qsizetype source = 0;
    qint64 madeUp = 0;
    for (qsizetype k = 0; k < times.size(); ++k) {
        const bool made = activity.at(k) == GenericSignalSet::kActivitySynthetic && fill.at(k) == 1
                          && set.rfValues[slot]->at(k) == 0 && set.shortFlags[slot]->at(k) == 0;
        if (k > 0 && made && times.at(k) - times.at(k - 1) == 1024) {
            ++madeUp;  // a made-up packet one period after its predecessor
            continue;
        }
        while (source < was.size() && was.at(source) != times.at(k))
            ++source;
        FUZZ_CHECK(source < was.size());
        ++source;
    }
    // However far apart the packets, the filling stays within its bound.
    FUZZ_CHECK(madeUp <= gapFillLimit(times.size() - madeUp));
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzInitEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input = fuzzBytes(data, size);
    RawFileHeader header;
    std::memcpy(header.bytes, data, qMin<size_t>(size, RawFileHeader::kSize));
    std::array<quint8, kSignalSlots> pdns;
    for (int i = 0; i < kSignalSlots; ++i)
        pdns[size_t(i)] = header.slotPdn(i);

    NullLog log;
    GenericSignalSet set;
    QBuffer file;
    file.setData(input);
    file.open(QIODevice::ReadOnly);
    const std::array<int, kSignalSlots> counts = readRawSlots(file, pdns, set, &log);

    for (int slot = 0; slot < kSignalSlots; ++slot) {
        if (pdns[size_t(slot)] == UcStatus::kNoPdn) {
            FUZZ_CHECK(!set.hasSlot(slot) && counts[size_t(slot)] == 0);
            continue;
        }
        if (counts[size_t(slot)] == 0) {
            FUZZ_CHECK(!set.hasSlot(slot));
            continue;
        }
        checkLayout(set, slot);
        FUZZ_CHECK(set.packetCount(slot) == counts[size_t(slot)]);
    }

    // The reader of one sensor agrees with the one-pass reader.
    for (int slot = 0; slot < kSignalSlots; ++slot) {
        if (!set.hasSlot(slot))
            continue;
        GenericSignalSet single;
        QBuffer again;
        again.setData(input);
        again.open(QIODevice::ReadOnly);
        const int count = readRawChannels(again, pdns[size_t(slot)], single, 0, &log);
        FUZZ_CHECK(count == counts[size_t(slot)]);
        FUZZ_CHECK(sameSlot(single, 0, set, slot));
        break;  // one comparison per input is enough to catch a disagreement
    }

    // Gap filling and range cut, as the conversion does before writing.
    for (int slot = 0; slot < kSignalSlots; ++slot) {
        if (!set.hasSlot(slot) || set.packetCount(slot) < 2)
            continue;
        const QVector<qint64> &times = *set.times[slot];
        const Range whole{times.first(), times.last()};
        const Range inner{times.at(times.size() / 3), times.at(2 * times.size() / 3)};
        // One of the two ranges per input (chosen by its last byte): filling a day's gap is
        // the slow part of a run. The range runs on a copy of the slot.
        const Range range = (data[size - 1] & 1) ? whole : inner;
        GenericSignalSet work;
        work.allocateSlot(slot);
        *work.times[slot] = *set.times[slot];
        *work.shortFlags[slot] = *set.shortFlags[slot];
        *work.fillFlags[slot] = *set.fillFlags[slot];
        *work.adc[slot] = *set.adc[slot];
        *work.temperature[slot] = *set.temperature[slot];
        *work.accelX[slot] = *set.accelX[slot];
        *work.accelY[slot] = *set.accelY[slot];
        *work.accelZ[slot] = *set.accelZ[slot];
        *work.activity[slot] = *set.activity[slot];
        *work.rfValues[slot] = *set.rfValues[slot];
        checkAligned(times, work, slot, range);
    }
    return 0;
}
