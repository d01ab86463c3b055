/*
 * Runs the qmclient tool end to end on the test machine. Its seed command logs in against a local
 * cloud service process, and its call command invokes one library export by name. With the process
 * unelevated, seeding must leave both services running after exactly two StartService requests,
 * each with the argument "1". Ferrow.exe must be launched once through runas, and the token, host
 * config path and user id must be stored, with the token never printed. A shell script in place of
 * Corvane.exe then records that the maintenance service starts it with the showWindow argument.
 */
#include <chrono>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/pipe/PipeMessenger.h"
#include "platform/machine/MachineRoot.h"
#include "platform/services/ServiceRecords.h"
#include "platform/shelllog/ShellEventLog.h"
#include "platform/win32.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"
#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tests/tools_localcloud/ServiceProcess.h"

using SeedThroughTheLibrary = qmtest::MachineTest;

TEST_F(SeedThroughTheLibrary, StoppedServicesAreStartedElevatedAndTheLoginReachesTheSyncProgram)
{
    qmtest::useTestSalt();
    const std::string data = machine.root() + "/cloud-data";
    // The cloud service keeps its data under the machine root and must be ready before seeding.
    qmtest::ServiceProcess cloud(data);
    ASSERT_TRUE(cloud.ready());
    standin::setMachineFact("elevated", false); // Ferrow asks for elevation
    standin::setMachineFact("clockSpeed", 10);
    // A recorder where the sync program would be: it notes its arguments and the login it finds.
    const std::string started = machine.root() + "/corvane-started.txt";
    const std::string recorder = machine.driveC() + "/Apps/Corvane.exe";
    // The script writes "started" and its arguments to a file; chmod 0755 makes it executable.
    qmtest::TestMachine::writeFile(recorder, "#!/bin/sh\necho \"started $*\" > '" + started + "'\n");
    ASSERT_EQ(::chmod(recorder.c_str(), 0755), 0);

    std::string output;
    // stderr is merged into output, so a failure message is shown and the token check covers both
    // streams.
    ASSERT_EQ(qmtest::runCommand("'" + qmtest::toolPath("qmclient") + "' seed --data '" + data +
                                     "' --corvane 'C:\\Apps\\Corvane.exe' 2>&1",
                                 output),
              0)
        << output;

    const nlohmann::json records = standin::readServiceRecords();
    EXPECT_EQ(records["OmbrixBrevan Maintenance Service"]["state"], SERVICE_RUNNING);
    EXPECT_EQ(records["OmbrixBrevan Upgrade Service"]["state"], SERVICE_RUNNING);
    int starts = 0;
    for (const auto& entry : standin::readServiceJournal())
        if (entry["request"] == "StartService") {
            EXPECT_EQ(entry["arguments"], nlohmann::json({"1"}));
            ++starts;
        }
    EXPECT_EQ(starts, 2);
    int elevations = 0;
    for (const auto& event : standin::readShellEvents())
        if (event.value("verb", "") == "runas" && event.value("file", "").find("Ferrow.exe") != std::string::npos)
            ++elevations;
    EXPECT_EQ(elevations, 1);

    // The token must be non-empty and absent from anything the tool printed.
    const std::string token = getConfigValue(kTokenKey.c_str());
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(output.find(token), std::string::npos);
    EXPECT_EQ(getConfigValue(kHostConfigDbPathKey.c_str()), "C:\\ProgramData\\Halvory\\hostConfig.db");
    EXPECT_EQ(getConfigValue(kUserIdKey.c_str()), "100001");

    // With the login in place, the service starts the sync program when asked.
    ASSERT_TRUE(PipeMessenger::sendMaintenanceService(L"StartBrevan:showWindow:"));
    for (int i = 0; i < 500 && qmtest::TestMachine::readFile(started).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // real time: the clock runs faster
    EXPECT_EQ(qmtest::TestMachine::readFile(started), "started showWindow\n");
    EXPECT_TRUE(cloud.stop());
}

TEST_F(SeedThroughTheLibrary, CallRunsOneExportAndPrintsItsResult)
{
    struct Case {
        std::string words;
        int exitCode;
        std::string printed;
    };
    // Each export's result is printed with a line feed: a bool as true or false, an int in
    // decimal, a null string as "(null)" and an empty string as an empty line. Exit code 2 comes
    // from a missing argument or an unknown export, and their output is not compared.
    const Case cases[] = {
        {"call isMaintenanceServiceLive", 0, "false\n"},
        {"call mainLogout", 0, "-1\n"},
        {"call getUniqueDevID", 0, "(null)\n"},
        {"call getHostConfigFromDB key", 0, "\n"},
        {"call mainInit '{\"hostConfPath\":\"C:\\\\h.db\"}'", 0, "0\n"},
        {"call mainInit", 2, ""},         // a missing argument
        {"call noSuchExport", 2, ""},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(qmtest::runCommand("'" + qmtest::toolPath("qmclient") + "' " + c.words, output), c.exitCode) << c.words;
        if (c.exitCode == 0) {
            EXPECT_EQ(output, c.printed) << c.words;
        }
    }
}
