/*
 * Sets up the log, runs the launcher on this process's command line and folder, then shuts logging
 * down.
 */
#include <spdlog/spdlog.h>

#include "platform/win32.h"
#include "tools/Halvory/HalvoryLauncher.h"

int main()
{
    HalvoryLauncher::initLauncherLogger();
    const int exitCode =
        HalvoryLauncher::runLauncher(GetCommandLineW(), HalvoryLauncher::getExeDirectory(), qm::systemWaitClock());
    spdlog::shutdown();
    return exitCode;
}
