#pragma once

#include "live/chooserplaceholderwindow.h"

// The biofeedback chooser (gameMode false) or the training-game chooser (gameMode true).
class startwindowbf : public ChooserPlaceholderWindow {
    Q_OBJECT
public:
    // portOwner: the main window's port owner, read and written from now on. The parent
    // is not used: the chooser is a top-level window.
    startwindowbf(int *portOwner, bool gameMode, QWidget *parent = nullptr);
    bool gameMode() const { return m_gameMode; }

private:
    bool m_gameMode;
};
