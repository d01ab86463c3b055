/*
 * Drives the localcloud and qmclient command-line tools as separate processes. Each test gets a
 * data folder under the test machine root and installs the test salt; ServiceProcess serves from
 * that folder, and each later localcloud run reaches the same service by passing the same --data
 * folder. One test checks each subcommand's exit code and then opens the service's database to see
 * the result. Another seeds the client with qmclient and lists folders using only the seeded
 * values, and the last checks that bad arguments or a missing service give the expected exit code
 * and message.
 */
#include <ctime>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/database/HostConfig.h"
#include "CommonPart/http/HttpClient.h"
#include "platform/machine/MachineRoot.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"
#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tests/tools_localcloud/ServiceProcess.h"
#include "tools/localcloud/cloud/CloudTree.h"
#include "tools/localcloud/cloud/Signature.h"

namespace {

class ToolProcessTest : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        qmtest::useTestSalt();
        data = machine.root() + "/cloud-data";
    }

    // Runs a tool with arguments (already quoted where needed); the exit code, with everything
    // it wrote (both streams) in output.
    int run(const std::string& tool, const std::string& arguments, std::string& output) const
    {
        // The quotes keep a tool path with spaces as one shell word, and 2>&1 puts stderr into
        // output as well.
        return qmtest::runCommand("'" + qmtest::toolPath(tool) + "' " + arguments + " 2>&1", output);
    }

    int localcloud(const std::string& arguments) const
    {
        std::string output;
        // Every call names the data folder, so it reaches the service started there; the output is
        // dropped.
        return run("localcloud", arguments + " --data '" + data + "'", output);
    }

    std::string data;
};

// A folder-list request made the way a client does it, from the seeded login values alone.
std::unique_ptr<HttpClient> seededFolderList()
{
    const std::string platform = getConfigValue(kPlatformKey.c_str());
    const std::string version = getConfigValue(kVersionKey.c_str());
    // The current time is signed, not a fixed one.
    const std::string time = std::to_string(static_cast<long long>(std::time(nullptr)));
    auto client = std::make_unique<HttpClient>();
    client->addHeader("app-version", version);
    // The signed path must equal the path in the syncFolderList address read below, or the service
    // refuses the request.
    client->addHeader("auth-key", qm::localcloud::expectedSignature(time, "321", "/api/restful/goapi/v1/sync-disk/file/data",
                                                                    platform, version, qmtest::kTestSalt));
    client->addHeader("platform", platform);
    client->addHeader("Authorization", getConfigValue(kTokenKey.c_str()));
    client->addHeader("Content-Type", "application/json");
    // The result of get is not checked here; callers look at responseCode and errorMessage.
    client->get(peekHostApiByName("cloudStorageDisk", "syncFolderList") + "?page=1&pageSize=50", 30000);
    return client;
}

} // namespace

TEST_F(ToolProcessTest, SubCommandsChangeARunningServiceFromAnotherProcess)
{
    // The destructor stops the service if an ASSERT ends the test early.
    qmtest::ServiceProcess service(data);
    ASSERT_TRUE(service.ready());

    struct Step {
        const char* arguments;
        int exitCode;
    };
    // Exit code 0 means done, 1 a change the service refused, and 2 a malformed command line; the
    // steps depend on earlier ones, so their order matters.
    const Step steps[] = {
        {"add /S/deep --folder --sync-folder", 1}, // only the top level holds sync folders
        {"add /S --sync-folder", 1},              // and only folders
        {"add /S --folder --sync-folder", 0},
        {"add /S/a/x.txt --content hello", 0}, // makes the folder /S/a on the way
        {"add /S/a/x.txt --content again", 1}, // exists already
        {"rename /S/a/x.txt y.txt", 0},
        {"add /S/b --folder", 0},
        {"move /S/a/y.txt /S/b", 0},
        {"change /S/b/y.txt --content changed!", 0},
        {"add /S/gone.txt", 0},
        {"delete /S/gone.txt", 0},
        {"delete /S/gone.txt", 1},
        {"rename /S/b ../escape", 1},
        {"traffic 1000 10", 0},
        {"fault GET /api/restful/goapi/v1/sync-disk/traffic json --code 4015 --message busy", 0},
        {"sync-disk --short-page 500 --zero-ids 1 --sync-folder-limit 3 'D:\\Work' 'E:\\照片'", 0},
        {"sync-disk --short-page half", 2},
        {"sync-disk --pages 2", 2},
        {"bad-certificate on", 0},
        {"clear-faults", 0},
    };
    for (const Step& step : steps)
        EXPECT_EQ(localcloud(step.arguments), step.exitCode) << step.arguments;

    qm::localcloud::CloudStore store;
    // Opening cloud.db from this process while the service runs shows that the changes were
    // stored.
    ASSERT_TRUE(store.open(data + "/cloud.db"));
    qm::localcloud::CloudTree tree(store);
    const std::string user = store.defaultAccount().userId;
    auto moved = tree.find(user, "/S/b/y.txt");
    ASSERT_TRUE(moved);
    EXPECT_EQ(tree.content(user, moved->id), "changed!");
    EXPECT_FALSE(tree.find(user, "/S/a/x.txt"));
    EXPECT_FALSE(tree.find(user, "/S/gone.txt"));
    EXPECT_FALSE(tree.find(user, "/S/deep"));
    // stop is true only if the service exits with code 0 after SIGTERM.
    EXPECT_TRUE(service.stop());
}

TEST_F(ToolProcessTest, SeedThenAFolderListSucceeds)
{
    qmtest::ServiceProcess service(data);
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(localcloud("add /Documents --folder --sync-folder --lock"), 0);
    std::string output;
    // The version given on the command line must reach the seeded config value.
    ASSERT_EQ(run("qmclient", "seed --platform pc --version 2.3.4 --data '" + data + "'", output), 0) << output;
    EXPECT_EQ(getConfigValue(kVersionKey.c_str()), "2.3.4");
    const std::string token = getConfigValue(kTokenKey.c_str());
    ASSERT_FALSE(token.empty());
    // The token must appear neither in the tool's output nor in service.json.
    EXPECT_EQ(output.find(token), std::string::npos); // never printed
    EXPECT_EQ(qmtest::TestMachine::readFile(data + "/service.json").find(token), std::string::npos);

    auto client = seededFolderList();
    ASSERT_EQ(client->responseCode(), 200) << client->errorMessage() << client->responseBody();
    nlohmann::json list = nlohmann::json::parse(client->responseBody())["data"]["fileInfoList"];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["filename"], "Documents");
    EXPECT_EQ(list[0]["isLock"], true);

    // A fault switched on from the command line reaches the client.
    ASSERT_EQ(localcloud("fault '*' /api/restful/goapi/v1/sync-disk/file/data status --status 503 --body down"), 0);
    // The fault is set for any method ('*'), so the GET gets the fault's status.
    EXPECT_EQ(seededFolderList()->responseCode(), 503);
}

TEST_F(ToolProcessTest, BadArgumentsAndMissingServiceGiveAMessageAndNonZeroExit)
{
    struct Case {
        const char* tool;
        std::string arguments;
        int exitCode;
        const char* says = ""; // a part of the message
    };
    // No service runs at this folder, so any command that needs one must fail.
    const std::string at = " --data '" + machine.root() + "/nothing-here'";
    // Malformed arguments, such as a port over 65535, a negative file count or a CJK share of 2,
    // give 2 before a service is looked for; well-formed ones with no service give 1.
    const Case cases[] = {
        {"localcloud", "", 2},
        {"localcloud", "launch", 2},
        {"localcloud", "traffic 1" + at, 2},
        {"localcloud", "traffic 1 many" + at, 2},
        {"localcloud", "fault GET /x status --status" + at, 2},
        {"localcloud", "bad-certificate maybe" + at, 2},
        {"localcloud", "serve --port 70000" + at, 2},
        {"localcloud", "generate --files -1" + at, 2},
        {"localcloud", "generate --cjk 2" + at, 2},
        {"localcloud", "info" + at, 1},
        {"localcloud", "add /S --folder" + at, 1},
        {"localcloud", "clear-faults" + at, 1},
        {"qmclient", "", 2},
        {"qmclient", "seed extra" + at, 2},
        {"qmclient", "seed --colour red" + at, 2, "unknown option --colour"},
        // An unknown option is named as such, with or without a value after it.
        {"qmclient", "seed --bogus", 2, "unknown option --bogus"},
        {"qmclient", "seed --bogus" + at, 2, "unknown option --bogus"},
        {"qmclient", "is-synchronising --bogus", 2, "unknown option --bogus"},
        {"qmclient", "call isMaintenanceServiceLive --bogus", 2, "unknown option --bogus"},
        {"qmclient", "seed --data", 2, "option --data needs a value"},
        {"qmclient", "seed" + at, 1},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(run(c.tool, c.arguments, output), c.exitCode) << c.tool << " " << c.arguments;
        // With says left empty this checks only that the message starts with the tool name and a
        // colon.
        EXPECT_NE(output.find(std::string(c.tool) + ": " + c.says), std::string::npos)
            << c.tool << " " << c.arguments << ": " << output;
    }
}
