#pragma once

class QWidget;

// Shows a window that lives on and brings it in front of the others with the focus: a
// window already open may stand behind another one, where showing it again does nothing.
void bringWindowForward(QWidget *window);
