#pragma once

#include <QObject>
#include <QString>

// Questions, messages and file choosers. Core code asks through here; the window
// library installs a handler that shows real dialogs, tests install scripted answers.
namespace Prompt {

enum class Icon { NoIcon, Information, Warning, Critical, Question };

enum Button {
    NoButton = 0,
    Ok = 0x1,
    Cancel = 0x2,
    Yes = 0x4,
    No = 0x8,
};

struct MessageRequest {
    Icon icon = Icon::NoIcon;
    QString title;
    QString text;
    QString informativeText;   // the smaller second text of a message box, if any
    int buttons = Ok;          // Button flags
    int defaultButton = NoButton;
    QObject *parent = nullptr;  // the window that asks, if any
    QString styleSheet;         // the box's own style sheet; empty: none
    int fontPointSize = 0;      // the box's font size; 0: the application's
};

struct FileRequest {
    enum Kind { ExistingDirectory, OpenFile, SaveFile };
    Kind kind = OpenFile;
    QString caption;
    QString directory;
    QString filter;
    QObject *parent = nullptr;
};

class Handler {
public:
    virtual ~Handler() = default;
    // Returns the Button pressed.
    virtual int message(const MessageRequest &request) = 0;
    // Returns the chosen path, empty when cancelled.
    virtual QString chooseFile(const FileRequest &request) = 0;
};

// Installs the handler (not owned); nullptr restores the default, which shows nothing,
// answers every message with its default button (or the first of its buttons) and
// every file request with nothing.
void setHandler(Handler *handler);
Handler *handler();

int message(const MessageRequest &request);
QString chooseFile(const FileRequest &request);

// Shorthands.
int information(QObject *parent, const QString &title, const QString &text);
int warning(QObject *parent, const QString &title, const QString &text);
int critical(QObject *parent, const QString &title, const QString &text);
int question(QObject *parent, const QString &title, const QString &text,
             int buttons = Yes | No, int defaultButton = NoButton);
// "Not enough memory to show %1", with the window's title as the box's title and as %1:
// a viewer whose copies of what it was given cannot have their memory shows nothing of it.
int notEnoughMemoryToShow(QObject *parent, const QString &windowTitle);
QString existingDirectory(QObject *parent, const QString &caption, const QString &directory);
QString openFileName(QObject *parent, const QString &caption, const QString &directory,
                     const QString &filter = QString());
QString saveFileName(QObject *parent, const QString &caption, const QString &directory,
                     const QString &filter = QString());

}
