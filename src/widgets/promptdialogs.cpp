/*
 * Turns the program's Prompt requests into Qt dialogs. message() builds a modal QMessageBox from a
 * MessageRequest and uses boxIcon and the kButtons table to translate icons and buttons in both
 * directions. chooseFile() hands a FileRequest to the QFileDialog static function for its kind. A
 * parent object that is not a widget leaves the dialog without a parent.
 */
#include "widgets/promptdialogs.h"

#include "widgets/windowlook.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// qobject_cast gives null for a null parent or for one that is not a QWidget, so such a request
// gets a dialog with no parent.
QWidget *parentWidget(QObject *parent)
{
    return qobject_cast<QWidget *>(parent);
}

QMessageBox::Icon boxIcon(Prompt::Icon icon)
{
    switch (icon) {
    case Prompt::Icon::NoIcon: return QMessageBox::NoIcon;
    case Prompt::Icon::Information: return QMessageBox::Information;
    case Prompt::Icon::Warning: return QMessageBox::Warning;
    case Prompt::Icon::Critical: return QMessageBox::Critical;
    case Prompt::Icon::Question: return QMessageBox::Question;
    }
    // Reached only by a value outside the enum's named cases.
    return QMessageBox::NoIcon;
}

struct ButtonPair {
    int prompt;
    QMessageBox::StandardButton box;
};
// One table serves every direction: Prompt flags to the box's buttons, the default button, and the
// pressed button back to its Prompt value. A Prompt button absent from this table is never shown
// and never returned.
const ButtonPair kButtons[] = {
    {Prompt::Ok, QMessageBox::Ok},
    {Prompt::Cancel, QMessageBox::Cancel},
    {Prompt::Yes, QMessageBox::Yes},
    {Prompt::No, QMessageBox::No},
};

}

int DialogPromptHandler::message(const Prompt::MessageRequest &request)
{
    QMessageBox box(parentWidget(request.parent));
    box.setIcon(boxIcon(request.icon));
    box.setWindowTitle(windowTitleOrProgramName(request.title));
    box.setText(request.text);
    if (!request.informativeText.isEmpty())
        box.setInformativeText(request.informativeText);
    if (!request.styleSheet.isEmpty())
        box.setStyleSheet(request.styleSheet);
    if (request.fontPointSize > 0) {
        QFont font = box.font();
        font.setPointSize(request.fontPointSize);
        box.setFont(font);
    }
    QMessageBox::StandardButtons buttons;
    for (const ButtonPair &b : kButtons)
        if (request.buttons & b.prompt)
            buttons |= b.box;
    // A request naming no known button still gets Ok, so the box always has a button to close it
    // with.
    box.setStandardButtons(buttons ? buttons : QMessageBox::StandardButtons(QMessageBox::Ok));
    for (const ButtonPair &b : kButtons)
        if (request.defaultButton == b.prompt)
            box.setDefaultButton(b.box);
    box.exec();
    // A pressed button that matches no row of kButtons goes on to the escape answer below.
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const ButtonPair &b : kButtons)
        if (pressed == b.box)
            return b.prompt;
    // Closed by the title bar or Escape: the box's escape answer.
    if (request.buttons & Prompt::Cancel)
        return Prompt::Cancel;
    // Worked cases: Ok|Cancel closed by Escape gives Cancel, Yes|No gives No, and Yes alone gives
    // NoButton.
    if (request.buttons & Prompt::No)
        return Prompt::No;
    return request.buttons & Prompt::Ok ? int(Prompt::Ok) : int(Prompt::NoButton);
}

QString DialogPromptHandler::chooseFile(const Prompt::FileRequest &request)
{
    QWidget *parent = parentWidget(request.parent);
    // Each kind calls its QFileDialog static function, which returns an empty string when the user
    // cancels. Only the two file kinds pass the filter.
    switch (request.kind) {
    case Prompt::FileRequest::ExistingDirectory:
        return QFileDialog::getExistingDirectory(parent, request.caption, request.directory);
    case Prompt::FileRequest::OpenFile:
        return QFileDialog::getOpenFileName(parent, request.caption, request.directory, request.filter);
    case Prompt::FileRequest::SaveFile:
        return QFileDialog::getSaveFileName(parent, request.caption, request.directory, request.filter);
    }
    // Only for a kind outside the three handled, with the same empty result as a cancelled
    // chooser.
    return QString();
}
