/*
 * Drives the advanced configuration window: each button or combo slot reaches the controller
 * through withController, sends one or a few commands, then writes the outcome to the log or
 * reports an error in a box. withController first checks the shared port ownership and then holds
 * it. It disables the window's direct-child controls through ControlsLock, opens the port, runs
 * the action and closes the port. The lock and the hold are undone by their destructors, in
 * reverse order, when it returns. Simple commands go through runCommand, which logs the success
 * words for a zero result and reports the failure words otherwise. Status and scan slots turn
 * replies into lines and combo indexes through the configreports functions.
 */
#include "console/configwindow.h"

#include "ui_ConfigWindow.h"

#include "console/configreports.h"
#include "console/consoleactions.h"
#include "console/consolewindow.h"
#include "convert/mmreadout.h"
#include "device/uccommands.h"
#include "device/uclink.h"
#include "device/ucrecords.h"
#include "files/tagfile.h"
#include "platform/clock.h"
#include "platform/progress.h"
#include "platform/prompt.h"
#include "widgets/maskedwidgets.h"
#include "widgets/windowlook.h"

#include <QApplication>
#include <QPointer>

namespace {

// The title of every error box, and the log prefix whose %1 takes the error message.
const char kErrorTitle[] = "Error";
const char kErrorWords[] = "Error: %1";
const char kNoController[] = "No UC attached (COM1-COM50)";

// Pairs of texts: the first is logged as the action line on success, the second is shown by
// showError on failure.
const char kUcStatusFailed[] = "Could not get UC status";
const char kUcStatusDone[] = "Unified Controller Status";
const char kModuleOnDone[] = "Turned module on";
const char kModuleOnFailed[] = "Could not turn module on";
const char kModuleOffDone[] = "Turned module off";
const char kModuleOffFailed[] = "Could not turn module off";
const char kUcTimeDone[] = "Set UC time";
const char kUcTimeFailed[] = "Could not set UC time";
const char kUcChannelDone[] = "Set UC ZigBee Channel";
const char kUcChannelFailed[] = "Could not set UC ZigBee Channel";
// %1 takes the event count; it is used only for a nonzero count, since zero logs kNoEvents
// instead.
const char kEventsRead[] = "%1 events read out";
const char kNoEvents[] = "No Events";
const char kEventsDone[] = "Read Events";
const char kEventsErased[] = "Erased Events";
const char kEventsEraseFailed[] = "Could not erase captured events";
const char kRememberDone[] = "Remembered Module Settings to UC";
const char kRememberFailed[] = "Could not remember module settings";
const char kForgetDone[] = "Forgot Module Settings in UC";
const char kForgetFailed[] = "Could not forget module settings";
const char kKvStatusDone[] = "Got Korvalo Status";
const char kKvStatusFailed[] = "Could not get Korvalo status";
// Shown when the sensor status was read but the RF mode rewrite between the report's two halves
// failed; the first half is already in the log by then.
const char kRfRewriteFailed[] = "Failed to set RF Mode to On with Double Tap and Timeout enabled";
const char kKvTimeDone[] = "Set Korvalo Time";
const char kKvTimeFailed[] = "Could not set Korvalo time";
const char kMmWriteDone[] = "Toggled Korvalo MMWrite";
const char kMmWriteFailed[] = "Could not toggle Korvalo MMWrite";
const char kPdnDone[] = "Set Korvalo PDN";
const char kPdnFailed[] = "Could not set Korvalo PDN";
const char kPdnRange[] = "PDN must be in range <0,255>";
const char kKvChannelDone[] = "Set Korvalo ZigBee Channel";
const char kKvChannelFailed[] = "Could not set Korvalo ZigBee Channel";
const char kRfModeDone[] = "Set Korvalo RF Mode";
const char kRfModeFailed[] = "Could not set RF Mode";
const char kRfTimeoutDone[] = "Set Korvalo RF TX Timeout";
const char kRfTimeoutFailed[] = "Could not set RF Tx Timeout";
// %1 is the packet count and %2 the duration in whole seconds, from integer division of
// milliseconds, so a 1999 ms read shows 1s.
const char kMmRead[] = ">> Read %1 MM Packets Successfully in %2s";
const char kMmEmpty[] = "No packets in memory module";
const char kMmReadDone[] = "Read MM Packets";
const char kMmReadFailed[] = "Error during packet read from memory module";
const char kMmErased[] = ">> Erased MM in %1s";
const char kMmErasedDone[] = "Erased MM";
const char kMmEraseFailed[] = "MM did not erase properly";
const char kShutdownDone[] = "Shutdown mode should have been entered";
const char kShutdownFailed[] = "Could not get into Shutdown Mode";

const char kScanLabel[] = "Measuring ZigBee Channels";
const char kScanNoStatus[] = "Couldn't get UC status";
const char kScanWait[] = "Measuring all zigbee channels, please wait";
const char kScanRestoreFailed[] = "Could not set original UC ZigBee Channel";
const char kScanDone[] = "Wireless Measurements done";
// The scan shows its progress only when it lasts.
constexpr int kScanProgressDelayMs = 100;

// The read-out covers the whole module, from its first packet to kMmEnd.
constexpr int kMmFirstPacket = 0;

// Every constant above reaches the log or a box through this Latin-1 conversion.
QString text(const char *latin1) { return QString::fromLatin1(latin1); }

// A reported value outside a combo's list leaves the combo as it is, so a command is
// never sent from a combo without a current item.
void select(QComboBox *combo, int index)
{
    // Example: a channel index of 15 on a combo holding 10 items leaves the current item as it
    // was, and so does kKeepSelection; an index of 3 selects the fourth item.
    if (index != kKeepSelection && index < combo->count())
        combo->setCurrentIndex(index);
}

// Keeps every control of the window disabled while one action runs: the tag upload,
// memory-module read-out and erase and the channel scan let events run with the port
// open, and a second action must not start a conversation of its own meanwhile.
class ControlsLock {
public:
    // The focused widget is remembered before disabling, because a disabled widget loses focus.
    // Only direct children of central that are buttons, combos or line edits are touched, and only
    // those that were enabled, so controls disabled for other reasons stay disabled afterwards.
    explicit ControlsLock(QWidget *central)
    {
        m_focus = QApplication::focusWidget();
        for (QWidget *w : central->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!(qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QLineEdit *>(w)))
                continue;
            if (!w->isEnabled())
                continue;
            w->setEnabled(false);
            m_disabled.append(w);
        }
    }
    // Re-enables only the widgets this lock disabled; a QPointer that became null, because its
    // widget was deleted meanwhile, is skipped. Focus goes back to the remembered widget only when
    // no widget took focus during the action.
    ~ControlsLock()
    {
        for (const QPointer<QWidget> &w : m_disabled)
            if (w)
                w->setEnabled(true);
        if (m_focus && !QApplication::focusWidget())
            m_focus->setFocus();
    }
    // Not copyable, so that one destructor alone re-enables each widget.
    ControlsLock(const ControlsLock &) = delete;
    ControlsLock &operator=(const ControlsLock &) = delete;

private:
    // Guarded pointers to the widgets this lock disabled, in the order they were found.
    QList<QPointer<QWidget>> m_disabled;
    QPointer<QWidget> m_focus;
};

}

// QMainWindow gets nullptr, so the window is top-level whatever parent is passed. The comma
// operator runs ensureWindowResources before the Ui object is created.
ConfigWindow::ConfigWindow(QWidget *parent) : QMainWindow(nullptr), ui((ensureWindowResources(), new Ui::ConfigWindow))
{
    Q_UNUSED(parent);
    ui->setupUi(this);
    keepClicksOnMaskSlots(this);
}

ConfigWindow::~ConfigWindow()
{
    // ui is a raw pointer created in the constructor and owned by this window.
    delete ui;
}

void ConfigWindow::logLine(const QString &line)
{
    ui->msgPTE->appendPlainText(line);
}

void ConfigWindow::logLines(const QStringList &lines)
{
    for (const QString &line : lines)
        logLine(line);
}

// Writes the time-stamped action line, then a single-space separator line, and scrolls the log so
// the newest entry is visible.
void ConfigWindow::logAction(const QString &words, const QDateTime &when)
{
    logLine(configActionLine(when, words));
    logLine(QStringLiteral(" "));
    ui->msgPTE->ensureCursorVisible();
}

// Stamps the action with the current time from Clock.
void ConfigWindow::logAction(const QString &words)
{
    logAction(words, Clock::now());
}

void ConfigWindow::showError(const QString &message, const QString &reasonLine)
{
    // The log lines are written first, so they are already visible behind the box.
    logLine(configActionLine(Clock::now(), text(kErrorWords).arg(message)));
    // The reason line is optional: when it is empty, no extra log line is written and the box has
    // no informative text.
    if (!reasonLine.isEmpty())
        logLine(reasonLine);
    logLine(QStringLiteral(" "));
    ui->msgPTE->ensureCursorVisible();
    // A modal box without an icon and with a single OK button.
    Prompt::MessageRequest box;
    box.icon = Prompt::Icon::NoIcon;
    box.title = text(kErrorTitle);
    box.text = message;
    box.informativeText = reasonLine;
    box.buttons = Prompt::Ok;
    box.styleSheet = QString::fromLatin1(kMessageBoxStyleSheet);
    Prompt::message(box);
}

void ConfigWindow::withController(const std::function<void(PortHandle *)> &action)
{
    // Another window's command or live data holds the port: opening it would find no
    // controller there.
    if (m_ports && m_ports->portOwner != PortOwner::Free) {
        // Returns before Holding and ControlsLock are built, so nothing is held or disabled.
        ConsoleWindow::showBusyBox();
        return;
    }
    // Held as a main-window command holds it, until the port is closed again.
    struct Holding {
        PortOwnership *ports;
        // When no ownership was set, construction and destruction do nothing.
        explicit Holding(PortOwnership *p) : ports(p) { if (ports) ports->acquireComPort(); }
        ~Holding() { if (ports) ports->releaseComPort(); }
    } holding(m_ports);
    // Built after holding, so on return the controls are re-enabled first and the port is released
    // afterwards.
    ControlsLock lock(ui->centralwidget);
    PortHandle port = kInvalidPort;
    // When the port cannot be opened, the action is not run and ucClose is not called.
    if (ucOpen(&port) != 0) {
        showError(text(kNoController));
        return;
    }
    // An early return inside the action only leaves the lambda, so ucClose still runs.
    action(&port);
    ucClose(&port);
}

// The lambda captures command, done and failure by reference; withController runs it before
// runCommand returns.
void ConfigWindow::runCommand(const std::function<int(PortHandle *)> &command, const char *done, const char *failure)
{
    withController([&](PortHandle *port) {
        if (command(port) == 0)
            logAction(text(done));
        else
            showError(text(failure));
    });
}

void ConfigWindow::on_ucStatusPB_clicked()
{
    // The order of steps sets the module combo first, then logs the lines, then selects the
    // channel and finally writes the action line.
    withController([this](PortHandle *port) {
        UcPacket reply;
        if (ucGetStatus(port, &reply) != 0) {
            showError(text(kUcStatusFailed));
            return;
        }
        const ControllerStatusReport report = controllerStatusReport(UcStatus::fromPacket(reply));
        // Set directly rather than through select. A programmatic setCurrentIndex does not emit
        // activated, so no module command is sent.
        ui->ucModOnOffCB->setCurrentIndex(report.moduleOnOffIndex);
        logLines(report.lines);
        select(ui->ucZBValCB, report.channelIndex);
        logAction(text(kUcStatusDone));
    });
}

void ConfigWindow::on_ucModOnOffCB_activated(int index)
{
    // Runs only on a user's choice in the combo: index 0 switches the module on, and any other
    // index switches it off.
    if (index == 0)
        runCommand(ucModuleOn, kModuleOnDone, kModuleOnFailed);
    else
        runCommand(ucModuleOff, kModuleOffDone, kModuleOffFailed);
}

void ConfigWindow::on_ucSetTimePB_clicked()
{
    runCommand(setControllerTime, kUcTimeDone, kUcTimeFailed);
}

void ConfigWindow::on_ucWLMeasurePB_clicked()
{
    // The scan steps the controller through every channel and measures each one, then puts it back
    // on the channel it started on.
    withController([this](PortHandle *port) {
        UcPacket reply;
        if (ucGetStatus(port, &reply) != 0) {
            showError(text(kScanNoStatus));
            return;
        }
        // Remembered so that the controller can be returned to this channel after the scan or
        // after a failed step.
        const int startingChannel = UcStatus::fromPacket(reply).zigbeeChannel();

        Progress::Spec spec;
        spec.label = text(kScanLabel);
        spec.minimum = 0;
        // One step per channel, 0..15; setValue(i) follows each measured channel.
        spec.maximum = kZigBeeChannelCount - 1;
        spec.minimumDurationMs = kScanProgressDelayMs;
        std::unique_ptr<Progress> progress = Progress::create(spec);

        logLine(channelScanStartLine(startingChannel));
        logLine(text(kScanWait));
        // Lets the two lines above paint before the blocking scan begins.
        QCoreApplication::processEvents();

        QVector<int> energies;
        bool scanned = true;
        {
            // The dialog repaints while the controller keeps the scan waiting.
            const UcWaitScope waits([&] {
                progress->processEvents();
                return true;
            });
            // Channels are visited in order: i = 0 sets 11 and i = 15 sets 26.
            for (int i = 0; i < kZigBeeChannelCount; ++i) {
                if (ucSetZigBeeChannel(port, kFirstZigBeeChannel + i) != 0) {
                    // Live data must not be left on a foreign channel: try to go back
                    // before reporting (whether that works is beyond what we can tell).
                    ucSetZigBeeChannel(port, startingChannel);
                    // A failed step stops the scan, and the energies gathered so far are
                    // discarded.
                    scanned = false;
                    break;
                }
                // Appended in channel order, so entry i of the table belongs to channel 11 + i;
                // the table takes -1 for a failed measurement.
                energies.append(measureChannelEnergy(port));
                progress->setValue(i);
                progress->processEvents();
            }
        }
        // The UcWaitScope has ended at the brace above, so its callback, which uses progress,
        // cannot run any more. The dialog closes before an error box or the table appears.
        progress.reset();
        if (!scanned) {
            showError(text(kUcChannelFailed));
            return;
        }
        logLines(channelScanTable(energies));
        // Restored only after a complete scan; if this fails, the table has already been logged
        // before the error.
        if (ucSetZigBeeChannel(port, startingChannel) != 0) {
            showError(text(kScanRestoreFailed));
            return;
        }
        logAction(text(kScanDone));
    });
}

void ConfigWindow::on_ucSetZBPB_clicked()
{
    // Combo index to channel: index 0 sends 11 and index 5 sends 16.
    runCommand([this](PortHandle *port) { return ucSetZigBeeChannel(port, kFirstZigBeeChannel + ui->ucZBValCB->currentIndex()); },
               kUcChannelDone, kUcChannelFailed);
}

void ConfigWindow::on_ucReadEventsPB_clicked()
{
    withController([this](PortHandle *port) {
        TagFileProblem problem;
        const int count = uploadEventsToTagFile(port, &problem);
        if (count == TagUploadResult::Cancelled)
            return;  // the user's choice: nothing to report
        // Any other negative count is a failure. tagFileProblemLine is empty when there is no
        // reason, and then the box has no informative text.
        if (count < 0) {
            showError(text(kTagUploadFailed), tagFileProblemLine(problem));
            return;
        }
        logLine(count == 0 ? text(kNoEvents) : text(kEventsRead).arg(count));
        logAction(text(kEventsDone));
    });
}

void ConfigWindow::on_ucEraseEventsPB_clicked()
{
    runCommand(ucEraseEvents, kEventsErased, kEventsEraseFailed);
}

void ConfigWindow::on_ucCopySensPB_clicked()
{
    // The combo index is sent unchanged as the slot number; forget uses the same combo.
    runCommand([this](PortHandle *port) { return ucRememberModule(port, ui->ucSensValCB->currentIndex()); },
               kRememberDone, kRememberFailed);
}

void ConfigWindow::on_ucForgetSensPB_clicked()
{
    runCommand([this](PortHandle *port) { return ucForgetModule(port, ui->ucSensValCB->currentIndex()); },
               kForgetDone, kForgetFailed);
}

void ConfigWindow::on_kvStatusPB_clicked()
{
    // The order matters: the head lines, the PDN field and the channel are applied before the RF
    // rewrite, so they remain when the rewrite fails.
    withController([this](PortHandle *port) {
        UcPacket reply;
        if (kvGetStatus(port, &reply) != 0) {
            showError(text(kKvStatusFailed));
            return;
        }
        const SensorStatusReport report = sensorStatusReport(KvStatus::fromPacket(reply));
        logLines(report.headLines);
        ui->kvPDNValLE->setText(report.pdnText);
        select(ui->kvZBValCB, report.channelIndex);
        // The rewrite to mode 3 is sent only when the report asked for it (a sensor in mode 2).
        if (report.rewriteRfMode && kvSetRfMode(port, kRewrittenRfMode) != 0) {
            showError(text(kRfRewriteFailed));
            return;
        }
        // The RF combos and the tail lines follow only a successful rewrite; after a failure the
        // RF combos keep their previous items.
        select(ui->kvRFModeValCB, report.rfModeIndex);
        select(ui->kvRFTOValCB, report.rfTimeoutIndex);
        logLines(report.tailLines);
        logAction(text(kKvStatusDone));
    });
}

void ConfigWindow::on_kvSetTimePB_clicked()
{
    runCommand(setSensorTime, kKvTimeDone, kKvTimeFailed);
}

void ConfigWindow::on_kvTogMMWritePB_clicked()
{
    withController([this](PortHandle *port) {
        UcPacket reply;
        if (kvGetStatus(port, &reply) != 0) {
            showError(text(kKvStatusFailed));
            return;
        }
        // The flag is read fresh from the sensor and inverted: 0 sends 1, and any nonzero value
        // sends 0.
        const int flag = KvStatus::fromPacket(reply).mmWrite() == 0 ? 1 : 0;
        if (kvSetMmWrite(port, flag) != 0) {
            showError(text(kMmWriteFailed));
            return;
        }
        logAction(text(kMmWriteDone));
    });
}

void ConfigWindow::on_kvSetPDNPB_clicked()
{
    // The field is checked before the controller is looked for.
    int pdn = 0;
    // Text that is not a number counts as 0 and is accepted, so "abc" sends PDN 0, while "300"
    // shows the range box and never opens the port.
    if (!pdnFromField(ui->kvPDNValLE->text(), &pdn)) {
        showError(text(kPdnRange));
        return;
    }
    // pdn is captured by value, as checked above.
    runCommand([pdn](PortHandle *port) { return kvSetPdn(port, pdn); }, kPdnDone, kPdnFailed);
}

void ConfigWindow::on_kvSetZBPB_clicked()
{
    runCommand([this](PortHandle *port) { return kvSetZigBeeChannel(port, kFirstZigBeeChannel + ui->kvZBValCB->currentIndex()); },
               kKvChannelDone, kKvChannelFailed);
}

void ConfigWindow::on_kvSetRFModePB_clicked()
{
    // Combo index to RF mode: 0 and 1 are sent as they are, and index 2 sends mode 3.
    runCommand([this](PortHandle *port) { return kvSetRfMode(port, rfModeForIndex(ui->kvRFModeValCB->currentIndex())); },
               kRfModeDone, kRfModeFailed);
}

void ConfigWindow::on_kvSetRFTOPB_clicked()
{
    // The timeout combo's index is sent as the timeout value.
    runCommand([this](PortHandle *port) { return kvSetRfTxTimeout(port, ui->kvRFTOValCB->currentIndex()); },
               kRfTimeoutDone, kRfTimeoutFailed);
}

void ConfigWindow::on_mmReadPktsPB_clicked()
{
    withController([this](PortHandle *port) {
        // Taken before the read-out, so the logged duration includes any dialog the read-out
        // shows.
        const qint64 startMs = Clock::now().toMSecsSinceEpoch();
        const int count = readMemoryModuleToRaw(port, kMmFirstPacket, kMmEnd);
        if (count == MmReadoutResult::Kept)
            return;  // the user's choice: the file there stays, nothing to report
        // Negative results other than Kept are read failures.
        if (count < 0) {
            showError(text(kMmReadFailed));
            return;
        }
        if (count == 0)
            logLine(text(kMmEmpty));
        else
            logLine(text(kMmRead).arg(count).arg((Clock::now().toMSecsSinceEpoch() - startMs) / 1000));
        logAction(text(kMmReadDone));
    });
}

void ConfigWindow::on_mmChipErasePB_clicked()
{
    withController([this](PortHandle *port) {
        const qint64 startMs = Clock::now().toMSecsSinceEpoch();
        if (eraseMemoryModule(port) != 0) {
            showError(text(kMmEraseFailed));
            return;
        }
        // Read once, so the duration line and the action line's time stamp agree.
        const QDateTime end = Clock::now();
        logLine(text(kMmErased).arg((end.toMSecsSinceEpoch() - startMs) / 1000));
        logAction(text(kMmErasedDone), end);
    });
}

void ConfigWindow::on_ucShutdownPB_clicked()
{
    runCommand(ucShutdown, kShutdownDone, kShutdownFailed);
}
