/*
 * Starts the application: installs the dialog-based prompt, progress and memory-module read
 * handlers, then lets runStartup order window creation, the terms question and the event loop, and
 * returns the code it reports.
 */
#include "console/consolewindow.h"
#include "console/licensedialog.h"
#include "console/startup.h"
#include "convert/mmupload.h"
#include "convert/readmmdialog.h"
#include "platform/prompt.h"
#include "widgets/progressdialog.h"
#include "widgets/promptdialogs.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    DialogPromptHandler prompts;
    // prompts lives on main's stack, so the handler is cleared before main returns and prompts is
    // destroyed.
    Prompt::setHandler(&prompts);
    installDialogProgress();
    installReadMMDialog();

    std::unique_ptr<ConsoleWindow> window;
    const int code = runStartup({
        [&] { window = std::make_unique<ConsoleWindow>(nullptr); },
        [] { return askTermsAccepted(); },
        [&] {
            window->show();
            return app.exec();
        },
    });
    // The window is destroyed while the prompt, progress and upload handlers are still installed.
    window.reset();
    Prompt::setHandler(nullptr);
    Progress::setFactory(nullptr);
    MmUploadUi::setFactory(nullptr);
    return code;
}
