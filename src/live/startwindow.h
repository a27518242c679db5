#pragma once

#include "live/chooserplaceholderwindow.h"

// The live-display chooser.
class startwindow : public ChooserPlaceholderWindow {
    Q_OBJECT
public:
    // portOwner: the main window's port owner, read and written from now on. The parent
    // is not used: the chooser is a top-level window.
    explicit startwindow(int *portOwner, QWidget *parent = nullptr);
};
