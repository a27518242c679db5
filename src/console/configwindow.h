#pragma once

#include "console/portowner.h"
#include "platform/serialport.h"

#include <QDateTime>
#include <QMainWindow>

#include <functional>

namespace Ui {
class ConfigWindow;
}

// The "Advanced Configuration" window: one control for each controller, sensor and
// memory-module command, and a log of what was done. It holds no device state: every
// action finds the controller, sends its command(s), logs or reports an error and
// closes the port before it returns.
class ConfigWindow : public QMainWindow {
    Q_OBJECT

public:
    // The parent is not used: the window is always a top-level window.
    explicit ConfigWindow(QWidget *parent = nullptr);
    ~ConfigWindow() override;

    // The main window's port ownership: an action looks at it before it opens the port,
    // says the port is busy while anyone holds it, and holds it itself while it runs, so
    // that no window talks to the controller at the same time. Without it (a window of
    // its own) the actions open the port as they find it.
    void setPortOwnership(PortOwnership *ports) { m_ports = ports; }

private slots:
    void on_ucStatusPB_clicked();
    void on_ucModOnOffCB_activated(int index);
    void on_ucSetTimePB_clicked();
    void on_ucWLMeasurePB_clicked();
    void on_ucSetZBPB_clicked();
    void on_ucReadEventsPB_clicked();
    void on_ucEraseEventsPB_clicked();
    void on_ucCopySensPB_clicked();
    void on_ucForgetSensPB_clicked();
    void on_kvStatusPB_clicked();
    void on_kvSetTimePB_clicked();
    void on_kvTogMMWritePB_clicked();
    void on_kvSetPDNPB_clicked();
    void on_kvSetZBPB_clicked();
    void on_kvSetRFModePB_clicked();
    void on_kvSetRFTOPB_clicked();
    void on_mmReadPktsPB_clicked();
    void on_mmChipErasePB_clicked();
    void on_ucShutdownPB_clicked();

private:
    // The error's log line ("<< time >> Error: <message>"), then the reason line when
    // there is one (the file and the system's reason), then the box saying both.
    void showError(const QString &message, const QString &reasonLine = QString());

    // Finds the controller, runs the action on the open port and closes it again;
    // without a controller it reports the error and runs nothing.
    void withController(const std::function<void(PortHandle *port)> &action);
    // One command through withController: the words logged on success, the error
    // reported on failure.
    void runCommand(const std::function<int(PortHandle *port)> &command, const char *done, const char *failure);

    void logLine(const QString &line);
    void logLines(const QStringList &lines);
    void logAction(const QString &words, const QDateTime &when);
    void logAction(const QString &words);

    Ui::ConfigWindow *ui;
    PortOwnership *m_ports = nullptr;
};
