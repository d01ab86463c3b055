// The filter process's life: one per machine root however many start it, ended once no sync
// root is registered.
#include <chrono>
#include <thread>

#include "platform/filter/FilterClient.h"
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
