/*
 * Turns a caller-made main window into a window that only says its function is unavailable. It
 * gives the window the caller's object name and title, plus the shared form icon and style sheet.
 * Its sole content is a centred, wrapped label naming the function.
 */
#include "console/placeholderwindow.h"

#include "console/windowlook.h"

#include <QIcon>
#include <QLabel>
#include <QMainWindow>

const char kNotAvailableText[] = "%1 is not available in this version of the console.";

void buildPlaceholderWindow(QMainWindow *window, const QString &className, const QString &title,
                            const QString &function)
{
    // Runs before the icon and style sheet strings are read below.
    ensureWindowResources();
    window->setObjectName(className);
    window->setWindowTitle(title);
    window->setWindowIcon(QIcon(QString::fromLatin1(kFormIcon)));
    window->setStyleSheet(QString::fromLatin1(kFormStyleSheet));
    // The label is parented to the window, and setCentralWidget also hands it to the window, so
    // the window deletes it. Example: a function of "Live display" reads "Live display is not
    // available in this version of the console."
    auto *label = new QLabel(QString::fromLatin1(kNotAvailableText).arg(function), window);
    label->setObjectName(QStringLiteral("notAvailableLa"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMargin(20);
    window->setCentralWidget(label);
    // A fixed starting size; the word wrap keeps a long function name inside it.
    window->resize(360, 140);
}
