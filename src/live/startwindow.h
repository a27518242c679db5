#pragma once

#include "live/livechooser.h"
#include "live/livelink.h"

#include <QMainWindow>

#include <functional>
#include <memory>

namespace Ui {
class startwindow;
}
class QPushButton;

// The live-display chooser: finds the controller, offers its occupied slots, and on
// Start opens a live display window per chosen slot and feeds it, recording on request.
class startwindow : public QMainWindow, private ChooserView {
    Q_OBJECT
public:
    static const char kIconFile[];  // "../images/yrv_ico.ico"

    // Makes the display windows; tests put their own in. An empty factory restores the
    // program's windows.
    using DisplayFactory = std::function<std::unique_ptr<ChooserDisplay>(int *openWindowCount)>;
    static void setDisplayFactory(DisplayFactory factory);

    // portOwner: the main window's port owner, read and written from now on. The parent
    // is not used: the chooser is a top-level window.
    explicit startwindow(int *portOwner, QWidget *parent = nullptr);
    ~startwindow() override;

    void pauseLink();
    void resumeLink();

    LiveChooser &chooser() { return m_chooser; }

protected:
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
    QPushButton *slotButton(int slot) const;

    void showSlotButton(int slot, const QString &caption) override;
    void hideSlotButtons() override;
    bool recordingChecked() const override;
    void setRecordingChecked(bool checked) override;
    void setRecordingEnabled(bool enabled) override;
    void showMessage(const QString &text) override;
    std::unique_ptr<ChooserDisplay> createDisplay(int *openWindowCount) override;

    Ui::startwindow *ui;
    LiveLink m_link;
    LiveChooser m_chooser;
};
