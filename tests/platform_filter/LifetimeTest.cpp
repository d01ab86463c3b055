// The filter process's life: one per machine root however many start it, ended once no sync
// root is registered.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <stdlib.h>

#include "platform/filter/FilterClient.h"
#include "platform/machine/MachineRoot.h"
#include "tests/platform_filter/FilterTestSupport.h"
#include "tests/support/ToolPath.h"

using namespace filtertest;

namespace {

class FilterLifetime : public FilterTest {};

TEST_F(FilterLifetime, TwoStartsAtOnceLeaveOne)
{
    // No connected provider: it would start a filter of its own when it finds none running.
    ASSERT_EQ(CfDisconnectSyncRoot(key_), S_OK);
    connected_ = false;
    ASSERT_TRUE(stopFilter());
    const std::string start = qmtest::toolPath("qmfilter") + " " + machine.root();
    Command first(start);
    Command second(start);
    // The one that finds the lock taken ends at once; the other runs on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int firstCode = -1;
    int secondCode = -1;
    while (firstCode < 0 && secondCode < 0 && std::chrono::steady_clock::now() < deadline) {
        firstCode = first.wait(10);
        secondCode = second.wait(10);
    }
    EXPECT_TRUE((firstCode == 0) != (secondCode == 0));
    EXPECT_TRUE(standin::filterRunning());
    EXPECT_GT(filterPid(), 0);
}

// The filter takes the machine as it finds it when it starts: a root removed while it starts
// is not made again by its first look for a file of the machine.
TEST(FilterMachineRoot, AnAdoptedRootRemovedIsNotMadeAgain)
{
    const char* before = std::getenv(standin::kMachineRootVariable);
    const std::string saved = before != nullptr ? before : "";
    char pattern[] = "/tmp/qm-adopted-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ::setenv(standin::kMachineRootVariable, (root + "/machine").c_str(), 1);
    EXPECT_FALSE(standin::adoptExistingMachineRoot());
    EXPECT_FALSE(std::filesystem::exists(root + "/machine")) << "a missing root is not made";
    ASSERT_TRUE(std::filesystem::create_directory(root + "/machine"));
    EXPECT_TRUE(standin::adoptExistingMachineRoot());
    std::filesystem::remove(root + "/machine");
    EXPECT_EQ(standin::machineFile("filter/lock"), root + "/machine/filter/lock");
    EXPECT_FALSE(std::filesystem::exists(root + "/machine"));
    std::filesystem::remove_all(root);
    if (before != nullptr)
        ::setenv(standin::kMachineRootVariable, saved.c_str(), 1);
    else
        ::unsetenv(standin::kMachineRootVariable);
}

TEST_F(FilterLifetime, ItEndsOnceNoSyncRootIsRegistered)
{
    const pid_t pid = filterPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(CfDisconnectSyncRoot(key_), S_OK);
    connected_ = false;
    ASSERT_EQ(CfUnregisterSyncRoot(rootPath().c_str()), S_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (standin::filterRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(standin::filterRunning());
}

} // namespace
