#pragma once

#include "live/livechooser.h"
#include "live/livelink.h"

#include <QMainWindow>

class QCheckBox;
class QPushButton;

// What the chooser windows share: the slot buttons, "Recording", connect and Start over
// the chooser machine, the message box, and the link to the controller. The live
// display chooser and the biofeedback and game choosers differ in their form and in
// the machine's policy.
class ChooserWindow : public QMainWindow, protected ChooserView {
    Q_OBJECT
public:
    static const char kIconFile[];  // "../images/yrv_ico.ico"

    ~ChooserWindow() override;

    void pauseLink();
    void resumeLink();
    // The chooser and the windows of its run come in front of the others, the last
    // display with the focus; nothing is shown that is not on screen, and the run goes on
    // as it was.
    void bringForward();

    LiveChooser &chooser() { return m_chooser; }

protected:
    // The form's widgets the machine works through.
    struct Widgets {
        QPushButton *slotButtons[4] = {};  // CBP1..CBP4
        QCheckBox *recording = nullptr;    // checkWriteFileBox
        QPushButton *connect = nullptr;    // pushButton
    };

    // A top-level window: the parent is not used.
    ChooserWindow(int *portOwner, const ChooserPolicy &policy);
    // Once the derived window has built its form: fixed size, the display windows, the
    // slot buttons hidden, the icon from its file.
    void finishSetup(const Widgets &widgets);

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_CBP1_clicked();
    void on_CBP2_clicked();
    void on_CBP3_clicked();
    void on_CBP4_clicked();

private:
    void showSlotButton(int slot, const QString &caption) override;
    void hideSlotButtons() override;
    bool recordingChecked() const override;
    void setRecordingChecked(bool checked) override;
    void setRecordingEnabled(bool enabled) override;
    void showMessage(const QString &text) override;

    Widgets m_widgets;
    LiveLink m_link;
    LiveChooser m_chooser;
};
