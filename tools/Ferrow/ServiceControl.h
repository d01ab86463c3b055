// Starting and stopping one service at a time through the service manager, with the waits
// the manager's check points and wait hints ask for.
#pragma once

#include <string>

#include "platform/win32.h"

namespace qm {

class ServiceControl {
public:
    // The start argument given to every started service: the first two characters of args.
    explicit ServiceControl(const std::wstring& args);

    // 0, or -1 manager, -2 service, -3 first query, -5 query while stopping, -6 the stop did not
    // end, -7 start request, -8 query after the start request failed.
    int startService(const std::string& name);
    // Prints its outcome to standard output.
    void stopService(const std::string& name);
    bool stopDependentServices();

    const std::wstring& startArgument() const { return startArgument_; }

private:
    bool openManager();
    bool openService(const std::string& name, DWORD rights);
    bool query(SERVICE_STATUS_PROCESS& status) const;
    void closeHandles();
    bool waitWhileStopPending(SERVICE_STATUS_PROCESS& status, int& result);
    void waitWhileStartPending(SERVICE_STATUS_PROCESS& status);
    bool waitUntilStopped(SERVICE_STATUS_PROCESS& status, DWORD since);

    std::wstring startArgument_;
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

// The sleep between two status queries of a pending service: a tenth of the wait hint, at
// least 1 s and at most 10 s.
DWORD pendingPause(DWORD waitHint);

} // namespace qm
