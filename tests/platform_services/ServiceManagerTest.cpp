/*
 * Drives the service control calls against records written with standin::putServiceRecord. It
 * covers rights that depend on elevation, pending states that last a scripted number of status
 * queries, scripted failures, and dependents that hold a stop. It also checks a real program run
 * by a start, and the journal and servicetool command that show the records. The fixture keeps one
 * manager handle and one service handle: open replaces the service handle, query and start act on
 * the latest one, and TearDown closes what is left.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine/MachineRoot.h"
#include "platform/services/ServiceRecords.h"
#include "platform/win32.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"

namespace {

const std::wstring kMaintenance = L"OmbrixBrevan Maintenance Service";

class ServiceManager : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        // Each test starts from a stopped maintenance service with a 2000 ms wait hint; tests
        // needing other fields put a new record over it.
        standin::putServiceRecord("OmbrixBrevan Maintenance Service", {{"state", SERVICE_STOPPED}, {"waitHint", 2000}});
    }
    void TearDown() override
    {
        if (service_ != nullptr)
            CloseServiceHandle(service_);
        if (manager_ != nullptr)
            CloseServiceHandle(manager_);
    }

    SC_HANDLE open(const std::wstring& name, DWORD rights = SERVICE_ALL_ACCESS)
    {
        // The manager is opened once per test, with SC_MANAGER_CONNECT only, and reused by later
        // opens.
        if (manager_ == nullptr)
            manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        EXPECT_NE(manager_, nullptr);
        // Only the latest service handle stays live; after a failed open, service_ is null and
        // TearDown skips it.
        if (service_ != nullptr)
            CloseServiceHandle(service_);
        service_ = OpenServiceW(manager_, name.c_str(), rights);
        return service_;
    }

    SERVICE_STATUS_PROCESS query()
    {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        EXPECT_TRUE(QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                                         sizeof(status), &needed));
        return status;
    }

    BOOL start(std::vector<LPCWSTR> arguments = {})
    {
        return StartServiceW(service_, static_cast<DWORD>(arguments.size()), arguments.data());
    }

    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

} // namespace

TEST_F(ServiceManager, RightsBeyondQueryingNeedElevation)
{
    standin::setMachineFact("elevated", false);
    // Without elevation only querying is allowed. All-access on the manager, or start plus query
    // rights on a service, fails with ERROR_ACCESS_DENIED.
    EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(open(kMaintenance, SERVICE_START | SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_NE(open(kMaintenance, SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(query().dwCurrentState, SERVICE_STOPPED);
    EXPECT_FALSE(start());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)); // the handle does not allow it

    standin::setMachineFact("elevated", true);
    ASSERT_NE(open(L"ombrixbrevan MAINTENANCE service", SERVICE_START), nullptr); // any letter case
    EXPECT_TRUE(start());
    SERVICE_STATUS_PROCESS status{};
    // This handle holds SERVICE_START alone, so a status query through it is refused with
    // ERROR_ACCESS_DENIED.
    EXPECT_FALSE(QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                                      sizeof(status), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    EXPECT_EQ(open(L"Other Service"), nullptr);
    // A name with no record fails with ERROR_SERVICE_DOES_NOT_EXIST.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(ServiceManager, PendingStatesLastTheirScriptedQueries)
{
    standin::putServiceRecord("OmbrixBrevan Maintenance Service",
                              {{"state", SERVICE_STOPPED}, {"waitHint", 3000}, {"startPolls", 2}, {"stopPolls", 1}});
    ASSERT_NE(open(kMaintenance), nullptr);
    ASSERT_TRUE(start());
    struct Seen {
        DWORD state, checkPoint;
    };
    // Each query counts as one poll. The check point reads 1 and 2 while pending and drops to 0
    // once running, and the record's wait hint is reported every time.
    const Seen afterStart[] = {{SERVICE_START_PENDING, 1}, {SERVICE_START_PENDING, 2}, {SERVICE_RUNNING, 0}, {SERVICE_RUNNING, 0}};
    for (const Seen& seen : afterStart) {
        const SERVICE_STATUS_PROCESS status = query();
        EXPECT_EQ(status.dwCurrentState, seen.state);
        EXPECT_EQ(status.dwCheckPoint, seen.checkPoint);
        EXPECT_EQ(status.dwWaitHint, 3000u);
    }
    EXPECT_FALSE(start());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));

    SERVICE_STATUS stopped{};
    ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &stopped));
    // The control call itself returns the stop-pending status; the next query still shows it, and
    // the one after shows the service stopped.
    EXPECT_EQ(stopped.dwCurrentState, SERVICE_STOP_PENDING);
    EXPECT_EQ(query().dwCurrentState, SERVICE_STOP_PENDING);
    EXPECT_EQ(query().dwCurrentState, SERVICE_STOPPED);
    EXPECT_FALSE(ControlService(service_, SERVICE_CONTROL_STOP, &stopped));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
}

TEST_F(ServiceManager, ScriptedFailures)
{
    struct Case {
        nlohmann::json record;
        bool started;
        DWORD error;        // of the start request
        DWORD settledState; // after the start
        DWORD exitCode;
        DWORD checkPointLater;
    };
    // state 1 is SERVICE_STOPPED. startError refuses the start itself, and startExitCode lets the
    // start succeed but settle to stopped with that exit code. startPolls -1 keeps the start
    // pending with the check point at 0.
    const Case cases[] = {
        {{{"state", 1}, {"startError", ERROR_SERVICE_DISABLED}}, false, ERROR_SERVICE_DISABLED, SERVICE_STOPPED, 0, 0},
        {{{"state", 1}, {"startExitCode", ERROR_PROCESS_ABORTED}}, true, 0, SERVICE_STOPPED, ERROR_PROCESS_ABORTED, 0},
        // a start that never ends: the check point does not grow
        {{{"state", 1}, {"startPolls", -1}}, true, 0, SERVICE_START_PENDING, 0, 0},
    };
    for (const Case& c : cases) {
        standin::putServiceRecord("OmbrixBrevan Maintenance Service", c.record);
        ASSERT_NE(open(kMaintenance), nullptr);
        EXPECT_EQ(start(), c.started ? TRUE : FALSE) << c.record;
        if (!c.started) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        // The first query is discarded, so the state is read after the start has had one poll to
        // settle.
        query();
        const SERVICE_STATUS_PROCESS status = query();
        EXPECT_EQ(status.dwCurrentState, c.settledState) << c.record;
        EXPECT_EQ(status.dwWin32ExitCode, c.exitCode) << c.record;
        EXPECT_EQ(status.dwCheckPoint, c.checkPointLater) << c.record;
    }
}

TEST_F(ServiceManager, DependentsAreListedAndHoldTheStop)
{
    standin::putServiceRecord("OmbrixBrevan Maintenance Service",
                              {{"state", SERVICE_RUNNING}, {"dependents", {"Helper A", "Helper B", "Gone"}}});
    standin::putServiceRecord("Helper A", {{"state", SERVICE_RUNNING}, {"waitHint", 500}});
    standin::putServiceRecord("Helper B", {{"state", SERVICE_STOPPED}});
    ASSERT_NE(open(kMaintenance), nullptr);

    // count starts at 7 so the check below shows the call resets it to 0 when the buffer is too
    // small.
    DWORD needed = 0, count = 7;
    EXPECT_FALSE(EnumDependentServicesW(service_, SERVICE_ACTIVE, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(count, 0u);
    ASSERT_GT(needed, sizeof(ENUM_SERVICE_STATUSW));
    std::vector<BYTE> buffer(needed);
    auto* entries = reinterpret_cast<LPENUM_SERVICE_STATUSW>(buffer.data());
    ASSERT_TRUE(EnumDependentServicesW(service_, SERVICE_ACTIVE, entries, needed, &needed, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::wstring(entries[0].lpServiceName), L"Helper A");
    EXPECT_EQ(entries[0].ServiceStatus.dwCurrentState, SERVICE_RUNNING);
    EXPECT_EQ(entries[0].ServiceStatus.dwWaitHint, 500u);
    // With all states asked for, either success or ERROR_MORE_DATA is taken for a zero-size
    // buffer.
    ASSERT_TRUE(EnumDependentServicesW(service_, SERVICE_STATE_ALL, nullptr, 0, &needed, &count) ||
                GetLastError() == ERROR_MORE_DATA);

    SERVICE_STATUS status{};
    EXPECT_FALSE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEPENDENT_SERVICES_RUNNING));
    SC_HANDLE helper = OpenServiceW(manager_, L"Helper A", SERVICE_STOP | SERVICE_QUERY_STATUS);
    ASSERT_NE(helper, nullptr);
    EXPECT_TRUE(ControlService(helper, SERVICE_CONTROL_STOP, &status));
    EXPECT_FALSE(ControlService(service_, SERVICE_CONTROL_STOP, &status)); // the helper is still stopping
    SERVICE_STATUS_PROCESS helperStatus{};
    DWORD size = 0;
    // This single status query moves the helper from stop-pending to stopped, after which the
    // maintenance service can stop.
    ASSERT_TRUE(QueryServiceStatusEx(helper, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&helperStatus),
                                     sizeof(helperStatus), &size));
    EXPECT_EQ(helperStatus.dwCurrentState, SERVICE_STOPPED);
    CloseServiceHandle(helper);
    EXPECT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &status));

    // Replacing the record stops Helper A without a control call.
    standin::putServiceRecord("Helper A", {{"state", SERVICE_STOPPED}});
    EXPECT_TRUE(EnumDependentServicesW(service_, SERVICE_ACTIVE, nullptr, 0, &needed, &count)); // none active
    EXPECT_EQ(count, 0u);
}

TEST_F(ServiceManager, StartRunsTheProgramWithItsArgumentsAndStopEndsIt)
{
    const std::string marker = machine.root() + "/started.txt";
    standin::putServiceRecord("OmbrixBrevan Maintenance Service",
                              {{"state", SERVICE_STOPPED},
                               {"command", {"/bin/sh", "-c", "echo \"$0\" > '" + marker + "'; exec sleep 60"}}});
    ASSERT_NE(open(kMaintenance), nullptr);
    ASSERT_TRUE(start({L"12"}));
    const SERVICE_STATUS_PROCESS running = query();
    EXPECT_EQ(running.dwCurrentState, SERVICE_RUNNING);
    ASSERT_NE(running.dwProcessId, 0u);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, running.dwProcessId);
    ASSERT_NE(process, nullptr);
    // The shell writes the marker after the start returns, so it is polled for up to 500 rounds of
    // 10 ms.
    for (int i = 0; i < 500 && qmtest::TestMachine::readFile(marker).empty(); ++i)
        Sleep(10);
    EXPECT_EQ(qmtest::TestMachine::readFile(marker), "12\n");

    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
    CloseHandle(process);

    std::vector<std::string> requests;
    // Every request but OpenSCManager is kept. The status queries in this test leave no entry, or
    // the expected list would not match.
    for (const auto& entry : standin::readServiceJournal())
        if (entry["request"] == "StartService") {
            EXPECT_EQ(entry["service"], "OmbrixBrevan Maintenance Service");
            EXPECT_EQ(entry["arguments"], nlohmann::json({"12"}));
            requests.push_back(entry["request"]);
        } else if (entry["request"] != "OpenSCManager") {
            requests.push_back(entry["request"]);
        }
    EXPECT_EQ(requests, (std::vector<std::string>{"OpenService", "StartService", "ControlService"}));
}

TEST_F(ServiceManager, TheSeedingToolWritesAndShowsRecords)
{
    const std::string tool = "'" + qmtest::toolPath("servicetool") + "' ";
    std::string output;
    EXPECT_EQ(qmtest::runCommand(tool + "put 'Helper A' '{\"state\":4,\"waitHint\":700}'", output), 0);
    EXPECT_EQ(standin::readServiceRecords()["Helper A"]["waitHint"], 700);
    // show finds Helper A under a lower-case name, and the state 4 put above reads back as
    // SERVICE_RUNNING.
    EXPECT_EQ(qmtest::runCommand(tool + "show 'helper a'", output), 0);
    EXPECT_EQ(nlohmann::json::parse(output)["state"], SERVICE_RUNNING);
    ASSERT_NE(open(L"Helper A", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(qmtest::runCommand(tool + "journal", output), 0);
    EXPECT_NE(output.find("\"request\":\"OpenService\""), std::string::npos);
    struct Case {
        std::string words;
        int exitCode;
    };
    // Exit code 2 covers malformed use: an array as the record, a missing record, no words, or an
    // unknown verb. Exit code 1 covers a service with no record; stderr is discarded.
    const Case refused[] = {{"put X '[1]'", 2}, {"put X", 2}, {"show Nobody", 1}, {"", 2}, {"drop X", 2}};
    for (const Case& c : refused)
        EXPECT_EQ(qmtest::runCommand(tool + c.words + " 2>/dev/null", output), c.exitCode) << c.words;
}
