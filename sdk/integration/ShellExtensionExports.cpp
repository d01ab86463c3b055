// Whether the shell extension shipped with the outer client must be (re)installed, and the
// request that makes the maintenance service install it.
#include <string>

#include <spdlog/spdlog.h>

#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/system/SystemUtil.h"
#include "sdk/integration/ShellExtensionVersions.h"
#include "sdk/lumbra/EntryLines.h"
#include "sdk/lumbra/LumbraExports.h"

bool needInstallShellExtension()
{
    qm::sdk::logEntry("needInstallShellExtension");
    std::string source;
    if (!qm::sdk::readSourceVersion(source))
        return false;
    const qm::sdk::InstalledExtension installed = qm::sdk::readInstalledExtension();
    if (installed.version.empty()) {
        spdlog::info("Installed version not found, need install");
        return true;
    }
    const int order = compareVersion(source, installed.version);
    if (order > 0) {
        spdlog::info("Source version ({}) is newer than installed version ({}), need install", source,
                     installed.version);
        return true;
    }
    if (order == 0 && !installed.complete) {
        spdlog::info("Version matches but PIDs incomplete, need reinstall");
        return true;
    }
    spdlog::info("Source version ({}) is not newer than installed version ({}), no need to install", source,
                 installed.version);
    return false;
}

bool installShellExtension()
{
    qm::sdk::logEntry("installShellExtension");
    spdlog::info("Send install shell extension request to MaintenanceService");
    if (!PipeMessenger::sendMaintenanceService(L"InstallShellExt")) {
        spdlog::error("Failed to send install shell extension message");
        return false;
    }
    spdlog::info("Install shell extension message sent successfully");
    return true;
}
