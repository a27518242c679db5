#pragma once

#include "console/portowner.h"
#include "console/statusrefresh.h"
#include "platform/serialport.h"

#include <QMainWindow>
#include <QPointer>

namespace Ui {
class ConsoleWindow;
}
class ConfigWindow;
class ConvertWindow;
class startwindow;
class startwindowbf;
class SleepAnalysisWindow;
class MedAnalysisWindow;
class QAbstractButton;
class QWidget;

// The main window: owner of every other window and of the port ownership; shows the
// controller, the paired sensors and the memory module, and opens the other windows.
class ConsoleWindow : public QMainWindow {
    Q_OBJECT
public:
    static const char kBusyTitle[];        // "WARNING"
    static const char kBusyText[];         // "Comport is busy,try again later"
    static constexpr int kBusyFontPointSize = 10;
    static const char kShutdownText[];     // "Shutdown each Sensor for low-power storage"
    static const char kExitNoController[];  // "unable to open com port/set off mode when exiting"
    static const char kIconFile[];         // "images/yrv_ico.ico"
    // Marks a radio button whose sensor differs from the stored setting.
    static const char kDiffersStyleSheet[];  // "color: rgb(255, 0, 0);"

    explicit ConsoleWindow(QWidget *parent = nullptr);
    ~ConsoleWindow() override;

    int acquireComPort();
    int releaseComPort();
    // Runs commands inside the port frame (DeviceAction::Result).
    int runDeviceAction(const std::function<int(PortHandle *port)> &commands);

    // Rebuilds the device area from the devices; -1 when a command failed (the area is
    // then partly filled: callers reset it).
    int refreshStatus(PortHandle *port);
    void resetDeviceView();
    void disableDeviceControls();
    void hideDeviceControls();
    void resetSlotPalettes();

    int portOwner() const { return ports.portOwner; }
    int pausedOwner() const { return ports.pausedOwner; }

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_convertPB_clicked();
    void on_rtDisplayPB_clicked();
    void on_profMgrPB_clicked();
    void on_contRefreshPB_clicked();
    void on_bioFBPB_clicked();
    void on_aboutPB_clicked();
    void on_slpAnalyzePB_clicked();
    void on_tgPB_clicked();
    void on_medAnalyzePB_clicked();

private:
    struct RowWidgets {
        QAbstractButton *picture;
        QWidget *label;
        QAbstractButton *rf;
        QAbstractButton *mm;
        QAbstractButton *dtap;
        QAbstractButton *unpair;
    };
    RowWidgets row(int index) const;
    void applyDeviceView(const DeviceView &view);
    void showBusyBox();
    // The live, biofeedback and game buttons: start that chooser anew when the port is free.
    void startChooser(int owner);
    void pauseChooser(int owner);
    void resumeChooser(int owner);

    Ui::ConsoleWindow *ui;
    ConfigWindow *configWindow = nullptr;
    ConvertWindow *convertWindow = nullptr;
    startwindow *liveChooser = nullptr;
    startwindowbf *biofeedbackChooser = nullptr;
    startwindowbf *gameChooser = nullptr;
    SleepAnalysisWindow *sleepWindow = nullptr;
    MedAnalysisWindow *medWindow = nullptr;
    // portOwner and pausedOwner; set before any chooser receives the owner's address.
    PortOwnership ports;
    quint8 slotPdn[kSensorRows] = {kNoPdn, kNoPdn, kNoPdn, kNoPdn};
};
