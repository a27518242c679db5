#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QString>

class QEventLoop;
class QHideEvent;

namespace Ui {
class ReadMMDialog;
}

// The memory-module upload dialog: asks for the output directory, the tag file and
// whether the profile goes into the header, then shows the upload's progress (with
// Abort) and its result (with OK). The caller's variables are bound by pointer and
// written on OK.
class ReadMMDialog : public QDialog {
    Q_OBJECT

public:
    // *outputPath holds the proposed file name; on OK it becomes the chosen directory
    // joined with that name. minimum .. maximum is the progress range.
    ReadMMDialog(QString *outputPath, int minimum, int maximum, QString *tagFile, bool *useProfile,
                 QWidget *parent = nullptr);
    ~ReadMMDialog() override;

    void setProgress(int value);
    // Sets the tag status and greys it.
    void setTagStatus(const QString &text);
    void setStatus(const QString &text);
    // The progress bar full and disabled; OK is the only button left.
    void finish();
    // During the upload Abort, or closing the window, asks the upload to end after the
    // block it reads; the dialog stays, to show the end.
    bool abortRequested() const { return m_abortRequested; }

    // Shows the dialog modally for the choices and returns Accepted once OK took them, or
    // Rejected. Unlike exec(), OK leaves the dialog where it stands, modeless, for the
    // upload to show its progress in; finish() then turns it modal there again.
    int runOptions();

    void accept() override;
    void reject() override;

protected:
    void hideEvent(QHideEvent *event) override;

private slots:
    void on_buttonBox_accepted();
    void on_editProfilePB_clicked();
    void on_tagFileBrwsPB_clicked();
    void on_outDirBrwsPB_clicked();

private:
    void showOnly(QDialogButtonBox::StandardButton button);

    QString *m_tagFile;
    bool *m_useProfile;
    QString *m_outputPath;
    Ui::ReadMMDialog *ui;
    bool m_optionsTaken = false;
    bool m_finished = false;
    bool m_abortRequested = false;
    QEventLoop *m_optionsLoop = nullptr;  // while runOptions() waits for the choices
};

// Makes the memory-module upload show this dialog and the posture viewer.
void installReadMMDialog();
