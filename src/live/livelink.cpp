#include "live/livelink.h"

#include "device/uccommands.h"
#include "device/uclink.h"

#include <QSocketNotifier>

#include <cstring>

namespace {

// The only frames that answer a poll, told by their head: a sensor packet, full or short,
// and an acknowledgement (with or without its byte). Anything else is refused at its head,
// before it can take the bytes of the frame behind it.
bool answersPoll(quint8 code, quint16 field)
{
    if (code == UcDataCode::SensorData)
        return field == SensorDataPayload::kFullSize + 1 || field == SensorDataPayload::kShortSize + 1;
    return code == UcDataCode::Ack && (field == 1 || field == 2);
}

}

LiveLink::LiveLink(QObject *parent) : QObject(parent)
{
    m_clock.start();
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &LiveLink::deadlineReached);
    m_gather.setSingleShot(true);
    m_gather.setTimerType(Qt::PreciseTimer);
    m_gather.setInterval(kGatherMs);
    connect(&m_gather, &QTimer::timeout, this, &LiveLink::gatherDone);
}

LiveLink::~LiveLink()
{
    close();
}

int LiveLink::open()
{
    close();
    PortHandle port = kInvalidPort;
    if (ucOpen(&port) != 0)
        return -1;
    m_port = port;
    m_notifier = new QSocketNotifier(m_port, QSocketNotifier::Read, this);
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &LiveLink::readWaiting);
    return 0;
}

void LiveLink::close()
{
    dropPoll();
    ++m_linkSerial;
    m_owed = 0;
    m_keptFrom = m_keptTo = 0;
    if (m_notifier) {
        // Unregistered now, deleted later: close() may run inside its own signal.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_port != kInvalidPort)
        ucClose(&m_port);
    m_port = kInvalidPort;
}

int LiveLink::getStatus(UcPacket *reply)
{
    if (m_port == kInvalidPort)
        return -1;
    // The status request drops what waits, as every command does: the packets in it go
    // first, and a poll under way would have its reply read as the status.
    takeWaiting();
    if (m_port == kInvalidPort)
        return -1;
    return ucGetStatus(&m_port, reply);
}

int LiveLink::sendPoll(UcPacket *record)
{
    // A handler that polls while packets are being handed over would get its reply ahead
    // of theirs.
    if (m_port == kInvalidPort || pollOutstanding() || m_handingOver)
        return Failed;
    const quint64 link = m_linkSerial;
    // What waits came too late for its own poll: its packets are data all the same.
    if (!takeFrames(true))
        return Lost;
    if (!linkIs(link) || pollOutstanding())
        return Failed;
    m_record = record;
    m_attempt = 0;
    m_unasked = m_keptFrom < m_keptTo;
    if (m_unasked) {
        // A reply is still coming in. It is read as this poll's, and the request goes
        // out with the next one: one reply at a time is on its way, and the next
        // reply read is the answer to the latest request again. With no request out,
        // nothing else is to come: the frame gets one attempt.
        m_attempt = kUcReadAttempts - 1;
        beginStage(Stage::Sync, 1);
        m_gather.start();
        return 0;
    }
    record->dataCode = UcDataCode::Controller;
    record->length = 1;
    record->payload[0] = 0x00;
    if (ucWritePacket(record, &m_port) != 0) {
        m_record = nullptr;
        return Serial::hungUp(m_port) ? Lost : Failed;
    }
    ++m_owed;
    beginStage(Stage::Sync, 1);
    m_notifier->setEnabled(true);
    return 0;
}

void LiveLink::takeWaiting()
{
    if (m_port == kInvalidPort || m_handingOver)
        return;
    const quint64 link = m_linkSerial;
    if (pollOutstanding()) {
        // Its reply is waited for here with the poll's own time-outs, as a command waits.
        m_packetsOnly = true;
        while (pollOutstanding() && linkIs(link)) {
            const qint64 left = m_timeout.remainingMs(m_clock.elapsed());
            if (left > 0 && m_keptFrom == m_keptTo)
                Serial::waitForInput(m_port, int(left));
            deadlineReached();
        }
        m_packetsOnly = false;
    }
    // After a stall the replies still owed come one right behind the other: they are
    // taken while the line keeps bringing bytes, until it has been quiet for as long as
    // ends a read, and for no longer than a poll waits for its reply.
    const qint64 until = m_clock.elapsed() + kOwedRepliesMs;
    while (linkIs(link)) {
        if (!takeFrames(true) || !linkIs(link))
            break;
        if (m_keptFrom == m_keptTo && m_owed == 0)
            break;
        const qint64 left = until - m_clock.elapsed();
        if (left <= 0 || !Serial::waitForInput(m_port, int(qMin<qint64>(Serial::kIntervalTimeoutMs, left))))
            break;
    }
    m_keptFrom = m_keptTo = 0;
}

bool LiveLink::takeFrames(bool keepPartial)
{
    // What was kept of a frame coming in goes first; a poll has not taken it.
    int size = m_keptTo - m_keptFrom;
    if (size > 0 && m_keptFrom > 0)
        std::memmove(m_input, m_input + m_keptFrom, size_t(size));
    m_keptFrom = m_keptTo = 0;
    bool failed = false;
    while (size < kMaxWaitingBytes) {
        const int got = Serial::readAvailable(m_port, m_input + size, kMaxWaitingBytes - size);
        if (got < 0)
            failed = true;
        if (got <= 0)
            break;
        size += got;
    }

    // Stray bytes, a torn frame or one with a bad sum cost only themselves; only the
    // replies a poll takes count. A frame that does not fit in what came is one still
    // coming in, unless a good frame follows it.
    const quint64 link = m_linkSerial;
    int partial = -1;
    int pos = 0;
    m_handingOver = true;
    for (;;) {
        const UcFrame::Search found = UcFrame::find(m_input, size, pos, answersPoll);
        partial = found.pendingAt;
        if (found.frameAt < 0)
            break;
        pos = found.frameAt + found.frameSize;
        if (m_owed > 0)
            --m_owed;
        const quint8 *at = m_input + found.frameAt;
        if (at[4] != UcDataCode::SensorData)
            continue;
        const int length = UcFrame::payloadLengthAt(at);
        m_late.dataCode = at[4];
        m_late.length = quint16(length);
        std::memcpy(m_late.payload, at + UcFrame::kHeaderSize, size_t(length));
        deliver(Packet, &m_late);
        if (!linkIs(link))
            break;
    }
    m_handingOver = false;
    if (keepPartial && partial >= 0 && !failed && linkIs(link)) {
        m_keptFrom = partial;
        m_keptTo = size;
    }
    return !failed;
}

int LiveLink::take(quint8 *buffer, int n)
{
    if (m_keptFrom < m_keptTo) {
        const int k = qMin(n, m_keptTo - m_keptFrom);
        std::memcpy(buffer, m_input + m_keptFrom, size_t(k));
        m_keptFrom += k;
        return k;
    }
    return Serial::readAvailable(m_port, buffer, n);
}

void LiveLink::beginStage(Stage stage, int need)
{
    if (stage == Stage::Sync)
        m_frameLength = 0;
    m_stage = stage;
    m_need = need;
    m_got = 0;
    m_timeout = Serial::ReadTimeout(need, m_clock.elapsed());
    rearm();
}

void LiveLink::rearm()
{
    // The deadline only ever moves later while bytes come in; a timer that fires early
    // just looks again, so it is restarted only when it would fire too late.
    const qint64 now = m_clock.elapsed();
    const qint64 due = now + qMax<qint64>(0, m_timeout.remainingMs(now));
    if (m_deadline.isActive() && m_deadlineDueMs <= due)
        return;
    m_deadlineDueMs = due;
    m_deadline.start(int(due - now));
}

quint8 *LiveLink::stageBuffer()
{
    return m_stage == Stage::Idle ? nullptr : m_frame + m_frameLength;
}

void LiveLink::readWaiting()
{
    const quint64 poll = m_pollSerial;
    while (m_stage != Stage::Idle && poll == m_pollSerial) {
        const int wanted = m_need - m_got;
        const bool kept = m_keptFrom < m_keptTo;
        const int got = take(stageBuffer() + m_got, wanted);
        if (got < 0) {
            finish(Lost);
            return;
        }
        if (got == 0)
            break;
        m_got += got;
        m_timeout.bytesArrived(m_clock.elapsed());
        if (m_got == m_need) {
            stageComplete();
        } else if (got < wanted && !kept) {
            // The rest of the frame is on its way: rather than waking for every byte of
            // a slow line, take it in a little later, a batch at a time.
            m_notifier->setEnabled(false);
            m_gather.start();
            break;
        }
    }
    if (m_stage != Stage::Idle && poll == m_pollSerial)
        rearm();
}

void LiveLink::gatherDone()
{
    if (m_stage == Stage::Idle)
        return;
    m_notifier->setEnabled(true);
    readWaiting();
}

void LiveLink::stageComplete()
{
    m_frameLength += m_need;
    m_got = 0;
    switch (m_stage) {
    case Stage::Sync:
        if (m_frame[0] == UcFrame::kSync)
            beginStage(Stage::Head, 4);
        else
            attemptFailed();
        return;
    case Stage::Head: {
        const quint16 field = quint16((m_frame[2] << 8) | m_frame[3]);
        if (m_frame[1] != UcFrame::kSync || !answersPoll(m_frame[4], field)) {
            attemptFailed();
            return;
        }
        if (field > 1)
            beginStage(Stage::Payload, field - 1);
        else
            beginStage(Stage::Checksum, 2);
        return;
    }
    case Stage::Payload:
        beginStage(Stage::Checksum, 2);
        return;
    case Stage::Checksum: {
        const quint8 code = m_frame[4];
        const int length = m_frameLength - UcFrame::kHeaderSize - UcFrame::kChecksumSize;
        const quint8 *payload = m_frame + UcFrame::kHeaderSize;
        if (quint16((payload[length] << 8) | payload[length + 1]) != UcFrame::checksum(code, payload, length)) {
            attemptFailed();
            return;
        }
        if (m_owed > 0)
            --m_owed;
        m_record->dataCode = code;
        m_record->length = quint16(length);
        std::memcpy(m_record->payload, payload, size_t(length));
        finish(code == UcDataCode::SensorData ? Packet : code == UcDataCode::Ack ? Nothing : Failed);
        return;
    }
    case Stage::Idle:
        return;
    }
}

void LiveLink::attemptFailed(bool keepSync)
{
    keepForRescan(keepSync);
    if (++m_attempt >= kUcReadAttempts)
        finish(Failed);
    else
        beginStage(Stage::Sync, 1);
}

void LiveLink::keepForRescan(bool withSync)
{
    const int skip = withSync ? 0 : 1;
    const int n = m_frameLength + m_got - skip;
    if (n <= 0)
        return;
    // An attempt takes bytes kept back before any from the port, so while some are left
    // it took them all, and they lie right before what is left.
    const int rest = m_keptTo - m_keptFrom;
    if (rest > 0 && m_keptFrom >= n) {
        m_keptFrom -= n;
    } else {
        const int kept = qMin(rest, kMaxWaitingBytes - n);
        std::memmove(m_input + n, m_input + m_keptFrom, size_t(qMax(0, kept)));
        m_keptFrom = 0;
        m_keptTo = n + qMax(0, kept);
    }
    std::memcpy(m_input + m_keptFrom, m_frame + skip, size_t(n));
}

void LiveLink::deadlineReached()
{
    // Bytes that came in before the deadline count, as in a blocking read.
    const quint64 poll = m_pollSerial;
    readWaiting();
    if (m_stage == Stage::Idle || poll != m_pollSerial)
        return;
    if (m_timeout.remainingMs(m_clock.elapsed()) > 0) {
        rearm();
        return;
    }
    // A frame held up on the line mid-way is still coming in: it keeps its sync byte, to
    // be read whole by the poll's next attempts or the look through the waiting input
    // before the next poll. The one attempt that reads it without a request out is its
    // last: a head that nothing follows must not hold the requests back.
    attemptFailed(!m_unasked);
    // What the attempt took is looked through again at once: no notifier tells of it.
    if (m_stage != Stage::Idle && poll == m_pollSerial && m_keptFrom < m_keptTo)
        readWaiting();
}

void LiveLink::finish(int result)
{
    UcPacket *record = m_record;
    dropPoll();
    if (m_packetsOnly && result != Packet)
        return;
    deliver(result, record);
}

void LiveLink::dropPoll()
{
    if (m_stage == Stage::Idle)
        return;
    m_stage = Stage::Idle;
    m_deadline.stop();
    m_gather.stop();
    if (m_notifier)
        m_notifier->setEnabled(false);
    m_record = nullptr;
    // Input kept back and not yet read is looked through again before the next poll:
    // a frame may still be among it.
    ++m_pollSerial;
}
