#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

// An emulated controller on a pseudo-terminal. It answers the framed protocol from a
// scriptable model, records every request, and misbehaves on demand. The program
// reaches it through its own serial layer by naming portPath() in TAMRELO_COM_PORTS.
//
// The frame encoder here is written apart from the program's, so that tests compare
// the program's bytes with an independent rendering of the protocol.
class UcEmulator {
public:
    struct Request {
        quint8 dataCode = 0;
        QByteArray payload;
        QByteArray frame;      // the bytes as received
        bool checksumOk = true;
        qint64 receivedMs = 0;  // when its last byte came in, on steadyMs()'s clock
        int index = -1;         // its place among every request heard, from 0
        quint8 subCommand() const { return payload.isEmpty() ? 0 : quint8(payload.at(0)); }
    };

    enum class Fault {
        Silent,       // no reply
        BadChecksum,  // the reply with its checksum off by one
        Garbage,      // stray bytes (no 0x33) before the reply; count = `value`
        Late,         // the reply after `value` ms; the replies after it wait behind it
        LateApart,    // the reply after `value` ms, sent just ahead of the next reply
                      // due then; later replies go out meanwhile
        Stalled,      // the reply waits for the next request and goes out `value` ms after
                      // it is heard, the replies after it behind it: a reply the program
                      // has given up on, however long its time-outs took on this machine
        LengthField,  // the reply's length field replaced by `value`, nothing else sent
        Truncated,    // only the first `value` bytes of the reply
        Paused,       // the reply stops for kPauseMs after its first `value` bytes, as a
                      // line held up mid-frame
    };

    // Far longer than a read waits between two bytes, shorter than a poll's attempts.
    static constexpr int kPauseMs = 200;

    UcEmulator();
    ~UcEmulator();
    UcEmulator(const UcEmulator &) = delete;
    UcEmulator &operator=(const UcEmulator &) = delete;

    bool isReady() const { return m_master >= 0; }
    // The monotonic clock of the request times, in milliseconds.
    static qint64 steadyMs();
    // The name the program opens: a link to the terminal, private to this emulator. It goes
    // with the emulator (and with unplug()), so a program that tries it later finds
    // nothing there, never the next emulator to get the same terminal number (pseudo-
    // terminal numbers are reused at once, across every process on the machine).
    QString portPath() const { return m_linkPath; }
    // The pseudo-terminal itself, for people to type.
    QString devicePath() const { return m_slavePath; }

    // An independent encoding of one frame.
    static QByteArray frame(quint8 dataCode, const QByteArray &payload);

    // --- the model ---------------------------------------------------------------
    QByteArray status() const;  // the 127 bytes of the status reply
    void setStatus(const QByteArray &status127);
    void setStatusByte(int index, quint8 value);
    void setSlotPdn(int slot, quint8 pdn);  // slot 0..7
    void setIdentity(const QByteArray &six);
    void setStatusReplyLength(int length);  // payload bytes of the status reply (127)
    QByteArray kvStatus() const;            // the 19 bytes of the sensor status reply
    void setKvStatus(const QByteArray &kv19);
    void setKvByte(int index, quint8 value);
    void setEvents(const QVector<QPair<qint64, quint8>> &events);
    void setEventReplyExtraBytes(int n);  // bytes appended after the event records
    int eventCount() const;
    // Stored packets of the memory module (144 or 140 bytes each), from address 0.
    void setMemoryModule(const QVector<QByteArray> &storedPackets);
    void setEraseDurationMs(int ms);  // acknowledgement of an erase after this delay
    void queueLivePacket(const QByteArray &payload);
    void setLiveSource(std::function<std::optional<QByteArray>()> source);
    void setChannelEnergy(int channel, int energy);
    bool shutdownReceived() const;

    // --- misbehaviour --------------------------------------------------------------
    void setSilent(bool silent);   // answers nothing at all
    void setPaced(bool paced);     // sends its bytes at the pace of 115200 baud
    // The reply to the request that comes `afterRequests` requests from now (0: the
    // next one) suffers the fault. Returns that request's index (Request::index).
    int scheduleFault(Fault fault, int value = 0, int afterRequests = 0);
    // The reply to that request goes out right behind these bytes, written apart from it
    // (in sent() they are bytes sent unasked). Returns the request's index.
    int scheduleStrayBytes(const QByteArray &bytes, int afterRequests = 0);
    // Every reply to the requests `picks` takes (all without it), the erase's
    // acknowledgement too, goes out right behind these bytes, written apart from it
    // (empty: none).
    void setStrayBytesBeforeReplies(const QByteArray &bytes, std::function<bool(const Request &)> picks = {});
    // The controller falls silent, as setSilent(true), when the block read of this memory-
    // module address comes, and answers nothing from then on (until setSilent(false));
    // -1: it does not.
    void setSilentFromMmBlock(int address);
    // The erase runs, but its acknowledgement never goes out.
    void setEraseAcknowledgementLost(bool lost);
    // While the erase runs, these bytes go out every `everyMs` ms, ahead of its
    // acknowledgement (empty: none).
    void setStrayBytesDuringErase(const QByteArray &bytes, int everyMs);
    // Replies delayed by a rule: the delay in ms for a request (0: none). The delayed
    // reply holds back the replies after it, as a controller answering in order would,
    // or, with inOrder false, the replies to later requests go out meanwhile and the
    // late one goes out just ahead of the first reply sent after its delay.
    void setReplyDelay(std::function<int(const Request &)> rule, bool inOrder = true);
    // The next request is answered with these bytes instead of the model's reply.
    void queueRawReply(const QByteArray &bytes);
    // Custom answers: when the responder returns a value it is sent instead.
    void setResponder(std::function<std::optional<QByteArray>(const Request &)> responder);
    // Bytes sent now, unasked.
    void sendRaw(const QByteArray &bytes);
    // The controller is pulled out: the emulator stops and its side of the line closes,
    // so the program's port reports a hang-up. Nothing is answered afterwards.
    void unplug();

    // --- a flipped bit, a reply replaced, a dead line ---------------------------------
    // Replies are picked by their request's data code and sub-command and counted from 0
    // among the replies to such requests from now on; the erase's acknowledgement is the
    // reply to the erase's request.
    // Bit `bit` (0-7) of byte `byteIndex` of the `nth` such reply goes out flipped; a
    // byte past the reply's end leaves it as it is.
    void flipBitInReply(quint8 dataCode, quint8 subCommand, int nth, int byteIndex, int bit);
    // The `nth` such reply goes out as these bytes instead (empty: nothing goes out); the
    // model does what the request asks all the same.
    void replaceReply(quint8 dataCode, quint8 subCommand, int nth, const QByteArray &bytes);
    // The line goes dead when the next request of this data code and sub-command comes,
    // for `ms` from then: nothing goes out meanwhile (replies due then are lost), and the
    // requests that come meanwhile are heard on the line (requests() lists them) but
    // never reach the controller, which neither does nor answers them. With
    // `firstReaches` the request that met the dead line had reached the controller: it
    // is done, only its reply is lost.
    void setDeadLineFrom(quint8 dataCode, quint8 subCommand, int ms, bool firstReaches = true);

    // --- what it heard ---------------------------------------------------------------
    QList<Request> requests() const;
    // Requests heard since the emulator started (clearRequests does not reset it).
    int requestCount() const;
    QByteArray receivedBytes() const;
    // What went out on the line, in order, a reply (as its fault left it) or unasked bytes
    // at a time.
    struct Sent {
        int requestIndex = -1;  // the request it answers; -1: sent unasked
        QByteArray bytes;
    };
    QList<Sent> sent() const;
    void clearRequests();
    bool waitForRequests(int count, int timeoutMs) const;
    // Waits until every reply queued so far is on the line, late ones included, except
    // those that wait to go out ahead of a later reply.
    bool waitUntilSent(int timeoutMs) const;

private:
    struct Pending {
        qint64 dueMs;
        QByteArray bytes;
        int requestIndex = -1;
        int pauseAt = -1;  // the bytes sent before the pause, if any
        qint64 afterNextRequestMs = -1;  // stalled: due this long after the next request
    };
    void run();
    void consume();
    void sendDue();
    void queueReply(const QByteArray &bytes, qint64 delayMs, bool inOrder, int requestIndex,
                    int pauseAt = -1, bool stalled = false);  // under the lock
    QByteArray answer(const Request &request);  // under the lock
    QByteArray applyFault(const QByteArray &reply, int requestIndex, qint64 *delayMs, bool *inOrder, int *pauseAt,
                          bool *stalled);
    void send(const QByteArray &bytes, int pauseAt);
    qint64 nowMs() const { return steadyMs(); }
    void stopThread();
    void removeLink();

    int m_master = -1;
    int m_slaveKeeper = -1;  // keeps the line alive while the program has it closed
    int m_stopPipe[2] = {-1, -1};
    QString m_slavePath;
    QString m_linkDir;
    QString m_linkPath;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_heard;
    QByteArray m_input;
    QByteArray m_received;
    QList<Request> m_requests;
    int m_requestCounter = 0;
    QList<Sent> m_sentLog;
    std::deque<Pending> m_outgoing;  // sent in order, each once it is due
    std::deque<Pending> m_apart;     // once due, sent ahead of the next of m_outgoing
    bool m_sending = false;
    mutable std::condition_variable m_sent;

    QByteArray m_status;
    int m_statusReplyLength = 127;
    QByteArray m_kv;
    QVector<QPair<qint64, quint8>> m_events;
    int m_eventExtra = 0;
    QVector<QByteArray> m_mm;
    int m_eraseMs = 0;
    std::deque<QByteArray> m_live;
    std::function<std::optional<QByteArray>()> m_liveSource;
    QMap<int, int> m_energy;
    bool m_shutdown = false;
    bool m_silent = false;
    std::atomic<bool> m_paced{false};
    struct ScheduledFault {
        int requestIndex;
        Fault fault;
        int value;
    };
    QList<ScheduledFault> m_faults;
    QMap<int, QByteArray> m_strays;  // by request index
    QByteArray m_strayBeforeReplies;
    std::function<bool(const Request &)> m_strayPicks;
    int m_silentFromMmBlock = -1;
    bool m_eraseAckLost = false;
    QByteArray m_eraseStray;
    int m_eraseStrayEveryMs = 0;
    std::deque<QByteArray> m_rawReplies;
    std::function<std::optional<QByteArray>(const Request &)> m_responder;
    std::function<int(const Request &)> m_delayRule;
    bool m_delayInOrder = true;

    // A flipped bit, a reply replaced, a dead line.
    struct ReplyEdit {
        int kind;  // data code << 8 | sub-command
        int nth;   // among every reply to that kind since the emulator started
        QByteArray bytes;  // the reply instead, when not a flip
        int byteIndex = -1;  // >= 0: flip this byte's bit
        int bit = 0;
    };
    static int kindOf(const Request &request) { return (request.dataCode << 8) | request.subCommand(); }
    // The reply to the request, as an edit scheduled for it leaves it. Under the lock.
    QByteArray editReply(int kind, int nth, const QByteArray &reply);
    // Whether the line is dead for a request heard now (the request that kills it
    // included, unless it reached the controller). Under the lock.
    bool deadFor(const Request &request);
    bool lineDeadNow() const { return nowMs() < m_deadUntilMs; }  // under the lock
    QMap<int, int> m_repliesOfKind;  // replies counted per kind
    QList<ReplyEdit> m_replyEdits;
    int m_deadKind = -1;
    int m_deadMs = 0;
    bool m_deadFirstReaches = true;
    qint64 m_deadUntilMs = std::numeric_limits<qint64>::min();
};
