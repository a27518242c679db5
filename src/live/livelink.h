#pragma once

#include "live/livechooser.h"
#include "platform/serialport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

// The chooser's link to the controller on the serial port. Discovery and the status
// request wait for their reply as every command does; the live poll does not: its
// request goes out, a socket notifier on the port collects the reply as its bytes come
// in, with the time-outs and retries of a blocking frame read, and the result is
// delivered from the event loop. One poll is under way at a time.
class LiveLink : public QObject, public ChooserLink {
    Q_OBJECT
public:
    explicit LiveLink(QObject *parent = nullptr);
    ~LiveLink() override;

    int open() override;
    void close() override;
    int getStatus(UcPacket *reply) override;
    int sendPoll(UcPacket *record) override;
    bool pollOutstanding() const override { return m_stage != Stage::Idle; }

    PortHandle port() const { return m_port; }

private:
    enum class Stage { Idle, Sync, Head, Payload, Checksum };

    void beginStage(Stage stage, int need);
    quint8 *stageBuffer();
    void readWaiting();
    void stageComplete();
    void attemptFailed();
    void deadlineReached();
    void gatherDone();
    void rearm();
    void finish(int result);
    void dropPoll();

    PortHandle m_port = kInvalidPort;
    QSocketNotifier *m_notifier = nullptr;
    // The wait before the rest of a frame that came in part is read: at 115200 baud
    // some twenty bytes. Bytes are taken as arriving when they are read, so the gap
    // allowed between bytes grows by at most this much.
    static constexpr int kGatherMs = 2;

    QTimer m_deadline;
    QTimer m_gather;
    qint64 m_deadlineDueMs = 0;  // when m_deadline fires, on m_clock
    QElapsedTimer m_clock;

    Stage m_stage = Stage::Idle;
    quint64 m_pollSerial = 0;  // counts polls ended, so a handler that ends one is noticed
    UcPacket *m_record = nullptr;
    int m_attempt = 0;
    int m_need = 0;
    int m_got = 0;
    Serial::ReadTimeout m_timeout;
    quint8 m_sync = 0;
    quint8 m_head[4] = {};
    quint8 m_sum[2] = {};
};
