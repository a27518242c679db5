#pragma once

#include "convert/mmblockreader.h"
#include "device/ucrecords.h"
#include "platform/serialport.h"

#include <QString>

// Reading the memory module out into a raw file, and erasing it. Both work through a
// port the caller opened to the controller and leave it open.

namespace MmText {
extern const char ReadLabel[];         // "Reading Packets from Memory Module..."
extern const char ReadCancel[];        // "Abort"
extern const char ReadProgress[];      // "Reading from Memory Module...\nRead %1 packets so far"
extern const char EraseTitle[];        // "Erase Memory Module"
extern const char EraseText[];         // "Erasing entire memory module...\nTakes about ..."
extern const char EraseElapsed[];      // "Time elapsed: %1 seconds"
extern const char RawSuffix[];         // ".yrv"
}

// The whole module, in packet indices: callers read 0 .. kMmEnd.
constexpr int kMmEnd = 0x50000;
// The read-out reports progress (and looks at Abort) after this many new packets.
constexpr int kMmProgressStep = 100;
// The erase waits for its confirmation this many polls, each about a second.
constexpr int kMmErasePolls = 150;

// "E<first packet time, yyyyMMdd_hhmmss>_<its PDN>.yrv", relative to the working
// directory.
QString memoryModuleRawFileName(const MmStoredPacket &first);

// Results of readMemoryModuleToRaw besides a count of packets.
namespace MmReadoutResult {
enum : int {
    Empty = 0,
    Failed = -1,
    Kept = -2,  // the read-out was shorter than the file of its name, and the user kept
                // that file: nothing was written
};
}

// Copies the module's packets from index `first` up to `last` into the raw file named
// after the first stored packet, each stored packet once, in the module's order. A file
// of that name is replaced without asking, unless it is longer than the read-out (one
// aborted, or one that failed): then the overwrite question decides ("Do you want to
// overwrite?"), and after a failure it stays. Returns the packets counted (the first
// block counts as five), 0 for an empty module (no file), -1 when a command fails, a
// block cannot be read in five attempts (or only ever repeats the block before it), or
// the file cannot be opened or written, or Kept.
int readMemoryModuleToRaw(PortHandle *port, int first, int last);

// Erases the module chip and waits for the controller's confirmation, showing the
// time elapsed; the box repaints while the controller is silent. An answer that is no
// clean acknowledgement (a bad checksum, another frame), or none within `polls` polls,
// leaves the module to tell: erased when it reads as erased (an empty first block).
// 0 erased, -1 when the start command failed or the module still holds data (or cannot
// be read).
int eraseMemoryModule(PortHandle *port, int polls = kMmErasePolls);
