#pragma once

#include <QList>

class QWidget;

// Shows a window that lives on and brings it in front of the others with the focus: a
// window already open may stand behind another one, where showing it again does nothing.
void bringWindowForward(QWidget *window);

// Brings the windows on screen among these in front of the others, in this order, and
// gives the last the focus. A hidden one stays hidden.
void bringWindowsForward(const QList<QWidget *> &windows);
