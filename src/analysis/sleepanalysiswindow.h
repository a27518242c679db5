#pragma once

#include <QMainWindow>

class SleepAnalysisWindow : public QMainWindow {
    Q_OBJECT
public:
    // The parent is not used: the window is a top-level window.
    explicit SleepAnalysisWindow(QWidget *parent = nullptr);
};
