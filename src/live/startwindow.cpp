#include "live/startwindow.h"

#include "console/portowner.h"
#include "console/windowlook.h"
#include "live/displaywindowadapter.h"
#include "live/showdatawindow.h"
#include "platform/prompt.h"

#include "ui_startwindow.h"

#include <QCloseEvent>
#include <QShowEvent>

const char startwindow::kIconFile[] = "../images/yrv_ico.ico";

namespace {
startwindow::DisplayFactory &displayFactory()
{
    static startwindow::DisplayFactory factory;
    return factory;
}
}

void startwindow::setDisplayFactory(DisplayFactory factory)
{
    displayFactory() = std::move(factory);
}

startwindow::startwindow(int *portOwner, QWidget *)
    : QMainWindow(nullptr),
      ui((ensureWindowResources(), new Ui::startwindow)),
      m_chooser(portOwner, ChooserPolicy::liveDisplay(), &m_link, this)
{
    ui->setupUi(this);
    setMinimumSize(size());
    setMaximumSize(size());
    m_chooser.createDisplays();
    hideSlotButtons();
    setWindowIconFromFile(this, QString::fromLatin1(kIconFile));
    ui->pushButton->setEnabled(true);
}

startwindow::~startwindow()
{
    delete ui;
}

void startwindow::pauseLink() { m_chooser.pauseLink(); }
void startwindow::resumeLink() { m_chooser.resumeLink(); }

void startwindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    m_chooser.shown(event->spontaneous());
}

void startwindow::closeEvent(QCloseEvent *event)
{
    m_chooser.closeChooser();
    event->accept();
}

void startwindow::on_pushButton_clicked() { m_chooser.connectLink(); }
void startwindow::on_pushButton_2_clicked() { m_chooser.start(); }
void startwindow::on_CBP1_clicked() { m_chooser.slotClicked(1); }
void startwindow::on_CBP2_clicked() { m_chooser.slotClicked(2); }
void startwindow::on_CBP3_clicked() { m_chooser.slotClicked(3); }
void startwindow::on_CBP4_clicked() { m_chooser.slotClicked(4); }

QPushButton *startwindow::slotButton(int slot) const
{
    switch (slot) {
    case 1: return ui->CBP1;
    case 2: return ui->CBP2;
    case 3: return ui->CBP3;
    default: return ui->CBP4;
    }
}

void startwindow::showSlotButton(int slot, const QString &caption)
{
    QPushButton *button = slotButton(slot);
    button->setText(caption);
    button->show();
}

void startwindow::hideSlotButtons()
{
    for (int k = 1; k <= 4; ++k)
        slotButton(k)->hide();
}

bool startwindow::recordingChecked() const { return ui->checkWriteFileBox->isChecked(); }
void startwindow::setRecordingChecked(bool checked) { ui->checkWriteFileBox->setChecked(checked); }
void startwindow::setRecordingEnabled(bool enabled) { ui->checkWriteFileBox->setEnabled(enabled); }

void startwindow::showMessage(const QString &text)
{
    Prompt::MessageRequest box;
    box.title = QString::fromLatin1(ChooserText::kTitle);
    box.text = text;
    box.styleSheet = QString::fromLatin1(kMessageBoxStyleSheet);
    box.fontPointSize = ChooserText::kFontPointSize;
    box.buttons = Prompt::Ok;
    box.defaultButton = Prompt::Ok;
    Prompt::message(box);
}

std::unique_ptr<ChooserDisplay> startwindow::createDisplay(int *openWindowCount)
{
    if (displayFactory())
        return displayFactory()(openWindowCount);
    return std::make_unique<DisplayWindowAdapter<showdatawindow>>(new showdatawindow(openWindowCount));
}
