#include "files/rawreader.h"

#include "convert/activity.h"
#include "device/bigendian.h"
#include "files/framereader.h"
#include "files/rawfile.h"
#include "files/sensordatapayload.h"
#include "platform/largepages.h"
#include "platform/progress.h"

#include <QtAlgorithms>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

const char kRawNotEnoughDataLine[] = "PDN#%1: Not enough data";
const char kRawTimeBackwardsLine[] = "PDN#%1: %2 packets skipped, time went backwards";
const char kRawReadingProgressLabel[] = "Reading input file";

namespace {

typedef quint8 Bytes16 __attribute__((vector_size(16)));

// One frame of a full-form packet: the size the progress range is counted in.
constexpr qint64 kFullFrameBytes = UcFrame::kHeaderSize + SensorDataPayload::kFullSize + UcFrame::kChecksumSize;
constexpr int kProgressEvery = 100;
// Reading shows its progress only when it lasts.
constexpr int kProgressDelayMs = 2000;
// Frames looked at before the slots' vectors are reserved from their share of the file.
constexpr int kReserveSampleFrames = 2048;

// Reads a device in large blocks and hands out bytes; the frame decoder runs over it.
class BufferedSource {
public:
    explicit BufferedSource(QIODevice &device) : m_device(device), m_buffer(kBlock) {}

    bool atEnd()
    {
        return m_pos == m_len && !refill();
    }
    quint8 get() { return m_buffer[m_pos++]; }
    bool skipTo(quint8 value)
    {
        for (;;) {
            if (m_pos == m_len && !refill())
                return false;
            const void *hit = std::memchr(m_buffer.data() + m_pos, value, size_t(m_len - m_pos));
            if (hit) {
                m_pos = int(static_cast<const quint8 *>(hit) - m_buffer.data()) + 1;
                return true;
            }
            m_pos = m_len;
        }
    }
    int read(quint8 *out, int n)
    {
        int done = 0;
        while (done < n) {
            if (m_pos == m_len && !refill())
                break;
            const int take = qMin(n - done, m_len - m_pos);
            copyIn16ByteSteps(out + done, m_buffer.data() + m_pos, take);
            m_pos += take;
            done += take;
        }
        return done;
    }

private:
    static constexpr int kBlock = 1 << 20;

    // The frame checksum reads a payload right after it is copied, 16 bytes at a time; a
    // copy in the same steps lets those reads take the bytes straight from the stores
    // (a library copy of overlapping wider pieces makes every read wait for them).
    static void copyIn16ByteSteps(quint8 *to, const quint8 *from, int n)
    {
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            Bytes16 v;
            std::memcpy(&v, from + i, sizeof v);
            std::memcpy(to + i, &v, sizeof v);
        }
        for (; i < n; ++i)
            to[i] = from[i];
    }

    bool refill()
    {
        const qint64 got = m_device.read(reinterpret_cast<char *>(m_buffer.data()), kBlock);
        m_pos = 0;
        m_len = got > 0 ? int(got) : 0;
        return m_len > 0;
    }

    QIODevice &m_device;
    std::vector<quint8> m_buffer;
    int m_pos = 0;
    int m_len = 0;
};

// Packets on their way into a slot of the set, in its stored form: the reader gathers a
// slot's packets here and appends them a block at a time, one append per field instead
// of one per field and packet.
template <int N>
struct PacketBlock {
    static constexpr int kPackets = N;
    int count = 0;
    qsizetype adcCount = 0;
    qint64 times[N];
    quint8 shortFlags[N];
    quint8 fillFlags[N];
    qint16 adc[N * SensorDataPayload::kFullSamples];
    qint16 temperature[N];
    qint16 accelX[N];
    qint16 accelY[N];
    qint16 accelZ[N * SensorDataPayload::kAccelZCount];
    qint16 activity[N];
    quint8 rfValues[N];
};
using ReadingBlock = PacketBlock<128>;

struct SlotReading {
    bool active = false;
    quint8 pdn = 0;
    bool started = false;
    bool firstWasLast = false;  // the first usable packet was the file's last frame
    int count = 0;
    int skippedBackwards = 0;
    int framesOfPdn = 0;
    qint64 lastTime = 0;  // of the last packet taken
    ActivityState activity;
    std::unique_ptr<ReadingBlock> block;
};

template <typename T>
void appendValues(QVector<T> &to, const T *values, qsizetype n)
{
    if (n <= 0)
        return;  // an empty vector may have no data to copy to
    const qsizetype at = to.size();
    to.resize(at + n);
    std::memcpy(to.data() + at, values, sizeof(T) * size_t(n));
}

template <int N>
void flushBlock(PacketBlock<N> &b, GenericSignalSet &set, int slot)
{
    const int n = b.count;
    appendValues(*set.times[slot], b.times, n);
    appendValues(*set.shortFlags[slot], b.shortFlags, n);
    appendValues(*set.fillFlags[slot], b.fillFlags, n);
    appendValues(*set.adc[slot], b.adc, b.adcCount);
    appendValues(*set.temperature[slot], b.temperature, n);
    appendValues(*set.accelX[slot], b.accelX, n);
    appendValues(*set.accelY[slot], b.accelY, n);
    appendValues(*set.accelZ[slot], b.accelZ, qsizetype(n) * SensorDataPayload::kAccelZCount);
    appendValues(*set.activity[slot], b.activity, n);
    appendValues(*set.rfValues[slot], b.rfValues, n);
    b.count = 0;
    b.adcCount = 0;
}

// Adds one packet at `time` to a block that has room for it; seriesPackets counts the
// packets of the whole series including this one (the activity's warm-up).
template <int N>
void addPacket(PacketBlock<N> &b, const SensorDataPayload &p, qint64 time, ActivityState &activity,
               qint64 seriesPackets)
{
    const int k = b.count++;
    b.times[k] = time;
    // The stored sample count follows the payload's form, so the flag has to as well.
    b.shortFlags[k] = p.isShortForm() ? 1 : 0;
    b.fillFlags[k] = p.fillFlag();
    qint16 *adc = b.adc + b.adcCount;
    std::memcpy(adc, p.adc, sizeof(qint16) * size_t(p.sampleCount));
    const int marker = takeMarkerBits(adc[0]);
    b.adcCount += p.sampleCount;
    b.temperature[k] = qint16(p.temperature * 16);
    b.accelX[k] = qint16(p.accelX * 256);
    b.accelY[k] = qint16(p.accelY * 256);
    qint16 *z = b.accelZ + SensorDataPayload::kAccelZCount * k;
    for (int i = 0; i < SensorDataPayload::kAccelZCount; ++i)
        z[i] = qint16(p.accelZ[i] * 256);
    b.rfValues[k] = p.rfValue;
    // A marked packet carries its mark instead of a level and leaves the history alone.
    b.activity[k] = marker ? qint16(GenericSignalSet::kActivityMarkerStep * marker)
                           : computeActivity(b.accelX[k], b.accelY[k], z, activity, seriesPackets);
}

void clearSlot(GenericSignalSet &set, int slot)
{
    set.times[slot]->clear();
    set.shortFlags[slot]->clear();
    set.fillFlags[slot]->clear();
    set.adc[slot]->clear();
    set.temperature[slot]->clear();
    set.accelX[slot]->clear();
    set.accelY[slot]->clear();
    set.accelZ[slot]->clear();
    set.activity[slot]->clear();
    set.rfValues[slot]->clear();
}

void reserveSlot(GenericSignalSet &set, int slot, qint64 packets)
{
    const qsizetype n = qsizetype(qBound(qint64(0), packets, qint64(1) << 26));
    reserveLarge(*set.times[slot], n);
    reserveLarge(*set.shortFlags[slot], n);
    reserveLarge(*set.fillFlags[slot], n);
    reserveLarge(*set.adc[slot], n * SensorDataPayload::kFullSamples);
    reserveLarge(*set.temperature[slot], n);
    reserveLarge(*set.accelX[slot], n);
    reserveLarge(*set.accelY[slot], n);
    reserveLarge(*set.accelZ[slot], n * SensorDataPayload::kAccelZCount);
    reserveLarge(*set.activity[slot], n);
    reserveLarge(*set.rfValues[slot], n);
}

// Reads the slots marked active in one pass over the file.
std::array<int, kSignalSlots> readSlots(QIODevice &file, const std::array<bool, kSignalSlots> &active,
                                        const std::array<quint8, kSignalSlots> &pdns, GenericSignalSet &set,
                                        LogSink *log, QObject *progressParent, bool releaseEmpty)
{
    std::array<SlotReading, kSignalSlots> readings;
    std::array<quint8, 256> slotsOfPdn = {};  // bit i: slot i reads this PDN
    // Slots naming a PDN that an earlier slot reads get that slot's series afterwards
    // (shared, not copied): the file's data is read, reserved and held once per PDN.
    std::array<int, kSignalSlots> readBy;
    for (int i = 0; i < kSignalSlots; ++i) {
        readBy[i] = i;
        if (!active[i])
            continue;
        readings[i].active = true;
        readings[i].pdn = pdns[i];
        set.allocateSlot(i);
        clearSlot(set, i);
        for (int j = 0; j < i; ++j) {
            if (active[j] && pdns[j] == pdns[i]) {
                readBy[i] = j;
                break;
            }
        }
        if (readBy[i] == i) {
            slotsOfPdn[pdns[i]] |= quint8(1u << i);
            readings[i].block = std::make_unique<ReadingBlock>();
        }
    }

    const qint64 fileSize = file.size();
    const qint64 estimatedFrames = qMax<qint64>(0, fileSize - RawFileHeader::kSize) / kFullFrameBytes + 1;

    BufferedSource source(file);
    {
        quint8 header[RawFileHeader::kSize];
        source.read(header, RawFileHeader::kSize);
    }

    Progress::Spec spec;
    spec.label = QString::fromLatin1(kRawReadingProgressLabel);
    spec.minimum = 0;
    spec.maximum = int(qBound(qint64(0), fileSize / kFullFrameBytes, qint64(INT_MAX)));
    spec.minimumDurationMs = kProgressDelayMs;
    spec.parent = progressParent;
    std::unique_ptr<Progress> progress = Progress::create(spec);

    UcPacket packet;
    SensorDataPayload payload;
    qint64 frames = 0;
    while (!source.atEnd()) {
        if (frames % kProgressEvery == 0) {
            progress->setValue(int(qMin<qint64>(frames, INT_MAX)));
            progress->processEvents();
        }
        if (frames == kReserveSampleFrames) {
            for (int i = 0; i < kSignalSlots; ++i) {
                if (readings[i].active && readBy[i] == i)
                    reserveSlot(set, i, estimatedFrames * readings[i].framesOfPdn / frames * 21 / 20 + 16);
            }
        }
        const quint8 result = readFrameFrom(source, packet);
        ++frames;
        if (result != RawFrameResult::Ok)
            continue;
        if (!SensorDataPayload::isSensorData(packet.payload, packet.length))
            continue;
        const quint8 mask = slotsOfPdn[packet.payload[SensorDataPayload::kPdnOffset]];
        if (!mask)
            continue;
        SensorDataPayload::decode(packet.payload, packet.length, &payload);
        // The slots reading this PDN, lowest first (usually one).
        for (unsigned rest = mask; rest != 0; rest &= rest - 1) {
            const int i = qCountTrailingZeroBits(rest);
            SlotReading &slot = readings[i];
            ++slot.framesOfPdn;
            if (!slot.started) {
                // A series starts with an unmarked full-form packet.
                if (payload.isShortForm() || payload.markerBits() != 0)
                    continue;
                slot.started = true;
                if (source.atEnd()) {
                    slot.firstWasLast = true;
                    continue;
                }
            } else if (payload.time < slot.lastTime) {
                ++slot.skippedBackwards;
                continue;
            }
            ReadingBlock &block = *slot.block;
            addPacket(block, payload, payload.time, slot.activity, qint64(++slot.count));
            slot.lastTime = payload.time;
            if (block.count == ReadingBlock::kPackets)
                flushBlock(block, set, i);
        }
    }
    progress.reset();
    for (int i = 0; i < kSignalSlots; ++i) {
        if (readings[i].block)
            flushBlock(*readings[i].block, set, i);
    }

    for (int i = 0; i < kSignalSlots; ++i) {
        const int from = readBy[i];
        if (!readings[i].active || from == i)
            continue;
        readings[i].count = readings[from].count;
        readings[i].skippedBackwards = readings[from].skippedBackwards;
        set.forEachField([&](auto &field) { *field[i] = *field[from]; });
    }

    std::array<int, kSignalSlots> counts = {};
    for (int i = 0; i < kSignalSlots; ++i) {
        const SlotReading &slot = readings[i];
        if (!slot.active)
            continue;
        counts[i] = slot.count;
        if (slot.count == 0) {
            if (log)
                log->appendLine(QString::fromLatin1(kRawNotEnoughDataLine).arg(slot.pdn));
            if (releaseEmpty)
                freeChannelVectors(i, set);
            continue;
        }
        if (slot.skippedBackwards > 0 && log)
            log->appendLine(QString::fromLatin1(kRawTimeBackwardsLine).arg(slot.pdn).arg(slot.skippedBackwards));
    }
    return counts;
}

}

void appendSensorPacket(const SensorDataPayload &p, qint64 time, GenericSignalSet &set, int slot,
                        ActivityState &activity, qint64 seriesPackets)
{
    PacketBlock<1> one;
    addPacket(one, p, time, activity, seriesPackets < 0 ? set.accelZ[slot]->size() / 4 + 1 : seriesPackets);
    flushBlock(one, set, slot);
}

int readRawChannels(QIODevice &file, quint8 pdn, GenericSignalSet &set, int slot, LogSink *log,
                    QObject *progressParent)
{
    if (slot < 0 || slot >= kSignalSlots)
        return 0;
    std::array<bool, kSignalSlots> active = {};
    std::array<quint8, kSignalSlots> pdns = {};
    active[slot] = true;
    pdns[slot] = pdn;
    return readSlots(file, active, pdns, set, log, progressParent, false)[slot];
}

std::array<int, kSignalSlots> readRawSlots(QIODevice &file, const std::array<quint8, kSignalSlots> &pdns,
                                           GenericSignalSet &set, LogSink *log, QObject *progressParent)
{
    std::array<bool, kSignalSlots> active;
    for (int i = 0; i < kSignalSlots; ++i)
        active[i] = pdns[i] != UcStatus::kNoPdn;
    return readSlots(file, active, pdns, set, log, progressParent, true);
}
