// The entry under This PC that opens the outer client, registered and removed in the current
// user's registry.
#include <spdlog/spdlog.h>

#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "sdk/lumbra/EntryLines.h"
#include "sdk/lumbra/LumbraExports.h"

namespace {

// Runs one registration step and writes its outcome line; false when it failed.
bool step(bool succeeded, const char* what)
{
    if (!succeeded) {
        spdlog::error("{} failed.", what);
        return false;
    }
    spdlog::info("{} succeed.", what);
    return true;
}

} // namespace

int showMyComputer(const char* displayName, const char* icon)
{
    qm::sdk::logEntry("showMyComputer", {displayName, icon});
    const std::wstring name = utf8ToWide(qm::sdk::text(displayName));
    WindowsShellExtensions shell;
    if (!step(shell.registerMyComputerClsid(name, utf8ToWide(qm::sdk::text(icon))), "Register MyComputer Clsid") ||
        !step(shell.registerMyComputerNameSpace(name), "Register MyComputer NameSpace"))
        return -1;
    notifyThisPcChanged();
    return 0;
}

int hideMyComputer()
{
    qm::sdk::logEntry("hideMyComputer");
    WindowsShellExtensions shell;
    if (!step(shell.unregisterMyComputerClsid(), "Unregister MyComputer Clsid") ||
        !step(shell.unregisterMyComputerNameSpace(), "Unregister MyComputer NameSpace"))
        return -1;
    notifyThisPcChanged();
    return 0;
}
