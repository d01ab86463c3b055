#include "tests/corvane_cloudfiles/WrapperTestSupport.h"

#include <filesystem>

#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "platform/cloudfiles/StateDump.h"
#include "platform/text/CodePages.h"

namespace wraptest {

void WrapperTest::SetUp()
{
    CloudTest::SetUp();
    ASSERT_EQ(CloudFiles::registerSyncRoot(root(), false), S_OK);
    providerRunning.store(true);
}

void WrapperTest::TearDown()
{
    providerRunning.store(false);
    CloudTest::TearDown();
}

const std::string& WrapperTest::root()
{
    static const std::string path = "C:\\Users\\u\\Sync";
    return path;
}

std::string WrapperTest::linuxOf(const std::string& windowsPath) const
{
    std::string rest = windowsPath.substr(2);
    for (char& c : rest)
        if (c == '\\')
            c = '/';
    return machine.driveC() + rest;
}

void WrapperTest::writePlain(const std::string& windowsPath, const std::string& content)
{
    qmtest::TestMachine::writeFile(linuxOf(windowsPath), content);
}

void WrapperTest::makeFolder(const std::string& windowsPath)
{
    std::filesystem::create_directories(linuxOf(windowsPath));
}

nlohmann::json WrapperTest::state(const std::string& windowsPath)
{
    return standin::dumpItem(standin::utf8ToUtf16(windowsPath));
}

fileInfo_t record(const std::string& name, std::int64_t id, int type, std::int64_t size)
{
    fileInfo_t info;
    info.filename = name;
    info.fileId = id;
    info.type = type;
    info.size = size;
    info.createAt = "2026-01-02 03:04:05";
    info.updateAt = "2026-01-03 04:05:06";
    return info;
}

} // namespace wraptest
