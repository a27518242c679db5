#pragma once

#include "analysis/analysiswindow.h"

namespace Ui {
class SleepAnalysisWindow;
}

// The sleep analysis: 30-second epochs staged Wake, REM, S1, S2, S3, motion or not lying,
// written as a summary, epoch scores and a hypnogram EDF+ file.
class SleepAnalysisWindow : public AnalysisWindow {
    Q_OBJECT
public:
    // The parent is not used: the window is a top-level window.
    explicit SleepAnalysisWindow(QWidget *parent = nullptr);
    ~SleepAnalysisWindow() override;

private:
    Ui::SleepAnalysisWindow *ui;
};
