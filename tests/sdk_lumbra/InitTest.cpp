/*
 * Tests mainInit: how it reads paths from its JSON argument, the tables it makes at those paths,
 * and how it starts the services through the Ferrow.exe double when the maintenance service is not
 * live. The LumbraInit fixture sets a machine clock fact and keeps one library loaded per test.
 * ferrowRuns reads the double's record of each run, one JSON line per run. logged looks for one
 * exact log text. The results seen here are 0 on success, -1 on bad input and 5 when the start
 * fails.
 */
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "sdk/base64/Base64.h"
#include "tests/doubles/MaintenanceService/MaintenanceDouble.h"
#include "tests/sdk_lumbra/LumbraLibrary.h"
#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"

namespace {

class LumbraInit : public qmtest::MachineTest {
protected:
    // The clock fact makes machine time run faster than real time, so the 60 s start timeout in
    // FailedStartsGiveFive passes quickly.
    void SetUp() override { standin::setMachineFact("clockSpeed", 100); }

    // The folder of the Ferrow.exe double, Windows form, with its trailing backslash.
    static std::string ferrowDoubleFolder()
    {
        // The trailing backslash is needed because the library glues the program's name straight
        // onto cppPath.
        return standin::toWindowsPathUtf8(qmtest::toolPath("doubles")) + "\\";
    }

    static std::string initWith(const std::string& cppPath)
    {
        // All three paths are given, so a non-empty cppPath makes mainInit test the service and
        // start it if needed.
        return nlohmann::json({{"hostConfPath", "C:\\Data\\host.db"}, {"electronDbPath", "C:\\Data\\electron.db"},
                               {"cppPath", cppPath}})
            .dump();
    }

    static std::vector<nlohmann::json> ferrowRuns()
    {
        std::vector<nlohmann::json> runs;
        // A missing record file reads as no runs, and each line must be valid JSON or parse
        // throws.
        std::ifstream in(standin::machineFile("ferrow-double.jsonl"));
        std::string line;
        while (std::getline(in, line))
            runs.push_back(nlohmann::json::parse(line));
        return runs;
    }

    static bool logged(const std::string& level, const std::string& text)
    {
        const auto texts = qmtest::lumbraLogTexts(level);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    qmtest::LumbraLibrary library_;
};

// The service-name list in the form the error lines print it.
const std::string kServices = R"(["OmbrixBrevan Maintenance Service", "OmbrixBrevan Upgrade Service"])";

} // namespace

TEST_F(LumbraInit, KeepsPathsAndMakesTables)
{
    qmtest::MaintenanceDouble service;
    struct Case {
        const char* json;
        int result;
        std::vector<std::string> errors;
    };
    // Only hostConfPath is required. A missing electronDbPath or cppPath logs an error but still
    // returns 0, while a null electronDbPath logs nothing. Input that is not an object reads as a
    // missing hostConfPath, text that does not parse is masked as ***, and a member of the wrong
    // type logs the whole params text.
    const Case cases[] = {
        {R"({"hostConfPath":"C:\\Data\\host.db"})", 0, {"electronDbPath not found", "cppPath not found"}},
        {R"({"hostConfPath":"C:\\Data\\host.db","electronDbPath":"C:\\Data\\e.db","cppPath":""})", 0, {}},
        {R"({"hostConfPath":"C:\\Data\\host.db","electronDbPath":null,"cppPath":""})", 0, {}},
        {R"({"electronDbPath":"C:\\Data\\e.db"})", -1, {"hostConfPath not found"}},
        {R"([1])", -1, {"hostConfPath not found"}},
        {"not json", -1, {"mainInit failed, params: ***"}}, // a text that does not parse is not shown
        {R"({"hostConfPath":5})", -1, {"mainInit failed, params: {\"hostConfPath\":5}"}},
        {R"({"hostConfPath":"C:\\Data\\host.db","cppPath":7})", -1, {"electronDbPath not found",
                                                                      "mainInit failed, params: {\"hostConfPath\":\"C:\\\\Data\\\\host.db\",\"cppPath\":7}"}},
        {nullptr, -1, {"mainInit failed, params: "}},
    };
    std::vector<std::string> errors;
    for (const Case& c : cases) {
        EXPECT_EQ(library_.call("mainInit", c.json), c.result) << (c.json ? c.json : "NULL");
        errors.insert(errors.end(), c.errors.begin(), c.errors.end());
    }
    library_.unload();
    EXPECT_EQ(qmtest::lumbraLogTexts("error"), errors);
    // Every case has an empty or missing cppPath, so no case tests the service or runs the double.
    EXPECT_EQ(qmtest::MaintenanceDouble::livenessChecks(), 0u); // no service test without a cppPath
    EXPECT_TRUE(ferrowRuns().empty());
    // The tables were made at the mapped paths on drive C.
    EXPECT_TRUE(std::ifstream(machine.driveC() + "/Data/host.db").good());
    EXPECT_TRUE(std::ifstream(machine.driveC() + "/Data/e.db").good());
}

TEST_F(LumbraInit, RunningServicesAreNotStarted)
{
    qmtest::MaintenanceDouble maintenance;
    qmtest::UpgradeDouble upgrade;
    // Both services are running, so mainInit returns 0 without running the double.
    EXPECT_EQ(library_.call("mainInit", initWith(ferrowDoubleFolder()).c_str()), 0);
    EXPECT_TRUE(ferrowRuns().empty());
    for (int i = 0; i < 500 && qmtest::MaintenanceDouble::livenessChecks() == 0; ++i)
        // The double notes a connection once the client has closed it; real time, as the
        // machine's clock runs faster here.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(qmtest::MaintenanceDouble::livenessChecks(), 1u);
}

TEST_F(LumbraInit, StartsFerrowWhenTheMaintenanceServiceIsDown)
{
    qmtest::UpgradeDouble upgrade; // running upgrade service alone is not enough
    standin::writeMachineJson("ferrow-double.json", {{"exitCode", 3}});
    // The double exits with code 3 and no service comes up, so mainInit returns 5 and logs that
    // exit code.
    EXPECT_EQ(library_.call("mainInit", initWith(ferrowDoubleFolder()).c_str()), 5);
    const auto runs = ferrowRuns();
    ASSERT_EQ(runs.size(), 1u);
    // The run record is the double's argument list: its name, "start", and the base64 of a JSON
    // text naming both services.
    const std::string payload = qm::encodeBase64(
        R"({"args":"1","serviceNameList":["OmbrixBrevan Maintenance Service","OmbrixBrevan Upgrade Service"]})");
    EXPECT_EQ(runs[0], nlohmann::json({"Ferrow.exe", "start", payload}));
    library_.unload();
    EXPECT_TRUE(logged("error", "Service " + kServices + " 启动失败，退出码: 3"));
    EXPECT_TRUE(logged("info", "scPath: " + ferrowDoubleFolder() + "Ferrow.exe"));
    EXPECT_TRUE(logged("info", "启动Ferrow.exe 成功 cmd: Ferrow.exe start " + payload));
}

TEST_F(LumbraInit, FailedStartsGiveFive)
{
    const std::string folder = ferrowDoubleFolder();
    // without its trailing backslash the program's name is glued to the folder's
    EXPECT_EQ(library_.call("mainInit", initWith(folder.substr(0, folder.size() - 1)).c_str()), 5);
    // The glued path names no program, so no run is recorded.
    EXPECT_TRUE(ferrowRuns().empty());

    standin::writeMachineJson("ferrow-double.json", {{"hang", true}});
    EXPECT_EQ(library_.call("mainInit", initWith(folder).c_str()), 5); // 60 s of machine time

    standin::writeMachineJson("ferrow-double.json", {{"exitCode", 0}}); // and no service comes up
    EXPECT_EQ(library_.call("mainInit", initWith(folder).c_str()), 5);
    // The hanging run and the run with exit code 0 are recorded; the glued path never ran.
    EXPECT_EQ(ferrowRuns().size(), 2u);
    library_.unload();
    const auto errors = qmtest::lumbraLogTexts("error");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].rfind("启动Ferrow.exe 失败 cmd: Ferrow.exe start ", 0), 0u);
    // The launch error line ends with the last error of the failed launch.
    EXPECT_EQ(errors[0].substr(errors[0].size() - 14), ", lasterror: 2");
    EXPECT_EQ(errors[1], "Service " + kServices + " 启动超时");
    // In the third case the double exits 0, but no pipe comes up to wait on.
    EXPECT_EQ(errors[2].rfind("MaintenanceService WaitNamedPipe failed, errorMsg: ", 0), 0u);
    const auto info = qmtest::lumbraLogTexts("info");
    // Across the three calls, the not-running retry line appears exactly 20 times.
    EXPECT_EQ(std::count(info.begin(), info.end(), "MaintenanceService is not running, retry..."), 20);
}
