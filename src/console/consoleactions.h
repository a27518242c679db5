#pragma once

#include "files/tagfile.h"
#include "platform/serialport.h"

// The main window's device actions besides pairing, as far as they talk to the devices
// and the user; the window runs them inside its port frame and refreshes afterwards.

namespace DeviceActionText {
extern const char StorageAdvice[];   // "Insert & remove each Sensor for low-power storage"
extern const char TagSaved[];        // "TAG file saved"
extern const char ClearTags[];       // "Clear tags for fresh start?"
extern const char MmReadoutTitle[];  // "Memory Module Readout"
extern const char MmReadError[];     // "Error during packet read"
extern const char MmNoPackets[];     // "No packets in memory module"
}

// The sensors take this long to follow a switch off or on.
constexpr int kSensorSwitchWaitMs = 1500;

// 0x20/0x22 (its answer does not matter), then module off. 0, or -1 when module off
// failed.
int switchSensorsOff(PortHandle *port);

// The box that tells the user to put each sensor away for storage.
void showStorageAdvice();

// Sensors off for storage: switchSensorsOff, the storage advice, the wait. 0 or -1
// (module off failed: no box).
int sensorsOffForStorage(PortHandle *port);

// Sensors on again: 0x20/0x23 (answer unused), module on, the wait. 0 or -1.
int sensorsOn(PortHandle *port);

// "<file>: <the system's reason>", the line that says why a tag file was not written;
// empty without a reason.
QString tagFileProblemLine(const TagFileProblem &problem);

// Saves the controller's events as a tag file and, when a file was written, offers to
// clear them; a file that could not be written is told with the system's reason
// ("Error reading out Events to file"). 0 (also when the user cancelled the directory
// chooser, and after a file that could not be written), or -1 when the controller or
// the clearing failed.
int saveTagsAndOfferClear(PortHandle *port);

// Uploads the whole memory module to EDF+ and reports an empty module or a read error
// (the upload dialog itself tells of a file it could not write). 0 when the caller goes
// on (with its refresh), -1 after a read error.
int uploadMemoryModuleAndReport(PortHandle *port);
