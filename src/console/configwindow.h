#pragma once

#include <QMainWindow>

class ConfigWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ConfigWindow(QWidget *parent = nullptr);
};
