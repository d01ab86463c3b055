// What other processes see: registrations, and the tool that plays another program.
#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/cloudfiles/StateDump.h"
#include "tests/platform_cloudfiles/CloudTestSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ToolPath.h"

using namespace cftest;

namespace {

class CloudProcesses : public CloudTest {};

int runTool(const std::string& arguments, std::string& output)
{
    return qmtest::runCommand(qmtest::toolPath("cftool") + " " + arguments + " 2>&1", output);
}

TEST_F(CloudProcesses, ASecondProcessSeesTheRegistrationAndUnregistersIt)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool seen = standin::dumpMachine()["syncRoots"].size() == 1;
        const bool removed = CfUnregisterSyncRoot(L"C:\\Users\\u\\Sync") == S_OK;
        const bool unknown = CfUnregisterSyncRoot(L"C:\\Users") == HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT);
        _exit(seen && removed && unknown ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(standin::dumpMachine()["syncRoots"].empty());
    EXPECT_EQ(connect(), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT));
}

TEST_F(CloudProcesses, TheToolOpensAPlaceholderThroughTheControlSocket)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    ASSERT_EQ(createFile(rootPath(), L"a.txt", std::string(9000, 'k'), 11), S_OK);

    std::string roots;
    ASSERT_EQ(runTool("roots", roots), 0);
    EXPECT_EQ(nlohmann::json::parse(roots)["connections"].size(), 1u);

    std::string opened;
    EXPECT_EQ(runTool("open 'C:\\Users\\u\\Sync\\a.txt'", opened), 0) << opened;
    EXPECT_EQ(qmtest::TestMachine::readFile(rootLinux() + "/a.txt"), std::string(9000, 'k'));
    std::string dumped;
    ASSERT_EQ(runTool("dump 'C:\\Users\\u\\Sync\\a.txt'", dumped), 0);
    const auto item = nlohmann::json::parse(dumped);
    EXPECT_FALSE(item["dehydrated"].get<bool>());
    EXPECT_EQ(item["identity"], "0b00000000000000");

    std::string outside;
    EXPECT_EQ(runTool("open 'C:\\Users\\a.txt'", outside), 1);
    EXPECT_EQ(static_cast<HRESULT>(nlohmann::json::parse(outside)["result"].get<std::uint32_t>()),
              HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING));
    std::string bad;
    EXPECT_EQ(runTool("frobnicate x", bad), 2);
}

} // namespace
