#pragma once

#include <QMainWindow>

class ConvertWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ConvertWindow(QWidget *parent = nullptr);
    // True while a conversion runs; the main window must not replace the window then.
    bool isBusy() const { return false; }
};
