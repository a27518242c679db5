#include "files/rawreader.h"

#include "convert/activity.h"
#include "device/bigendian.h"
#include "files/framereader.h"
#include "files/rawfile.h"
#include "files/sensordatapayload.h"
#include "platform/progress.h"

#include <climits>
#include <cstring>
#include <vector>

const char kRawNotEnoughDataLine[] = "PDN#%1: Not enough data";
const char kRawTimeBackwardsLine[] = "PDN#%1: %2 packets skipped, time went backwards";
const char kRawReadingProgressLabel[] = "Reading input file";

namespace {

// One frame of a full-form packet: the size the progress range is counted in.
constexpr qint64 kFullFrameBytes = UcFrame::kHeaderSize + SensorDataPayload::kFullSize + UcFrame::kChecksumSize;
constexpr int kProgressEvery = 100;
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
            std::memcpy(out + done, m_buffer.data() + m_pos, size_t(take));
            m_pos += take;
            done += take;
        }
        return done;
    }

private:
    static constexpr int kBlock = 1 << 20;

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

struct SlotReading {
    bool active = false;
    quint8 pdn = 0;
    bool started = false;
    bool firstWasLast = false;  // the first usable packet was the file's last frame
    int count = 0;
    int skippedBackwards = 0;
    int framesOfPdn = 0;
    ActivityState activity;
};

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
    set.times[slot]->reserve(n);
    set.shortFlags[slot]->reserve(n);
    set.fillFlags[slot]->reserve(n);
    set.adc[slot]->reserve(n * SensorDataPayload::kFullSamples);
    set.temperature[slot]->reserve(n);
    set.accelX[slot]->reserve(n);
    set.accelY[slot]->reserve(n);
    set.accelZ[slot]->reserve(n * SensorDataPayload::kAccelZCount);
    set.activity[slot]->reserve(n);
    set.rfValues[slot]->reserve(n);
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
        if (readBy[i] == i)
            slotsOfPdn[pdns[i]] |= quint8(1u << i);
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
        for (int i = 0; i < kSignalSlots; ++i) {
            if (!(mask & (1u << i)))
                continue;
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
            } else if (payload.time < set.times[i]->constLast()) {
                ++slot.skippedBackwards;
                continue;
            }
            appendSensorPacket(payload, payload.time, set, i, slot.activity);
            ++slot.count;
        }
    }
    progress.reset();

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
    qint16 sample0 = p.adc[0];
    const int marker = takeMarkerBits(sample0);
    set.times[slot]->append(time);
    // The stored sample count follows the payload's form, so the flag has to as well.
    set.shortFlags[slot]->append(p.isShortForm() ? 1 : 0);
    set.fillFlags[slot]->append(p.fillFlag());
    QVector<qint16> &adc = *set.adc[slot];
    const qsizetype at = adc.size();
    adc.resize(at + p.sampleCount);
    std::memcpy(adc.data() + at, p.adc, sizeof(qint16) * size_t(p.sampleCount));
    adc[at] = sample0;
    set.temperature[slot]->append(qint16(p.temperature * 16));
    set.accelX[slot]->append(qint16(p.accelX * 256));
    set.accelY[slot]->append(qint16(p.accelY * 256));
    for (int i = 0; i < SensorDataPayload::kAccelZCount; ++i)
        set.accelZ[slot]->append(qint16(p.accelZ[i] * 256));
    set.rfValues[slot]->append(p.rfValue);
    // A marked packet carries its mark instead of a level and leaves the history alone.
    qint16 level = qint16(GenericSignalSet::kActivityMarkerStep * marker);
    if (!marker) {
        const QVector<qint16> &x = *set.accelX[slot], &y = *set.accelY[slot], &z = *set.accelZ[slot];
        level = seriesPackets < 0 ? computeActivity(x, y, z, activity)
                                  : computeActivity(x, y, z, activity, seriesPackets);
    }
    set.activity[slot]->append(level);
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
