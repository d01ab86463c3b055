// A machine root on a file system that takes no pre-content marks (tmpfs): the filter says why
// in one log line and ends, and the stand-in works as without it.
#include <cstdlib>
#include <filesystem>

#include "platform/filter/FilterClient.h"
#include "platform/machine/MachineRoot.h"
#include "tests/platform_filter/FilterTestSupport.h"

using namespace filtertest;

namespace {

class UnsupportedFileSystem : public cftest::CloudTest {
protected:
    // Switches this process to a machine root in /dev/shm; false (the test skips) when there is none.
    bool useMemoryRoot()
    {
        char folder[] = "/dev/shm/qm-filter-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            return false;
        memoryRoot_ = folder;
        ::setenv(standin::kMachineRootVariable, folder, 1);
        std::filesystem::create_directories(memoryRoot_ + "/drive_c/Users/u/Sync");
        return true;
    }
    void TearDown() override
    {
        CloudTest::TearDown();
        if (!memoryRoot_.empty()) {
            ::setenv(standin::kMachineRootVariable, machine.root().c_str(), 1);
            std::filesystem::remove_all(memoryRoot_);
        }
    }
    std::string memoryRoot_;
};

TEST_F(UnsupportedFileSystem, TheFilterSaysWhyOnceAndTheStandInWorksAsWithoutIt)
{
    if (!kernelRefusal(machine.root()).empty())
        GTEST_SKIP() << "this kernel holds no reads anywhere: " << kernelRefusal(machine.root());
    if (!useMemoryRoot() || kernelRefusal(memoryRoot_).empty())
        GTEST_SKIP() << "no file system without pre-content marks at /dev/shm";
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    const std::string content = cftest::pattern(4096 + 7);
    ASSERT_EQ(createFile(rootPath(), L"plain-zeros", content, 7), S_OK);

    const nlohmann::json state = standin::readMachineJson("filter/state.json");
    EXPECT_EQ(state.value("status", std::string()), "unsupported");
    EXPECT_NE(state.value("reason", std::string()).find("file system"), std::string::npos) << state.dump();
    EXPECT_FALSE(standin::filterRunning());
    std::string log;
    ASSERT_EQ(run("grep -c \"cannot run\" " + memoryRoot_ + "/filter/filter.log", log), 0);
    EXPECT_EQ(log, "1\n");
    // As without a filter: another program reads the zeros on disk, the stand-in still hydrates.
    std::string read;
    EXPECT_EQ(run("cat " + memoryRoot_ + "/drive_c/Users/u/Sync/plain-zeros | sha256sum", read), 0);
    EXPECT_EQ(read.substr(0, 64), sha256(std::string(content.size(), '\0')));
    EXPECT_EQ(hydrate(rootPath() + L"\\plain-zeros"), S_OK);
    EXPECT_EQ(qmtest::TestMachine::readFile(memoryRoot_ + "/drive_c/Users/u/Sync/plain-zeros"), content);
}

} // namespace
