#include "live/chooserplaceholderwindow.h"

#include "console/placeholderwindow.h"
#include "console/portowner.h"
#include "console/windowlook.h"
#include "platform/prompt.h"

#include <QCloseEvent>

const char ChooserPlaceholderWindow::kBusyTitle[] = "Warning";
const char ChooserPlaceholderWindow::kBusyText[] = "Comport is busy,try again later";

ChooserPlaceholderWindow::ChooserPlaceholderWindow(int *portOwner, int ownerValue, const QString &className,
                                                   const QString &title, const QString &function)
    : QMainWindow(nullptr), m_portOwner(portOwner), m_ownerValue(ownerValue)
{
    buildPlaceholderWindow(this, className, title, function);
    setWindowIconFromFile(this, QStringLiteral("../images/yrv_ico.ico"));
}

// Frees the port whoever holds it at the moment.
void ChooserPlaceholderWindow::pauseLink()
{
    *m_portOwner = PortOwner::Free;
}

void ChooserPlaceholderWindow::resumeLink()
{
    // With another owner on the port, only the warning is shown and the owner stays unchanged.
    if (*m_portOwner != PortOwner::Free && *m_portOwner != m_ownerValue) {
        Prompt::warning(this, QString::fromLatin1(kBusyTitle), QString::fromLatin1(kBusyText));
        return;
    }
    *m_portOwner = m_displayOpen ? m_ownerValue : int(PortOwner::Free);
}

bool ChooserPlaceholderWindow::setDisplayOpen(bool open)
{
    // Closing frees the port only when this chooser holds it, so another owner's claim is kept.
    if (open) {
        if (*m_portOwner != PortOwner::Free && *m_portOwner != m_ownerValue)
            return false;
        *m_portOwner = m_ownerValue;
    } else if (*m_portOwner == m_ownerValue) {
        *m_portOwner = PortOwner::Free;
    }
    // A refused open returns before this, so the display stays closed.
    m_displayOpen = open;
    return true;
}

void ChooserPlaceholderWindow::closeEvent(QCloseEvent *event)
{
    setDisplayOpen(false);
    event->accept();
}
