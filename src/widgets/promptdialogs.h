#pragma once

#include "platform/prompt.h"

// Shows the program's questions and file choosers as real dialogs. main() installs one
// for the program's lifetime.
class DialogPromptHandler : public Prompt::Handler {
public:
    int message(const Prompt::MessageRequest &request) override;
    QString chooseFile(const Prompt::FileRequest &request) override;
};
