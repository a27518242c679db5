#include "files/signalrange.h"

#include "files/sensordatapayload.h"
#include "platform/parallel.h"
#include "platform/progress.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr qint64 kPacketTicks = 1024;
constexpr int kPaddingRoomPackets = 64;
constexpr qint64 kEndTolerance = 4;
constexpr qint64 kStartTolerance = 4;      // a packet before start - 4 is out
constexpr qint64 kPreviousTolerance = 3;   // ... and so is one whose predecessor is before start - 3
constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();
constexpr qint64 kInt64Min = std::numeric_limits<qint64>::min();

// The range limits with their tolerance, without overflowing at the ends of the type.
bool afterEnd(qint64 t, qint64 end)
{
    return end <= kInt64Max - kEndTolerance && t > end + kEndTolerance;
}

bool before(qint64 t, qint64 start, qint64 tolerance)
{
    return start >= kInt64Min + tolerance && t < start - tolerance;
}

// A contiguous run of kept packets [from, to), preceded by `fill` synthetic packets
// made from packet from - 1.
struct Run {
    qsizetype from;
    qsizetype to;
    qint64 fill;
};

struct Plan {
    std::vector<Run> runs;
    qsizetype kept = 0;
    qint64 synthetic = 0;
    qint64 unfilled = 0;  // missing packets left out of the gaps
    bool changed = false;
};

// Walks the times from the last towards the first, as the range rule is defined: a packet
// after the end is dropped (packet 0 is never tested against the end); the first packet
// that is before start - 4, or whose predecessor is before start - 3, becomes the first
// packet kept and everything before it goes. Between kept neighbours visited on the way
// the gap is filled when `fillGaps`, earliest gap first, within the limits per gap and per
// slot; the packets sized here from the file's times are bounded before anything is
// allocated.
Plan planRange(const QVector<qint64> &t, qint64 start, qint64 end, bool fillGaps)
{
    Plan plan;
    const qsizetype n = t.size();
    std::vector<quint8> keep(size_t(n), 0);
    qsizetype first = 0;
    for (qsizetype k = n - 1; k >= 1; --k) {
        if (afterEnd(t[k], end))
            continue;
        if (before(t[k], start, kStartTolerance) || before(t[k - 1], start, kPreviousTolerance)) {
            first = k;
            break;
        }
        keep[size_t(k)] = 1;
    }
    keep[size_t(first)] = 1;
    qint64 budget = gapFillLimit(std::count(keep.begin(), keep.end(), quint8(1)));
    for (qsizetype p = first; p < n; ++p) {
        if (!keep[size_t(p)])
            continue;
        const qint64 missing = fillGaps && p > first ? missingPackets(t[p - 1], t[p]) : 0;
        const qint64 fill = std::min({missing, qint64(kMaxGapFillPackets), budget});
        budget -= fill;
        plan.unfilled += missing - fill;
        if (plan.runs.empty() || fill > 0 || plan.runs.back().to != p)
            plan.runs.push_back({p, p + 1, fill});
        else
            ++plan.runs.back().to;
        ++plan.kept;
        plan.synthetic += fill;
    }
    plan.changed = plan.synthetic > 0 || plan.kept != n;
    return plan;
}

// Rebuilds one vector from the plan in one forward pass. Packet p's elements are
// [offset(p), offset(p + 1)); each synthetic packet gets `fillWidth` elements
// fillValue(previous packet, j) for its index j = 1..fill in the gap.
template <typename T, typename Offset, typename FillValue>
void rebuild(QVector<T> &v, const Plan &plan, int fillWidth, Offset offset, FillValue fillValue)
{
    qsizetype size = 0;
    for (const Run &run : plan.runs)
        size += qsizetype(run.fill) * fillWidth + (offset(run.to) - offset(run.from));
    // Room beyond the data for what a converter adds to every series (a lead-in and a
    // tail of made-up packets, and two ADC samples for each short packet), so that it need
    // not move the series to a new allocation.
    QVector<T> out;
    out.reserve(size + qsizetype(kPaddingRoomPackets) * fillWidth + size / 32);
    out.resize(size);
    T *dst = out.data();
    const T *src = v.constData();
    for (const Run &run : plan.runs) {
        for (qint64 j = 1; j <= run.fill; ++j) {
            const T value = fillValue(run.from - 1, j);
            dst = std::fill_n(dst, fillWidth, value);
        }
        dst = std::copy(src + offset(run.from), src + offset(run.to), dst);
    }
    v = std::move(out);
}

template <typename T>
void rebuildPerPacket(QVector<T> &v, const Plan &plan, T fill)
{
    rebuild(v, plan, 1, [](qsizetype p) { return p; }, [fill](qsizetype, qint64) { return fill; });
}

template <typename T>
void rebuildCopyingPrevious(QVector<T> &v, const Plan &plan)
{
    const QVector<T> &src = v;
    rebuild(v, plan, 1, [](qsizetype p) { return p; }, [&src](qsizetype prev, qint64) { return src[prev]; });
}

int samplesOf(quint8 shortFlag)
{
    return shortFlag == 1 ? SensorDataPayload::kShortSamples : SensorDataPayload::kFullSamples;
}

// The per-packet invariants of a generic slot; the gap filling indexes by them, so a slot
// that breaks them is left alone rather than read out of bounds.
bool consistentSlot(const GenericSignalSet &s, int slot, std::vector<qsizetype> *adcOffsets)
{
    const qsizetype n = s.times[slot]->size();
    const bool allThere = s.shortFlags[slot] && s.fillFlags[slot] && s.adc[slot] && s.temperature[slot]
                          && s.accelX[slot] && s.accelY[slot] && s.accelZ[slot] && s.activity[slot]
                          && s.rfValues[slot];
    if (!allThere)
        return false;
    if (s.shortFlags[slot]->size() != n || s.fillFlags[slot]->size() != n || s.temperature[slot]->size() != n
        || s.accelX[slot]->size() != n || s.accelY[slot]->size() != n || s.activity[slot]->size() != n
        || s.rfValues[slot]->size() != n || s.accelZ[slot]->size() != 4 * n)
        return false;
    adcOffsets->resize(size_t(n) + 1);
    qsizetype offset = 0;
    const QVector<quint8> &flags = *s.shortFlags[slot];
    for (qsizetype p = 0; p < n; ++p) {
        (*adcOffsets)[size_t(p)] = offset;
        offset += samplesOf(flags[p]);
    }
    (*adcOffsets)[size_t(n)] = offset;
    return offset == s.adc[slot]->size();
}

// Cuts every vector of `vectors` that has one entry per time to the kept entries.
template <typename T>
void compact(QVector<T> *v, const Plan &plan, qsizetype entries)
{
    if (v && v->size() == entries)
        rebuildPerPacket(*v, plan, T());
}

}

const char kGapsLeftUnfilledLine[] = "Slot %1: %2 s of gaps left unfilled";

qint64 missingPackets(qint64 previous, qint64 current)
{
    // Real arithmetic, so a corrupt time far away neither truncates wrongly nor overflows.
    qint64 d = 0;
    if (__builtin_sub_overflow(current, previous, &d))
        d = current > previous ? kInt64Max : kInt64Min;
    const double periods = double(d) / double(kPacketTicks) + 0.5;
    if (periods < 2.0)
        return 0;
    return qint64(periods) - 1;  // below 2^54: exact enough, and no overflow
}

qint64 gapFillLimit(qint64 realPackets)
{
    return std::max<qint64>(kMaxGapFillPackets, realPackets);
}

namespace {

// Rebuilds every vector of a consistent slot from the plan (runs over its stored packets).
void applyPlan(GenericSignalSet &set, int slot, const Plan &plan, const std::vector<qsizetype> &adcOffsets)
{
    const QVector<qint64> &times = *set.times[slot];
    rebuild(*set.times[slot], plan, 1, [](qsizetype p) { return p; },
            [&times](qsizetype prev, qint64 j) { return times[prev] + kPacketTicks * j; });
    rebuildPerPacket<quint8>(*set.shortFlags[slot], plan, 0);
    rebuildPerPacket<quint8>(*set.fillFlags[slot], plan, 1);
    rebuild(*set.adc[slot], plan, SensorDataPayload::kFullSamples,
            [&adcOffsets](qsizetype p) { return adcOffsets[size_t(p)]; },
            [](qsizetype, qint64) { return qint16(0); });
    rebuildCopyingPrevious(*set.temperature[slot], plan);
    rebuildCopyingPrevious(*set.accelX[slot], plan);
    rebuildCopyingPrevious(*set.accelY[slot], plan);
    const QVector<qint16> &z = *set.accelZ[slot];
    rebuild(*set.accelZ[slot], plan, SensorDataPayload::kAccelZCount,
            [](qsizetype p) { return p * SensorDataPayload::kAccelZCount; },
            [&z](qsizetype prev, qint64) { return z[prev * SensorDataPayload::kAccelZCount + 3]; });
    rebuildPerPacket<qint16>(*set.activity[slot], plan, GenericSignalSet::kActivitySynthetic);
    rebuildPerPacket<quint8>(*set.rfValues[slot], plan, 0);
}

void logUnfilled(const Plan &plan, int slot, LogSink *log)
{
    if (plan.unfilled > 0 && log) {
        const double seconds = double(plan.unfilled) * double(kPacketTicks) / 4096.0;
        log->appendLine(QString::fromLatin1(kGapsLeftUnfilledLine)
                            .arg(QChar(QLatin1Char(char('A' + slot))))
                            .arg(seconds, 0, 'f', 2));
    }
}

// Where the packets read stand among the stored ones of a slot whose reading filled
// gaps: runs of stored packets, no fill. Empty when the record does not fit the slot.
Plan packetsRead(const ReadFilledGaps &filled, qsizetype stored)
{
    Plan plan;
    qsizetype at = 0;
    qsizetype read = 0;
    for (const ReadFilledGap &g : filled.gaps) {
        if (g.packet <= read || g.count <= 0 || g.count > stored)
            return Plan();
        const qsizetype run = g.packet - read;
        plan.runs.push_back({at, at + run, 0});
        at += run + qsizetype(g.count);
        read = g.packet;
        if (at >= stored)
            return Plan();
    }
    plan.runs.push_back({at, stored, 0});
    plan.kept = read + (stored - at);
    plan.changed = true;
    return plan;
}

// The range of a slot whose gaps its reading filled: the plan over the packets read, and
// when it keeps one stretch of them and fills exactly the gaps the reading filled there,
// the slot is cut to that stretch, made-up packets included. Returns false (the slot
// untouched, nothing logged) when the plan asks for anything else.
bool cutReadFilled(qint64 start, qint64 end, GenericSignalSet &set, int slot, const ReadFilledGaps &filled,
                   const Plan &read, const std::vector<qsizetype> &adcOffsets, LogSink *log, qint64 *unfilled)
{
    const QVector<qint64> &stored = *set.times[slot];
    // Sized by resize, not by the constructor: the constructor does not report memory it
    // cannot have (it writes through the null it got), resize throws std::bad_alloc.
    QVector<qint64> times;
    times.resize(read.kept);
    qint64 *next = times.data();
    for (const Run &run : read.runs)
        next = std::copy(stored.constData() + run.from, stored.constData() + run.to, next);
    const Plan plan = planRange(times, start, end, true);
    if (plan.runs.empty() || plan.runs.front().fill != 0)
        return false;
    const qsizetype first = plan.runs.front().from;
    const qsizetype last = plan.runs.back().to - 1;
    size_t g = 0;
    while (g < filled.gaps.size() && filled.gaps[g].packet <= first)
        ++g;
    for (size_t r = 1; r < plan.runs.size(); ++r) {
        const Run &run = plan.runs[r];
        if (run.from != plan.runs[r - 1].to || g >= filled.gaps.size() || filled.gaps[g].packet != run.from
            || filled.gaps[g].count != run.fill)
            return false;
        ++g;
    }
    if (g < filled.gaps.size() && filled.gaps[g].packet <= last)
        return false;  // a gap the reading filled that the plan leaves open

    logUnfilled(plan, slot, log);
    *unfilled = plan.unfilled;
    const auto storedIndex = [&filled](qsizetype packet) {
        qsizetype at = packet;
        for (const ReadFilledGap &gap : filled.gaps) {
            if (gap.packet > packet)
                break;
            at += qsizetype(gap.count);
        }
        return at;
    };
    const qsizetype from = storedIndex(first);
    const qsizetype to = storedIndex(last) + 1;
    if (from == 0 && to == stored.size())
        return true;
    // Cutting at the front moves the start of a vector, not its contents.
    const auto cut = [](auto &v, qsizetype a, qsizetype b) {
        v.resize(b);
        v.remove(0, a);
    };
    cut(*set.times[slot], from, to);
    cut(*set.shortFlags[slot], from, to);
    cut(*set.fillFlags[slot], from, to);
    cut(*set.adc[slot], adcOffsets[size_t(from)], adcOffsets[size_t(to)]);
    cut(*set.temperature[slot], from, to);
    cut(*set.accelX[slot], from, to);
    cut(*set.accelY[slot], from, to);
    cut(*set.accelZ[slot], from * SensorDataPayload::kAccelZCount, to * SensorDataPayload::kAccelZCount);
    cut(*set.activity[slot], from, to);
    cut(*set.rfValues[slot], from, to);
    return true;
}

}

qint64 alignRawSignals(qint64 start, qint64 end, GenericSignalSet &set, int slot, LogSink *log)
{
    if (slot < 0 || slot >= kSignalSlots)
        return 0;
    // Whatever happens here, later calls take every stored packet as read.
    const ReadFilledGaps filled = std::exchange(set.readFilled[size_t(slot)], ReadFilledGaps());
    if (!set.times[slot] || set.times[slot]->size() < 2)
        return 0;
    // A reading that filled every gap of a recording the range takes whole (its times
    // ascend) has done all there is to do.
    const QVector<qint64> &times = *set.times[slot];
    if (filled.laidOut && filled.complete && !before(times.first(), start, kPreviousTolerance)
        && !afterEnd(times.last(), end))
        return 0;
    std::vector<qsizetype> adcOffsets;
    if (!consistentSlot(set, slot, &adcOffsets))
        return 0;
    if (!filled.isEmpty() && !filled.gaps.empty()) {
        const Plan read = packetsRead(filled, set.times[slot]->size());
        if (!read.runs.empty()) {
            qint64 unfilled = 0;
            if (filled.complete && cutReadFilled(start, end, set, slot, filled, read, adcOffsets, log, &unfilled))
                return unfilled;
            // Back to the packets as read, and the range's rules from there.
            applyPlan(set, slot, read, adcOffsets);
            if (!consistentSlot(set, slot, &adcOffsets))
                return 0;
        }
    }
    const Plan plan = planRange(*set.times[slot], start, end, true);
    logUnfilled(plan, slot, log);
    if (!plan.changed)
        return plan.unfilled;
    applyPlan(set, slot, plan, adcOffsets);
    return plan.unfilled;
}

namespace {

// Lines kept for the caller's thread to log in slot order.
class KeptLines : public LogSink {
public:
    void appendLine(const QString &line) override { lines.append(line); }
    QStringList lines;
};

// Whether two slots hold a series in common (a reading gives slots naming one sensor the
// same data, shared until one of them changes it).
bool shareSeries(GenericSignalSet &set, int a, int b)
{
    bool shared = false;
    set.forEachField([&](auto &field) {
        shared = shared || (field[a] && field[b] && !field[a]->isEmpty() && field[a]->isSharedWith(*field[b]));
    });
    return shared;
}

}

std::array<qint64, kSignalSlots> alignRawSignals(qint64 start, qint64 end, GenericSignalSet &set, LogSink *log)
{
    return alignRawSignals(start, end, set, log, 0);
}

std::array<qint64, kSignalSlots> alignRawSignals(qint64 start, qint64 end, GenericSignalSet &set, LogSink *log,
                                                 int threads)
{
    // The slots are independent and are filled side by side, their lines logged afterwards
    // in slot order. Slots that share their series are filled one after the other on one
    // thread: a shared vector that two threads change and let go of at once may end up
    // with either one's size.
    std::vector<std::vector<int>> groups;
    std::array<int, kSignalSlots> groupOf;
    groupOf.fill(-1);
    for (int slot = 0; slot < kSignalSlots; ++slot) {
        if (!set.times[slot] || set.times[slot]->size() < 2)
            continue;
        for (int other = 0; other < slot && groupOf[size_t(slot)] < 0; ++other) {
            if (groupOf[size_t(other)] >= 0 && shareSeries(set, slot, other))
                groupOf[size_t(slot)] = groupOf[size_t(other)];
        }
        if (groupOf[size_t(slot)] < 0) {
            groupOf[size_t(slot)] = int(groups.size());
            groups.emplace_back();
        }
        groups[size_t(groupOf[size_t(slot)])].push_back(slot);
    }
    std::array<qint64, kSignalSlots> unfilled = {};
    std::array<KeptLines, kSignalSlots> lines;
    runOnThreads(threads, int(groups.size()), [&](int group) {
        for (int slot : groups[size_t(group)])
            unfilled[size_t(slot)] = alignRawSignals(start, end, set, slot, &lines[size_t(slot)]);
    });
    for (const KeptLines &kept : lines) {
        for (const QString &line : kept.lines) {
            if (log)
                log->appendLine(line);
        }
    }
    return unfilled;
}

namespace {

// Cuts every per-entry series of a derived (HRV or band-power) slot to the range.
template <typename Set>
void trimDerivedSignals(qint64 start, qint64 end, Set &set, int slot)
{
    if (slot < 0 || slot >= kSignalSlots || !set.times[slot] || set.times[slot]->size() < 2)
        return;
    const qsizetype n = set.times[slot]->size();
    const Plan plan = planRange(*set.times[slot], start, end, false);
    if (!plan.changed)
        return;
    set.forEachField([&](auto &field) { compact(field[slot].get(), plan, n); });
}

}

void trimEcgSignals(qint64 start, qint64 end, HrvSignalSet &set, int slot)
{
    trimDerivedSignals(start, end, set, slot);
}

void trimEegSignals(qint64 start, qint64 end, BandPowerSignalSet &set, int slot)
{
    trimDerivedSignals(start, end, set, slot);
}
