#pragma once

#include "live/chooserwindow.h"

#include <functional>
#include <memory>

namespace Ui {
class startwindow;
}

// The live-display chooser: finds the controller, offers its occupied slots, and on
// Start opens a live display window per chosen slot and feeds it, recording on request.
class startwindow : public ChooserWindow {
    Q_OBJECT
public:
    // Makes the display windows; tests put their own in. An empty factory restores the
    // program's windows.
    using DisplayFactory = std::function<std::unique_ptr<ChooserDisplay>(int *openWindowCount)>;
    static void setDisplayFactory(DisplayFactory factory);

    // portOwner: the main window's port owner, read and written from now on. The parent
    // is not used: the chooser is a top-level window.
    explicit startwindow(int *portOwner, QWidget *parent = nullptr);
    ~startwindow() override;

private:
    std::unique_ptr<ChooserDisplay> createDisplay(int *openWindowCount) override;

    Ui::startwindow *ui;
};
