#include <algorithm>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/pipe/PipeMessenger.h"
#include "platform/machine/MachineRoot.h"
#include "platform/win32.h"
#include "sdk/base64/Base64.h"
#include "tests/doubles/MaintenanceService/MaintenanceDouble.h"
#include "tests/doubles/MaintenanceService/ServicePipe.h"
#include "tests/sdk_lumbra/LumbraLibrary.h"
#include "tests/support/TestMachine.h"

namespace {

const char* const kInit = R"({"hostConfPath":"C:\\Data\\host.db"})";

class LumbraLogin : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        standin::setMachineFact("serviceAccount", ::getpwuid(::geteuid())->pw_name); // the doubles' user
        ASSERT_EQ(library_.call("mainInit", kInit), 0);
    }

    // mainLogin, then waits until the double has taken the message (when one is expected).
    int login(const char* json, std::size_t messagesAfter)
    {
        const int result = library_.call("mainLogin", json);
        for (int i = 0; i < 500 && qmtest::MaintenanceDouble::messages().size() < messagesAfter; ++i)
            Sleep(10);
        WaitNamedPipeW(PipeMessenger::maintenancePipeName().c_str(), 5000);
        return result;
    }

    static std::string loginMessage(const nlohmann::json& object)
    {
        return "Service_LoginCloud:" + qm::encodeBase64(object.dump()) + ":\n";
    }

    qmtest::LumbraLibrary library_;
};

} // namespace

TEST_F(LumbraLogin, SendsTheLoginWithTheHostDatabasePath)
{
    qmtest::MaintenanceDouble service;
    ASSERT_TRUE(service.serving());
    struct Case {
        const char* json;
        int result;
        nlohmann::json sent; // null: nothing sent
    };
    const Case cases[] = {
        {R"({"b":1,"a":"x"})", 0, {{"a", "x"}, {"b", 1}, {"hostConfigDbPath", "C:\\Data\\host.db"}}},
        {R"({"hostConfigDbPath":"old","userId":"7"})", 0, {{"hostConfigDbPath", "C:\\Data\\host.db"}, {"userId", "7"}}},
        {"null", 0, {{"hostConfigDbPath", "C:\\Data\\host.db"}}},
        {R"({"name":"张三"})", 0, {{"hostConfigDbPath", "C:\\Data\\host.db"}, {"name", "张三"}}},
        {"not json", -1, nullptr},
        {"[1,2]", -1, nullptr},
        {"5", -1, nullptr},
        {"", -1, nullptr},
        {nullptr, -1, nullptr},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        if (!c.sent.is_null())
            expected.push_back(loginMessage(c.sent));
        EXPECT_EQ(login(c.json, expected.size()), c.result) << (c.json ? c.json : "NULL");
    }
    EXPECT_EQ(qmtest::MaintenanceDouble::messages(), expected);
    // Like the service, the double keeps every member in brevanConfig.
    EXPECT_EQ(getConfigValue("name"), "张三");
    EXPECT_EQ(getConfigValue("b"), "1");
    EXPECT_EQ(getConfigValue("hostConfigDbPath"), "C:\\Data\\host.db");
}

TEST_F(LumbraLogin, SecretsStayOutOfTheLog)
{
    qmtest::MaintenanceDouble service;
    EXPECT_EQ(login(R"({"token":"tk-5150","user":{"password":"pw-5150"},"userId":"7"})", 1), 0);
    EXPECT_EQ(login(R"({"token":"tk-5150",)", 1), -1);
    EXPECT_EQ(getConfigValue("token"), "tk-5150");
    library_.unload();
    const auto info = qmtest::lumbraLogTexts("info");
    EXPECT_NE(std::find(info.begin(), info.end(),
                        R"(int __cdecl mainLogin(const char *) | {"token":"***","user":{"password":"***"},"userId":"7"})"),
              info.end());
    for (const std::string& line : qmtest::lumbraLogLines())
        EXPECT_EQ(line.find("5150"), std::string::npos) << line;
    const std::string error = qmtest::lumbraLogTexts("error").back(); // after mainInit's two
    EXPECT_EQ(error.rfind("mainLogin() json parsing error: "), 0u);
    EXPECT_EQ(error.substr(error.size() - 13), ", params: ***");
}

TEST_F(LumbraLogin, OnlyTheServiceAccountGetsTheLogin)
{
    EXPECT_EQ(login(R"({"token":"t"})", 0), 5); // no service
    qmtest::MaintenanceDouble squatter;
    standin::setMachineFact("serviceAccount", "nobody"); // the pipe's server is not the service
    EXPECT_EQ(login(R"({"token":"t"})", 0), 5);
    EXPECT_TRUE(qmtest::MaintenanceDouble::messages().empty());
    EXPECT_EQ(getConfigValue("token"), "");
    library_.unload();
    const auto errors = qmtest::lumbraLogTexts("error"); // after mainInit's two
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[2], "MaintenanceService pipe is not served by the service account, message not sent");
    const auto info = qmtest::lumbraLogTexts("info");
    EXPECT_EQ(std::count(info.begin(), info.end(), "MaintenanceService is not running"), 1);
}

// A service that takes the connection but drops it without reading: the write of a login too
// large for the connection's buffers fails, and the login is not reported as sent.
TEST_F(LumbraLogin, AFailedWriteIsNoSuccess)
{
    qmtest::ServicePipe liveness(PipeMessenger::maintenanceLivePipeName(), "live.jsonl", nullptr);
    HANDLE pipe = PipeMessenger::createServerPipe(PipeMessenger::maintenancePipeName());
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    std::thread dropper([pipe] {
        if (ConnectNamedPipe(pipe, nullptr)) {
            Sleep(300);
            DisconnectNamedPipe(pipe);
        }
    });
    const std::string login = nlohmann::json({{"userId", "7"}, {"avatar", std::string(1 << 20, 'a')}}).dump();
    EXPECT_EQ(library_.call("mainLogin", login.c_str()), 5);
    dropper.join();
    CloseHandle(pipe);
    library_.unload();
    const auto info = qmtest::lumbraLogTexts("info");
    // the pipe opened: the failure is the write's
    EXPECT_EQ(std::count(info.begin(), info.end(), "MaintenanceService is running, sending login msg to Service"), 1);
}

// Logins in quick succession while the service runs (2 ms apart; the outer client's come tens
// of milliseconds after its start's probe): each one's liveness probe and request come right
// after other clients' connections (another program probing the service every 5 ms, one
// holding its request pipe in pulses), and the library never retries an open. The service keeps
// instances listening, so every login and every probe gets in.
TEST_F(LumbraLogin, QuickAndOverlappingClientsAllReachTheService)
{
    qmtest::MaintenanceDouble service;
    ASSERT_TRUE(service.serving());
    std::atomic<bool> done{false};
    std::atomic<int> probesRefused{0};
    std::thread prober([&] {
        for (int i = 0; i < 100; ++i) {
            HANDLE pipe = PipeMessenger::openPipe(PipeMessenger::maintenanceLivePipeName());
            if (pipe == INVALID_HANDLE_VALUE)
                ++probesRefused;
            else
                PipeMessenger::closePipe(pipe);
            Sleep(5);
        }
    });
    std::thread holder([&done] {
        for (int i = 0; i < 200 && !done; ++i) {
            HANDLE pipe = PipeMessenger::openPipe(PipeMessenger::maintenancePipeName());
            Sleep(20);
            if (pipe != INVALID_HANDLE_VALUE)
                PipeMessenger::closePipe(pipe);
        }
    });
    constexpr int kLogins = 30;
    std::vector<int> results;
    for (int i = 0; i < kLogins; ++i) {
        results.push_back(library_.call("mainLogin", R"({"token":"t","userId":"7"})"));
        Sleep(2);
    }
    done = true;
    prober.join();
    holder.join();
    EXPECT_EQ(results, std::vector<int>(kLogins, 0));
    EXPECT_EQ(probesRefused, 0);
    for (int i = 0; i < 500 && qmtest::MaintenanceDouble::messages().size() < kLogins; ++i)
        Sleep(10);
    EXPECT_EQ(qmtest::MaintenanceDouble::messages().size(), static_cast<size_t>(kLogins));
}
