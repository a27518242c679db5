#pragma once

#include "device/ucpacket.h"
#include "live/liverecording.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The texts of a chooser's message box.
namespace ChooserText {
extern const char kTitle[];            // "Warning"
extern const char kBusy[];             // "Comport is busy,try again later"
extern const char kConnectAgain[];     // "Connect the Device again"
extern const char kNoPdnDevices[];     // "there is no pdn devices"
extern const char kChooseDevices[];    // "You have to choose Devices"
extern const char kSlotCaption[];      // "[%1]", the PDN of a slot button
extern const char kNoStatusToRecord[]; // Start could not read the controller status
extern const char kCannotCreate[];     // the recording file could not be made; %1 its name
extern const char kWriteFailed[];      // the recording file took no more; %1 its name
constexpr int kFontPointSize = 10;
}

// What differs between the choosers built on this machine.
struct ChooserPolicy {
    int ownerValue = 0;              // the chooser's PortOwner value
    quint8 droppedMarkerBits = 0;    // bit m set: packets whose marker bits are m are dropped
    const char *dropNote = nullptr;  // written to the debug output for each dropped packet
    bool pollAtStart = true;         // Start polls once at once, before the first tick
    // Start resets each window it opens for the new run, noting the slot in the debug
    // output.
    bool resetAtStart = false;
    // The windows stay hidden, each feeding a training game, and are counted as open by
    // markOpen; what the chooser asks of its open windows it asks of that count.
    bool gameMode = false;
    // Closing the chooser closes the windows counted as open and leaves stopping the
    // link to the next tick, which finds none.
    bool closeByCount = false;

    static ChooserPolicy liveDisplay();  // owner 2, marker bits 2 and 3 dropped
    // Owner 3 (biofeedback) or 4 (the training game); marker bits 3 dropped with
    // "bad quality"; no poll at Start.
    static ChooserPolicy biofeedback(bool gameMode);
};

namespace ChooserText {
extern const char kBadQuality[];  // "bad quality"
}

// A display window as the chooser uses it. It keeps the chooser's count of open windows
// itself: +1 when it is shown while its shown flag is clear (the flag is then set), -1
// when it is closed (the flag is then cleared).
class ChooserDisplay {
public:
    virtual ~ChooserDisplay() = default;
    virtual int pdn() const = 0;  // -1 until attachDevice
    virtual bool isShown() const = 0;
    virtual void clearShown() = 0;
    virtual bool isVisible() const = 0;
    virtual void attachDevice(int pdn) = 0;
    virtual void show() = 0;
    virtual void close() = 0;
    // 1 when the window took the packet, 0 while its display is paused.
    virtual int receivePacket(UcPacket *packet) = 0;
    // A biofeedback window's part in a run: a fresh start (in game mode or not), a
    // training game for its sensor, and being counted as open while it stays hidden.
    virtual void resetState(bool gameMode) { Q_UNUSED(gameMode); }
    virtual void openTrainingGame(int pdn) { Q_UNUSED(pdn); }
    virtual void markOpen(bool gameMode) { Q_UNUSED(gameMode); }
    // The window on screen that shows this display's run (the display window, or the
    // training game it feeds), or none.
    virtual QObject *windowOnScreen() const { return nullptr; }
};

// The controller link of a chooser. The poll is asynchronous: sendPoll puts the request
// on the line and the reply comes later, through the reply handler, while the caller's
// event loop runs. A sensor packet that comes too late for its own poll is still data:
// the link hands it over as a packet of its own, before it sends the next request or
// lets the line go, so the controller's packets reach the handler once each, in the order
// they came.
class ChooserLink {
public:
    enum PollResult { Lost = -2, Failed = -1, Nothing = 0, Packet = 1 };
    // The result, and the record that holds the reply (a packet that came late comes in
    // a record of the link's own).
    using ReplyHandler = std::function<void(int result, UcPacket *reply)>;

    virtual ~ChooserLink() = default;
    virtual int open() = 0;   // finds the controller: 0, or -1 (nothing held)
    virtual void close() = 0; // closes the port; a poll under way is dropped unanswered
    // The controller status into the record, synchronously: 0, or -1. Packets that came
    // in before it are handed over first, as takeWaiting does.
    virtual int getStatus(UcPacket *reply) = 0;
    // Hands over the sensor packets that have come in meanwhile, then sends the poll
    // request; the record takes its reply. While a reply is still coming in, that reply
    // is read in place of one, and the request waits for the next call. 0: the result
    // will come through the handler. Failed or Lost: nothing was sent and nothing will
    // come.
    virtual int sendPoll(UcPacket *record) = 0;
    virtual bool pollOutstanding() const = 0;
    // Before the line is let go during a run: a poll under way is finished, waiting for
    // its reply as a command does, and every sensor packet that has come in is handed
    // over. Only packets reach the handler from here.
    virtual void takeWaiting() = 0;

    void setReplyHandler(ReplyHandler handler) { m_reply = std::move(handler); }

protected:
    void deliver(int result, UcPacket *reply) const
    {
        if (m_reply)
            m_reply(result, reply);
    }

private:
    ReplyHandler m_reply;
};

// The chooser window's widgets, as the machine sees them.
class ChooserView {
public:
    virtual ~ChooserView() = default;
    virtual void showSlotButton(int slot, const QString &caption) = 0;  // slot 1..4
    virtual void hideSlotButtons() = 0;
    virtual bool recordingChecked() const = 0;
    virtual void setRecordingChecked(bool checked) = 0;
    virtual void setRecordingEnabled(bool enabled) = 0;
    // Shows the text in the chooser's message box and returns when the user closed it.
    virtual void showMessage(const QString &text) = 0;
    // A new, unbound display window counting itself in *openWindowCount.
    virtual std::unique_ptr<ChooserDisplay> createDisplay(int *openWindowCount) = 0;
};

// The live-data machine of a chooser window: it finds the controller, offers the
// occupied slots, opens a display window per chosen slot, polls every 20 ms while any
// display window is open, routes each sensor packet by its PDN and records what the
// windows take. It holds the port only while it needs it, under the main window's
// port owner.
class LiveChooser : public QObject {
    Q_OBJECT
public:
    static constexpr int kWindows = 5;       // index 1..4: slots A..D; 0 takes unrouted packets
    static constexpr int kTickMs = 20;

    LiveChooser(int *portOwner, const ChooserPolicy &policy, ChooserLink *link, ChooserView *view,
                QObject *parent = nullptr);
    ~LiveChooser() override;

    // Builds the five display windows; called once the view can make them.
    void createDisplays();

    void connectLink();                  // the connect button; also resumeLink
    void start();                        // the Start button
    void slotClicked(int slot);          // slot button 1..4
    void shown(bool spontaneous);        // a show event of the chooser
    void pauseLink();                    // the main window takes the port
    void resumeLink() { connectLink(); } // the main window gives it back
    void closeChooser();                 // the chooser window is closed
    void tick();                         // the 20-ms timer

    // Where recordings are made; the working directory unless set.
    void setRecordingDirectory(const QString &directory) { m_recordingDirectory = directory; }

    // State, for the window and for tests.
    bool portOpen() const { return m_portOpen; }
    bool timerRunning() const { return !timerStopped; }
    int openWindows() const { return openWindowCount; }
    int selectedSlots() const { return selectedCount; }
    int slotPdn(int slot) const { return m_slotPdn[slot]; }
    int route(int pdn) const { return pdnToWindow[pdn & 0xFF]; }
    ChooserDisplay *display(int index) const { return windows[index].get(); }
    // The windows on screen that show the run, in slot order.
    QList<QObject *> windowsOnScreen() const;
    bool pollUnderWay() const { return m_link->pollOutstanding(); }
    const LiveRecording &recording() const { return m_recording; }
    const ChooserPolicy &policy() const { return m_policy; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    enum class LinkUp { Failed, NoDevices, Devices };

    bool ownerTestPasses();
    LinkUp linkUpSequence(bool releaseFirst);
    int readPairedDevices();
    void showSlotButtons();
    void releaseLink();
    void stopLink();
    void startTimerIfStopped();
    void killPollTimer();
    // Closes the recording; when it was open and the run goes on, the box shows it.
    void endRecording(bool visibly);
    void showRecordingEnded();
    void startRecording();
    void pollPacket();
    void pollReplied(int result, UcPacket *reply);
    // Closes the port; during a run the packets that came in are taken first.
    void closeLink();
    void linkLost();
    void routePacket(UcPacket *reply);
    void message(const QString &text);

    const ChooserPolicy m_policy;
    ChooserLink *m_link;
    ChooserView *m_view;

    int selectedCount = 0;
    LiveRecording m_recording;
    std::unique_ptr<ChooserDisplay> windows[kWindows];
    UcPacket packet;  // status requests and polls
    bool slotToggled[kWindows] = {};
    bool slotSelected[kWindows] = {};
    int m_slotPdn[kWindows] = {255, 255, 255, 255, 255};
    int pdnToWindow[256] = {};
    int timerId = 0;
    bool m_portOpen = false;
    bool timerStopped = true;
    int *portOwner;
    int openWindowCount = 0;
    QString m_recordingDirectory;
    bool m_inPacketPath = false;  // a tick or a reply is being handled
};
