// The programs as a user runs them: `localcloud serve` and `qmclient seed` as child processes,
// then the sync program's requests from the seeded login values alone.
#include <gtest/gtest.h>

#include "tests/corvane_network/NetworkTestFixture.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ToolPath.h"
#include "tests/tools_localcloud/ServiceProcess.h"

namespace {

class SeededServiceTest : public qmtest::NetworkClientTest {
protected:
    void SetUp() override
    {
        prepareMachine();
        data = machine.root() + "/cloud-data";
    }

    int run(const std::string& tool, const std::string& arguments) const
    {
        std::string output;
        const int code =
            qmtest::runCommand("'" + qmtest::toolPath(tool) + "' " + arguments + " --data '" + data + "' 2>&1", output);
        EXPECT_EQ(code, 0) << tool << " " << arguments << ": " << output;
        return code;
    }

    std::string data;
};

TEST_F(SeededServiceTest, AfterSeedingAgainstARunningServiceBothTransportsWork)
{
    qmtest::ServiceProcess service(data);
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(run("localcloud", "add /Docs --folder --sync-folder --lock"), 0);
    ASSERT_EQ(run("localcloud", "traffic 1000 250"), 0);
    ASSERT_EQ(run("qmclient", "seed"), 0);
    startClient();

    std::vector<std::pair<bool, std::string>> folders;
    manager->requestSyncFolderList(
        [&](const bool& isLock, const fileInfo_t& info) { folders.emplace_back(isLock, info.filename); });
    EXPECT_EQ(folders, (std::vector<std::pair<bool, std::string>>{{true, "Docs"}}));

    std::vector<std::pair<std::int64_t, std::int64_t>> figures;
    QObject::connect(manager, &qm::NetworkManager::signalSyncFlow,
                     [&](std::int64_t total, std::int64_t used) { figures.emplace_back(total, used); });
    manager->requestSyncFlow();
    ASSERT_TRUE(processEventsUntil([&] { return !figures.empty(); }));
    EXPECT_EQ(figures.front(), std::make_pair(std::int64_t{1000}, std::int64_t{250}));
    EXPECT_TRUE(service.stop());
}

} // namespace
