/*
 * Maps Windows paths of the emulated machine to Linux paths, so tests can make plain files and
 * folders directly without any Cloud Files call. It also reads an item's platform state back as
 * JSON, looked up by its UTF-16 path.
 */
#include "tests/corvane_cloudfiles/ItemFiles.h"

#include <filesystem>

#include "platform/cloudfiles/StateDump.h"
#include "platform/paths/PathMapping.h"
#include "platform/text/CodePages.h"
#include "tests/support/TestMachine.h"

namespace itemfiles {

std::string linuxOf(const std::string& windowsPath)
{
    return standin::toLinuxPathUtf8(windowsPath);
}

void writePlain(const std::string& windowsPath, const std::string& content)
{
    qmtest::TestMachine::writeFile(linuxOf(windowsPath), content);
}

void makeFolder(const std::string& windowsPath)
{
    std::filesystem::create_directories(linuxOf(windowsPath));
}

nlohmann::json state(const std::string& windowsPath)
{
    return standin::dumpItem(standin::utf8ToUtf16(windowsPath));
}

} // namespace itemfiles
