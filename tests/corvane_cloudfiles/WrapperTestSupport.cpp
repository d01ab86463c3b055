/*
 * Registers the fixed root through the wrapper once the base fixture has prepared the machine,
 * then raises providerRunning. TearDown lowers the flag before the base tears down. record()
 * builds the fileInfo_t entries that the wrapper calls take.
 */
#include "tests/corvane_cloudfiles/WrapperTestSupport.h"

#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"

namespace wraptest {

void WrapperTest::SetUp()
{
    CloudTest::SetUp();
    ASSERT_EQ(CloudFiles::registerSyncRoot(root(), false), S_OK);
    providerRunning.store(true);
}

void WrapperTest::TearDown()
{
    // Lowered before the base teardown runs.
    providerRunning.store(false);
    CloudTest::TearDown();
}

const std::string& WrapperTest::root()
{
    static const std::string path = "C:\\Users\\u\\Sync";
    return path;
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
