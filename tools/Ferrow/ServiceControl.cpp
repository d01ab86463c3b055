/*
 * Drives the Windows service control manager for one service per call. startService and
 * stopService each open a manager connection and a service handle into the shared members, query
 * SERVICE_STATUS_PROCESS, sleep and re-query while the service is pending, and close both handles
 * before returning. stopDependentServices works on the handles they hold open. Start first waits
 * out a stop in progress, then passes one start argument and waits while the start is pending.
 * Stop waits out a pending stop, stops active dependents, sends the stop control and polls, all
 * under a 30 s limit counted from the call.
 */
#include "tools/Ferrow/ServiceControl.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/text/TextConversion.h"

namespace qm {
namespace {

// The limit is in milliseconds and is compared with unsigned GetTickCount differences. Those
// differences stay right across a tick-count wrap.
constexpr DWORD kStopLimitMs = 30000;
constexpr DWORD kStartRights = SERVICE_START | SERVICE_QUERY_STATUS;
// SERVICE_ENUMERATE_DEPENDENTS is needed because stopDependentServices enumerates on this same
// handle.
constexpr DWORD kStopRights = SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS;

// A reported wait hint of 0 would make the stop loops spin: they sleep at least 1 s.
DWORD reportedHint(DWORD waitHint)
{
    return waitHint == 0 ? 1000 : waitHint;
}

bool queryHandle(SC_HANDLE service, SERVICE_STATUS_PROCESS& status)
{
    DWORD needed = 0;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                                sizeof(status), &needed) != FALSE;
}

// Stops one dependent and waits (within the limit counted from `since`) until it is stopped.
bool stopDependent(SC_HANDLE manager, LPCWSTR name, DWORD since)
{
    SC_HANDLE dependent = OpenServiceW(manager, name, SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (dependent == nullptr)
        return false;
    SERVICE_STATUS_PROCESS status{};
    // The stop control fills in status, so the loop runs only while the dependent reports a state
    // other than stopped. A rejected control returns false at once.
    bool stopped = ControlService(dependent, SERVICE_CONTROL_STOP, reinterpret_cast<LPSERVICE_STATUS>(&status)) != FALSE;
    while (stopped && status.dwCurrentState != SERVICE_STOPPED) {
        Sleep(reportedHint(status.dwWaitHint));
        // A failed query, or a dependent still not stopped after the limit, ends the loop with
        // false.
        if (!queryHandle(dependent, status) ||
            (status.dwCurrentState != SERVICE_STOPPED && GetTickCount() - since > kStopLimitMs))
            stopped = false;
    }
    CloseServiceHandle(dependent);
    return stopped;
}

} // namespace

DWORD pendingPause(DWORD waitHint)
{
    // For example a hint of 30000 ms gives 3000 ms, 4000 gives 1000, and 200000 gives 10000.
    return std::clamp<DWORD>(waitHint / 10, 1000, 10000);
}

// substr copies a shorter args whole, so an empty args gives an empty start argument.
ServiceControl::ServiceControl(const std::wstring& args) : startArgument_(args.substr(0, 2))
{
}

bool ServiceControl::openManager()
{
    // Connect rights suffice here, because the rights for the service itself are asked in
    // openService.
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    return manager_ != nullptr;
}

bool ServiceControl::openService(const std::string& name, DWORD rights)
{
    service_ = OpenServiceW(manager_, utf8ToWide(name).c_str(), rights);
    return service_ != nullptr;
}

bool ServiceControl::query(SERVICE_STATUS_PROCESS& status) const
{
    return queryHandle(service_, status);
}

void ServiceControl::closeHandles()
{
    // Both handles are reset to null, so the next operation can reopen them and a second call
    // closes nothing twice.
    if (service_ != nullptr)
        CloseServiceHandle(service_);
    if (manager_ != nullptr)
        CloseServiceHandle(manager_);
    service_ = nullptr;
    manager_ = nullptr;
}

bool ServiceControl::waitWhileStopPending(SERVICE_STATUS_PROCESS& status, int& result)
{
    DWORD start = GetTickCount();
    // A rising check point resets the timer. With no progress for longer than the current wait
    // hint the wait fails with -6. For example, with a 4000 ms hint the pauses are 1000 ms, and it
    // fails after more than 4 s without a new check point.
    DWORD checkPoint = status.dwCheckPoint;
    while (status.dwCurrentState == SERVICE_STOP_PENDING) {
        Sleep(pendingPause(status.dwWaitHint));
        if (!query(status)) {
            result = -5;
            return false;
        }
        if (status.dwCheckPoint > checkPoint) {
            start = GetTickCount();
            checkPoint = status.dwCheckPoint;
        } else if (GetTickCount() - start > status.dwWaitHint) {
            spdlog::info("Timeout waiting for service to stop\n");
            result = -6;
            return false;
        }
    }
    return true;
}

void ServiceControl::waitWhileStartPending(SERVICE_STATUS_PROCESS& status)
{
    DWORD start = GetTickCount();
    DWORD checkPoint = status.dwCheckPoint;
    while (status.dwCurrentState == SERVICE_START_PENDING) {
        Sleep(pendingPause(status.dwWaitHint));
        // A failed query or a timeout only ends the wait; startService judges by the last status
        // it read.
        if (!query(status))
            return;
        if (status.dwCheckPoint > checkPoint) {
            start = GetTickCount();
            checkPoint = status.dwCheckPoint;
        } else if (GetTickCount() - start > status.dwWaitHint) {
            return;
        }
    }
}

int ServiceControl::startService(const std::string& name)
{
    if (!openManager())
        return -1;
    if (!openService(name, kStartRights)) {
        closeHandles();
        return -2;
    }
    SERVICE_STATUS_PROCESS status{};
    if (!query(status)) {
        closeHandles();
        return -3;
    }
    // Running, start-pending and any other state count as success, with no start attempted.
    if (status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_STOP_PENDING) {
        closeHandles();
        return 0;
    }
    int result = 0;
    // Only a stop-pending service actually waits; a stopped one passes straight through.
    if (!waitWhileStopPending(status, result)) {
        closeHandles();
        return result;
    }
    spdlog::info("isLogin: {}", wideToUtf8(startArgument_));
    // A single argument string, the two-character start argument, is handed to the service.
    LPCWSTR argument = startArgument_.c_str();
    if (!StartServiceW(service_, 1, &argument)) {
        closeHandles();
        return -7;
    }
    // A fresh status is needed, because the one in hand still describes the service before the
    // start.
    if (!query(status)) {
        closeHandles();
        return -8;
    }
    waitWhileStartPending(status);
    // The outcome is only logged: a service that never reached running still gives 0.
    if (status.dwCurrentState == SERVICE_RUNNING) {
        spdlog::info("Service started successfully.");
    } else {
        spdlog::error("Service not started. \n");
        spdlog::error("  Current State: {}, Exit Code: {}, Check Point: {}, Wait Hint: {}", status.dwCurrentState,
                      status.dwWin32ExitCode, status.dwCheckPoint, status.dwWaitHint);
    }
    closeHandles();
    return 0;
}

bool ServiceControl::waitUntilStopped(SERVICE_STATUS_PROCESS& status, DWORD since)
{
    while (status.dwCurrentState != SERVICE_STOPPED) {
        // This wait sleeps the whole wait hint, 1 s when the hint is 0. It measures against the
        // overall limit from since, not against check points.
        Sleep(reportedHint(status.dwWaitHint));
        if (!query(status)) {
            std::printf("QueryServiceStatusEx failed (%lu)\n", static_cast<unsigned long>(GetLastError()));
            return false;
        }
        if (status.dwCurrentState == SERVICE_STOPPED)
            break;
        if (GetTickCount() - since > kStopLimitMs) {
            std::printf("Wait timed out\n");
            return false;
        }
    }
    return true;
}

void ServiceControl::stopService(const std::string& name)
{
    // One start time covers the pending wait, the stop control and the final wait. Dependents
    // count their limit from when they are enumerated.
    const DWORD since = GetTickCount();
    if (!openManager()) {
        std::printf("OpenSCManager failed (%lu)\n", static_cast<unsigned long>(GetLastError()));
        return;
    }
    SERVICE_STATUS_PROCESS status{};
    if (!openService(name, kStopRights)) {
        std::printf("OpenService failed (%lu)\n", static_cast<unsigned long>(GetLastError()));
    } else if (!query(status)) {
        std::printf("QueryServiceStatusEx failed (%lu)\n", static_cast<unsigned long>(GetLastError()));
    } else if (status.dwCurrentState == SERVICE_STOPPED) {
        std::printf("Service is already stopped.\n");
    } else {
        // A stop already in progress is waited out against the same overall limit.
        while (status.dwCurrentState == SERVICE_STOP_PENDING) {
            std::printf("Service stop pending...\n");
            Sleep(pendingPause(status.dwWaitHint));
            if (!query(status)) {
                std::printf("QueryServiceStatusEx failed (%lu)\n", static_cast<unsigned long>(GetLastError()));
                break;
            }
            if (status.dwCurrentState == SERVICE_STOPPED) {
                std::printf("Service stopped successfully.\n");
                break;
            }
            if (GetTickCount() - since > kStopLimitMs) {
                std::printf("Service stop timed out.\n");
                break;
            }
        }
        // After that wait, the stop control goes only to a service that is neither stopped nor
        // still stopping. A pending stop that timed out is left alone.
        if (status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_STOP_PENDING) {
            // The result of stopping the dependents is not checked; the stop control is sent
            // either way.
            stopDependentServices();
            if (!ControlService(service_, SERVICE_CONTROL_STOP, reinterpret_cast<LPSERVICE_STATUS>(&status)))
                std::printf("ControlService failed (%lu)\n", static_cast<unsigned long>(GetLastError()));
            else if (waitUntilStopped(status, since))
                std::printf("Service stopped successfully\n");
        }
    }
    // Flushed so that the printed outcome reaches standard output before the call returns.
    std::fflush(stdout);
    closeHandles();
}

bool ServiceControl::stopDependentServices()
{
    const DWORD since = GetTickCount();
    DWORD needed = 0;
    DWORD count = 0;
    // A probe with no buffer. Success means there are no active dependents; otherwise
    // ERROR_MORE_DATA puts the size in needed.
    if (EnumDependentServicesW(service_, SERVICE_ACTIVE, nullptr, 0, &needed, &count))
        return true;
    if (GetLastError() != ERROR_MORE_DATA)
        return false;
    // The buffer holds the ENUM_SERVICE_STATUSW records and the names they point to, so it must
    // live through the loop.
    std::vector<BYTE> buffer(needed, 0);
    auto* dependents = reinterpret_cast<LPENUM_SERVICE_STATUSW>(buffer.data());
    if (!EnumDependentServicesW(service_, SERVICE_ACTIVE, dependents, needed, &needed, &count))
        return false;
    // The first dependent that fails ends the loop with false, and the ones after it are not
    // stopped.
    for (DWORD i = 0; i < count; ++i)
        if (!stopDependent(manager_, dependents[i].lpServiceName, since))
            return false;
    return true;
}

} // namespace qm
