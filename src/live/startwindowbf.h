#pragma once

#include "live/chooserwindow.h"

#include <functional>
#include <memory>

namespace Ui {
class startwindowbf;
}

// The biofeedback chooser (gameMode false) or the training-game chooser (gameMode true):
// the live chooser's machine, opening a biofeedback window per chosen slot, or, in game
// mode, a hidden biofeedback window that feeds a training game.
class startwindowbf : public ChooserWindow {
    Q_OBJECT
public:
    // Makes the display windows; tests put their own in. An empty factory restores the
    // program's windows.
    using DisplayFactory = std::function<std::unique_ptr<ChooserDisplay>(int *openWindowCount)>;
    static void setDisplayFactory(DisplayFactory factory);

    // portOwner: the main window's port owner, read and written from now on. The parent
    // is not used: the chooser is a top-level window.
    startwindowbf(int *portOwner, bool gameMode, QWidget *parent = nullptr);
    ~startwindowbf() override;

    bool gameMode() const { return m_gameMode; }

private:
    std::unique_ptr<ChooserDisplay> createDisplay(int *openWindowCount) override;

    Ui::startwindowbf *ui;
    bool m_gameMode;
};
