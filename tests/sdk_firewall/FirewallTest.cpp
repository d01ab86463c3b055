#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/machine/MachineRoot.h"
#include "platform/win32.h"
#include "tests/doubles/MaintenanceService/MaintenanceDouble.h"
#include "tests/sdk_lumbra/LumbraLibrary.h"
#include "tests/support/TestMachine.h"

namespace {

using Library = qmtest::LumbraLibrary;

class Firewall : public qmtest::MachineTest {
public:
    bool add(const char* path, const char* rule) const
    {
        // The exe path goes first and the rule name second, the same order the fields take in the
        // sent message.
        return library_.function<bool(const char*, const char*)>("AddFirewallAllowRuleForExe")(path, rule);
    }
    bool remove(const char* rule) const { return library_.function<bool(const char*)>("DeleteFirewallRule")(rule); }
    bool disable() const { return library_.function<bool()>("DisableWindowsFirewall")(); }
    bool enable() const { return library_.function<bool()>("EnableWindowsFirewall")(); }
    bool ruleExists(const char* rule) const
    {
        return library_.function<bool(const char*)>("IsFirewallRuleExists")(rule);
    }
    bool isDisabled() const { return library_.function<bool()>("IsFirewallDisabled")(); }

    // Polls up to 500 times, 10 ms apart, which is about 5 s, until the double holds at least
    // count messages. It then returns whatever the double holds, so a timeout shows up as a
    // mismatch in the caller's comparison rather than as a hang.
    static std::vector<std::string> waitForMessages(std::size_t count)
    {
        for (int i = 0; i < 500 && qmtest::MaintenanceDouble::messages().size() < count; ++i)
            Sleep(10);
        return qmtest::MaintenanceDouble::messages();
    }

protected:
    Library library_;
};

// One row of the sender table: the export call, the exact text the double must receive, and the
// two info lines the export logs before and after its liveness check.
struct Sender {
    std::function<bool(const Firewall&)> call;
    const char* message;
    const char* entryLine;
    const char* sentLine;
};

// The info line logged by the liveness check that every sender makes between its entry line and
// its sent line.
const char* const kLive = "bool __cdecl isMaintenanceServiceLive(void)";

} // namespace

// The expected texts show the framing: "Service_" plus the export name, then "+" followed by each
// field, and a closing "+\n" when there are fields. So an empty rule name gives
// "Service_DeleteFirewallRule++\n", and the rule name "N++" gives "+N+++".
TEST_F(Firewall, SendersPassTheirRequestToTheService)
{
    qmtest::MaintenanceDouble service;
    ASSERT_TRUE(service.serving());
    const Sender senders[] = {
        {[](const Firewall& f) { return f.add("C:\\Program Files\\a b.exe", "规则 R"); },
         "Service_AddFirewallAllowRuleForExe+C:\\Program Files\\a b.exe+规则 R+\n",
         "bool __cdecl AddFirewallAllowRuleForExe(const char *,const char *) | exePath:C:\\Program Files\\a b.exe, "
         "ruleName:规则 R",
         "MaintenanceService is running, sending AddFirewallAllowRuleForExe msg to Service"},
        {[](const Firewall& f) { return f.remove("R"); }, "Service_DeleteFirewallRule+R+\n",
         "bool __cdecl DeleteFirewallRule(const char *) | ruleName:R",
         "MaintenanceService is running, sending DeleteFirewallRule msg to Service"},
        {[](const Firewall& f) { return f.remove(""); }, "Service_DeleteFirewallRule++\n",
         "bool __cdecl DeleteFirewallRule(const char *) | ruleName:",
         "MaintenanceService is running, sending DeleteFirewallRule msg to Service"},
        // A '+' in a real path or name goes out as it is.
        {[](const Firewall& f) { return f.add("C:\\Program Files\\Notepad++\\notepad++.exe", "N++"); },
         "Service_AddFirewallAllowRuleForExe+C:\\Program Files\\Notepad++\\notepad++.exe+N+++\n",
         "bool __cdecl AddFirewallAllowRuleForExe(const char *,const char *) | exePath:C:\\Program "
         "Files\\Notepad++\\notepad++.exe, ruleName:N++",
         "MaintenanceService is running, sending AddFirewallAllowRuleForExe msg to Service"},
        {[](const Firewall& f) { return f.remove("a+b"); }, "Service_DeleteFirewallRule+a+b+\n",
         "bool __cdecl DeleteFirewallRule(const char *) | ruleName:a+b",
         "MaintenanceService is running, sending DeleteFirewallRule msg to Service"},
        // The switches carry no line feed.
        {[](const Firewall& f) { return f.disable(); }, "Service_DisableWindowsFirewall",
         "bool __cdecl DisableWindowsFirewall(void) | DisableWindowsFirewall",
         "MaintenanceService is running, sending DisableWindowsFirewall msg to Service"},
        {[](const Firewall& f) { return f.enable(); }, "Service_EnableWindowsFirewall",
         "bool __cdecl EnableWindowsFirewall(void) | EnableWindowsFirewall",
         "MaintenanceService is running, sending EnableWindowsFirewall msg to Service"},
    };
    std::vector<std::string> expectedMessages;
    std::vector<std::string> expectedLines;
    for (const Sender& sender : senders) {
        // The double serves one client at a time, so each sender waits until the double is free
        // before its call.
        ASSERT_TRUE(qmtest::MaintenanceDouble::waitUntilFree()) << sender.message;
        EXPECT_TRUE(sender.call(*this)) << sender.message;
        expectedMessages.push_back(sender.message);
        // The whole list so far is compared after each call, so a dropped or repeated message
        // fails at the sender that caused it.
        EXPECT_EQ(waitForMessages(expectedMessages.size()), expectedMessages);
        // Each sender adds three info lines in this order: its entry line, the liveness line, and
        // its sent line.
        expectedLines.insert(expectedLines.end(), {sender.entryLine, kLive, sender.sentLine});
    }
    library_.unload();
    EXPECT_EQ(qmtest::lumbraLogTexts("info"), expectedLines);
}

TEST_F(Firewall, SendersRefuseFieldsThatWouldChangeTheRequest)
{
    qmtest::MaintenanceDouble service;
    ASSERT_TRUE(service.serving());
    // Each call has a null field or a CR or LF that would start another request line; the first
    // one would put a disable request on a line of its own.
    const std::function<bool(const Firewall&)> calls[] = {
        [](const Firewall& f) { return f.add("C:\\a.exe", "R\nService_DisableWindowsFirewall"); },
        [](const Firewall& f) { return f.add("C:\\a.exe\r", "R"); },
        [](const Firewall& f) { return f.add(nullptr, "R"); },
        [](const Firewall& f) { return f.add("C:\\a.exe", nullptr); },
        [](const Firewall& f) { return f.remove(nullptr); },
        [](const Firewall& f) { return f.remove("a\r\nb"); },
    };
    for (const auto& call : calls)
        EXPECT_FALSE(call(*this));
    // The refusal comes before the liveness check, so nothing reaches the double and no check is
    // counted.
    EXPECT_TRUE(qmtest::MaintenanceDouble::messages().empty());
    EXPECT_EQ(qmtest::MaintenanceDouble::livenessChecks(), 0u);
    library_.unload();
    const auto errors = qmtest::lumbraLogTexts("error");
    // Each refused call logs one error line; only the first and last texts are checked word for
    // word.
    ASSERT_EQ(errors.size(), std::size(calls));
    EXPECT_EQ(errors[0], "AddFirewallAllowRuleForExe: a null argument, or one holding CR or LF, is not sent");
    EXPECT_EQ(errors[5], "DeleteFirewallRule: a null argument, or one holding CR or LF, is not sent");
}

// No double is created here, so each liveness check finds no service and each sender returns
// false.
TEST_F(Firewall, SendersFailWhileTheServiceIsDown)
{
    EXPECT_FALSE(add("C:\\a.exe", "R"));
    EXPECT_FALSE(remove("R"));
    EXPECT_FALSE(disable());
    EXPECT_FALSE(enable());
    EXPECT_TRUE(qmtest::MaintenanceDouble::messages().empty());
    library_.unload();
    std::size_t notRunning = 0;
    for (const std::string& line : qmtest::lumbraLogTexts("info"))
        notRunning += line == "MaintenanceService is not running";
    // One not-running line is expected for each of the four senders.
    EXPECT_EQ(notRunning, 4u);
}

TEST_F(Firewall, RuleExistsAsksThePolicy)
{
    standin::writeMachineJson("firewall.json", {{"rules", {"R", "规则", "R2"}}});
    struct Case {
        const char* name;
        bool exists;
    };
    const Case cases[] = {
        {"R", true},
        {"r", false}, // names compare exactly
        {"规则", true},
        {"Q", false},
        {"", false}, // asked for, and no rule has the empty name
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(ruleExists(c.name), c.exists) << c.name;
        // Each query logs one info line: the name in brackets, then one word for present and
        // another for absent.
        expected.push_back(std::string("检查规则是否存在: [") + c.name + "] " + (c.exists ? "存在" : "不存在"));
    }
    library_.unload();
    EXPECT_EQ(qmtest::lumbraLogTexts("info"), expected);
}

TEST_F(Firewall, RuleExistsIsFalseOnEveryFailure)
{
    struct Case {
        const char* failing; // the failing policy call, or "" for none
        const char* name;
        const char* line;
    };
    // A null name is rejected before the policy is touched. A failing create or get_Rules logs its
    // own error, while a failing Item is logged as an ordinary miss.
    const Case cases[] = {
        {"", nullptr, "检查规则是否存在, ruleName = null"},
        {"create", "R", "检查规则是否存在, CoCreateInstance error"},
        {"get_Rules", "R", "检查规则是否存在, get_Rules error"},
        {"Item", "R", "检查规则是否存在: [R] 不存在"},
    };
    for (const Case& c : cases) {
        // The file is rewritten for each case so that only that case's policy call fails; "" fails
        // none.
        standin::writeMachineJson("firewall.json", {{"rules", nlohmann::json::array({"R"})},
                                                   {"failing", nlohmann::json::array({c.failing})}});
        EXPECT_FALSE(ruleExists(c.name)) << c.failing;
    }
    // A thread the host keeps in the multithreaded apartment.
    bool answer = true;
    // The thread joins the multithreaded apartment first, so the library's own apartment setup on
    // it is logged as failing and the query answers false.
    std::thread host([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        answer = ruleExists("R");
        CoUninitialize();
    });
    host.join();
    // answer starts as true, so the check fails if the thread never assigns it.
    EXPECT_FALSE(answer);
    library_.unload();
    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back(c.line);
    // The thread's line comes after all the case lines because it runs after the loop.
    expected.push_back("检查规则是否存在, CoInitializeEx error");
    EXPECT_EQ(qmtest::lumbraLogTexts("info"), expected);
}

// currentProfiles is a mask of profile bits, and the firewall counts as off only when every
// profile in the mask has enabled set to false. For example, mask 6 (2 and 4) with both off gives
// true, mask 6 with only "2" listed as off gives false, and mask 2 with "4" off gives false.
TEST_F(Firewall, DisabledOnlyWhenTheCurrentProfilesReportOff)
{
    struct Case {
        nlohmann::json firewall;
        bool disabled;
        const char* line;
    };
    // A failing read of the profile types or of the enabled state reports the firewall as on and
    // logs the normal on line; only a failing create logs an error line instead.
    const Case cases[] = {
        {nlohmann::json::object(), false, "检查防火墙状态:开启"},
        {{{"currentProfiles", 2}, {"enabled", {{"2", false}}}}, true, "检查防火墙状态:已关闭"},
        {{{"currentProfiles", 2}, {"enabled", {{"2", true}, {"4", false}}}}, false, "检查防火墙状态:开启"},
        {{{"currentProfiles", 6}, {"enabled", {{"2", false}, {"4", false}}}}, true, "检查防火墙状态:已关闭"},
        {{{"currentProfiles", 6}, {"enabled", {{"2", false}}}}, false, "检查防火墙状态:开启"},
        // The state cannot be read: counted as on.
        {{{"enabled", {{"2", false}}}, {"failing", nlohmann::json::array({"get_FirewallEnabled"})}}, false, "检查防火墙状态:开启"},
        {{{"enabled", {{"2", false}}}, {"failing", nlohmann::json::array({"get_CurrentProfileTypes"})}}, false, "检查防火墙状态:开启"},
        {{{"enabled", {{"2", false}}}, {"failing", nlohmann::json::array({"create"})}}, false, "检查防火墙状态:CoCreateInstance error"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        standin::writeMachineJson("firewall.json", c.firewall);
        EXPECT_EQ(isDisabled(), c.disabled) << c.firewall.dump();
        expected.push_back(c.line);
    }
    standin::writeMachineJson("firewall.json", {{"enabled", {{"2", false}}}});
    bool answer = true;
    // The same multithreaded-apartment setup as in the rule query: the library logs its apartment
    // error and reports the firewall as on.
    std::thread host([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        answer = isDisabled();
        CoUninitialize();
    });
    host.join();
    EXPECT_FALSE(answer);
    expected.push_back("检查防火墙状态:CoInitializeEx error");
    library_.unload();
    EXPECT_EQ(qmtest::lumbraLogTexts("info"), expected);
}
