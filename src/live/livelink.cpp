#include "live/livelink.h"

#include "device/uccommands.h"
#include "device/uclink.h"

#include <QSocketNotifier>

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
    if (pollOutstanding()) {
        // What is left of that reply would be read as the status.
        dropPoll();
        Serial::discardInput(m_port);
    }
    return ucGetStatus(&m_port, reply);
}

int LiveLink::sendPoll(UcPacket *record)
{
    if (m_port == kInvalidPort || pollOutstanding())
        return Failed;
    record->dataCode = UcDataCode::Controller;
    record->length = 1;
    record->payload[0] = 0x00;
    // Bytes still waiting belong to an earlier reply that came too late.
    Serial::discardInput(m_port);
    if (ucWritePacket(record, &m_port) != 0)
        return Serial::hungUp(m_port) ? Lost : Failed;
    m_record = record;
    m_attempt = 0;
    beginStage(Stage::Sync, 1);
    m_notifier->setEnabled(true);
    return 0;
}

void LiveLink::beginStage(Stage stage, int need)
{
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
    switch (m_stage) {
    case Stage::Sync: return &m_sync;
    case Stage::Head: return m_head;
    case Stage::Payload: return m_record->payload;
    case Stage::Checksum: return m_sum;
    case Stage::Idle: break;
    }
    return nullptr;
}

void LiveLink::readWaiting()
{
    const quint64 poll = m_pollSerial;
    while (m_stage != Stage::Idle && poll == m_pollSerial) {
        const int wanted = m_need - m_got;
        const int got = Serial::readAvailable(m_port, stageBuffer() + m_got, wanted);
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
        } else if (got < wanted) {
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
    switch (m_stage) {
    case Stage::Sync:
        if (m_sync == UcFrame::kSync)
            beginStage(Stage::Head, 4);
        else
            attemptFailed();
        return;
    case Stage::Head: {
        const quint16 field = quint16((m_head[1] << 8) | m_head[2]);
        // A frame with no room for its data code, or one larger than the record, is not
        // a frame of ours: give up on it before waiting for its payload.
        if (m_head[0] != UcFrame::kSync || !UcFrame::lengthFieldFits(field)) {
            attemptFailed();
            return;
        }
        m_record->length = quint16(field - 1);
        m_record->dataCode = m_head[3];
        if (m_record->length > 0)
            beginStage(Stage::Payload, m_record->length);
        else
            beginStage(Stage::Checksum, 2);
        return;
    }
    case Stage::Payload:
        beginStage(Stage::Checksum, 2);
        return;
    case Stage::Checksum: {
        const quint16 sum = UcFrame::checksum(m_record->dataCode, m_record->payload, m_record->length);
        if (quint16((m_sum[0] << 8) | m_sum[1]) != sum) {
            finish(Failed);
            return;
        }
        const quint8 code = m_record->dataCode;
        finish(code == UcDataCode::SensorData ? Packet : code == UcDataCode::Ack ? Nothing : Failed);
        return;
    }
    case Stage::Idle:
        return;
    }
}

void LiveLink::attemptFailed()
{
    if (++m_attempt >= kUcReadAttempts)
        finish(Failed);
    else
        beginStage(Stage::Sync, 1);
}

void LiveLink::deadlineReached()
{
    // Bytes that came in before the deadline count, as in a blocking read.
    const quint64 poll = m_pollSerial;
    readWaiting();
    if (m_stage == Stage::Idle || poll != m_pollSerial)
        return;
    if (m_timeout.remainingMs(m_clock.elapsed()) <= 0)
        attemptFailed();
    else
        rearm();
}

void LiveLink::finish(int result)
{
    dropPoll();
    deliver(result);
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
    ++m_pollSerial;
}
