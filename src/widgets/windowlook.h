#pragma once

#include <QString>

class QComboBox;
class QWidget;

// The look every window shares.
extern const char kFormStyleSheet[];        // the forms' background and bold 8-pt Arial
extern const char kMessageBoxStyleSheet[];  // message boxes take the background alone
extern const char kFormIcon[];              // ":/images/images/YRVICO.png"
// The program's name as users see it: the title of message boxes and progress dialogs
// that have none of their own (the desktop would show the binary's name instead).
extern const char kProgramDisplayName[];    // "Tamrelo"
QString windowTitleOrProgramName(const QString &title);

// Makes the resource pictures available, has every combo box of the program open its
// list as wide as its items (fitComboListToItems, as each combo box is first polished),
// and starts the threads Qt's painting hands work to, kept from then on, so that no paint
// ever waits on a thread that cannot start when memory runs short; every window calls it
// before its form is built.
void ensureWindowResources();

// The list a combo box opens draws each item as a menu item, a check-mark column before
// the text, but the combo box sizes the list by its own edit field: a short combo box cuts
// its items. Gives the list the width the style asks for the widest item, and again
// whenever the items, the font or the style change. The closed combo box keeps its size.
void fitComboListToItems(QComboBox *combo);

// Gives the window the icon of the file when the file can be read as a picture; the
// icon the form gave stays otherwise. True when the file's icon was set.
bool setWindowIconFromFile(QWidget *window, const QString &path);
