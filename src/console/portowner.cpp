/*
 * Shares the controller's port between the main window and the chooser windows through the
 * portOwner integer. acquireComPort takes a free port directly, or pauses the chooser holding it
 * and records that chooser in pausedOwner. releaseComPort frees the port and resumes that chooser,
 * so each release must follow its own acquire.
 */
#include "console/portowner.h"

namespace {
bool isChooser(int owner)
{
    return owner == PortOwner::LiveDisplay || owner == PortOwner::Biofeedback
        || owner == PortOwner::TrainingGame;
}
}

void PortOwnership::setChooserCalls(ChooserCall pause, ChooserCall resume)
{
    m_pause = std::move(pause);
    m_resume = std::move(resume);
}

int PortOwnership::acquireComPort()
{
    if (portOwner == PortOwner::Free) {
        portOwner = PortOwner::Console;
        return 0;
    }
    // Console means a command already runs; it and any unknown value are refused unchanged.
    if (!isChooser(portOwner))
        return -1;
    // Copied first because the pause callback sets portOwner to Free.
    const int paused = portOwner;
    if (m_pause)
        m_pause(paused);
    pausedOwner = paused;
    // Written after the pause so the chooser's reset to Free is overwritten.
    portOwner = PortOwner::Console;
    return 0;
}

int PortOwnership::releaseComPort()
{
    if (pausedOwner == PortOwner::Free) {
        portOwner = PortOwner::Free;
        return 0;
    }
    if (!isChooser(pausedOwner))
        return -1;
    const int paused = pausedOwner;
    // Both are cleared before the resume, so the resumed chooser finds the port Free and may take
    // it again.
    pausedOwner = PortOwner::Free;
    portOwner = PortOwner::Free;
    if (m_resume)
        m_resume(paused);
    return 0;
}
