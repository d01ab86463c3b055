/*
 * Runs the Ferrow program as a child process against a machine whose service records and service
 * journal the test can set and read. It checks how the program starts and stops the services named
 * in a base64-encoded JSON payload. Each test writes records, runs the program with a command word
 * and a payload, then compares the printed output, the final service states and the requests in
 * the journal. SetUp resets both product services to stopped before every test. Machine facts such
 * as clockSpeed, elevated and runas change how the program behaves.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/machine/MachineRoot.h"
#include "platform/services/ServiceRecords.h"
#include "platform/win32.h"
#include "sdk/base64/Base64.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"

namespace {

const std::string kMaintenance = "OmbrixBrevan Maintenance Service";
const std::string kUpgrade = "OmbrixBrevan Upgrade Service";

// Serialises the object and base64-encodes the text; this is the form the program takes as its
// second word. For example, {"args":"1","serviceNameList":[]} is dumped and then encoded.
std::string payload(const nlohmann::json& object)
{
    return qm::encodeBase64(object.dump());
}

// The payload naming both product services, with args "1" unless a test gives another value.
std::string bothServices(const std::string& args = "1")
{
    return payload({{"args", args}, {"serviceNameList", {kMaintenance, kUpgrade}}});
}

class Ferrow : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        standin::setMachineFact("clockSpeed", 100); // waits of seconds pass in tens of milliseconds
        // Both services start each test stopped, with a 2000 ms wait hint, so earlier tests leave
        // no state behind.
        standin::putServiceRecord(kMaintenance, {{"state", SERVICE_STOPPED}, {"waitHint", 2000}});
        standin::putServiceRecord(kUpgrade, {{"state", SERVICE_STOPPED}, {"waitHint", 2000}});
    }

    // Runs Ferrow.exe with the words; its exit code, output in output_.
    int run(const std::string& words)
    {
        // Single quotes keep a program path with blanks as one shell word. 2>&1 sends error output
        // into output_ as well, so printed() also sees error messages.
        return qmtest::runCommand("'" + qmtest::toolPath("Ferrow.exe") + "' " + words + " 2>&1", output_);
    }

    // A plain substring search over everything printed, so expected text may span several lines.
    bool printed(const std::string& text) const { return output_.find(text) != std::string::npos; }

    static DWORD state(const std::string& name)
    {
        return standin::readServiceRecords()[name].value("state", 0u);
    }

    // Keeps the journal's order, so index 0 is the earliest request of that kind.
    static std::vector<nlohmann::json> requests(const std::string& kind)
    {
        std::vector<nlohmann::json> found;
        for (const auto& entry : standin::readServiceJournal())
            if (entry["request"] == kind)
                found.push_back(entry);
        return found;
    }

    std::string output_;
};

} // namespace

TEST_F(Ferrow, StartsBothServicesWithTwoCharactersOfTheArgument)
{
    // args "123" reaches the service as the single argument "12". The same text is printed as
    // "isLogin: 12".
    EXPECT_EQ(run("START " + bothServices("123")), 0) << output_;
    EXPECT_TRUE(printed("isLogin: 12")) << output_;
    EXPECT_TRUE(printed("Service started successfully.")) << output_;
    EXPECT_EQ(state(kMaintenance), SERVICE_RUNNING);
    EXPECT_EQ(state(kUpgrade), SERVICE_RUNNING);
    const auto starts = requests("StartService");
    ASSERT_EQ(starts.size(), 2u);
    // The journal order shows the services are started in the order the payload lists them.
    EXPECT_EQ(starts[0]["service"], kMaintenance);
    EXPECT_EQ(starts[0]["arguments"], nlohmann::json({"12"}));
    EXPECT_EQ(starts[1]["service"], kUpgrade);
    // least rights: connect to the manager, start and query the service
    for (const auto& open : requests("OpenSCManager"))
        EXPECT_EQ(open["access"], SC_MANAGER_CONNECT);
    // Each OpenService request asks for exactly SERVICE_START | SERVICE_QUERY_STATUS, no more.
    for (const auto& open : requests("OpenService"))
        EXPECT_EQ(open["access"], SERVICE_START | SERVICE_QUERY_STATUS);
}

// The caller names the services; the program handles any of them, not only the product's.
TEST_F(Ferrow, AnyNamedServiceIsHandled)
{
    // A third service outside the product. The payload alone decides which services are handled.
    standin::putServiceRecord("Spooler", {{"state", SERVICE_STOPPED}, {"waitHint", 2000}});
    EXPECT_EQ(run("start " + payload({{"args", "1"}, {"serviceNameList", {"Spooler"}}})), 0) << output_;
    EXPECT_EQ(state("Spooler"), SERVICE_RUNNING);
    EXPECT_FALSE(printed("Unknown service")) << output_;
    EXPECT_EQ(run("stop " + payload({{"args", ""}, {"serviceNameList", {"Spooler"}}})), 0) << output_;
    EXPECT_EQ(state("Spooler"), SERVICE_STOPPED);
    // The maintenance service stays stopped, which shows that stop touched only Spooler.
    EXPECT_EQ(state(kMaintenance), SERVICE_STOPPED);
}

TEST_F(Ferrow, StartFollowsTheServiceState)
{
    struct Case {
        const char* what;
        nlohmann::json record;
        DWORD finalState;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    // Each case replaces the maintenance record, runs start, then checks the final state, the
    // lines that must appear and the lines that must not. "still starting after the wait hint"
    // expects the printed status to show state 2 (SERVICE_START_PENDING) and the record's 4000
    // wait hint. "ends at once" expects exit code 1067, which is ERROR_PROCESS_ABORTED. "start
    // refused" still prints isLogin, but prints neither the success message nor the not-started
    // message.
    const Case cases[] = {
        {"running", {{"state", SERVICE_RUNNING}}, SERVICE_RUNNING, {}, {"isLogin", "Service started"}},
        {"stopped", {{"state", SERVICE_STOPPED}}, SERVICE_RUNNING, {"isLogin: 1", "Service started successfully."}, {}},
        {"stopping, then stopped",
         {{"state", SERVICE_STOP_PENDING}, {"pendingPolls", 2}, {"waitHint", 3000}},
         SERVICE_RUNNING,
         {"Service started successfully."},
         {"Timeout"}},
        {"stopping forever",
         {{"state", SERVICE_STOP_PENDING}, {"pendingPolls", -1}, {"waitHint", 3000}},
         SERVICE_STOP_PENDING,
         {"Timeout waiting for service to stop\n"},
         {"isLogin"}},
        {"start refused", {{"state", SERVICE_STOPPED}, {"startError", ERROR_SERVICE_DISABLED}}, SERVICE_STOPPED, {"isLogin: 1"}, {"Service started", "Service not started"}},
        {"still starting after the wait hint",
         {{"state", SERVICE_STOPPED}, {"startPolls", -1}, {"waitHint", 4000}},
         SERVICE_START_PENDING,
         {"Service not started. \n", "  Current State: 2, Exit Code: 0, Check Point: 0, Wait Hint: 4000"},
         {}},
        {"ends at once",
         {{"state", SERVICE_STOPPED}, {"startExitCode", ERROR_PROCESS_ABORTED}},
         SERVICE_STOPPED,
         {"  Current State: 1, Exit Code: 1067"},
         {}},
    };
    // Records are replaced, not reset, between cases, and each run overwrites output_, so every
    // case checks only its own output.
    for (const Case& c : cases) {
        standin::putServiceRecord(kMaintenance, c.record);
        EXPECT_EQ(run("start " + payload({{"args", "1"}, {"serviceNameList", {kMaintenance}}})), 0) << c.what;
        EXPECT_EQ(state(kMaintenance), c.finalState) << c.what;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(printed(line)) << c.what << ": " << line << "\n" << output_;
        for (const std::string& line : c.absent)
            EXPECT_FALSE(printed(line)) << c.what << ": " << line << "\n" << output_;
    }
}

TEST_F(Ferrow, StopsDependentsFirst)
{
    // A service that is already stopped only gets a message.
    standin::putServiceRecord(kMaintenance, {{"state", SERVICE_STOPPED}});
    EXPECT_EQ(run("Stop " + payload({{"args", ""}, {"serviceNameList", {kMaintenance}}})), 0);
    EXPECT_TRUE(printed("Service is already stopped.\n")) << output_;

    // The upgrade service is listed as a dependent of maintenance. The journal must show the
    // upgrade service's ControlService before the maintenance service's.
    standin::putServiceRecord(kMaintenance, {{"state", SERVICE_RUNNING}, {"stopPolls", 2}, {"waitHint", 0}, {"dependents", {kUpgrade}}});
    standin::putServiceRecord(kUpgrade, {{"state", SERVICE_RUNNING}, {"stopPolls", 1}, {"waitHint", 500}});
    EXPECT_EQ(run("stop " + payload({{"args", ""}, {"serviceNameList", {kMaintenance}}})), 0);
    EXPECT_TRUE(printed("Service stopped successfully\n")) << output_;
    EXPECT_EQ(state(kMaintenance), SERVICE_STOPPED);
    EXPECT_EQ(state(kUpgrade), SERVICE_STOPPED);
    const auto stops = requests("ControlService");
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0]["service"], kUpgrade);
    EXPECT_EQ(stops[1]["service"], kMaintenance);

    // With two pending polls, the program prints the pending line twice before it reports success.
    standin::putServiceRecord(kMaintenance, {{"state", SERVICE_STOP_PENDING}, {"pendingPolls", 2}, {"waitHint", 2000}});
    EXPECT_EQ(run("stop " + payload({{"args", ""}, {"serviceNameList", {kMaintenance}}})), 0);
    EXPECT_TRUE(printed("Service stop pending...\nService stop pending...\nService stopped successfully.\n")) << output_;
}

TEST_F(Ferrow, BadWordsAndPayloadsEndWithZero)
{
    struct Case {
        std::string words;
        std::string line;
    };
    // Every case still exits with 0 and prints an error line. The cases are: invalid base64; a
    // top-level array; a missing args; a non-string service name; a numeric args; truncated JSON,
    // where the decoded text is echoed after "command: "; a missing payload word; and an unknown
    // command.
    const Case cases[] = {
        {"start @@@@", "json error: Input is not valid base64-encoded data., command: \n"},
        {"start " + payload(nlohmann::json::array()), "json error: "},
        {"start " + payload({{"serviceNameList", {kMaintenance}}}), "json error: "},
        {"start " + payload({{"args", "1"}, {"serviceNameList", {1}}}), "json error: "},
        {"start " + payload({{"args", 1}, {"serviceNameList", {kMaintenance}}}), "json error: "},
        {"start " + qm::encodeBase64("{\"args\":"), "command: {\"args\":"},
        {"start '\"'", "json error: "},
        {"start", "Incorrect number of arguments\n\n"},
        {"restart " + bothServices(), "Unknown command (restart)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.words), 0) << c.words;
        EXPECT_TRUE(printed(c.line)) << c.words << "\n" << output_;
    }
    // None of the bad inputs reached the service manager, because no service was opened or
    // started.
    EXPECT_TRUE(requests("StartService").empty());
    EXPECT_TRUE(requests("OpenService").empty());
    // An empty service list is accepted and exits with 0. It runs after the journal checks, so
    // those checks do not cover it.
    EXPECT_EQ(run("start " + payload({{"args", "1"}, {"serviceNameList", nlohmann::json::array()}})), 0);
}

TEST_F(Ferrow, NotElevatedItRelaunchesThroughRunas)
{
    standin::setMachineFact("elevated", false);
    // Not elevated, the program relaunches itself. The services still end up running, which shows
    // the relaunched copy did the work.
    EXPECT_EQ(run("start " + bothServices()), 0) << output_;
    EXPECT_EQ(state(kMaintenance), SERVICE_RUNNING);
    EXPECT_EQ(state(kUpgrade), SERVICE_RUNNING);

    // With no words, the program exits with 1 and names the problem.
    EXPECT_EQ(run(""), 1); // nothing to pass on
    EXPECT_TRUE(printed("Incorrect number of arguments")) << output_;

    standin::setMachineFact("runas", "decline");
    // When the relaunch is declined, the exit code is 5 and the Windows error 1223 is printed. The
    // service is left running.
    EXPECT_EQ(run("stop " + bothServices()), 5);
    EXPECT_TRUE(printed("exec failed, error code: 1223, The operation was canceled by the user.")) << output_;
    EXPECT_EQ(state(kMaintenance), SERVICE_RUNNING);

    standin::setMachineFact("elevated", true);
    standin::setMachineFact("checkTokenMembership", "fail"); // counts as not elevated
    // A failed membership check gives the same exit code 5 as a declined relaunch, and nothing is
    // stopped.
    EXPECT_EQ(run("stop " + bothServices()), 5);
    EXPECT_EQ(state(kMaintenance), SERVICE_RUNNING);
}
