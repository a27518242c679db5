#include "console/startup.h"

#include "files/configfile.h"

int runStartup(const StartupSteps &steps)
{
    steps.buildMainWindow();
    if (!configFileExists()) {
        if (!steps.acceptTerms())
            return 0;
        // A file that cannot be written is not reported: the readers fall back to their
        // defaults and the next start is a first run again.
        writeConfigFile(defaultConfigLines());
    }
    return steps.showAndRun();
}
