/*
 * Builds the DeviceView the main window draws from, reading the devices through the port in a
 * fixed order. The order is controller status and rows, clock correction, tag list, docked sensor,
 * then memory module. The read also corrects the devices: clocks that are off and a sensor's
 * ZigBee channel are set along the way. The first failing command ends the read with -1, leaving
 * the fields filled so far.
 */
#include "console/statusrefresh.h"

#include "device/devicetime.h"
#include "device/uccommands.h"
#include "device/ucrecords.h"
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace DeviceText {
const char NoTags[] = "No tags";
const char TagSummary[] = "%1 (%2)";
const char PdnLabel[] = "( %1 )";
const char ModuleEmpty[] = "Empty";
const char ModuleNoData[] = "No Data";
}

namespace {

QString momentText(qint64 ticks)
{
    return dateTimeFromTicks(ticks).toString(QString::fromLatin1(kFileMomentFormat));
}

void fillRows(const UcStatus &status, DeviceView *view)
{
    // Packs paired slots into consecutive rows and skips empty ones. Example: slots holding 7,
    // 255, 9, 255 fill rows A and B with 7 and 9, and rows C and D stay unshown.
    int slot = 0;
    for (int row = 0; row < kSensorRows; ++row) {
        while (slot < UcStatus::kShownSlots && status.slotPdn(slot) == kNoPdn)
            ++slot;
        if (slot >= UcStatus::kShownSlots)
            return;
        SensorRowView &r = view->rows[row];
        r.shown = true;
        r.pdn = status.slotPdn(slot);
        // In the stored radio mode, bit 0x01 is RF and 0x02 is double tap.
        r.rf = status.slotRfMode(slot) & 0x01;
        r.mm = status.slotMmWrite(slot) != 0;
        r.dtap = status.slotRfMode(slot) & 0x02;
        ++slot;
    }
}

// The docked sensor: its clock, its row (or the unpaired row), its channel and how
// its own settings compare with the stored ones.
int readDockedSensor(PortHandle *port, const UcStatus &status, DeviceView *view)
{
    UcPacket reply;
    if (kvGetStatus(port, &reply) != 0)
        return -1;
    const KvStatus kv = KvStatus::fromPacket(reply);

    // The sensor clock is compared in its own ticks, derived from milliseconds since the device
    // epoch, within kSensorClockTolerance.
    const qint64 pcSensorTicks = sensorTicksFromMs(msSinceDeviceEpoch(Clock::now()));
    if (clockNeedsSetting(pcSensorTicks, kv.clock(), kSensorClockTolerance) && setSensorTime(port) != 0)
        return -1;

    const int row = rowOfPdn(*view, kv.pdn());
    // A docked sensor without a row is shown as unpaired; its channel and setting differences are
    // then left unchecked.
    if (row < 0) {
        view->unpairedShown = true;
        view->unpairedPdn = kv.pdn();
        return 0;
    }
    SensorRowView &r = view->rows[row];
    r.enabled = true;
    // The sensor is moved to the controller's ZigBee channel only when the two differ.
    if (kv.zigbeeChannel() != status.zigbeeChannel()
        && kvSetZigBeeChannel(port, status.zigbeeChannel()) != 0)
        return -1;
    // Example: stored rf true and sensor rfMode 0x02 set rfDiffers, because the sensor's own radio
    // bit is off.
    r.rfDiffers = r.rf != bool(kv.rfMode() & 0x01);
    r.mmDiffers = r.mm != (kv.mmWrite() != 0);
    r.dtapDiffers = r.dtap != bool(kv.rfMode() & 0x02);
    return 0;
}

int readMemoryModule(PortHandle *port, DeviceView *view)
{
    // Set before the read, so the module area shows even when the read fails.
    view->moduleShown = true;
    UcPacket reply;
    MmBlock block;
    if (mmReadBlock(port, 0, &reply) != 0 || !parseMmBlock(reply, &block))
        return -1;
    // An empty first packet in block 0 means the module holds nothing.
    if (block.packets[0].isEmpty()) {
        view->moduleIdText = QString::fromLatin1(DeviceText::ModuleEmpty);
        view->moduleFirstEntryText = QString::fromLatin1(DeviceText::ModuleNoData);
        return 0;
    }
    view->moduleHasData = true;
    view->moduleIdText = pdnText(block.packets[0].pdn());
    const qint64 firstTime = block.packets[0].time();

    // Each probe step is one twentieth of the module.
    int count = 1;
    // Block 0 counts as 1, then one block is read every kMmProbeStep packets until an empty one.
    // Example: data at 0x4000 and 0x8000 and an empty packet at 0xC000 give count 3, so the fill
    // is 3 * 100 / 20 = 15 percent.
    for (int address = kMmProbeStep; count < kMmFillSteps; address += kMmProbeStep) {
        MmBlock probe;
        if (mmReadBlock(port, address, &reply) != 0 || !parseMmBlock(reply, &probe))
            return -1;
        if (probe.packets[0].isEmpty())
            break;
        ++count;
    }
    view->moduleFirstEntryText = momentText(firstTime);
    view->moduleFillPercent = count * 100 / kMmFillSteps;
    return 0;
}

}

QString pdnText(quint8 pdn)
{
    return QString::fromLatin1(DeviceText::PdnLabel).arg(int(pdn));
}

bool clockNeedsSetting(qint64 pcTicks, qint64 deviceTicks, qint64 tolerance)
{
    const qint64 difference = pcTicks - deviceTicks;
    // Both bounds are still within tolerance: with 409, a difference of 409 or -409 sets nothing,
    // but 410 does.
    return difference < -tolerance || difference > tolerance;
}

QString eventsText(const UcPacket &reply, bool *hasTags)
{
    // Only whole records count; a reply too short for one has no first date to show.
    const int count = ucEventCount(reply);
    *hasTags = count > 0;
    // No whole record leaves hasTags false and shows "No tags".
    if (count == 0)
        return QString::fromLatin1(DeviceText::NoTags);
    return QString::fromLatin1(DeviceText::TagSummary).arg(momentText(ucEventAt(reply, 0).time)).arg(count);
}

int rowOfPdn(const DeviceView &view, quint8 pdn)
{
    // kNoPdn returns -1 without looking at the rows.
    if (pdn == kNoPdn)
        return -1;
    for (int row = 0; row < kSensorRows; ++row)
        if (view.rows[row].shown && view.rows[row].pdn == pdn)
            return row;
    return -1;
}

int readDeviceView(PortHandle *port, DeviceView *view)
{
    *view = DeviceView();
    UcPacket reply;
    if (ucGetStatus(port, &reply) != 0)
        return -1;
    const UcStatus status = UcStatus::fromPacket(reply);
    view->controllerFound = true;
    fillRows(status, view);

    // The controller clock is compared in ticks taken from the date-time directly, unlike the
    // sensor's millisecond-based ticks.
    const qint64 pcTicks = ticksFromDateTime(Clock::now());
    if (clockNeedsSetting(pcTicks, status.clock(), kControllerClockTolerance)) {
        if (setControllerTime(port) != 0)
            return -1;
        // A docked sensor's clock is set together with the controller's, and only when the
        // controller's was off.
        if (status.sensorDocked() && setSensorTime(port) != 0)
            return -1;
    }

    if (ucReadEvents(port, &reply) != 0)
        return -1;
    view->tagsRead = true;
    // Tag upload is enabled exactly when at least one whole event record came back.
    view->tagText = eventsText(reply, &view->tagUploadEnabled);

    view->sensorsOff = !status.sensorsOn();

    if (status.sensorDocked() && readDockedSensor(port, status, view) != 0)
        return -1;
    // Without a module the read succeeds here, and moduleShown stays false.
    if (!status.moduleDocked())
        return 0;
    return readMemoryModule(port, view);
}

void switchModulesOn(PortHandle *port)
{
    // Both results are ignored; the wait gives the modules time before the next status read.
    ucCmd20_23(port);
    ucModuleOn(port);
    waitWithoutEvents(kModuleOnWaitMs);
}

void waitWithoutEvents(int ms)
{
    // Blocks the calling thread, so on the GUI thread nothing repaints during the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
