#include "live/livechooser.h"

#include "console/portowner.h"
#include "files/sensordatapayload.h"
#include "platform/clock.h"

#include <QDebug>
#include <QDir>
#include <QTimerEvent>

namespace ChooserText {
const char kTitle[] = "Warning";
const char kBusy[] = "Comport is busy,try again later";
const char kConnectAgain[] = "Connect the Device again";
const char kNoPdnDevices[] = "there is no pdn devices";
const char kChooseDevices[] = "You have to choose Devices";
const char kSlotCaption[] = "[%1]";
const char kNoStatusToRecord[] = "The controller status could not be read: this run is not recorded.";
const char kCannotCreate[] = "The recording file %1 could not be created: this run is not recorded.";
const char kWriteFailed[] = "Writing the recording file %1 failed: the recording has stopped.";
const char kBadQuality[] = "bad quality";
}

namespace {
constexpr int kNoPdn = 255;
constexpr int kStatusSlotPdnOffset = 19;  // + slot 1..4: status bytes 20..23
constexpr int kMarkerByte = SensorDataPayload::kAdcOffset + 1;  // low byte of the first sample
}

ChooserPolicy ChooserPolicy::liveDisplay()
{
    ChooserPolicy p;
    p.ownerValue = PortOwner::LiveDisplay;
    p.droppedMarkerBits = (1 << 2) | (1 << 3);
    p.pollAtStart = true;
    return p;
}

ChooserPolicy ChooserPolicy::biofeedback(bool gameMode)
{
    ChooserPolicy p;
    p.ownerValue = gameMode ? PortOwner::TrainingGame : PortOwner::Biofeedback;
    p.droppedMarkerBits = 1 << 3;
    p.dropNote = ChooserText::kBadQuality;
    p.pollAtStart = false;
    p.resetAtStart = true;
    p.gameMode = gameMode;
    p.closeByCount = true;
    return p;
}

LiveChooser::LiveChooser(int *owner, const ChooserPolicy &policy, ChooserLink *link, ChooserView *view,
                         QObject *parent)
    : QObject(parent), m_policy(policy), m_link(link), m_view(view), portOwner(owner)
{
    m_link->setReplyHandler([this](int result, UcPacket *reply) { pollReplied(result, reply); });
}

LiveChooser::~LiveChooser()
{
    // Whatever state the run is in, nothing stays open behind the chooser.
    killPollTimer();
    m_link->setReplyHandler(nullptr);
    if (m_portOpen) {
        m_link->close();
        m_portOpen = false;
        if (*portOwner == m_policy.ownerValue)
            *portOwner = PortOwner::Free;
    }
    m_recording.close();
}

void LiveChooser::createDisplays()
{
    for (auto &w : windows)
        w = m_view->createDisplay(&openWindowCount);
}

QList<QObject *> LiveChooser::windowsOnScreen() const
{
    QList<QObject *> shown;
    for (const auto &w : windows)
        if (QObject *window = w ? w->windowOnScreen() : nullptr)
            shown.append(window);
    return shown;
}

void LiveChooser::message(const QString &text)
{
    m_view->showMessage(text);
}

bool LiveChooser::ownerTestPasses()
{
    if (*portOwner == PortOwner::Free || *portOwner == m_policy.ownerValue)
        return true;
    message(QString::fromLatin1(ChooserText::kBusy));
    return false;
}

// --- the link ----------------------------------------------------------------------------

LiveChooser::LinkUp LiveChooser::linkUpSequence(bool releaseFirst)
{
    if (m_portOpen)
        closeLink();
    if (releaseFirst) {
        endRecording(false);
        *portOwner = PortOwner::Free;
    }
    m_view->hideSlotButtons();
    m_portOpen = false;
    if (m_link->open() != 0) {
        *portOwner = PortOwner::Free;
        message(QString::fromLatin1(ChooserText::kConnectAgain));
        return LinkUp::Failed;
    }
    m_portOpen = true;
    *portOwner = m_policy.ownerValue;
    const int occupied = readPairedDevices();
    if (occupied < 0) {
        // A controller that answered discovery but not the status: nothing is known of
        // its slots, so none is offered.
        releaseLink();
        message(QString::fromLatin1(ChooserText::kConnectAgain));
        return LinkUp::Failed;
    }
    if (occupied == 0) {
        message(QString::fromLatin1(ChooserText::kNoPdnDevices));
        return LinkUp::NoDevices;
    }
    showSlotButtons();
    return LinkUp::Devices;
}

int LiveChooser::readPairedDevices()
{
    if (m_link->getStatus(&packet) != 0) {
        for (int k = 1; k < kWindows; ++k)
            m_slotPdn[k] = kNoPdn;
        return -1;
    }
    int occupied = 0;
    for (int k = 1; k < kWindows; ++k) {
        m_slotPdn[k] = packet.payload[kStatusSlotPdnOffset + k];
        if (m_slotPdn[k] != kNoPdn)
            ++occupied;
    }
    return occupied;
}

void LiveChooser::showSlotButtons()
{
    for (int k = 1; k < kWindows; ++k)
        if (m_slotPdn[k] != kNoPdn)
            m_view->showSlotButton(k, QString::fromLatin1(ChooserText::kSlotCaption).arg(m_slotPdn[k]));
}

void LiveChooser::closeLink()
{
    // The packets that came in belong to the run and to its recording, which are still
    // those of the old link.
    if (!timerStopped)
        m_link->takeWaiting();
    m_link->close();
}

// Gives the port back while no display window needs it.
void LiveChooser::releaseLink()
{
    if (m_portOpen)
        m_link->close();
    m_portOpen = false;
    *portOwner = PortOwner::Free;
}

void LiveChooser::startTimerIfStopped()
{
    if (!timerStopped)
        return;
    // Precise: a coarse timer may fire a little early, and the controller is asked at
    // most once per interval.
    timerId = startTimer(kTickMs, Qt::PreciseTimer);
    timerStopped = false;
}

void LiveChooser::killPollTimer()
{
    if (!timerStopped)
        killTimer(timerId);
    timerStopped = true;
}

// --- the recording -------------------------------------------------------------------------

void LiveChooser::endRecording(bool visibly)
{
    const bool wasOpen = m_recording.isOpen();
    m_recording.close();
    if (wasOpen && visibly)
        showRecordingEnded();
}

void LiveChooser::showRecordingEnded()
{
    m_view->setRecordingChecked(false);
    m_view->setRecordingEnabled(true);
}

void LiveChooser::startRecording()
{
    UcPacket status;
    const bool statusRead = m_link->getStatus(&status) == 0;
    m_recording.nameFor(Clock::now());
    if (!m_view->recordingChecked())
        return;
    const UcStatus header = UcStatus::fromPacket(status);
    if (!statusRead || !header.isController()) {
        // A header without the controller's identity is a file no converter takes.
        showRecordingEnded();
        message(QString::fromLatin1(ChooserText::kNoStatusToRecord));
        return;
    }
    const QString directory = m_recordingDirectory.isEmpty() ? QDir::currentPath() : m_recordingDirectory;
    if (m_recording.create(directory, header) != 0) {
        showRecordingEnded();
        message(QString::fromLatin1(ChooserText::kCannotCreate).arg(m_recording.recordName()
                                                                       + QLatin1String(LiveRecording::kSuffix)));
    }
}

// --- the buttons and the events ------------------------------------------------------------

void LiveChooser::slotClicked(int k)
{
    if (k < 1 || k >= kWindows)
        return;
    slotToggled[k] = !slotToggled[k];
    slotSelected[k] = slotToggled[k];
    // A route is set with the PDN the slot holds now, and kept when the slot is deselected.
    pdnToWindow[m_slotPdn[k] & 0xFF] = k;
    selectedCount += slotSelected[k] ? 1 : -1;
}

void LiveChooser::connectLink()
{
    if (!ownerTestPasses())
        return;
    const bool recording = m_recording.isOpen();
    const LinkUp up = linkUpSequence(true);
    // The recording ended with the old link, whatever comes of the new one.
    if (recording)
        showRecordingEnded();
    // With windows open the new link serves them; a failed one leaves them waiting.
    if (up == LinkUp::Failed || openWindowCount != 0)
        return;
    releaseLink();
    killPollTimer();
    m_recording.close();
}

void LiveChooser::shown(bool spontaneous)
{
    // A window restored from the task bar is no reason to break a running link.
    if (spontaneous && openWindowCount > 0)
        return;
    if (!ownerTestPasses())
        return;
    linkUpSequence(false);
    // The windows of a game run are hidden: their count tells whether they run.
    bool anyOpen = m_policy.gameMode && openWindowCount > 0;
    for (const auto &w : windows)
        anyOpen = anyOpen || (w && w->isVisible());
    if (!anyOpen) {
        releaseLink();
        endRecording(true);
    }
}

void LiveChooser::start()
{
    if (!ownerTestPasses())
        return;
    const bool recording = m_recording.isOpen();
    const LinkUp up = linkUpSequence(true);
    if (up != LinkUp::Devices) {
        if (recording)
            showRecordingEnded();
        return;
    }
    if (selectedCount == 0) {
        if (recording)
            showRecordingEnded();
        message(QString::fromLatin1(ChooserText::kChooseDevices));
        return;
    }
    *portOwner = m_policy.ownerValue;
    m_view->setRecordingEnabled(false);
    startRecording();
    for (int k = 1; k < kWindows; ++k) {
        ChooserDisplay *w = windows[k].get();
        if (!slotSelected[k]) {
            if (w->isVisible()) {
                w->close();
                w->clearShown();
            }
            continue;
        }
        if (m_policy.resetAtStart)
            qDebug().nospace() << "sdw " << k << "= " << static_cast<const void *>(w);
        if (w->isShown())
            continue;
        if (m_policy.resetAtStart)
            w->resetState(m_policy.gameMode);
        w->attachDevice(m_slotPdn[k]);
        if (m_policy.gameMode) {
            w->openTrainingGame(m_slotPdn[k]);
            w->markOpen(true);
        } else {
            w->show();
        }
    }
    startTimerIfStopped();
    if (m_policy.pollAtStart)
        pollPacket();
}

void LiveChooser::pauseLink()
{
    if (m_portOpen)
        closeLink();
    endRecording(true);
    *portOwner = PortOwner::Free;
    m_portOpen = false;
}

void LiveChooser::closeChooser()
{
    // With windows counted as open the link stays until the next tick: closing them
    // below brings the count to 0, and that tick stops it.
    if (!m_policy.closeByCount || openWindowCount == 0) {
        if (m_portOpen)
            releaseLink();
        killPollTimer();
        m_recording.close();
        m_view->setRecordingEnabled(true);
    }
    for (auto &w : windows)
        if (w && (w->isShown() || (!m_policy.closeByCount && w->isVisible())))
            w->close();
    // The old windows go (later, by the event loop); five fresh, unbound ones replace them.
    createDisplays();
}

// --- polling -------------------------------------------------------------------------------

void LiveChooser::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == timerId && !timerStopped)
        tick();
}

void LiveChooser::tick()
{
    // A tick that comes while a packet is being handled (inside a message box shown
    // from there) does nothing.
    if (m_inPacketPath)
        return;
    m_inPacketPath = true;
    if (m_portOpen && openWindowCount > 0)
        pollPacket();
    else if (openWindowCount == 0)
        stopLink();
    m_inPacketPath = false;
}

void LiveChooser::stopLink()
{
    if (m_portOpen)
        m_link->close();
    m_portOpen = false;
    if (*portOwner == m_policy.ownerValue)
        *portOwner = PortOwner::Free;
    killPollTimer();
    m_recording.close();
    m_view->setRecordingEnabled(true);
}

void LiveChooser::pollPacket()
{
    // One request at a time: the tick that finds one under way leaves it be.
    if (!m_portOpen || m_link->pollOutstanding())
        return;
    const int sent = m_link->sendPoll(&packet);
    if (sent == ChooserLink::Lost)
        linkLost();
}

void LiveChooser::pollReplied(int result, UcPacket *reply)
{
    if (result == ChooserLink::Lost) {
        linkLost();
        return;
    }
    if (result != ChooserLink::Packet)
        return;
    // Packets that came late are handed over inside a tick, as it sends the next poll;
    // ticks that come while a packet is being handled (inside a message box) do nothing.
    const bool inTick = m_inPacketPath;
    m_inPacketPath = true;
    routePacket(reply);
    m_inPacketPath = inTick;
}

void LiveChooser::linkLost()
{
    if (!m_portOpen)
        return;
    m_link->close();
    m_portOpen = false;
    if (*portOwner == m_policy.ownerValue)
        *portOwner = PortOwner::Free;
    endRecording(true);
    message(QString::fromLatin1(ChooserText::kConnectAgain));
}

void LiveChooser::routePacket(UcPacket *reply)
{
    if (!SensorDataPayload::isSensorData(reply->payload, reply->length))
        return;
    const int pdn = reply->payload[SensorDataPayload::kPdnOffset];
    const int idx = pdnToWindow[pdn];
    const int markerBits = reply->payload[kMarkerByte] & 3;
    if (m_policy.droppedMarkerBits & (1 << markerBits)) {
        if (m_policy.dropNote)
            qDebug("%s", m_policy.dropNote);
        return;
    }
    ChooserDisplay *w = windows[idx].get();
    if (!w || w->pdn() != pdn)
        return;
    if (w->receivePacket(reply) != 1 || !m_view->recordingChecked() || !m_recording.isOpen())
        return;
    if (m_recording.writeRawPacket(*reply) != 0) {
        const QString name = m_recording.recordName();
        endRecording(true);
        message(QString::fromLatin1(ChooserText::kWriteFailed).arg(name));
    }
}
