#pragma once

#include "platform/serialport.h"

// The memory module's upload straight into EDF+ files.

extern const char kMmUploadUnavailable[];  // "Upload to EDF+ is not available yet"

// Results besides a count of packets.
namespace MmUploadResult {
enum : int {
    Empty = 0,
    ReadError = -1,
    Abandoned = -2,
};
}

// Not built yet: says so and returns ReadError.
int uploadMemoryModuleToEdf(PortHandle *port, int first, int last);
