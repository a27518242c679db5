/*
 * Common base of the chooser windows. A derived window builds its form and then calls finishSetup
 * with its widgets. From then on this class forwards button clicks and show and close events to
 * the LiveChooser and acts as that chooser's view: slot buttons, the Recording box and message
 * boxes. The chooser is built with the port owner, the policy, the link and this window.
 */
#include "live/chooserwindow.h"

#include "platform/prompt.h"
#include "widgets/windowfront.h"
#include "widgets/windowlook.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QPushButton>
#include <QShowEvent>

const char ChooserWindow::kIconFile[] = "../images/yrv_ico.ico";

ChooserWindow::ChooserWindow(int *portOwner, const ChooserPolicy &policy)
    : QMainWindow(nullptr), m_chooser(portOwner, policy, &m_link, this)
{
    ensureWindowResources();
}

ChooserWindow::~ChooserWindow() = default;

void ChooserWindow::finishSetup(const Widgets &widgets)
{
    // The widgets must be stored before any view override runs, since hideSlotButtons below
    // already dereferences them.
    m_widgets = widgets;
    // Minimum and maximum equal to the current size fix the window at the size its form gave it.
    setMinimumSize(size());
    setMaximumSize(size());
    m_chooser.createDisplays();
    hideSlotButtons();
    setWindowIconFromFile(this, QString::fromLatin1(kIconFile));
    m_widgets.connect->setEnabled(true);
}

void ChooserWindow::pauseLink() { m_chooser.pauseLink(); }

void ChooserWindow::bringForward()
{
    // Shown again, a hidden chooser would look for the controller anew.
    QList<QWidget *> windows;
    // A hidden chooser is left out so that it is not shown again.
    if (isVisible())
        windows.append(this);
    // The chooser's visible displays are added; objects that are not widgets are skipped by the
    // cast.
    for (QObject *window : m_chooser.windowsOnScreen())
        if (auto *w = qobject_cast<QWidget *>(window))
            windows.append(w);
    bringWindowsForward(windows);
}
void ChooserWindow::resumeLink() { m_chooser.resumeLink(); }

void ChooserWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The chooser is told whether the system caused the show (spontaneous) or a show() call did.
    m_chooser.shown(event->spontaneous());
}

void ChooserWindow::closeEvent(QCloseEvent *event)
{
    // The chooser is closed first, and the close is always accepted.
    m_chooser.closeChooser();
    event->accept();
}

void ChooserWindow::on_pushButton_clicked() { m_chooser.connectLink(); }
void ChooserWindow::on_pushButton_2_clicked() { m_chooser.start(); }
// Slot numbers are 1-based, matching showSlotButton's slot - 1 index.
void ChooserWindow::on_CBP1_clicked() { m_chooser.slotClicked(1); }
void ChooserWindow::on_CBP2_clicked() { m_chooser.slotClicked(2); }
void ChooserWindow::on_CBP3_clicked() { m_chooser.slotClicked(3); }
void ChooserWindow::on_CBP4_clicked() { m_chooser.slotClicked(4); }

void ChooserWindow::showSlotButton(int slot, const QString &caption)
{
    // Slot 1 is CBP1 at index 0, so slot must lie in 1..4.
    QPushButton *button = m_widgets.slotButtons[slot - 1];
    button->setText(caption);
    button->show();
}

void ChooserWindow::hideSlotButtons()
{
    for (QPushButton *button : m_widgets.slotButtons)
        button->hide();
}

bool ChooserWindow::recordingChecked() const { return m_widgets.recording->isChecked(); }
void ChooserWindow::setRecordingChecked(bool checked) { m_widgets.recording->setChecked(checked); }
void ChooserWindow::setRecordingEnabled(bool enabled) { m_widgets.recording->setEnabled(enabled); }

void ChooserWindow::showMessage(const QString &text)
{
    // The message box has a single OK button, which is also the default.
    Prompt::MessageRequest box;
    box.title = QString::fromLatin1(ChooserText::kTitle);
    box.text = text;
    box.styleSheet = QString::fromLatin1(kMessageBoxStyleSheet);
    box.fontPointSize = ChooserText::kFontPointSize;
    box.buttons = Prompt::Ok;
    box.defaultButton = Prompt::Ok;
    Prompt::message(box);
}
