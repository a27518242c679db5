/*
 * Runs the memory-module upload's window, which first takes the caller's choices and then, without
 * closing, shows the upload's progress, tag status and result. runOptions() waits on a local event
 * loop that accept(), reject() or a hide made by the program ends. OK's own slot writes the
 * choices through the bound pointers and swaps the buttons for Abort, and finish() leaves only OK.
 * DialogUploadUi drives this dialog and a posture viewer behind the MmUploadUi interface, and
 * installReadMMDialog() registers it as that interface's factory.
 */
#include "convert/readmmdialog.h"

#include "convert/mmupload.h"
#include "convert/profiledialog.h"
#include "live/twodaccelviewer.h"
#include "platform/prompt.h"
#include "widgets/inplacemodaldialog.h"
#include "widgets/windowlook.h"

#include "ui_ReadMMDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHideEvent>
#include <QPushButton>

#include <memory>

namespace {

const char kTagFileCaption[] = "Open File";
const char kOutDirCaption[] = "Out Directory";
// The posture viewer stands this far right of the dialog and this far below its top.
constexpr int kViewerGap = 25;
constexpr int kViewerDrop = 30;
// Least gap between two event-processing passes during the upload; processEvents() skips any call
// that comes sooner.
constexpr int kEventIntervalMs = 50;

}

// ensureWindowResources() sits in the comma expression so that it runs before the generated form
// is created. Of the bound pointers, only outputPath is read here: its proposed name fills the
// file field.
ReadMMDialog::ReadMMDialog(QString *outputPath, int minimum, int maximum, QString *tagFile, bool *useProfile,
                           QWidget *parent)
    : QDialog(parent), m_tagFile(tagFile), m_useProfile(useProfile), m_outputPath(outputPath),
      ui((ensureWindowResources(), new Ui::ReadMMDialog))
{
    ui->setupUi(this);
    // setupUi already connected on_buttonBox_accepted by name, so on OK that slot runs before
    // accept().
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    ui->outFileLE->setText(*outputPath);
    ui->readMMProgBar->setRange(minimum, maximum);
    ui->readMMProgBar->setValue(minimum);
    // Progress and status stay hidden while the choices are asked; on_buttonBox_accepted shows
    // them.
    ui->readMMProgBar->hide();
    ui->statusLA->hide();
    ui->tagStatLA->hide();
}

ReadMMDialog::~ReadMMDialog()
{
    delete ui;
}

void ReadMMDialog::setProgress(int value)
{
    ui->readMMProgBar->setValue(value);
}

void ReadMMDialog::setTagStatus(const QString &text)
{
    ui->tagStatLA->setText(text);
    ui->tagStatLA->setEnabled(false);
}

void ReadMMDialog::setStatus(const QString &text)
{
    ui->statusLA->setText(text);
}

void ReadMMDialog::finish()
{
    // Once this is set, a close or Escape closes the dialog instead of asking the upload to abort.
    m_finished = true;
    ui->readMMProgBar->setValue(ui->readMMProgBar->maximum());
    ui->readMMProgBar->setEnabled(false);
    showOnly(QDialogButtonBox::Ok);
}

int ReadMMDialog::runOptions()
{
    // show() is used rather than exec(), so the dialog stays an ordinary window once the loop
    // ends. The loop lives in this stack frame, so the pointer must be cleared before returning,
    // or a later accept() or reject() would exit a destroyed loop.
    show();
    QEventLoop loop;
    m_optionsLoop = &loop;
    const int result = runInPlace(this, loop);
    m_optionsLoop = nullptr;
    return result;
}

void ReadMMDialog::accept()
{
    // Outside runOptions(), for example on the OK that ends a finished upload, OK closes the
    // dialog as usual.
    if (!m_optionsLoop) {
        QDialog::accept();
        return;
    }
    // OK during runOptions(): the choices are taken (by the button's own slot, which
    // comes first) and the dialog stays on screen for the upload.
    if (!m_optionsTaken)
        on_buttonBox_accepted();
    // QDialog::accept() is not called, so the dialog is not hidden; setResult() still makes
    // result() read Accepted.
    setResult(QDialog::Accepted);
    m_optionsLoop->exit(QDialog::Accepted);
}

void ReadMMDialog::reject()
{
    // Before the choices are taken, or after finish(), this cancels or closes as usual and ends
    // any waiting options loop. During the upload it only sets the abort flag and greys Abort, so
    // the button can be pressed once.
    if (!m_optionsTaken || m_finished) {
        if (m_optionsLoop)
            m_optionsLoop->exit(QDialog::Rejected);
        QDialog::reject();
        return;
    }
    m_abortRequested = true;
    if (QPushButton *abort = ui->buttonBox->button(QDialogButtonBox::Abort))
        abort->setEnabled(false);
}

void ReadMMDialog::hideEvent(QHideEvent *event)
{
    // Without ending the loop here, a hide from elsewhere would leave runOptions() waiting on a
    // dialog that nobody can answer.
    QDialog::hideEvent(event);
    // Hidden by the program before OK (not minimised by the user): no choices come.
    if (m_optionsLoop && !event->spontaneous() && !m_optionsTaken)
        m_optionsLoop->exit(QDialog::Rejected);
}

void ReadMMDialog::showOnly(QDialogButtonBox::StandardButton which)
{
    // The buttons leave the box and go later: the one being clicked must outlive its
    // signal.
    for (QAbstractButton *b : ui->buttonBox->buttons()) {
        ui->buttonBox->removeButton(b);
        b->hide();
        b->deleteLater();
    }
    // addButton(StandardButton) creates a fresh button of that kind, so afterwards the box holds
    // exactly one button.
    ui->buttonBox->addButton(which);
}

void ReadMMDialog::on_buttonBox_accepted()
{
    // OK also ends the finished upload; the choices were taken before.
    if (m_optionsTaken)
        return;
    // Set first, so that from here on reject() means abort rather than cancel.
    m_optionsTaken = true;
    *m_tagFile = ui->tagFileLE->text();
    // An empty directory keeps the bare name; otherwise QDir joins the two, e.g. "out/" and
    // "rec.bin" give "out/rec.bin".
    const QString dir = ui->outDirLE->text();
    *m_outputPath = dir.isEmpty() ? ui->outFileLE->text() : QDir(dir).filePath(ui->outFileLE->text());
    *m_useProfile = ui->useProfileCB->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(ui->tagFileLA), static_cast<QWidget *>(ui->tagFileLE),
                       static_cast<QWidget *>(ui->tagFileBrwsPB), static_cast<QWidget *>(ui->useProfileCB),
                       static_cast<QWidget *>(ui->editProfilePB)})
        w->setEnabled(false);
    ui->readMMProgBar->show();
    ui->statusLA->show();
    ui->tagStatLA->show();
    // Abort has the reject role, so pressing it goes through reject() and only flags the abort.
    showOnly(QDialogButtonBox::Abort);
}

void ReadMMDialog::on_editProfilePB_clicked()
{
    ProfileDialog profile(this);
    profile.exec();
}

void ReadMMDialog::on_tagFileBrwsPB_clicked()
{
    const QString path = Prompt::openFileName(this, QString::fromLatin1(kTagFileCaption), QString());
    if (!path.isEmpty())
        ui->tagFileLE->setText(path);
}

void ReadMMDialog::on_outDirBrwsPB_clicked()
{
    QString dir = Prompt::existingDirectory(this, QString::fromLatin1(kOutDirCaption), QString());
    if (dir.isEmpty())
        return;
    // Adds one trailing slash at most, e.g. "/data" becomes "/data/".
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    ui->outDirLE->setText(dir);
}

namespace {

// The upload's windows: this dialog and the sensor's posture viewer.
class DialogUploadUi : public MmUploadUi {
public:
    // The viewer closes first. The members are then destroyed in reverse order, so the viewer goes
    // before the dialog.
    ~DialogUploadUi() override
    {
        if (m_viewer)
            m_viewer->close();
        if (m_dialog)
            m_dialog->close();
    }

    // *options is written only on Accepted; on Rejected it is left as it was.
    bool runOptions(const QString &proposedName, int minimum, int maximum, Options *options) override
    {
        m_outputPath = proposedName;
        m_dialog = std::make_unique<ReadMMDialog>(&m_outputPath, minimum, maximum, &m_tagFile, &m_useProfile);
        // The same window asks, shows the upload and its end: never hidden in between.
        if (m_dialog->runOptions() != QDialog::Accepted)
            return false;
        options->outputPath = m_outputPath;
        options->tagFile = m_tagFile;
        options->useProfile = m_useProfile;
        return true;
    }
    void createPostureViewer(quint8 pdn) override
    {
        m_viewer = std::make_unique<twoDaccelviewer>(true, pdn);
        m_viewer->hideReplayControls();
    }
    void showUpload(const QString &tagStatus) override
    {
        m_dialog->setTagStatus(tagStatus);
        m_dialog->show();  // on screen already since the choices: stays where it is
    }
    void showPostureViewer() override
    {
        // Viewer x is the dialog's x plus its width plus the gap, e.g. x 100 and width 400 give
        // 525.
        m_viewer->move(m_dialog->x() + m_dialog->width() + kViewerGap, m_dialog->y() + kViewerDrop);
        m_viewer->show();
    }
    void addLiveSamples(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z) override
    {
        m_viewer->addLiveSamples(&x, &y, &z);
    }
    void loadPackets(const QVector<qint16> &x, const QVector<qint16> &y, const QVector<qint16> &z) override
    {
        // A batch takes whole records of packets as far as the series reach: the last
        // record of this one is cut short where the packets end.
        constexpr int kPacketsPerRecord = 32;
        // e.g. 70 packets give (70 + 31) / 32 = 3 records, and the third record is short.
        const int records = int((x.size() + kPacketsPerRecord - 1) / kPacketsPerRecord);
        // Batches are dropped while the viewer is not visible.
        if (m_viewer->isVisible())
            m_viewer->loadBatch(&x, &y, &z, records);
    }
    void setProgress(int value) override { m_dialog->setProgress(value); }
    void setStatus(const QString &text) override { m_dialog->setStatus(text); }
    void processEvents() override
    {
        // An invalid timer (the first call) lets events through. After that, calls within 50 ms
        // are skipped, e.g. calls at 0, 20 and 60 ms process events at 0 and 60.
        if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < kEventIntervalMs)
            return;
        m_sinceEvents.start();
        QCoreApplication::processEvents();
    }
    // A hidden dialog counts as an abort as well.
    bool abortRequested() const override { return m_dialog->abortRequested() || m_dialog->isHidden(); }
    void finish(const QString &status) override
    {
        // Abort is swapped for OK and the last status is set before execInPlace hands the dialog
        // back to the user.
        m_dialog->finish();
        m_dialog->setStatus(status);
        execInPlace(m_dialog.get());
    }

private:
    std::unique_ptr<ReadMMDialog> m_dialog;
    std::unique_ptr<twoDaccelviewer> m_viewer;
    QString m_outputPath;
    QString m_tagFile;
    bool m_useProfile = true;
    QElapsedTimer m_sinceEvents;
};

}

void installReadMMDialog()
{
    // Each request for an upload UI gets a new DialogUploadUi, whose destructor closes both of its
    // windows.
    MmUploadUi::setFactory([] { return std::make_unique<DialogUploadUi>(); });
}
