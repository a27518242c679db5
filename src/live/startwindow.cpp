#include "live/startwindow.h"

#include "console/portowner.h"

startwindow::startwindow(int *portOwner, QWidget *)
    : ChooserPlaceholderWindow(portOwner, PortOwner::LiveDisplay, QStringLiteral("startwindow"),
                               QStringLiteral("Live Display"), QStringLiteral("Live display"))
{
}
