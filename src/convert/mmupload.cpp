#include "convert/mmupload.h"

#include "platform/prompt.h"

const char kMmUploadUnavailable[] = "Upload to EDF+ is not available yet";

int uploadMemoryModuleToEdf(PortHandle *port, int first, int last)
{
    Q_UNUSED(port);
    Q_UNUSED(first);
    Q_UNUSED(last);
    Prompt::information(nullptr, QString(), QString::fromLatin1(kMmUploadUnavailable));
    return MmUploadResult::ReadError;
}
