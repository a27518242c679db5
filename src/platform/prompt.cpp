/*
 * Routes every message box and file chooser through one installed handler, falling back to a
 * built-in handler that shows nothing and answers at once. The shorthands fill a request through
 * ask or file and pass it to message or chooseFile. Those go through handler(), which picks the
 * silent handler on any thread but the application's, and otherwise the installed handler if one
 * is set. The handler pointer is module state that setHandler only stores, so an installed handler
 * must outlive its use.
 */
#include "platform/prompt.h"

#include <QCoreApplication>
#include <QThread>

namespace Prompt {

namespace {

class SilentHandler : public Handler {
public:
    int message(const MessageRequest &request) override
    {
        // A default button is answered even when it is not among the buttons. Otherwise the first
        // set flag in the order Ok, Yes, No, Cancel wins: question's Yes | No with no default
        // answers Yes, and no buttons at all answers NoButton.
        if (request.defaultButton != NoButton)
            return request.defaultButton;
        for (int b : {Ok, Yes, No, Cancel})
            if (request.buttons & b)
                return b;
        return NoButton;
    }
    QString chooseFile(const FileRequest &) override { return QString(); }
};

SilentHandler g_silent;
Handler *g_handler = nullptr;

// Fields not set here keep their defaults: no informative text, no style sheet and the
// application's font size.
int ask(Icon icon, QObject *parent, const QString &title, const QString &text, int buttons, int defaultButton)
{
    MessageRequest r;
    r.icon = icon;
    r.title = title;
    r.text = text;
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    r.parent = parent;
    return message(r);
}

QString file(FileRequest::Kind kind, QObject *parent, const QString &caption, const QString &directory,
             const QString &filter)
{
    FileRequest r;
    r.kind = kind;
    r.caption = caption;
    r.directory = directory;
    r.filter = filter;
    r.parent = parent;
    return chooseFile(r);
}

}

void setHandler(Handler *handler) { g_handler = handler; }
// Boxes belong to the GUI thread: a worker thread gets the silent answers.
Handler *handler()
{
    const QCoreApplication *app = QCoreApplication::instance();
    // Without a QCoreApplication there is no GUI thread to compare against, so every thread
    // reaches the installed handler.
    if (app && QThread::currentThread() != app->thread())
        return &g_silent;
    return g_handler ? g_handler : &g_silent;
}

int message(const MessageRequest &request) { return handler()->message(request); }
QString chooseFile(const FileRequest &request) { return handler()->chooseFile(request); }

int information(QObject *parent, const QString &title, const QString &text)
{
    return ask(Icon::Information, parent, title, text, Ok, NoButton);
}

int warning(QObject *parent, const QString &title, const QString &text)
{
    return ask(Icon::Warning, parent, title, text, Ok, NoButton);
}

int notEnoughMemoryToShow(QObject *parent, const QString &windowTitle)
{
    return warning(parent, windowTitle, QStringLiteral("Not enough memory to show %1").arg(windowTitle));
}

int critical(QObject *parent, const QString &title, const QString &text)
{
    return ask(Icon::Critical, parent, title, text, Ok, NoButton);
}

int question(QObject *parent, const QString &title, const QString &text, int buttons, int defaultButton)
{
    return ask(Icon::Question, parent, title, text, buttons, defaultButton);
}

QString existingDirectory(QObject *parent, const QString &caption, const QString &directory)
{
    return file(FileRequest::ExistingDirectory, parent, caption, directory, QString());
}

QString openFileName(QObject *parent, const QString &caption, const QString &directory, const QString &filter)
{
    return file(FileRequest::OpenFile, parent, caption, directory, filter);
}

QString saveFileName(QObject *parent, const QString &caption, const QString &directory, const QString &filter)
{
    return file(FileRequest::SaveFile, parent, caption, directory, filter);
}

}
