#include "live/startwindowbf.h"

#include "console/portowner.h"

startwindowbf::startwindowbf(int *portOwner, bool gameMode, QWidget *)
    : ChooserPlaceholderWindow(portOwner, gameMode ? PortOwner::TrainingGame : PortOwner::Biofeedback,
                               QStringLiteral("startwindowbf"),
                               gameMode ? QStringLiteral("Training Game") : QStringLiteral("Biofeedback"),
                               gameMode ? QStringLiteral("The training game") : QStringLiteral("Biofeedback")),
      m_gameMode(gameMode)
{
}
