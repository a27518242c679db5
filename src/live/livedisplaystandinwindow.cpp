/*
 * Shows a placeholder text and a count of the packets received for the attached sensor, and keeps
 * the chooser's shared count of open windows in step with showing and closing.
 */
#include "live/livedisplaystandinwindow.h"

#include <QCloseEvent>
#include <QLabel>

LiveDisplayStandIn::LiveDisplayStandIn(int *openWindowCount)
    : QMainWindow(nullptr), m_openWindowCount(openWindowCount), m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("showdatawindow"));
    setCentralWidget(m_label);
    m_label->setAlignment(Qt::AlignCenter);
    resize(320, 120);
    // Starts with no sensor: the title reads "PDN-1" and the packet count is zero.
    attachDevice(-1);
}

void LiveDisplayStandIn::attachDevice(int newPdn)
{
    pdn = newPdn;
    m_packets = 0;
    setWindowTitle(QStringLiteral("PDN%1").arg(pdn));
    m_label->setText(QStringLiteral("The live display is not available yet."));
}

int LiveDisplayStandIn::receivePacket(UcPacket *)
{
    ++m_packets;
    m_label->setText(QStringLiteral("The live display is not available yet.\n%1 packets received.").arg(m_packets));
    return 1;
}

void LiveDisplayStandIn::showEvent(QShowEvent *event)
{
    // Only the first show after a close counts, so repeated shows add one at most.
    if (!shown) {
        ++*m_openWindowCount;
        shown = true;
    }
    QMainWindow::showEvent(event);
}

void LiveDisplayStandIn::closeEvent(QCloseEvent *event)
{
    // Decrements only if this window was counted, so a second close cannot drive the count below
    // its openings.
    if (shown)
        --*m_openWindowCount;
    shown = false;
    event->accept();
}
