#include "console/consoleactions.h"

#include "console/statusrefresh.h"

#include "convert/conversionengine.h"
#include "convert/mmreadout.h"
#include "convert/mmupload.h"
#include "device/uccommands.h"
#include "files/tagfile.h"
#include "platform/prompt.h"

namespace DeviceActionText {
const char StorageAdvice[] = "Insert & remove each Sensor for low-power storage";
const char TagSaved[] = "TAG file saved";
const char ClearTags[] = "Clear tags for fresh start?";
const char MmReadoutTitle[] = "Memory Module Readout";
const char MmReadError[] = "Error during packet read";
const char MmNoPackets[] = "No packets in memory module";
}

namespace {

void tell(const QString &title, const char *text)
{
    Prompt::MessageRequest box;
    box.title = title;
    box.text = QString::fromLatin1(text);
    Prompt::message(box);
}

}

int switchSensorsOff(PortHandle *port)
{
    ucCmd20_22(port);
    return ucModuleOff(port) == 0 ? 0 : -1;
}

void showStorageAdvice()
{
    tell(QString(), DeviceActionText::StorageAdvice);
}

int sensorsOffForStorage(PortHandle *port)
{
    if (switchSensorsOff(port) != 0)
        return -1;
    showStorageAdvice();
    waitWithoutEvents(kSensorSwitchWaitMs);
    return 0;
}

int sensorsOn(PortHandle *port)
{
    ucCmd20_23(port);
    if (ucModuleOn(port) != 0)
        return -1;
    waitWithoutEvents(kSensorSwitchWaitMs);
    return 0;
}

QString tagFileProblemLine(const TagFileProblem &problem)
{
    return problem.reason.isEmpty()
               ? QString()
               : QString::fromLatin1(ConvertText::SystemReason).arg(problem.path, problem.reason);
}

int saveTagsAndOfferClear(PortHandle *port)
{
    TagFileProblem problem;
    const int saved = uploadEventsToTagFile(port, &problem);
    // A cancelled directory chooser is the user's choice, not a failure: the caller
    // refreshes as after any upload.
    if (saved == TagUploadResult::Cancelled)
        return 0;
    // The controller answered; the file could not be written. The user learns why, and
    // the devices stay shown: nothing is wrong with them.
    if (!problem.path.isEmpty()) {
        Prompt::MessageRequest box;
        box.title = QString::fromLatin1(kTagUploadTitle);
        box.text = QString::fromLatin1(kTagUploadFailed);
        box.informativeText = tagFileProblemLine(problem);
        Prompt::message(box);
        return 0;
    }
    if (saved < 0)
        return -1;
    // Only a written file may lead to clearing: events never saved would be lost.
    if (saved == TagUploadResult::NoFile)
        return 0;
    Prompt::MessageRequest box;
    box.title = QString::fromLatin1(kTagUploadTitle);
    box.text = QString::fromLatin1(DeviceActionText::TagSaved);
    box.informativeText = QString::fromLatin1(DeviceActionText::ClearTags);
    box.buttons = Prompt::Yes | Prompt::No;
    if (Prompt::message(box) == Prompt::Yes && ucEraseEvents(port) != 0)
        return -1;
    return 0;
}

int uploadMemoryModuleAndReport(PortHandle *port)
{
    const QString title = QString::fromLatin1(DeviceActionText::MmReadoutTitle);
    const int result = uploadMemoryModuleToEdf(port, 0, kMmEnd);
    // A file that could not be created or written is no read error; the upload dialog
    // has said what it was.
    if (result == MmUploadResult::ReadError) {
        tell(title, DeviceActionText::MmReadError);
        return -1;
    }
    if (result == MmUploadResult::Empty)
        tell(title, DeviceActionText::MmNoPackets);
    return 0;
}
