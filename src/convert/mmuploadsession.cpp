/*
 * Turns the module's stored packets into a generic EDF+ file while they arrive. accept decodes and
 * time-corrects each packet into the incoming set m_set. writeRecords gap-fills that set, moves
 * all but the newest packet to the output set m_out and writes every whole 32-packet record found
 * there, dropping what went out. finish moves the rest, adds the DataEnd tag, pads and writes the
 * last records and rewrites the header with the record count. align must run before the first
 * packets reach m_out, since its made-up data goes in front of them; m_aligned makes it run once,
 * and a set m_writeFailed stops all further record writing.
 */
#include "convert/mmuploadsession.h"

#include "device/devicetime.h"
#include "files/edffields.h"
#include "files/edfheader.h"
#include "files/edfwriter.h"
#include "files/rawreader.h"
#include "files/sensordatapayload.h"
#include "files/signalrange.h"
#include "files/tagfile.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kSlot = 0;
// Ticks per packet. With kPacketsPerMs at 4 packets a second, a record of 32 packets spans 8 s.
constexpr qint64 kPacketTicks = 1024;
constexpr int kPacketsPerRecord = 32;
constexpr int kAdcPerRecord = 2048;
constexpr int kZPerRecord = 128;
constexpr int kAdcPerPacket = SensorDataPayload::kFullSamples;
constexpr int kZPerPacket = SensorDataPayload::kAccelZCount;
// The whole range of packet times: the gap filling cuts nothing off.
constexpr qint64 kLastTick = (qint64(1) << 48) - 1;
// Made-up packets: no signal, the temperature of an empty record.
constexpr qint16 kMadeUpTemperature = 1024;
constexpr double kPacketsPerMs = 0.004;
constexpr const char *kEdfSuffix = ".edf";

// A count of zero or less adds nothing, which padToRecords relies on when a series is already long
// enough.
template <typename T>
void append(QVector<T> &v, qsizetype count, T value)
{
    if (count > 0)
        v.insert(v.size(), count, value);
}

}

// m_second is the start with its milliseconds taken off. m_previous starts at the first packet's
// time, so the first accepted packet is checked for a jump against the start.
MmUploadSession::MmUploadSession(const MmStoredPacket &first)
    : m_pdn(first.pdn()), m_t0(first.time()), m_start(dateTimeFromTicks(m_t0)),
      m_second(ticksFromDateTime(m_start.addMSecs(-m_start.time().msec()))), m_previous(m_t0),
      m_liveX(1), m_liveY(1), m_liveZ(kZPerPacket)
{
    m_set.allocateSlot(kSlot);
    m_out.allocateSlot(kSlot);
    // EDF stores its binary values little-endian.
    m_stream.setByteOrder(QDataStream::LittleEndian);
}

MmUploadSession::~MmUploadSession() = default;

QString MmUploadSession::fileName() const
{
    return QStringLiteral("E%1_%2").arg(m_start.toString(QLatin1String(kFileMomentFormat))).arg(m_pdn)
           + QLatin1String(kEdfSuffix);
}

int MmUploadSession::readTags(const QString &path)
{
    return readTagFile(path, &m_tags);
}

bool MmUploadSession::open(const QString &path, bool useProfile)
{
    // Recorded before WholeFile is created, so that finish knows whether an existing file is being
    // replaced.
    m_replacing = QFileInfo::exists(path);
    m_file = std::make_unique<WholeFile>(path);
    // Unbuffered: a record the disk refuses is known at once, and the header never
    // counts it.
    if (!m_file->open())
        return false;
    m_stream.setDevice(&m_file->file());
    m_patient = useProfile ? edfProfilePatientField() : QString::fromLatin1(EdfAnonymousPatient);
    m_recording = edfRecordingField(m_start, m_pdn);
    // A header that cannot be written discards the file at once; m_writeFailed keeps writeRecords
    // and finish from touching it again.
    if (writeGenericEdfHeader(m_stream, m_patient, m_recording, m_start, -1) != 0) {
        m_writeFailed = true;
        m_stream.setDevice(nullptr);
        m_file->finish(false, m_replacing);
        return false;
    }
    return true;
}

MmSlotResult MmUploadSession::accept(const MmStoredPacket &stored)
{
    const int length = int(stored.bytes.size());
    if (length != MmStoredPacket::kFullLength && length != MmStoredPacket::kShortLength)
        return MmSlotResult::Ignored;
    // The module stores packets without their type byte, so the byte is put back in front and the
    // decoder is given one byte more.
    quint8 bytes[SensorDataPayload::kFullSize];
    bytes[0] = SensorDataPayload::kType;  // the type byte the module leaves out
    std::memcpy(bytes + 1, stored.bytes.constData(), size_t(length));
    SensorDataPayload packet;
    if (!SensorDataPayload::decode(bytes, length + 1, &packet))
        return MmSlotResult::Ignored;
    if (packet.pdn != m_pdn)
        return MmSlotResult::OtherDevice;

    // Before the first packet the start stands in for the previous one.
    qint64 time = packet.time + m_offset;
    // For example, previous 10000 and a corrected time 10000 + 500000 is a jump: the offset
    // becomes 11024 − packet.time, this packet lands at 11024, and the next one, 1024 ticks later
    // on the sensor, lands at 12048.
    if (time > m_previous + kClockJumpTicks || time < m_previous - kClockJumpTicks) {
        m_offset = m_previous + kPacketTicks - packet.time;
        time = m_previous + kPacketTicks;
    } else if (time < m_previous) {
        return MmSlotResult::NotIncreasing;
    }

    // The count is raised before the call, so the first packet is number 1 in the activity series.
    appendSensorPacket(packet, time, m_set, kSlot, m_activity, ++m_accepted);
    if (m_accepted == 1)
        beginData(time);
    m_previous = time;
    // Read from the set's tails, where appendSensorPacket has just placed this packet's values.
    m_liveX[0] = m_set.accelX[kSlot]->constLast();
    m_liveY[0] = m_set.accelY[kSlot]->constLast();
    const QVector<qint16> &z = *m_set.accelZ[kSlot];
    std::copy(z.cend() - kZPerPacket, z.cend(), m_liveZ.begin());
    return MmSlotResult::Accepted;
}

// Tags before the first data are dropped; DataStart then leads the list at the first packet's
// time, ahead of any tag at that same time.
void MmUploadSession::beginData(qint64 time)
{
    while (!m_tags.isEmpty() && m_tags.times.first() < time) {
        m_tags.times.removeFirst();
        m_tags.labels.removeFirst();
    }
    m_tags.times.prepend(time);
    m_tags.labels.prepend(QString::fromLatin1(kTagDataStartLabel));
}

// Counting both sets makes records due as soon as more than one record's samples wait anywhere.
bool MmUploadSession::recordsDue() const
{
    return m_set.adc[kSlot]->size() + m_out.adc[kSlot]->size() > kAdcPerRecord;
}

// For example, a start 600 ms past its second gives v = 2.4 packets: w = 2 made-up packets before
// m_t0 at m_t0 − 2048 and m_t0 − 1024, and f = 0.4. That leaves the 4-Hz series 2 entries, Z 2 × 4
// + 1 = 9 zeros and the ADC 2 × kAdcPerPacket plus 0.4 of a packet. A start 700 ms past gives v =
// 2.8 and 3 entries.
void MmUploadSession::align()
{
    if (m_aligned)
        return;
    m_aligned = true;
    const qint64 r = m_start.toMSecsSinceEpoch() % 1000;
    const double v = double(r) * kPacketsPerMs;
    const int w = int(v);
    const double f = v - w;
    m_alignment = v;

    // w made-up packets before the first one, one more entry of the 4-Hz series when
    // they fall more than half a packet short, and the rest of the fraction in samples:
    // the ADC channel lines up to a sample, the 4-Hz channels to half a packet.
    const int entries = w + (f > 0.5 ? 1 : 0);
    for (int i = 0; i < entries; ++i)
        m_out.times[kSlot]->append(m_t0 - qint64(entries - i) * kPacketTicks);
    append(*m_out.shortFlags[kSlot], entries, quint8(0));
    append(*m_out.fillFlags[kSlot], entries, quint8(1));
    append(*m_out.activity[kSlot], entries, qint16(0));
    append(*m_out.rfValues[kSlot], entries, quint8(0));
    append(*m_out.temperature[kSlot], entries, kMadeUpTemperature);
    append(*m_out.accelX[kSlot], entries, qint16(0));
    append(*m_out.accelY[kSlot], entries, qint16(0));
    append(*m_out.adc[kSlot], qsizetype(w) * kAdcPerPacket + qsizetype(f * kAdcPerPacket), qint16(0));
    append(*m_out.accelZ[kSlot], qsizetype(w) * kZPerPacket + qsizetype(f * kZPerPacket), qint16(0));
}

// Only the first `records` records' times are handed over; m_records gives the writer the index of
// the first new record. The writer takes the tags it places, which finish counts.
int MmUploadSession::writeBatch(int records)
{
    const QVector<qint64> times = m_out.times[kSlot]->mid(0, qsizetype(records) * kPacketsPerRecord);
    const int n = writeGenericEdfRecords(m_stream, *m_out.adc[kSlot], *m_out.temperature[kSlot],
                                         *m_out.accelX[kSlot], *m_out.accelY[kSlot], *m_out.accelZ[kSlot],
                                         *m_out.activity[kSlot], m_records, m_second, times, &m_tags.times,
                                         &m_tags.labels);
    if (n < records || m_stream.status() != QDataStream::Ok)
        m_writeFailed = true;
    m_records += n;
    dropFront(n);
    return n;
}

namespace {

// Clamped to the series' size, so a series shorter than the records it belongs to does not make
// remove() go out of range.
template <typename T>
void dropUpTo(QVector<T> &v, qsizetype count)
{
    v.remove(0, std::min<qsizetype>(v.size(), count));
}

template <typename T>
void moveFront(QVector<T> &from, QVector<T> &to, qsizetype count)
{
    to.append(from.mid(0, count));
    from.remove(0, count);
}

}

// The time of the last dropped packet is kept so that padding can continue after it once the
// output is empty.
void MmUploadSession::dropFront(int records)
{
    if (records <= 0)
        return;
    const qsizetype packets = qsizetype(records) * kPacketsPerRecord;
    m_lastDropped = m_out.times[kSlot]->at(packets - 1);
    dropUpTo(*m_out.times[kSlot], packets);
    dropUpTo(*m_out.shortFlags[kSlot], packets);
    dropUpTo(*m_out.fillFlags[kSlot], packets);
    dropUpTo(*m_out.temperature[kSlot], packets);
    dropUpTo(*m_out.accelX[kSlot], packets);
    dropUpTo(*m_out.accelY[kSlot], packets);
    dropUpTo(*m_out.activity[kSlot], packets);
    dropUpTo(*m_out.rfValues[kSlot], packets);
    dropUpTo(*m_out.adc[kSlot], qsizetype(records) * kAdcPerRecord);
    dropUpTo(*m_out.accelZ[kSlot], qsizetype(records) * kZPerRecord);
}

// Gap filling runs over the whole incoming set before the move, so made-up packets go to the
// output in time order. ADC samples move by the packets' real sample counts, because short packets
// carry fewer than full ones.
void MmUploadSession::fillAndMove(int keep)
{
    alignRawSignals(0, kLastTick, m_set, kSlot);
    const qsizetype packets = m_set.times[kSlot]->size() - keep;
    if (packets <= 0)
        return;
    qsizetype samples = 0;
    const QVector<quint8> &flags = *m_set.shortFlags[kSlot];
    for (qsizetype p = 0; p < packets; ++p)
        samples += flags[p] ? SensorDataPayload::kShortSamples : kAdcPerPacket;
    moveFront(*m_set.times[kSlot], *m_out.times[kSlot], packets);
    moveFront(*m_set.shortFlags[kSlot], *m_out.shortFlags[kSlot], packets);
    moveFront(*m_set.fillFlags[kSlot], *m_out.fillFlags[kSlot], packets);
    moveFront(*m_set.temperature[kSlot], *m_out.temperature[kSlot], packets);
    moveFront(*m_set.accelX[kSlot], *m_out.accelX[kSlot], packets);
    moveFront(*m_set.accelY[kSlot], *m_out.accelY[kSlot], packets);
    moveFront(*m_set.activity[kSlot], *m_out.activity[kSlot], packets);
    moveFront(*m_set.rfValues[kSlot], *m_out.rfValues[kSlot], packets);
    moveFront(*m_set.adc[kSlot], *m_out.adc[kSlot], samples);
    moveFront(*m_set.accelZ[kSlot], *m_out.accelZ[kSlot], packets * kZPerPacket);
}

// Records are cut only from the output. The newest packet stays incoming, so no record holds it
// and a later gap after it can still be filled.
bool MmUploadSession::writeRecords()
{
    if (!m_file || !m_file->file().isOpen() || m_writeFailed)
        return false;
    if (!hasData())
        return true;
    align();
    // The newest packet stays: a gap after it is filled from it.
    fillAndMove(1);
    // Whole records are limited by whichever series runs out first; the ADC series can lag the
    // packet count after short packets.
    const qsizetype records = std::min({m_out.times[kSlot]->size() / kPacketsPerRecord,
                                        m_out.adc[kSlot]->size() / kAdcPerRecord,
                                        m_out.accelZ[kSlot]->size() / kZPerRecord});
    if (records <= 0)
        return true;
    return writeBatch(int(records)) == records;
}

// `added` can be zero or negative when the times already fill the records, and then nothing is
// appended to them; ADC and Z are topped up separately to their own record sizes.
void MmUploadSession::padToRecords(int records)
{
    const qsizetype packets = qsizetype(records) * kPacketsPerRecord;
    QVector<qint64> &times = *m_out.times[kSlot];
    const qsizetype added = packets - times.size();
    // After the last packet; once every record is written, after the last one written.
    qint64 t = times.isEmpty() ? m_lastDropped : times.constLast();
    for (qsizetype i = 0; i < added; ++i)
        times.append(t += kPacketTicks);
    append(*m_out.shortFlags[kSlot], added, quint8(0));
    append(*m_out.fillFlags[kSlot], added, quint8(1));
    append(*m_out.activity[kSlot], added, qint16(0));
    append(*m_out.rfValues[kSlot], added, quint8(0));
    append(*m_out.temperature[kSlot], added, kMadeUpTemperature);
    append(*m_out.accelX[kSlot], added, qint16(0));
    append(*m_out.accelY[kSlot], added, qint16(0));
    QVector<qint16> &adc = *m_out.adc[kSlot];
    append(adc, qsizetype(records) * kAdcPerRecord - adc.size(), qint16(0));
    QVector<qint16> &z = *m_out.accelZ[kSlot];
    append(z, qsizetype(records) * kZPerRecord - z.size(), qint16(0));
}

// Whole records found in the file after the header, never more than the writer reported.
int MmUploadSession::recordsOnDisk()
{
    const qint64 bytes = m_file->file().size() - edfHeaderBytes(EdfFileKind::Generic);
    const qint64 whole = std::max<qint64>(0, bytes / edfRecordBytes(EdfFileKind::Generic));
    return int(std::min<qint64>(m_records, whole));
}

// With no accepted packet, nothing is aligned or padded, no DataEnd is added, and only the header
// is rewritten with the records already on disk.
bool MmUploadSession::finish()
{
    if (!m_file || !m_file->file().isOpen())
        return false;
    if (!m_writeFailed && hasData()) {
        align();
        // Every packet to the output, gaps filled, before the padding: none of them is
        // pushed past the last record. The newest packet always waits among the
        // incoming ones, so the output ends with it.
        fillAndMove(0);
        const QVector<qint64> &times = *m_out.times[kSlot];
        const qint64 end = times.constLast() + kPacketTicks;
        // upper_bound needs sorted tag times. Its position counts the tags at or before `end`, and
        // the +1 is DataEnd itself.
        const auto at = std::upper_bound(m_tags.times.cbegin(), m_tags.times.cend(), end);
        // The tags up to "DataEnd" must all reach the file.
        qsizetype pendingToEnd = (at - m_tags.times.cbegin()) + 1;
        m_tags.insert(end, QString::fromLatin1(kTagDataEndLabel));

        const auto writeAll = [&](int records) {
            const qsizetype before = m_tags.size();
            const bool ok = writeBatch(records) == records;
            pendingToEnd -= before - m_tags.size();
            return ok;
        };
        const qsizetype packets = m_out.times[kSlot]->size();
        // Rounded up: for example, 70 packets make 3 records, padded to 96 packets.
        int records = int((packets + kPacketsPerRecord - 1) / kPacketsPerRecord);
        records = std::max<int>(records, int((m_out.adc[kSlot]->size() + kAdcPerRecord - 1) / kAdcPerRecord));
        padToRecords(records);
        bool ok = writeAll(records);
        // The writer may leave tags for later records, so empty padding records are added one at a
        // time until every tag up to DataEnd is in the file.
        while (ok && pendingToEnd > 0) {
            padToRecords(1);
            ok = writeAll(1);
        }
    }
    const int count = recordsOnDisk();
    // A record the disk cut short goes, so that the file holds what its header says.
    if (m_writeFailed)
        m_file->file().resize(edfHeaderBytes(EdfFileKind::Generic)
                              + qint64(count) * edfRecordBytes(EdfFileKind::Generic));
    m_stream.resetStatus();  // a refused record must not keep the header from being rewritten
    const bool rewritten =
        rewriteEdfHeader(m_stream, EdfFileKind::Generic, m_patient, m_recording, m_start, count) == 0;
    m_stream.setDevice(nullptr);
    // WholeFile only commits when both the header and every record were written; otherwise an
    // existing file stays as it was.
    return m_file->finish(rewritten && !m_writeFailed, m_replacing) && rewritten && !m_writeFailed;
}
