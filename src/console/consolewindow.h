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
enum class SlotSetting;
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

    // The "WARNING" box of a port someone else holds: "Comport is busy,try again later".
    static void showBusyBox();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_convertPB_clicked();
    void on_rtDisplayPB_clicked();
    void on_profMgrPB_clicked();
    void on_contRefreshPB_clicked();
    void on_sensShutdownPB_clicked(bool checked);
    void on_contShutdownPB_clicked();
    void on_sensAUnpairPB_clicked();
    void on_sensBUnpairPB_clicked();
    void on_sensCUnpairPB_clicked();
    void on_sensDUnpairPB_clicked();
    void on_sensUPairPB_clicked();
    void on_sensARFRB_clicked(bool checked);
    void on_sensAMMRB_clicked(bool checked);
    void on_sensADTRB_clicked(bool checked);
    void on_sensBRFRB_clicked(bool checked);
    void on_sensBMMRB_clicked(bool checked);
    void on_sensBDTRB_clicked(bool checked);
    void on_sensCRFRB_clicked(bool checked);
    void on_sensCMMRB_clicked(bool checked);
    void on_sensCDTRB_clicked(bool checked);
    void on_sensDRFRB_clicked(bool checked);
    void on_sensDMMRB_clicked(bool checked);
    void on_sensDDTRB_clicked(bool checked);
    void on_memUploadPB_clicked();
    void on_bioFBPB_clicked();
    void on_contTagUploadPB_clicked();
    void on_memErasePB_clicked();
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
    // The live, biofeedback and game buttons: start that chooser anew when the port is free.
    void startChooser(int owner);
    // The row's buttons act on the controller slot that holds the row's PDN.
    void unpairRow(int row);
    void changeRowSetting(int row, SlotSetting setting, bool checked);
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
