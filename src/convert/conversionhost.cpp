/*
 * Default host behaviour for the conversion engine. Questions go to parentless modal message boxes
 * built from the fixed texts below. Progress dialogs are parented to dialogParent() unless the
 * spec already names a parent, and the time comes from the platform clock.
 */
#include "convert/conversionhost.h"

#include "platform/clock.h"
#include "platform/prompt.h"

namespace ConversionBoxText {
const char OverwriteTitle[] = "Out File Exists";
const char OverwriteText[] = "Out file already exists in selected directory.";
const char OverwriteQuestion[] = "Do you want to overwrite?";
const char OverwriteInputQuestion[] =
    "It is the input file of this conversion (its data have been read). Do you want to overwrite?";
const char FileCrashed[] = "your file has crashed";
}

ConversionHost::~ConversionHost() = default;

// The boxes have no parent: they belong to the conversion, not to a window.
bool ConversionHost::confirmOverwrite(const QStringList &, bool replacesInput)
{
    // The list of existing files is not used, so one box covers them all, however many there are.
    return confirmOutFileOverwrite(replacesInput);
}

bool confirmOutFileOverwrite(bool replacesInput)
{
    Prompt::MessageRequest box;
    box.title = QString::fromLatin1(ConversionBoxText::OverwriteTitle);
    box.text = QString::fromLatin1(ConversionBoxText::OverwriteText);
    box.informativeText = QString::fromLatin1(replacesInput ? ConversionBoxText::OverwriteInputQuestion
                                                            : ConversionBoxText::OverwriteQuestion);
    box.buttons = Prompt::Ok | Prompt::Cancel;
    // Any result other than Ok counts as a refusal to overwrite.
    return Prompt::message(box) == Prompt::Ok;
}

void ConversionHost::showFileCrashed()
{
    Prompt::MessageRequest box;
    box.text = QString::fromLatin1(ConversionBoxText::FileCrashed);
    box.buttons = Prompt::Ok;
    Prompt::message(box);
}

std::unique_ptr<Progress> ConversionHost::createProgress(Progress::Spec spec)
{
    // A parent the caller already set wins. With the default dialogParent() the spec keeps a null
    // parent.
    if (!spec.parent)
        spec.parent = dialogParent();
    return Progress::create(spec);
}

QDateTime ConversionHost::now() const
{
    return Clock::now();
}
