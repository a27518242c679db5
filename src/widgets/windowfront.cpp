#include "widgets/windowfront.h"

#include <QWidget>

void bringWindowForward(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}
