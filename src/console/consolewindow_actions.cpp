// The main window's device actions: pairing, the per-slot buttons, sensors off and on,
// controller shutdown, tag upload and the memory module. Each runs inside the port
// frame; the work itself is done by the core functions, the window only wires them.
#include "console/consolewindow.h"

#include "console/consoleactions.h"
#include "console/deviceaction.h"
#include "console/pairing.h"
#include "console/slotsettings.h"
#include "convert/mmreadout.h"
#include "device/uccommands.h"
#include "platform/prompt.h"

#include <QCoreApplication>

namespace {

// Shows a pairing error box titled with PairingText::ErrorTitle through the installed Prompt
// handler; the caller only calls it after runDeviceAction has returned.
void pairingError(const char *text)
{
    Prompt::MessageRequest box;
    box.title = QString::fromLatin1(PairingText::ErrorTitle);
    box.text = QString::fromLatin1(text);
    Prompt::message(box);
}

}

void ConsoleWindow::on_sensUPairPB_clicked()
{
    constexpr int kNotRun = 1;
    // Starts at 1, which is no PairingResult value, so when the port is busy or no controller
    // answers the lambda never runs and neither error box appears.
    int paired = kNotRun;
    const int frame = runDeviceAction([&](PortHandle *port) {
        paired = pairNewSensor(port);
        // Only a controller problem fails the frame and empties the device area; a sensor problem
        // falls through so the area is still refreshed from the controller.
        if (paired == PairingResult::ControllerProblem)
            return -1;
        // The sensor-problem box later needs this refresh to succeed too (frame Done); if it
        // fails, the area is reset and no box is shown.
        return refreshStatus(port);
    });
    // The port is given back before the box is shown.
    if (paired == PairingResult::ControllerProblem)
        pairingError(PairingText::ControllerProblem);
    else if (paired == PairingResult::SensorProblem && frame == DeviceAction::Done)
        pairingError(PairingText::SensorProblem);
}

void ConsoleWindow::unpairRow(int row)
{
    // The PDN is taken before the frame from slotPdn, as filled by the last refresh, so the
    // command targets the slot holding this row's sensor even if slots were reordered.
    const quint8 pdn = slotPdn[row];
    runDeviceAction([&](PortHandle *port) {
        // A failed unpair returns -1, so the frame resets the device area instead of refreshing
        // it.
        if (unpairSlot(port, pdn) == SlotActionResult::Failed)
            return -1;
        return refreshStatus(port);
    });
}

void ConsoleWindow::changeRowSetting(int row, SlotSetting setting, bool checked)
{
    // checked is the radio button's new state and is passed on unchanged as the setting's on or
    // off value.
    const quint8 pdn = slotPdn[row];
    runDeviceAction([&](PortHandle *port) {
        if (changeSlotSetting(port, pdn, setting, checked) == SlotActionResult::Failed)
            return -1;
        return refreshStatus(port);
    });
}

// Rows A to D map to indices 0 to 3 of slotPdn, which has four entries.
void ConsoleWindow::on_sensAUnpairPB_clicked() { unpairRow(0); }
void ConsoleWindow::on_sensBUnpairPB_clicked() { unpairRow(1); }
void ConsoleWindow::on_sensCUnpairPB_clicked() { unpairRow(2); }
void ConsoleWindow::on_sensDUnpairPB_clicked() { unpairRow(3); }

// Each row has three setting buttons: RF, MM and double tap.
void ConsoleWindow::on_sensARFRB_clicked(bool checked) { changeRowSetting(0, SlotSetting::Rf, checked); }
void ConsoleWindow::on_sensAMMRB_clicked(bool checked) { changeRowSetting(0, SlotSetting::Mm, checked); }
void ConsoleWindow::on_sensADTRB_clicked(bool checked) { changeRowSetting(0, SlotSetting::DoubleTap, checked); }
void ConsoleWindow::on_sensBRFRB_clicked(bool checked) { changeRowSetting(1, SlotSetting::Rf, checked); }
void ConsoleWindow::on_sensBMMRB_clicked(bool checked) { changeRowSetting(1, SlotSetting::Mm, checked); }
void ConsoleWindow::on_sensBDTRB_clicked(bool checked) { changeRowSetting(1, SlotSetting::DoubleTap, checked); }
void ConsoleWindow::on_sensCRFRB_clicked(bool checked) { changeRowSetting(2, SlotSetting::Rf, checked); }
void ConsoleWindow::on_sensCMMRB_clicked(bool checked) { changeRowSetting(2, SlotSetting::Mm, checked); }
void ConsoleWindow::on_sensCDTRB_clicked(bool checked) { changeRowSetting(2, SlotSetting::DoubleTap, checked); }
void ConsoleWindow::on_sensDRFRB_clicked(bool checked) { changeRowSetting(3, SlotSetting::Rf, checked); }
void ConsoleWindow::on_sensDMMRB_clicked(bool checked) { changeRowSetting(3, SlotSetting::Mm, checked); }
void ConsoleWindow::on_sensDDTRB_clicked(bool checked) { changeRowSetting(3, SlotSetting::DoubleTap, checked); }

void ConsoleWindow::on_sensShutdownPB_clicked(bool checked)
{
    runDeviceAction([&](PortHandle *port) {
        // A checked button turns the sensors off for storage, an unchecked one turns them back on;
        // any non-zero result fails the frame.
        const int switched = checked ? sensorsOffForStorage(port) : sensorsOn(port);
        return switched != 0 ? -1 : refreshStatus(port);
    });
}

void ConsoleWindow::on_contShutdownPB_clicked()
{
    runDeviceAction([this](PortHandle *port) {
        // When switching the sensors off fails, the controller is left running.
        if (switchSensorsOff(port) != 0)
            return -1;
        refreshStatus(port);  // shown while the box is up; its result does not matter
        // Lets the refreshed area paint before the storage advice box blocks.
        QCoreApplication::processEvents();
        showStorageAdvice();
        // Its result is ignored, and the lambda returns 0 so the frame reports Done and does not
        // reset the area a second time.
        ucShutdown(port);
        // The controller is gone now: show no device until a later refresh finds one.
        resetDeviceView();
        return 0;
    });
}

void ConsoleWindow::on_contTagUploadPB_clicked()
{
    runDeviceAction([this](PortHandle *port) {
        // A non-zero result from the core function fails the frame; otherwise the refresh decides
        // the outcome.
        return saveTagsAndOfferClear(port) != 0 ? -1 : refreshStatus(port);
    });
}

void ConsoleWindow::on_memUploadPB_clicked()
{
    runDeviceAction([this](PortHandle *port) {
        return uploadMemoryModuleAndReport(port) != 0 ? -1 : refreshStatus(port);
    });
}

void ConsoleWindow::on_memErasePB_clicked()
{
    runDeviceAction([this](PortHandle *port) {
        return eraseMemoryModule(port) != 0 ? -1 : refreshStatus(port);
    });
}
