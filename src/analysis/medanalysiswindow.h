#pragma once

#include "analysis/analysiswindow.h"

namespace Ui {
class MedAnalysisWindow;
}

// The meditation analysis: 10-second epochs classified mind active, alpha wave, drowsy,
// dozing, delta wave, motion or not head-up, written as a summary, epoch scores and a
// meditation EDF+ file.
class MedAnalysisWindow : public AnalysisWindow {
    Q_OBJECT
public:
    // The parent is not used: the window is a top-level window.
    explicit MedAnalysisWindow(QWidget *parent = nullptr);
    ~MedAnalysisWindow() override;

private:
    Ui::MedAnalysisWindow *ui;
};
