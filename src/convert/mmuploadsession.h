#pragma once

#include "device/ucrecords.h"
#include "files/signalsets.h"
#include "files/taglist.h"
#include "files/wholefile.h"
#include "signal/activity.h"

#include <QDataStream>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <memory>


// What the upload made of one stored packet.
enum class MmSlotResult {
    Accepted,
    OtherDevice,    // a packet of another sensor than the module's first one
    NotIncreasing,  // its time goes back, by no more than a clock jump
    Ignored,        // not a sensor data packet
};

// One upload of the memory module into a generic EDF+ file, without the device and the
// windows: the stored packets of the module's sensor go into a one-slot signal set,
// clock jumps are bridged, gaps filled, the data aligned to the whole second of the
// header's start, and whole 8-s records written as soon as they are complete, so that
// less than two records stay in memory. The caller reads the blocks and feeds the slots
// in module order.
//
// The packets wait in two series: the incoming packets, whole packets from the newest
// written back, where gaps are filled; and the output, which begins with the alignment's
// made-up data (whole packets and a fraction of one) and from which the records are
// written. Gap filling needs whole packets, so it never sees the output.
class MmUploadSession {
public:
    // A time step larger than this (either way) is a jump of the sensor clock.
    static constexpr qint64 kClockJumpTicks = 345600;

    // The recording starts with the module's first stored packet: its sensor is the
    // sensor of the file, its time the start.
    explicit MmUploadSession(const MmStoredPacket &first);
    ~MmUploadSession();

    quint8 pdn() const { return m_pdn; }
    qint64 startTicks() const { return m_t0; }
    QDateTime start() const { return m_start; }
    // "E<start, yyyyMMdd_hhmmss>_<PDN>.edf"
    QString fileName() const;

    // Merges a tag file's tags (readTagFile's result: the tags added, or -1).
    int readTags(const QString &path);
    const TagList &tags() const { return m_tags; }

    // Begins the file (under a temporary beside it, put in place by finish()) and writes
    // its header with the record count -1. An existing file is replaced (the caller asked
    // first), and only by a file that was written whole. False when it cannot be opened
    // or written.
    bool open(const QString &path, bool useProfile);

    // One stored slot of the module, in module order. A packet more than a clock jump
    // away from the one before it (from the start, for the first) is placed one packet
    // period after it, and the offset moves every later packet alike: the file's time
    // axis has no gap or overlap from a jump.
    MmSlotResult accept(const MmStoredPacket &stored);
    bool hasData() const { return m_accepted > 0; }

    // The newest accepted packet's accelerometer values, as the posture viewer takes
    // them: X and Y one value each, Z four.
    const QVector<qint16> &liveX() const { return m_liveX; }
    const QVector<qint16> &liveY() const { return m_liveY; }
    const QVector<qint16> &liveZ() const { return m_liveZ; }

    // True once the series hold more than a record's ADC samples.
    bool recordsDue() const;
    // Fills the gaps, aligns the data before the first records, and writes every whole
    // record that does not hold the newest packet (a gap after it can still be filled),
    // then drops them from the output. False when the file refused a record.
    bool writeRecords();

    // Completes the file: the rest gap-filled, aligned when no record was written yet,
    // "DataEnd" one packet period after the last packet (in time order among the tags),
    // padded to whole records, and as many further padding records as the tags up to
    // "DataEnd" need; then the header is rewritten with the records the file holds and
    // the file closed and put in place. False when a write failed (the header then counts
    // only whole records that reached the file, and a file of that name that was there
    // stays as it was).
    bool finish();

    int recordsWritten() const { return m_records; }
    bool writeFailed() const { return m_writeFailed; }
    // The alignment in packets (0 until it is made).
    double alignment() const { return m_alignment; }
    bool aligned() const { return m_aligned; }
    // The incoming packets, and the output waiting for its records.
    const GenericSignalSet &series() const { return m_set; }
    const GenericSignalSet &output() const { return m_out; }

    // The alignment alone (normally part of writeRecords and finish): made-up data in
    // front of the output, so that the first record begins at the whole second of the
    // header's start. Tag onsets count from that second to the tick.
    void align();

private:
    void beginData(qint64 time);
    int writeBatch(int records);
    // Gap filling of the incoming packets, then all but the newest `keep` to the output.
    void fillAndMove(int keep);
    // Made-up packets after the last one of the output, and zero samples, up to
    // `records` whole records.
    void padToRecords(int records);
    void dropFront(int records);
    int recordsOnDisk();

    quint8 m_pdn;
    qint64 m_t0;
    QDateTime m_start;
    qint64 m_second;  // the start's whole second: the file begins there, tag onsets count from it
    TagList m_tags;
    GenericSignalSet m_set;
    GenericSignalSet m_out;
    ActivityState m_activity;
    qint64 m_accepted = 0;  // packets appended since the start: the activity's series
    qint64 m_previous;      // time of the last accepted packet, after correction
    qint64 m_offset = 0;    // added to packet times since the last clock jump
    qint64 m_lastDropped = 0;  // time of the last packet written and dropped
    double m_alignment = 0;
    bool m_aligned = false;
    int m_records = 0;
    bool m_writeFailed = false;
    QVector<qint16> m_liveX, m_liveY, m_liveZ;

    std::unique_ptr<WholeFile> m_file;
    bool m_replacing = false;
    QDataStream m_stream;
    QString m_patient;
    QString m_recording;
};
