#pragma once

// Doubles for the chooser machine: a scripted controller link, display windows that keep
// the chooser's count as display windows do, and the chooser window's widgets. Header
// only: the support library does not link the widgets.

#include "files/sensordatapayload.h"
#include "console/portowner.h"
#include "live/livechooser.h"
#include "rawfixture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>

// A controller status payload with these PDNs in slots A, B, ...
inline QByteArray statusWith(std::initializer_list<int> slotPdns, const QByteArray &identity = "YRVUCE")
{
    QByteArray s(127, '\0');
    s.replace(11, 6, identity);
    for (int i = 20; i < 28; ++i)
        s[i] = char(0xFF);
    int slot = 0;
    for (int pdn : slotPdns)
        s[20 + slot++] = char(pdn);
    return s;
}

// A sensor packet's payload of that PDN with these marker bits.
inline QByteArray sensorPayload(int pdn, int markerBits = 0, bool shortForm = false, qint64 time = 4096)
{
    SensorDataPayload p = RawFileBuilder::packet(quint8(pdn), time, shortForm);
    p.adc[0] = qint16((p.adc[0] & ~3) | markerBits);
    return p.encode();
}

class FakeLink : public ChooserLink {
public:
    int open() override
    {
        calls << "open";
        if (!controllerThere)
            return -1;
        isOpen = true;
        return 0;
    }
    void close() override
    {
        calls << "close";
        isOpen = false;
        outstanding = nullptr;
    }
    int getStatus(UcPacket *reply) override
    {
        calls << "status";
        const bool fails = failStatusAt.contains(++statusRequests);
        if (!isOpen || fails)
            return -1;
        reply->dataCode = UcDataCode::Controller;
        reply->length = quint16(status.size());
        std::memcpy(reply->payload, status.constData(), size_t(status.size()));
        return 0;
    }
    int sendPoll(UcPacket *record) override
    {
        calls << "poll";
        if (sendResult != 0)
            return sendResult;
        handOverWaiting();
        outstanding = record;
        return 0;
    }
    bool pollOutstanding() const override { return outstanding; }
    // A poll under way ends unanswered; the packets that came in are handed over.
    void takeWaiting() override
    {
        ++takes;
        outstanding = nullptr;
        handOverWaiting();
    }

    // The controller's reply to the poll under way.
    void reply(int result, quint8 dataCode = UcDataCode::Ack, const QByteArray &payload = QByteArray())
    {
        QVERIFY2(outstanding, "no poll under way");
        UcPacket *record = outstanding;
        outstanding = nullptr;
        record->dataCode = dataCode;
        record->length = quint16(payload.size());
        std::memcpy(record->payload, payload.constData(), size_t(payload.size()));
        deliver(result, record);
    }
    void replyPacket(const QByteArray &payload) { reply(Packet, UcDataCode::SensorData, payload); }
    int polls() const { return calls.count("poll"); }
    // Packets that came too late for their own polls, each handed over in a record of the
    // link's own, as a link does before its next poll and in takeWaiting.
    void handOverWaiting()
    {
        while (!waiting.isEmpty()) {
            const QByteArray payload = waiting.takeFirst();
            late.dataCode = UcDataCode::SensorData;
            late.length = quint16(payload.size());
            std::memcpy(late.payload, payload.constData(), size_t(payload.size()));
            deliver(Packet, &late);
        }
    }

    QByteArray status = statusWith({12, 255, 34, 255});
    bool controllerThere = true;
    QSet<int> failStatusAt;  // 1-based numbers of the status requests that fail
    int statusRequests = 0;
    int sendResult = 0;
    bool isOpen = false;
    UcPacket *outstanding = nullptr;
    QStringList calls;
    QList<QByteArray> waiting;  // sensor payloads that have come in
    int takes = 0;              // takeWaiting calls
    UcPacket late;
};

class FakeDisplay : public ChooserDisplay {
public:
    explicit FakeDisplay(int *count) : m_count(count) {}
    int pdn() const override { return boundPdn; }
    bool isShown() const override { return shownFlag; }
    void clearShown() override { shownFlag = false; }
    bool isVisible() const override { return visible; }
    void attachDevice(int pdn) override
    {
        boundPdn = pdn;
        attached << pdn;
    }
    void show() override
    {
        visible = true;
        if (!shownFlag) {
            ++*m_count;
            shownFlag = true;
        }
    }
    void close() override
    {
        visible = false;
        if (shownFlag)
            --*m_count;
        shownFlag = false;
    }
    int receivePacket(UcPacket *packet) override
    {
        offered << QByteArray(reinterpret_cast<const char *>(packet->payload), packet->length);
        return paused ? 0 : 1;
    }
    // A biofeedback window's part in a run; markOpen counts the hidden window.
    void resetState(bool gameMode) override { runCalls << QStringLiteral("reset %1").arg(int(gameMode)); }
    void openTrainingGame(int pdn) override { runCalls << QStringLiteral("game %1").arg(pdn); }
    void markOpen(bool gameMode) override
    {
        runCalls << QStringLiteral("markOpen %1").arg(int(gameMode));
        if (gameMode && !shownFlag) {
            ++*m_count;
            shownFlag = true;
        }
    }

    int boundPdn = -1;
    bool shownFlag = false;
    bool visible = false;
    bool paused = false;
    QList<int> attached;
    QList<QByteArray> offered;
    QStringList runCalls;

private:
    int *m_count;
};

class FakeView : public ChooserView {
public:
    void showSlotButton(int slot, const QString &caption) override { captions[slot] = caption; }
    void hideSlotButtons() override
    {
        for (QString &c : captions)
            c.clear();
    }
    bool recordingChecked() const override { return checked; }
    void setRecordingChecked(bool c) override { checked = c; }
    void setRecordingEnabled(bool e) override { enabled = e; }
    void showMessage(const QString &text) override
    {
        messages << text;
        if (whileShown)
            whileShown();  // what the event loop delivers while the box is up
    }
    std::unique_ptr<ChooserDisplay> createDisplay(int *count) override
    {
        ++created;
        return std::make_unique<FakeDisplay>(count);
    }

    QString captions[5];
    bool checked = false;
    bool enabled = true;
    QStringList messages;
    std::function<void()> whileShown;
    int created = 0;
};

// A chooser over the doubles, recording into a directory of its own.
struct Rig {
    explicit Rig(const ChooserPolicy &policy = ChooserPolicy::liveDisplay())
        : chooser(&owner, policy, &link, &view)
    {
        chooser.setRecordingDirectory(dir.path());
        chooser.createDisplays();
    }
    FakeDisplay *display(int k) { return static_cast<FakeDisplay *>(chooser.display(k)); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }
    QByteArray fileBytes(const QString &name) const
    {
        QFile f(QDir(dir.path()).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Slots A and C chosen and started, recording when asked.
    void run(bool recording)
    {
        view.checked = recording;
        chooser.shown(false);
        chooser.slotClicked(1);
        chooser.slotClicked(3);
        chooser.start();
    }

    QTemporaryDir dir;
    int owner = PortOwner::Free;
    FakeLink link;
    FakeView view;
    LiveChooser chooser;
};
