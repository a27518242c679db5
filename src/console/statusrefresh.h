#pragma once

#include "device/ucpacket.h"
#include "platform/serialport.h"

#include <QString>
#include <QtGlobal>

// What the main window's device area shows, read from the devices. The window builds
// its widgets from this and nothing else; every refresh starts from a default view.

constexpr int kSensorRows = 4;
constexpr quint8 kNoPdn = 255;

// The PC and a device clock may differ by this many ticks before the clock is set
// (about 0.1 s in 1/4096 s and in the sensor's 1/256 s).
constexpr qint64 kControllerClockTolerance = 409;
constexpr qint64 kSensorClockTolerance = 25;

// Wait after switching the modules on, before the status is read.
constexpr int kModuleOnWaitMs = 1100;

// The memory module is probed every kMmProbeStep packets, up to kMmFillSteps twentieths.
constexpr int kMmProbeStep = 0x4000;
constexpr int kMmFillSteps = 20;

namespace DeviceText {
extern const char NoTags[];        // "No tags"
extern const char TagSummary[];    // "%1 (%2)": first tag, number of tags
extern const char PdnLabel[];      // "( %1 )"
extern const char ModuleEmpty[];   // "Empty"
extern const char ModuleNoData[];  // "No Data"
}

struct SensorRowView {
    bool shown = false;    // the row holds a paired slot
    bool enabled = false;  // the row is the docked sensor's
    quint8 pdn = kNoPdn;
    bool rf = false;  // the controller's stored settings for the slot
    bool mm = false;
    bool dtap = false;
    // The docked sensor itself is set otherwise than the stored setting.
    bool rfDiffers = false;
    bool mmDiffers = false;
    bool dtapDiffers = false;
};

struct DeviceView {
    bool controllerFound = false;  // the controller status was read
    SensorRowView rows[kSensorRows];

    bool tagsRead = false;
    QString tagText;  // "No tags" or "%1 (%2)"
    bool tagUploadEnabled = false;

    bool sensorsOff = false;  // the sensors' shutdown button is checked

    bool unpairedShown = false;  // the docked sensor has no row
    quint8 unpairedPdn = kNoPdn;

    bool moduleShown = false;    // a memory module is docked
    bool moduleHasData = false;  // upload, erase and the fill bar are enabled
    QString moduleIdText;        // "Empty" or "( %1 )"
    QString moduleFirstEntryText;  // "No Data" or the first packet's moment
    int moduleFillPercent = 0;     // 5..100

    // The PDNs shown in rows A to D, kNoPdn for an empty row.
    quint8 slotPdn(int row) const { return rows[row].pdn; }
};

// "( %1 )" with the PDN in decimal.
QString pdnText(quint8 pdn);

// Difference of a device clock from the PC clock that calls for setting it.
bool clockNeedsSetting(qint64 pcTicks, qint64 deviceTicks, qint64 tolerance);

// The text of the event list reply: "No tags" when it holds no whole record.
QString eventsText(const UcPacket &reply, bool *hasTags);

// The row whose slot holds pdn, or -1. A PDN of kNoPdn has no row, whatever the empty
// rows hold.
int rowOfPdn(const DeviceView &view, quint8 pdn);

// Reads the devices through the open port and fills the view: controller status,
// clock corrections, events, the docked sensor (its clock and channel corrected) and
// the memory module. 0, or -1 at the first command that fails (the view then holds
// what was read so far).
int readDeviceView(PortHandle *port, DeviceView *view);

// Asks the controller to switch the modules on and waits for them without processing
// events. The results of the two commands are not used.
void switchModulesOn(PortHandle *port);

// A wait that blocks the thread and processes no events.
void waitWithoutEvents(int ms);
