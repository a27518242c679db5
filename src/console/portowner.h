#pragma once

#include <functional>

// Who holds the controller's port. One integer, owned by the main window and shared
// by address with the chooser windows, which set it to their own value while they
// hold the port and back to Free when they let it go.
namespace PortOwner {
enum Value : int {
    Free = 0,
    Console = 1,       // a command of the main window is running
    LiveDisplay = 2,   // the live-display chooser
    Biofeedback = 3,   // the biofeedback chooser
    TrainingGame = 4,  // the training-game chooser
};
}

// The main window's side of the port ownership: it claims the port for its own
// commands, pausing a chooser that holds it, and gives it back afterwards, resuming
// the chooser it paused.
class PortOwnership {
public:
    // Called with the owner value of the chooser to pause or resume (2, 3 or 4). A
    // chooser's pause closes its port and sets portOwner to Free; its resume looks for
    // the controller again and may take the port back.
    using ChooserCall = std::function<void(int owner)>;

    PortOwnership() = default;
    PortOwnership(const PortOwnership &) = delete;
    PortOwnership &operator=(const PortOwnership &) = delete;

    void setChooserCalls(ChooserCall pause, ChooserCall resume);

    // 0 when the port now belongs to the main window, -1 when it is busy (nothing
    // changes then).
    int acquireComPort();
    // 0 when the port was given back (and a paused chooser resumed), -1 when the
    // paused owner is not one this model knows (nothing changes then).
    int releaseComPort();

    // The address handed to the chooser windows.
    int *portOwnerAddress() { return &portOwner; }

    int portOwner = PortOwner::Free;
    int pausedOwner = PortOwner::Free;  // the chooser paused by acquireComPort, or Free

private:
    ChooserCall m_pause;
    ChooserCall m_resume;
};
