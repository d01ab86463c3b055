/*
 * Creates the cache folder, registers it as the sync root under the product name, and writes the
 * first-use time stamp, stopping at the first failing step.
 */
#include "tools/qmclient/seed/FirstUse.h"

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/registry/FirstUseTimeStamp.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/TextConversion.h"

namespace qm::client {

bool registerFirstUse(const std::string& cachePath)
{
    return createDirectories(cachePath)
        && WindowsShellExtensions().registerSyncRootManager(L"OmbrixBrevan", utf8ToWide(cachePath))
        && writeFirstUseTimeStamp();
}

} // namespace qm::client
