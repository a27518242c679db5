#pragma once

#include "console/portowner.h"
#include "platform/serialport.h"

#include <functional>

// The frame of every device action of the main window: take the port (a busy port
// makes the action do nothing), find the controller, run the commands, close the port
// and give it back (which resumes a chooser the action paused). When no controller
// answers or a command fails, the device area is emptied through resetView.
namespace DeviceAction {
enum Result {
    Done = 0,
    Failed = -1,   // no controller, or the commands returned non-zero
    PortBusy = 1,  // nothing was done
};
}

int runDeviceAction(PortOwnership *ports, const std::function<int(PortHandle *port)> &commands,
                    const std::function<void()> &resetView);
