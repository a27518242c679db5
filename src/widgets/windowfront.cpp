/*
 * Raises windows and gives them focus: either one window, shown first, or a list in which only the
 * last visible window is activated.
 */
#include "widgets/windowfront.h"

#include <QWidget>

void bringWindowForward(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

void bringWindowsForward(const QList<QWidget *> &windows)
{
    QWidget *last = nullptr;
    for (QWidget *w : windows) {
        if (!w || !w->isVisible())
            continue;
        w->raise();
        last = w;
    }
    if (last)
        last->activateWindow();
}
