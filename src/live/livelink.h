#pragma once

#include "device/ucpacket.h"
#include "files/sensordatapayload.h"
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
// delivered from the event loop. One poll is under way at a time. Unlike the blocking
// read, an attempt that is refused (a head that answers no poll, a bad sum, a time-out)
// costs only its sync byte: the bytes it took are looked through again, so a good frame
// behind stray bytes that look like a head is still taken.
//
// A reply that comes after its poll gave up is a packet the controller has taken off its
// queue. So the input waiting when the next poll is due is not thrown away: its complete
// frames are handed over first, and a frame still coming in is read before the next
// request goes out. The link then keeps in step with the requests: once a fault is over,
// each reply read is the answer to the latest request.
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
    void takeWaiting() override;

    PortHandle port() const { return m_port; }

private:
    enum class Stage { Idle, Sync, Head, Payload, Checksum };

    void beginStage(Stage stage, int need);
    quint8 *stageBuffer();
    void readWaiting();
    void stageComplete();
    void attemptFailed(bool keepSync = false);
    // The bytes a refused attempt took after its sync byte are read again before the
    // port: the frame that was meant may begin among them. With withSync, the sync byte
    // too: the frame is still coming in.
    void keepForRescan(bool withSync);
    void deadlineReached();
    void gatherDone();
    void rearm();
    void finish(int result);
    void dropPoll();
    // Bytes for the poll's read: those kept back from the input taken before it first.
    int take(quint8 *buffer, int n);
    // Reads the input that is waiting and hands over its complete sensor frames; a frame
    // still coming in is kept back when keepPartial is set, the rest is dropped. False
    // when the port failed.
    bool takeFrames(bool keepPartial);
    // True while the link that `serial` names is still open.
    bool linkIs(quint64 serial) const { return serial == m_linkSerial && m_port != kInvalidPort; }

    PortHandle m_port = kInvalidPort;
    QSocketNotifier *m_notifier = nullptr;
    // The wait before the rest of a frame that came in part is read: at 115200 baud
    // some twenty bytes. Bytes are taken as arriving when they are read, so the gap
    // allowed between bytes grows by at most this much.
    static constexpr int kGatherMs = 2;
    // At most this much waiting input is looked through before a poll: far more than the
    // replies of any stall, and a babbling line cannot hold the thread.
    static constexpr int kMaxWaitingBytes = 16384;
    // The longest takeWaiting waits for replies still owed: as long as a poll waits for
    // its own (its twenty attempts of 50 ms).
    static constexpr int kOwedRepliesMs = 1000;

    QTimer m_deadline;
    QTimer m_gather;
    qint64 m_deadlineDueMs = 0;  // when m_deadline fires, on m_clock
    QElapsedTimer m_clock;

    Stage m_stage = Stage::Idle;
    quint64 m_pollSerial = 0;  // counts polls ended, so a handler that ends one is noticed
    quint64 m_linkSerial = 0;  // counts closes, so a handler that closes the link is noticed
    bool m_packetsOnly = false;  // finishing a poll for takeWaiting
    // Polls sent whose reply has not been read: after a stall the replies still owed may be
    // on their way.
    int m_owed = 0;
    bool m_unasked = false;  // the poll reads a reply still coming in: no request went out
    UcPacket *m_record = nullptr;
    bool m_handingOver = false;  // takeFrames is handing packets to the handler
    UcPacket m_late;             // a packet taken from the waiting input
    // The waiting input being looked through; [m_keptFrom, m_keptTo) is the start of a
    // frame still coming in, or what a refused attempt took after its sync byte, kept
    // for the poll's read.
    quint8 m_input[kMaxWaitingBytes];
    int m_keptFrom = 0;
    int m_keptTo = 0;
    int m_attempt = 0;
    int m_need = 0;
    int m_got = 0;
    Serial::ReadTimeout m_timeout;
    // A poll is answered by a sensor packet (145 bytes, 141 when short) or an
    // acknowledgement; the attempt's bytes from its sync byte on are gathered here, and the
    // payload goes to the record once the sum is good.
    static constexpr int kReplyFrameMax = UcFrame::kHeaderSize + SensorDataPayload::kFullSize + UcFrame::kChecksumSize;
    quint8 m_frame[kReplyFrameMax] = {};
    int m_frameLength = 0;  // bytes of the attempt's stages already complete
};
