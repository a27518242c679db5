#pragma once

#include <QMainWindow>

class MedAnalysisWindow : public QMainWindow {
    Q_OBJECT
public:
    // The parent is not used: the window is a top-level window.
    explicit MedAnalysisWindow(QWidget *parent = nullptr);
};
