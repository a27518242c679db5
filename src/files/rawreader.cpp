#include "files/rawreader.h"

#include "device/bigendian.h"
#include "files/framereader.h"
#include "files/rawfile.h"
#include "files/sensordatapayload.h"
#include "files/signalrange.h"
#include "platform/largepages.h"
#include "platform/progress.h"
#include "platform/threadstart.h"
#include "signal/activity.h"

#include <QtAlgorithms>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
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
constexpr qint64 kMadeUpPacketTicks = 1024;

// Reads a device ahead on a thread of its own, block by block, into a few buffers that go
// round, so that the pass over a file finds its next block read already. The device is
// read in the same blocks, in the same order, as a reader on the pass's own thread would.
class BlockPrefetch {
public:
    BlockPrefetch(QIODevice &device, int blockSize) : m_device(device), m_blockSize(blockSize)
    {
        for (int i = 0; i < kBuffers; ++i) {
            m_buffers[size_t(i)].resize(size_t(blockSize));
            m_free.push_back(i);
        }
        startThread(m_thread, [this] { run(); });
    }
    ~BlockPrefetch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    // False when the system gave no thread: nothing has been read, and nothing will be.
    bool started() const { return m_thread.joinable(); }
    BlockPrefetch(const BlockPrefetch &) = delete;
    BlockPrefetch &operator=(const BlockPrefetch &) = delete;

    // The next block and its length (0 at the end); the block handed out before goes back.
    // Throws std::bad_alloc here where reading ahead could not have its memory.
    const quint8 *next(int *length)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_current >= 0) {
            m_free.push_back(m_current);
            m_current = -1;
            m_changed.notify_all();
        }
        m_changed.wait(lock, [this] { return m_readyCount > 0; });
        const std::pair<int, int> block = m_ready[size_t(m_readyFirst)];
        if (block.second == 0) {  // the end stays the end
            if (m_outOfMemory)
                throw std::bad_alloc();
            *length = 0;
            return nullptr;
        }
        m_readyFirst = (m_readyFirst + 1) % kReadySlots;
        --m_readyCount;
        m_current = block.first;
        *length = block.second;
        return m_buffers[size_t(block.first)].data();
    }

private:
    static constexpr int kBuffers = 3;

    void run()
    {
        for (;;) {
            int buffer = -1;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stop || !m_free.empty(); });
                if (m_stop)
                    return;
                buffer = m_free.back();
                m_free.pop_back();
            }
            qint64 got = 0;
            bool outOfMemory = false;
            try {
                got = m_device.read(reinterpret_cast<char *>(m_buffers[size_t(buffer)].data()), m_blockSize);
            } catch (const std::bad_alloc &) {
                outOfMemory = true;  // the end, which the pass's thread hears of as such
            }
            const int length = got > 0 && !outOfMemory ? int(got) : 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_outOfMemory = outOfMemory;
                m_ready[size_t((m_readyFirst + m_readyCount) % kReadySlots)] = {buffer, length};
                ++m_readyCount;
            }
            m_changed.notify_all();
            if (length == 0)
                return;
        }
    }

    QIODevice &m_device;
    const int m_blockSize;
    std::array<std::vector<quint8>, kBuffers> m_buffers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_free;
    // Buffer and length (0: the end), in the order read: every buffer and the end at most.
    // A ring of its own, so that this thread never allocates.
    static constexpr int kReadySlots = kBuffers + 1;
    std::array<std::pair<int, int>, kReadySlots> m_ready;
    int m_readyFirst = 0;
    int m_readyCount = 0;
    int m_current = -1;
    bool m_stop = false;
    bool m_outOfMemory = false;
    std::thread m_thread;
};

// Reads a device in large blocks and hands out bytes; the frame decoder runs over it.
class BufferedSource {
public:
    // With `ahead`, the blocks come from a thread reading the device ahead of the pass, as
    // long as there is a thread for it.
    BufferedSource(QIODevice &device, bool ahead) : m_device(device)
    {
        if (ahead) {
            m_ahead = std::make_unique<BlockPrefetch>(device, kBlock);
            if (!m_ahead->started())
                m_ahead.reset();
        }
        if (!m_ahead)
            m_own.resize(kBlock);
    }

    bool atEnd()
    {
        return m_pos == m_len && !refill();
    }
    // Bytes of the device passed so far.
    qint64 consumed() const { return m_before + m_pos; }
    // Called after every block the source takes in (not at the end), in the middle of a
    // frame or of a search for one: a stretch without frames is read by a single search.
    void onBlock(std::function<void()> f) { m_onBlock = std::move(f); }
    quint8 get() { return m_data[m_pos++]; }
    bool skipTo(quint8 value)
    {
        for (;;) {
            if (m_pos == m_len && !refill())
                return false;
            const void *hit = std::memchr(m_data + m_pos, value, size_t(m_len - m_pos));
            if (hit) {
                m_pos = int(static_cast<const quint8 *>(hit) - m_data) + 1;
                return true;
            }
            m_pos = m_len;
        }
    }
    // The frame that starts right here when all of it is in the buffer (frames follow each
    // other in a file), else null: sync pair, a non-zero length field, data code, payload
    // as far as a record holds it, checksum. It is looked at where it is and skipped.
    const quint8 *wholeFrameHere(int *payloadBytes)
    {
        const int left = m_len - m_pos;
        const quint8 *f = m_data + m_pos;
        if (left < UcFrame::kHeaderSize || f[0] != UcFrame::kSync || f[1] != UcFrame::kSync)
            return nullptr;
        const int field = (f[2] << 8) | f[3];
        if (field == 0)
            return nullptr;
        const int wanted = qMin(field - 1, UcPacket::kPayloadCapacity);
        if (left < UcFrame::kHeaderSize + wanted + UcFrame::kChecksumSize)
            return nullptr;
        *payloadBytes = wanted;
        m_pos += UcFrame::kHeaderSize + wanted + UcFrame::kChecksumSize;
        return f;
    }
    int read(quint8 *out, int n)
    {
        int done = 0;
        while (done < n) {
            if (m_pos == m_len && !refill())
                break;
            const int take = qMin(n - done, m_len - m_pos);
            copyIn16ByteSteps(out + done, m_data + m_pos, take);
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
        m_before += m_len;
        m_pos = 0;
        if (m_ahead) {
            m_data = m_ahead->next(&m_len);
        } else {
            const qint64 got = m_device.read(reinterpret_cast<char *>(m_own.data()), kBlock);
            m_data = m_own.data();
            m_len = got > 0 ? int(got) : 0;
        }
        if (m_onBlock && m_len > 0)
            m_onBlock();
        return m_len > 0;
    }

    QIODevice &m_device;
    std::unique_ptr<BlockPrefetch> m_ahead;
    std::vector<quint8> m_own;
    const quint8 *m_data = nullptr;
    int m_pos = 0;
    int m_len = 0;
    qint64 m_before = 0;  // bytes of the blocks before this one
    std::function<void()> m_onBlock;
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

template <typename T>
void appendValues(QVector<T> &to, const T *values, qsizetype n)
{
    // A range append copies the values into the room reserved, without zeroing it first:
    // a day's series are hundreds of MiB written once.
    using Values = typename QVector<T>::const_iterator;
    if (n > 0)
        to.append(Values(values), Values(values + n));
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
    set.forEachField([slot](auto &field) { field[slot]->clear(); });
    set.readFilled[size_t(slot)] = ReadFilledGaps();
}

// f(vector, its entries per packet) for every vector of the slot.
template <typename F>
void forEachSeries(GenericSignalSet &set, int slot, F f)
{
    f(*set.times[slot], 1);
    f(*set.shortFlags[slot], 1);
    f(*set.fillFlags[slot], 1);
    f(*set.adc[slot], SensorDataPayload::kFullSamples);
    f(*set.temperature[slot], 1);
    f(*set.accelX[slot], 1);
    f(*set.accelY[slot], 1);
    f(*set.accelZ[slot], SensorDataPayload::kAccelZCount);
    f(*set.activity[slot], 1);
    f(*set.rfValues[slot], 1);
}

// Room kept in front of a conversion's series, in packets: the lead-in that a conversion
// puts before the data (at most four entries, 255 samples and 15 Z values) goes there.
constexpr int kFrontRoomPackets = 8;

void addFrontRoom(GenericSignalSet &set, int slot)
{
    forEachSeries(set, slot, [](auto &v, int perPacket) { v.resize(v.size() + kFrontRoomPackets * perPacket); });
}

void releaseFrontRoom(GenericSignalSet &set, int slot)
{
    // Taking entries off the front moves the start of a vector, not its contents, so the
    // room stays in front for the lead-in.
    forEachSeries(set, slot, [](auto &v, int perPacket) { v.remove(0, kFrontRoomPackets * perPacket); });
}

constexpr int kSeriesPerSlot = 10;
using SlotFaults = std::array<SeriesFaults, kSeriesPerSlot>;

// Room in the slot's series for the block's packets, its memory following what the
// series hold: a file's size and its first frames say nothing sure about its packets.
// `expectedPackets` is the guess from them, for the address space the series take.
// False when the room cannot be had.
template <int N>
bool growForBlock(const PacketBlock<N> &b, GenericSignalSet &set, int slot, SlotFaults &faults,
                  qint64 expectedPackets)
{
    const qsizetype expected = qsizetype(qBound(qint64(0), expectedPackets, qint64(1) << 26));
    size_t i = 0;
    bool ok = true;
    forEachSeries(set, slot, [&](auto &v, int perPacket) {
        const qsizetype more = perPacket == SensorDataPayload::kFullSamples ? b.adcCount : qsizetype(b.count) * perPacket;
        ok = ok && growSeries(v, more, faults[i], expected * perPacket);
        ++i;
    });
    return ok;
}

// Sensor frames on their way from the pass over the file to their slot, as read.
struct PacketBatch {
    static constexpr int kPackets = 1024;
    int count = 0;
    quint8 length[kPackets];
    quint8 dataCode[kPackets];
    quint16 sum[kPackets];      // the frame's checksum field
    bool checked[kPackets];     // the checksum has been found right already
    bool lastOfFile[kPackets];  // nothing of the file follows the frame
    quint8 payload[kPackets][SensorDataPayload::kFullSize];
    // The packets the slot's series may come to hold, guessed from the file's size and
    // the share of its frames so far that are the slot's.
    qint64 expectedPackets = 0;
};

// One slot's reading: the rules that pick its packets, in file order, and its series.
// Each is its worker's alone, on cache lines of its own.
struct alignas(64) SlotReading {
    bool active = false;
    quint8 pdn = 0;
    bool fillGaps = false;
    bool started = false;
    bool firstWasLast = false;  // the first usable packet was the file's last frame
    int count = 0;
    int skippedBackwards = 0;
    qint64 lastTime = 0;  // of the last packet taken
    ActivityState activity;
    std::unique_ptr<ReadingBlock> block;
    // What a gap's made-up packets repeat of the packet before it.
    qint16 lastTemperature = 0;
    qint16 lastX = 0;
    qint16 lastY = 0;
    qint16 lastZ = 0;
    qint64 fillBudget = kMaxGapFillPackets;
    ReadFilledGaps filled;
    SlotFaults faults;
    qint64 expectedPackets = 0;
    // Set once the slot's series could not get the memory for their packets: the reading
    // of every slot stops, as a conversion cannot go on without them.
    std::atomic<bool> *memoryShort = nullptr;

    // Memory that cannot be had here (a gap's entry), on whichever thread this runs, ends
    // the reading as the series' own does.
    void take(const PacketBatch &batch, GenericSignalSet &set, int slot);
    // Appends the block to the series; nothing once the memory ran short.
    void flush(GenericSignalSet &set, int slot);

private:
    void takePackets(const PacketBatch &batch, GenericSignalSet &set, int slot);
    void addMadeUp(qint64 packets, GenericSignalSet &set, int slot);
    void fillGapBefore(qint64 time, GenericSignalSet &set, int slot);
};

void SlotReading::flush(GenericSignalSet &set, int slot)
{
    ReadingBlock &b = *block;
    if (!memoryShort->load(std::memory_order_relaxed) && !growForBlock(b, set, slot, faults, expectedPackets))
        memoryShort->store(true);
    if (!memoryShort->load(std::memory_order_relaxed))
        flushBlock(b, set, slot);
    b.count = 0;
    b.adcCount = 0;
}

void SlotReading::take(const PacketBatch &batch, GenericSignalSet &set, int slot)
{
    try {
        takePackets(batch, set, slot);
    } catch (const std::bad_alloc &) {
        memoryShort->store(true);
    }
}

void SlotReading::takePackets(const PacketBatch &batch, GenericSignalSet &set, int slot)
{
    if (memoryShort->load(std::memory_order_relaxed))
        return;
    expectedPackets = batch.expectedPackets;
    SensorDataPayload payload;
    ReadingBlock &b = *block;
    for (int k = 0; k < batch.count; ++k) {
        if (!batch.checked[k] && UcFrame::checksum(batch.dataCode[k], batch.payload[k], batch.length[k]) != batch.sum[k])
            continue;
        SensorDataPayload::decode(batch.payload[k], batch.length[k], &payload);
        if (!started) {
            // A series starts with an unmarked full-form packet.
            if (payload.isShortForm() || payload.markerBits() != 0)
                continue;
            started = true;
            if (batch.lastOfFile[k]) {
                firstWasLast = true;
                continue;
            }
        } else if (payload.time < lastTime) {
            ++skippedBackwards;
            continue;
        } else if (fillGaps) {
            fillGapBefore(payload.time, set, slot);
        }
        addPacket(b, payload, payload.time, activity, qint64(++count));
        const int at = b.count - 1;
        lastTemperature = b.temperature[at];
        lastX = b.accelX[at];
        lastY = b.accelY[at];
        lastZ = b.accelZ[SensorDataPayload::kAccelZCount * at + SensorDataPayload::kAccelZCount - 1];
        lastTime = payload.time;
        if (b.count == ReadingBlock::kPackets) {
            flush(set, slot);
            if (memoryShort->load(std::memory_order_relaxed))
                return;
        }
    }
}

// The gap before a packet at `time` gets the made-up packets the range's gap filling would
// give it over the whole recording, as long as the limits leave no doubt about that: once
// a gap is cut short, this gap and the later ones stay open.
void SlotReading::fillGapBefore(qint64 time, GenericSignalSet &set, int slot)
{
    if (!filled.complete)
        return;
    const qint64 missing = missingPackets(lastTime, time);
    if (missing == 0)
        return;
    if (missing > qMin<qint64>(kMaxGapFillPackets, fillBudget)) {
        filled.complete = false;
        return;
    }
    addMadeUp(missing, set, slot);
    fillBudget -= missing;
    filled.gaps.push_back({count, missing});
}

void SlotReading::addMadeUp(qint64 packets, GenericSignalSet &set, int slot)
{
    ReadingBlock &b = *block;
    for (qint64 j = 1; j <= packets; ++j) {
        const int k = b.count++;
        b.times[k] = lastTime + kMadeUpPacketTicks * j;
        b.shortFlags[k] = 0;
        b.fillFlags[k] = 1;
        std::fill_n(b.adc + b.adcCount, SensorDataPayload::kFullSamples, qint16(0));
        b.adcCount += SensorDataPayload::kFullSamples;
        b.temperature[k] = lastTemperature;
        b.accelX[k] = lastX;
        b.accelY[k] = lastY;
        std::fill_n(b.accelZ + SensorDataPayload::kAccelZCount * k, SensorDataPayload::kAccelZCount, lastZ);
        b.activity[k] = GenericSignalSet::kActivitySynthetic;
        b.rfValues[k] = 0;
        if (b.count == ReadingBlock::kPackets) {
            flush(set, slot);
            if (memoryShort->load(std::memory_order_relaxed))
                return;
        }
    }
}

// Batches go round between the pass over the file and the slots' workers; a bounded
// number of them bounds the memory the reading holds beyond the series.
class BatchPool {
public:
    explicit BatchPool(int batches)
    {
        for (int i = 0; i < batches; ++i) {
            m_all.push_back(std::make_unique<PacketBatch>());
            m_free.push_back(m_all.back().get());
        }
    }
    PacketBatch *take()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_free.empty(); });
        PacketBatch *b = m_free.back();
        m_free.pop_back();
        return b;
    }
    void give(PacketBatch *b)
    {
        b->count = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_free.push_back(b);
        }
        m_changed.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<PacketBatch>> m_all;
    std::vector<PacketBatch *> m_free;
};

// A worker thread takes the batches of its slots in the order they were handed over;
// each slot has one worker, so a slot's packets keep their file order. It is joined when it
// goes, after the batches handed over.
class SlotWorker {
public:
    SlotWorker(std::array<SlotReading, kSignalSlots> &readings, GenericSignalSet &set, BatchPool &pool)
    {
        startThread(m_thread, [this, &readings, &set, &pool] { run(readings, set, pool); });
    }
    ~SlotWorker() { finish(); }
    SlotWorker(const SlotWorker &) = delete;
    SlotWorker &operator=(const SlotWorker &) = delete;

    // False when the system gave no thread: nothing may be handed over.
    bool started() const { return m_thread.joinable(); }
    void hand(int slot, PacketBatch *batch)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back({slot, batch});
        }
        m_changed.notify_one();
    }
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run(std::array<SlotReading, kSignalSlots> &readings, GenericSignalSet &set, BatchPool &pool)
    {
        for (;;) {
            std::pair<int, PacketBatch *> next;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_closed || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                next = m_queue.front();
                m_queue.pop_front();
            }
            readings[size_t(next.first)].take(*next.second, set, next.first);
            pool.give(next.second);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<int, PacketBatch *>> m_queue;
    bool m_closed = false;
    std::thread m_thread;
};

// What was read of the file is of no use without the rest: the memory of the active
// slots goes back (a slot may be as far as its creation got).
void releaseSlots(GenericSignalSet &set, const std::array<bool, kSignalSlots> &active, bool releaseEmpty)
{
    for (int i = 0; i < kSignalSlots; ++i) {
        if (!active[i])
            continue;
        set.forEachField([i](auto &field) {
            if (field[i])
                *field[i] = {};
        });
        set.readFilled[size_t(i)] = ReadFilledGaps();
        if (releaseEmpty)
            freeChannelVectors(i, set);
    }
}

// Reads the slots marked active in one pass over the file. The pass (frames, progress)
// runs on the caller's thread; each slot's packets are taken on a worker of its own, or on
// the caller's thread when `threads` is 1 or no thread is to be had. Throws std::bad_alloc
// where the reading's own memory (its buffers, the slots' vectors, its lines) cannot be had.
std::array<int, kSignalSlots> readSlotsOrThrow(QIODevice &file, const std::array<bool, kSignalSlots> &active,
                                               const std::array<quint8, kSignalSlots> &pdns, GenericSignalSet &set,
                                               LogSink *log, QObject *progressParent, bool releaseEmpty,
                                               const RawReadOptions &options, bool *notEnoughMemory)
{
    std::array<SlotReading, kSignalSlots> readings;
    std::atomic<bool> memoryShort{false};
    std::array<quint8, 256> slotOfPdn;  // the slot reading this PDN, kNoSlot for none
    constexpr quint8 kNoSlot = 0xFF;
    slotOfPdn.fill(kNoSlot);
    // Slots naming a PDN that an earlier slot reads get that slot's series afterwards
    // (shared, not copied): the file's data is read, reserved and held once per PDN.
    std::array<int, kSignalSlots> readBy;
    std::vector<int> slotsRead;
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
            slotOfPdn[pdns[i]] = quint8(i);
            readings[i].block = std::make_unique<ReadingBlock>();
            readings[i].memoryShort = &memoryShort;
            readings[i].fillGaps = options.fillGaps;
            if (options.fillGaps)
                addFrontRoom(set, i);
            slotsRead.push_back(i);
        }
    }

    const qint64 fileSize = file.size();
    const qint64 estimatedFrames = qMax<qint64>(0, fileSize - RawFileHeader::kSize) / kFullFrameBytes + 1;

    // `threads` counts the calling thread, which makes the pass: from three on, one more
    // reads the file ahead and the rest take the slots' packets; with two, the other takes
    // them. Without a bound, the file is read ahead and every slot has a worker.
    const bool readAhead = options.threads == 0 || options.threads >= 3;
    const int workerCount =
        options.threads == 1 ? 0
                             : int(qMin<qsizetype>(options.threads > 0 ? options.threads - 1 - (readAhead ? 1 : 0)
                                                                       : slotsRead.size(),
                                                   qsizetype(slotsRead.size())));
    BufferedSource source(file, readAhead);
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
    // By the bytes read, in frames of a full packet: a stretch without frames moves the
    // bar and lets the window show and repaint as well.
    const auto reportProgress = [&] {
        progress->setValue(int(qMin<qint64>(source.consumed() / kFullFrameBytes, INT_MAX)));
        progress->processEvents();
    };
    source.onBlock(reportProgress);

    BatchPool pool(int(slotsRead.size()) * 3 + 1);
    // The workers the system gave a thread; their slots go round them as they would round
    // all. Each is joined when it goes, whichever way this is left.
    std::vector<std::unique_ptr<SlotWorker>> workers;
    std::array<SlotWorker *, kSignalSlots> workerOf = {};
    for (int w = 0; w < workerCount; ++w) {
        auto worker = std::make_unique<SlotWorker>(readings, set, pool);
        if (worker->started())
            workers.push_back(std::move(worker));
    }
    for (size_t r = 0; r < slotsRead.size() && !workers.empty(); ++r)
        workerOf[size_t(slotsRead[r])] = workers[r % workers.size()].get();
    std::array<PacketBatch *, kSignalSlots> batchOf = {};
    // The pass's own counts, apart from the readings: a worker writes its slot's reading all
    // the time, and a count beside it would be a cache line the two threads pull back and
    // forth at every frame.
    std::array<qint64, kSignalSlots> framesOfPdn = {};
    qint64 frames = 0;
    const auto handOver = [&](int slot) {
        PacketBatch *b = batchOf[size_t(slot)];
        batchOf[size_t(slot)] = nullptr;
        b->expectedPackets = estimatedFrames * framesOfPdn[size_t(slot)] / qMax<qint64>(frames, 1) * 21 / 20 + 16
                             + (options.fillGaps ? kFrontRoomPackets : 0);
        if (SlotWorker *w = workerOf[size_t(slot)]) {
            w->hand(slot, b);
        } else {
            readings[size_t(slot)].take(*b, set, slot);
            pool.give(b);
        }
    };
    const auto batchFor = [&](int slot) -> PacketBatch & {
        if (!batchOf[size_t(slot)])
            batchOf[size_t(slot)] = pool.take();
        return *batchOf[size_t(slot)];
    };

    UcPacket packet;
    while (!source.atEnd()) {
        if (frames % kProgressEvery == 0) {
            reportProgress();
            if (memoryShort.load(std::memory_order_relaxed))
                break;
        }
        // A frame wholly in the buffer is sorted where it lies and its checksum is left to
        // its slot's worker; any other goes through the frame decoder.
        int payloadBytes = 0;
        const quint8 *whole = source.wholeFrameHere(&payloadBytes);
        const quint8 *payload = packet.payload;
        quint8 dataCode = 0;
        quint16 sum = 0;
        if (whole) {
            ++frames;
            payload = whole + UcFrame::kHeaderSize;
            packet.length = quint16(((whole[2] << 8) | whole[3]) - 1);
            dataCode = whole[4];
            sum = quint16((payload[payloadBytes] << 8) | payload[payloadBytes + 1]);
        } else {
            const quint8 result = readFrameFrom(source, packet);
            ++frames;
            if (result != RawFrameResult::Ok)
                continue;
        }
        if (!SensorDataPayload::isSensorData(payload, packet.length))
            continue;
        const quint8 slot = slotOfPdn[payload[SensorDataPayload::kPdnOffset]];
        if (slot == kNoSlot)
            continue;
        ++framesOfPdn[slot];
        PacketBatch &b = batchFor(slot);
        const int k = b.count;
        b.length[k] = quint8(packet.length);
        b.dataCode[k] = dataCode;
        b.sum[k] = sum;
        b.checked[k] = !whole;
        std::memcpy(b.payload[k], payload, packet.length);
        b.lastOfFile[k] = source.atEnd();
        if (++b.count == PacketBatch::kPackets)
            handOver(slot);
    }
    source.onBlock(nullptr);
    progress.reset();
    for (int i : slotsRead) {
        if (batchOf[size_t(i)])
            handOver(i);
    }
    for (std::unique_ptr<SlotWorker> &w : workers)
        w->finish();
    for (int i : slotsRead)
        readings[i].flush(set, i);
    if (memoryShort.load()) {
        releaseSlots(set, active, releaseEmpty);
        if (notEnoughMemory)
            *notEnoughMemory = true;
        return {};
    }
    for (int i : slotsRead) {
        if (options.fillGaps)
            releaseFrontRoom(set, i);
        readings[i].filled.laidOut = options.fillGaps;
        set.readFilled[size_t(i)] = std::move(readings[i].filled);
    }

    for (int i = 0; i < kSignalSlots; ++i) {
        const int from = readBy[i];
        if (!readings[i].active || from == i)
            continue;
        readings[i].count = readings[from].count;
        readings[i].skippedBackwards = readings[from].skippedBackwards;
        set.forEachField([&](auto &field) { *field[i] = *field[from]; });
        set.readFilled[size_t(i)] = set.readFilled[size_t(from)];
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

// Every allocation of the reading, on any of its threads, ends as the series' own do.
std::array<int, kSignalSlots> readSlots(QIODevice &file, const std::array<bool, kSignalSlots> &active,
                                        const std::array<quint8, kSignalSlots> &pdns, GenericSignalSet &set,
                                        LogSink *log, QObject *progressParent, bool releaseEmpty,
                                        const RawReadOptions &options, bool *notEnoughMemory)
{
    try {
        return readSlotsOrThrow(file, active, pdns, set, log, progressParent, releaseEmpty, options,
                                notEnoughMemory);
    } catch (const std::bad_alloc &) {
        releaseSlots(set, active, releaseEmpty);
        if (notEnoughMemory)
            *notEnoughMemory = true;
        return {};
    }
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
                    QObject *progressParent, bool *notEnoughMemory)
{
    if (slot < 0 || slot >= kSignalSlots)
        return 0;
    std::array<bool, kSignalSlots> active = {};
    std::array<quint8, kSignalSlots> pdns = {};
    active[slot] = true;
    pdns[slot] = pdn;
    return readSlots(file, active, pdns, set, log, progressParent, false, RawReadOptions(), notEnoughMemory)[slot];
}

std::array<int, kSignalSlots> readRawSlots(QIODevice &file, const std::array<quint8, kSignalSlots> &pdns,
                                           GenericSignalSet &set, LogSink *log, QObject *progressParent,
                                           const RawReadOptions &options)
{
    std::array<bool, kSignalSlots> active;
    for (int i = 0; i < kSignalSlots; ++i)
        active[i] = pdns[i] != UcStatus::kNoPdn;
    return readSlots(file, active, pdns, set, log, progressParent, true, options, options.notEnoughMemory);
}
