/*
 * Gives every main-window device action its frame: a busy port returns PortBusy without touching
 * the view, and every path after the port is acquired releases it again.
 */
#include "console/deviceaction.h"

#include "device/uclink.h"

int runDeviceAction(PortOwnership *ports, const std::function<int(PortHandle *port)> &commands,
                    const std::function<void()> &resetView)
{
    if (ports->acquireComPort() != 0)
        return DeviceAction::PortBusy;
    PortHandle port = kInvalidPort;
    if (ucOpen(&port) != 0) {
        resetView();
        ports->releaseComPort();
        return DeviceAction::Failed;
    }
    const int result = commands(&port);
    // The view is reset while the port is still held and open.
    if (result != 0)
        resetView();
    ucClose(&port);
    ports->releaseComPort();
    return result == 0 ? DeviceAction::Done : DeviceAction::Failed;
}
