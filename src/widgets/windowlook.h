#pragma once

#include <QString>

class QWidget;

// The look every window shares.
extern const char kFormStyleSheet[];        // the forms' background and bold 8-pt Arial
extern const char kMessageBoxStyleSheet[];  // message boxes take the background alone
extern const char kFormIcon[];              // ":/images/images/YRVICO.png"
// The program's name as users see it: the title of message boxes and progress dialogs
// that have none of their own (the desktop would show the binary's name instead).
extern const char kProgramDisplayName[];    // "Tamrelo"
QString windowTitleOrProgramName(const QString &title);

// Makes the resource pictures available; every window calls it before its form is built.
void ensureWindowResources();

// Gives the window the icon of the file when the file can be read as a picture; the
// icon the form gave stays otherwise. True when the file's icon was set.
bool setWindowIconFromFile(QWidget *window, const QString &path);
