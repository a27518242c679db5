/*
 * Runs the main console window. It owns the child windows, the shared port ownership record and
 * the device area, which shows the controller, the sensor rows, an unpaired sensor and the memory
 * module. Device actions go through runDeviceAction with the ports record and resetDeviceView. A
 * refresh clears the view, reads a DeviceView and applies it. The live, biofeedback and game
 * choosers are given the ports owner address, and ports calls pauseChooser and resumeChooser back
 * with an owner value. Closing the window takes the port, sends the exit sequence and quits the
 * application.
 */
#include "console/consolewindow.h"

#include "analysis/medanalysiswindow.h"
#include "analysis/sleepanalysiswindow.h"
#include "console/configwindow.h"
#include "console/deviceaction.h"
#include "console/licensedialog.h"
#include "convert/convertwindow.h"
#include "device/uccommands.h"
#include "device/uclink.h"
#include "live/startwindow.h"
#include "live/startwindowbf.h"
#include "platform/prompt.h"
#include "widgets/windowfront.h"
#include "widgets/windowlook.h"

#include "ui_ConsoleWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>

const char ConsoleWindow::kBusyTitle[] = "WARNING";
const char ConsoleWindow::kBusyText[] = "Comport is busy,try again later";
const char ConsoleWindow::kShutdownText[] = "Shutdown each Sensor for low-power storage";
const char ConsoleWindow::kExitNoController[] = "unable to open com port/set off mode when exiting";
const char ConsoleWindow::kIconFile[] = "images/yrv_ico.ico";
// Set on a row's RF, MM or double-tap button to paint its text red.
const char ConsoleWindow::kDiffersStyleSheet[] = "color: rgb(255, 0, 0);";

ConsoleWindow::ConsoleWindow(QWidget *parent)
    : QMainWindow(parent), ui((ensureWindowResources(), new Ui::ConsoleWindow))
{
    ui->setupUi(this);
    // The config window gets this window's ports record, so its actions check and hold the same
    // ownership as the main window's commands.
    configWindow = new ConfigWindow(nullptr);
    configWindow->setPortOwnership(&ports);
    convertWindow = new ConvertWindow(nullptr);
    // Each chooser receives the address of the ports owner value.
    liveChooser = new startwindow(ports.portOwnerAddress(), nullptr);
    biofeedbackChooser = new startwindowbf(ports.portOwnerAddress(), false, nullptr);
    gameChooser = new startwindowbf(ports.portOwnerAddress(), true, nullptr);
    sleepWindow = new SleepAnalysisWindow(nullptr);
    medWindow = new MedAnalysisWindow(nullptr);
    // Fixed at the size left by setupUi; the window cannot be resized.
    setMinimumSize(size());
    setMaximumSize(size());
    // ports calls these with an owner value; pauseChooser and resumeChooser reach the matching
    // chooser.
    ports.setChooserCalls([this](int owner) { pauseChooser(owner); },
                          [this](int owner) { resumeChooser(owner); });
    setWindowIconFromFile(this, QString::fromLatin1(kIconFile));
    // Refreshes at construction, so the device area reflects the controller on startup.
    on_contRefreshPB_clicked();
}

// The child windows were created without a parent, so they are deleted here.
ConsoleWindow::~ConsoleWindow()
{
    delete ui;
    delete configWindow;
    delete convertWindow;
    delete liveChooser;
    delete biofeedbackChooser;
    delete gameChooser;
    delete sleepWindow;
    delete medWindow;
}

// --- port ownership ----------------------------------------------------------------

int ConsoleWindow::acquireComPort() { return ports.acquireComPort(); }
int ConsoleWindow::releaseComPort() { return ports.releaseComPort(); }

// Owner values other than the three choosers are ignored; resumeChooser follows the same mapping.
void ConsoleWindow::pauseChooser(int owner)
{
    switch (owner) {
    case PortOwner::LiveDisplay: liveChooser->pauseLink(); break;
    case PortOwner::Biofeedback: biofeedbackChooser->pauseLink(); break;
    case PortOwner::TrainingGame: gameChooser->pauseLink(); break;
    }
}

void ConsoleWindow::resumeChooser(int owner)
{
    switch (owner) {
    case PortOwner::LiveDisplay: liveChooser->resumeLink(); break;
    case PortOwner::Biofeedback: biofeedbackChooser->resumeLink(); break;
    case PortOwner::TrainingGame: gameChooser->resumeLink(); break;
    }
}

// The free function receives the ports record, the commands and a callback that calls
// resetDeviceView.
int ConsoleWindow::runDeviceAction(const std::function<int(PortHandle *port)> &commands)
{
    return ::runDeviceAction(&ports, commands, [this] { resetDeviceView(); });
}

// --- the device area -----------------------------------------------------------------

ConsoleWindow::RowWidgets ConsoleWindow::row(int index) const
{
    // Index 0..2 maps to rows A..C, and any other index, for example 3 or 7, maps to row D.
    switch (index) {
    case 0: return {ui->sensAIndPB, ui->sensAIDLa, ui->sensARFRB, ui->sensAMMRB, ui->sensADTRB, ui->sensAUnpairPB};
    case 1: return {ui->sensBIndPB, ui->sensBIDLa, ui->sensBRFRB, ui->sensBMMRB, ui->sensBDTRB, ui->sensBUnpairPB};
    case 2: return {ui->sensCIndPB, ui->sensCIDLa, ui->sensCRFRB, ui->sensCMMRB, ui->sensCDTRB, ui->sensCUnpairPB};
    default: return {ui->sensDIndPB, ui->sensDIDLa, ui->sensDRFRB, ui->sensDMMRB, ui->sensDDTRB, ui->sensDUnpairPB};
    }
}

void ConsoleWindow::disableDeviceControls()
{
    // Controller, tag, shutdown, unpaired and memory-module widgets are disabled, then every
    // sensor row.
    for (QWidget *w : {static_cast<QWidget *>(ui->contIndPB), static_cast<QWidget *>(ui->contIDLa),
                       static_cast<QWidget *>(ui->contFTagDTLa), static_cast<QWidget *>(ui->contTagUploadPB),
                       static_cast<QWidget *>(ui->contShutdownPB), static_cast<QWidget *>(ui->sensShutdownPB),
                       static_cast<QWidget *>(ui->sensUIndPB), static_cast<QWidget *>(ui->sensUIDLa),
                       static_cast<QWidget *>(ui->sensUPairPB), static_cast<QWidget *>(ui->memIndPB),
                       static_cast<QWidget *>(ui->memIDLa), static_cast<QWidget *>(ui->memFPktDTLa),
                       static_cast<QWidget *>(ui->memFullQPB), static_cast<QWidget *>(ui->memUploadPB),
                       static_cast<QWidget *>(ui->memErasePB)})
        w->setEnabled(false);
    for (int i = 0; i < kSensorRows; ++i) {
        const RowWidgets r = row(i);
        for (QWidget *w : {static_cast<QWidget *>(r.picture), r.label, static_cast<QWidget *>(r.rf),
                           static_cast<QWidget *>(r.mm), static_cast<QWidget *>(r.dtap), static_cast<QWidget *>(r.unpair)})
            w->setEnabled(false);
    }
}

// Only sensor rows and the unpaired and memory-module widgets are hidden; the controller widgets
// stay visible, only disabled.
void ConsoleWindow::hideDeviceControls()
{
    for (int i = 0; i < kSensorRows; ++i) {
        const RowWidgets r = row(i);
        for (QWidget *w : {static_cast<QWidget *>(r.picture), r.label, static_cast<QWidget *>(r.rf),
                           static_cast<QWidget *>(r.mm), static_cast<QWidget *>(r.dtap), static_cast<QWidget *>(r.unpair)})
            w->hide();
    }
    for (QWidget *w : {static_cast<QWidget *>(ui->sensUIndPB), static_cast<QWidget *>(ui->sensUIDLa),
                       static_cast<QWidget *>(ui->sensUPairPB), static_cast<QWidget *>(ui->memIndPB),
                       static_cast<QWidget *>(ui->memIDLa), static_cast<QWidget *>(ui->memFPktDTLa),
                       static_cast<QWidget *>(ui->memFullQPB), static_cast<QWidget *>(ui->memUploadPB),
                       static_cast<QWidget *>(ui->memErasePB)})
        w->hide();
}

void ConsoleWindow::resetSlotPalettes()
{
    // A palette alone does not show under the window's style sheet; the red mark is the
    // button's own style sheet, and both go back to the window's normal look.
    for (int i = 0; i < kSensorRows; ++i) {
        const RowWidgets r = row(i);
        for (QAbstractButton *b : {r.rf, r.mm, r.dtap}) {
            b->setStyleSheet(QString());
            // The controller label's palette serves as the normal look.
            b->setPalette(ui->contIDLa->palette());
        }
    }
}

void ConsoleWindow::resetDeviceView()
{
    // In this order the area is disabled, hidden and unmarked, and every slot's PDN becomes
    // kNoPdn, so no earlier PDN survives a refresh.
    disableDeviceControls();
    hideDeviceControls();
    resetSlotPalettes();
    for (quint8 &pdn : slotPdn)
        pdn = kNoPdn;
}

namespace {
// Only marks a button; resetSlotPalettes removes the mark again. Both palette and style sheet are
// set because the style sheet decides what shows.
void markDiffers(QAbstractButton *button, bool differs)
{
    if (!differs)
        return;
    QPalette palette = button->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    palette.setColor(QPalette::ButtonText, QColor(255, 0, 0));
    button->setPalette(palette);
    button->setStyleSheet(QString::fromLatin1(ConsoleWindow::kDiffersStyleSheet));
}
}

void ConsoleWindow::applyDeviceView(const DeviceView &view)
{
    // Without a controller everything stays as resetDeviceView left it.
    if (!view.controllerFound)
        return;
    ui->contIndPB->setEnabled(true);
    ui->contIDLa->setEnabled(true);
    ui->contIDLa->setText(QString());
    ui->contShutdownPB->setEnabled(true);
    ui->sensShutdownPB->setEnabled(true);

    for (int i = 0; i < kSensorRows; ++i) {
        const SensorRowView &v = view.rows[i];
        // The PDN is stored for every row, shown or not.
        slotPdn[i] = v.pdn;
        if (!v.shown)
            continue;
        const RowWidgets r = row(i);
        r.picture->show();
        r.label->show();
        static_cast<QLabel *>(r.label)->setText(pdnText(v.pdn));
        r.rf->setChecked(v.rf);
        r.mm->setChecked(v.mm);
        r.dtap->setChecked(v.dtap);
        for (QAbstractButton *b : {r.rf, r.mm, r.dtap, r.unpair})
            b->show();
        // A shown row that is not enabled stays disabled and is never marked red.
        if (v.enabled) {
            for (QWidget *w : {static_cast<QWidget *>(r.picture), r.label, static_cast<QWidget *>(r.rf),
                               static_cast<QWidget *>(r.mm), static_cast<QWidget *>(r.dtap),
                               static_cast<QWidget *>(r.unpair)})
                w->setEnabled(true);
            markDiffers(r.rf, v.rfDiffers);
            markDiffers(r.mm, v.mmDiffers);
            markDiffers(r.dtap, v.dtapDiffers);
        }
    }

    // Tag and shutdown states are applied only when the tags were read.
    if (view.tagsRead) {
        ui->contFTagDTLa->setEnabled(true);
        ui->contFTagDTLa->setText(view.tagText);
        ui->contTagUploadPB->setEnabled(view.tagUploadEnabled);
        ui->sensShutdownPB->setChecked(view.sensorsOff);
    }

    if (view.unpairedShown) {
        for (QWidget *w : {static_cast<QWidget *>(ui->sensUIndPB), static_cast<QWidget *>(ui->sensUIDLa),
                           static_cast<QWidget *>(ui->sensUPairPB)}) {
            w->show();
            w->setEnabled(true);
        }
        ui->sensUIDLa->setText(pdnText(view.unpairedPdn));
    }

    if (view.moduleShown) {
        for (QWidget *w : {static_cast<QWidget *>(ui->memIndPB), static_cast<QWidget *>(ui->memIDLa),
                           static_cast<QWidget *>(ui->memFPktDTLa)}) {
            w->show();
            w->setEnabled(true);
        }
        ui->memUploadPB->show();
        ui->memErasePB->show();
        // An empty text keeps the label's previous text.
        if (!view.moduleIdText.isEmpty())
            ui->memIDLa->setText(view.moduleIdText);
        if (!view.moduleFirstEntryText.isEmpty())
            ui->memFPktDTLa->setText(view.moduleFirstEntryText);
        // The fill bar is shown only for a module with data; a fill of 0 leaves the bar's value as
        // it was.
        if (view.moduleHasData) {
            ui->memUploadPB->setEnabled(true);
            ui->memErasePB->setEnabled(true);
            ui->memFullQPB->show();
            ui->memFullQPB->setEnabled(true);
            if (view.moduleFillPercent > 0)
                ui->memFullQPB->setValue(view.moduleFillPercent);
        }
    }
}

// The view is applied even when readDeviceView reports a failure; its result is passed back to
// runDeviceAction.
int ConsoleWindow::refreshStatus(PortHandle *port)
{
    resetDeviceView();
    DeviceView view;
    const int result = readDeviceView(port, &view);
    applyDeviceView(view);
    return result;
}

void ConsoleWindow::on_contRefreshPB_clicked()
{
    runDeviceAction([this](PortHandle *port) {
        // The modules are switched on before the status is read, and the result of switching them
        // on is ignored.
        switchModulesOn(port);
        return refreshStatus(port);
    });
}

// --- window buttons --------------------------------------------------------------------

void ConsoleWindow::showBusyBox()
{
    // The box used for a busy port, here and by the config window.
    Prompt::MessageRequest box;
    box.title = QString::fromLatin1(kBusyTitle);
    box.text = QString::fromLatin1(kBusyText);
    box.styleSheet = QString::fromLatin1(kMessageBoxStyleSheet);
    box.fontPointSize = kBusyFontPointSize;
    box.buttons = Prompt::Ok;
    box.defaultButton = Prompt::Ok;
    Prompt::message(box);
}

void ConsoleWindow::on_aboutPB_clicked()
{
    // Modal: exec blocks until the dialog is closed.
    LicenseDialog about(false, nullptr);
    about.exec();
}

void ConsoleWindow::on_convertPB_clicked()
{
    // A converter that is working is never thrown away under it.
    if (convertWindow && convertWindow->isBusy()) {
        bringWindowForward(convertWindow);
        return;
    }
    // An idle or missing converter is replaced by a fresh window.
    delete convertWindow;
    convertWindow = new ConvertWindow(nullptr);
    convertWindow->show();
}

void ConsoleWindow::on_profMgrPB_clicked()
{
    // The choosers are hidden before the config window comes forward; startChooser hides the
    // config window in turn.
    liveChooser->hide();
    biofeedbackChooser->hide();
    gameChooser->hide();
    bringWindowForward(configWindow);
}

void ConsoleWindow::on_slpAnalyzePB_clicked()
{
    bringWindowForward(sleepWindow);
}

void ConsoleWindow::on_medAnalyzePB_clicked()
{
    bringWindowForward(medWindow);
}

void ConsoleWindow::startChooser(int owner)
{
    // The run of this button's window goes on; its windows may stand behind others.
    if (ports.portOwner == owner) {
        // The owner's chooser is only brought forward, and the chooser is not recreated.
        switch (owner) {
        case PortOwner::LiveDisplay: liveChooser->bringForward(); break;
        case PortOwner::Biofeedback: biofeedbackChooser->bringForward(); break;
        case PortOwner::TrainingGame: gameChooser->bringForward(); break;
        }
        return;
    }
    configWindow->hide();
    // Another owner holds the port, so no chooser is started.
    if (ports.portOwner != PortOwner::Free) {
        showBusyBox();
        return;
    }
    // One chooser at a time: the others end their sessions first.
    const std::pair<int, QMainWindow *> choosers[] = {{PortOwner::LiveDisplay, liveChooser},
                                                      {PortOwner::Biofeedback, biofeedbackChooser},
                                                      {PortOwner::TrainingGame, gameChooser}};
    // Visible choosers other than the requested one are closed.
    for (const auto &[value, chooser] : choosers)
        if (value != owner && chooser->isVisible())
            chooser->close();
    // Each start deletes the previous chooser of this kind and shows a new one.
    switch (owner) {
    case PortOwner::LiveDisplay:
        delete liveChooser;
        liveChooser = new startwindow(ports.portOwnerAddress(), nullptr);
        liveChooser->show();
        break;
    case PortOwner::Biofeedback:
        delete biofeedbackChooser;
        biofeedbackChooser = new startwindowbf(ports.portOwnerAddress(), false, nullptr);
        biofeedbackChooser->show();
        break;
    case PortOwner::TrainingGame:
        delete gameChooser;
        gameChooser = new startwindowbf(ports.portOwnerAddress(), true, nullptr);
        gameChooser->show();
        break;
    }
}

void ConsoleWindow::on_rtDisplayPB_clicked() { startChooser(PortOwner::LiveDisplay); }
void ConsoleWindow::on_bioFBPB_clicked() { startChooser(PortOwner::Biofeedback); }
void ConsoleWindow::on_tgPB_clicked() { startChooser(PortOwner::TrainingGame); }

// --- exit ------------------------------------------------------------------------------

void ConsoleWindow::closeEvent(QCloseEvent *event)
{
    // While a command of ours holds the port (inside one of its dialogs) the window stays
    // open: closing it now would skip the exit sequence and leave the program running.
    if (acquireComPort() != 0) {
        // The window stays open while the port is held.
        event->ignore();
        return;
    }
    // Accepted before the port is opened, so the window closes whether or not a controller
    // answers.
    event->accept();
    PortHandle port = kInvalidPort;
    if (ucOpen(&port) != 0) {
        // Without a controller the exit sequence is only logged as a debug line, then the port is
        // released and the application quits.
        qDebug().noquote() << QString::fromLatin1(kExitNoController);
        releaseComPort();
        QCoreApplication::processEvents();
        QCoreApplication::quit();
        return;
    }
    UcPacket reply;
    // The status reply is not used, and neither command's result is checked.
    ucGetStatus(&port, &reply);
    ucCmd20_22(&port);
    Prompt::MessageRequest box;
    box.text = QString::fromLatin1(kShutdownText);
    box.buttons = Prompt::Ok;
    // The box is shown while the port is still open; the port is closed and released only after it
    // is dismissed.
    Prompt::message(box);
    ucClose(&port);
    releaseComPort();
    QCoreApplication::processEvents();
    QCoreApplication::quit();
}
