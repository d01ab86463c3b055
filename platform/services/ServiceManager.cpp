/*
 * Opens service manager and service handles and reports a service's status from its JSON record. A
 * ServiceHandle with an empty service name is the manager. OpenSCManagerW and OpenServiceW both go
 * through openHandle, which grants rights beyond the open sets only to an elevated process; later
 * calls check a handle's rights through serviceHandle or allows. QueryServiceStatusEx advances the
 * record's pending state under the records lock and writes it back, so each status query counts as
 * one poll of a start or stop. It then builds its answer with statusOf.
 */
#include "platform/services/Services.h"

#include <cstring>

#include "platform/services/ServiceHandle.h"
#include "platform/services/ServiceRecords.h"
#include "platform/system/Elevation.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

// Rights that any user has on the manager and on a service.
constexpr DWORD kOpenManagerRights = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS |
                                     READ_CONTROL | GENERIC_READ;
// Rights a service handle gets without elevation; SERVICE_START and SERVICE_STOP are not among
// them, so starting or stopping needs an elevated process.
constexpr DWORD kOpenServiceRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS |
                                     SERVICE_INTERROGATE | READ_CONTROL | GENERIC_READ;

// A handle of the service (empty: the manager) with the rights, when the process may have
// them: rights beyond the open ones need elevation. Null with ERROR_ACCESS_DENIED otherwise.
SC_HANDLE openHandle(const std::string& service, DWORD desiredAccess, DWORD openRights)
{
    // Any requested bit outside the open set needs elevation; the handle then keeps exactly the
    // rights that were requested.
    if ((desiredAccess & ~openRights) != 0 && !processElevated()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return reinterpret_cast<SC_HANDLE>(registerHandle(std::make_shared<ServiceHandle>(service, desiredAccess)));
}

} // namespace

std::shared_ptr<ServiceHandle> serviceHandle(SC_HANDLE handle, DWORD rights)
{
    auto object = lookUpHandleAs<ServiceHandle>(reinterpret_cast<HANDLE>(handle));
    // A manager handle has an empty service name, so it is refused here just like an unknown
    // handle.
    if (!object || object->service().empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!object->allows(rights)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object;
}

void advancePendingState(nlohmann::json& record)
{
    const DWORD state = record.value("state", SERVICE_STOPPED);
    if (state != SERVICE_START_PENDING && state != SERVICE_STOP_PENDING)
        return;
    // With pendingPolls 2 after a start, the first query leaves 1 and check point 1, the second 0
    // and check point 2, and the third settles to running with check point 0.
    const int polls = record.value("pendingPolls", 0);
    if (polls < 0)
        return; // never ends
    if (polls > 0) {
        record["pendingPolls"] = polls - 1;
        record["checkPoint"] = record.value("checkPoint", 0u) + 1;
        return;
    }
    // settlesTo wins when present, e.g. stopped after a start with an exit code; without it a
    // start settles to running and a stop to stopped.
    record["state"] = record.value("settlesTo", state == SERVICE_START_PENDING ? SERVICE_RUNNING : SERVICE_STOPPED);
    record["checkPoint"] = 0;
    record.erase("pendingPolls");
    record.erase("settlesTo");
}

SERVICE_STATUS statusOf(const nlohmann::json& record)
{
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = record.value("state", SERVICE_STOPPED);
    // Stop is the only control accepted, and only while running, matching ControlService.
    status.dwControlsAccepted = status.dwCurrentState == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwWin32ExitCode = record.value("exitCode", 0u);
    status.dwCheckPoint = record.value("checkPoint", 0u);
    status.dwWaitHint = record.value("waitHint", 0u);
    return status;
}

} // namespace standin

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess)
{
    // Every call is journaled, even those refused below.
    standin::journalServiceRequest({{"request", "OpenSCManager"}, {"access", desiredAccess}});
    // Only the local machine is served; any non-empty machine name fails.
    if (machineName != nullptr && *machineName != 0) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return nullptr;
    }
    // A null database name means the active database; any other name fails.
    if (databaseName != nullptr && std::wstring(databaseName) != SERVICES_ACTIVE_DATABASEW) {
        SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
        return nullptr;
    }
    return standin::openHandle(std::string(), desiredAccess, standin::kOpenManagerRights);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess)
{
    auto object = standin::lookUpHandleAs<standin::ServiceHandle>(reinterpret_cast<HANDLE>(manager));
    // Services are opened only through a manager handle, whose service name is empty.
    if (!object || !object->service().empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (serviceName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string asked = standin::utf16ToUtf8(serviceName);
    standin::journalServiceRequest({{"request", "OpenService"}, {"service", asked}, {"access", desiredAccess}});
    // The request was journaled before the rights check and the lookup, so refused and unknown
    // names appear in the journal too.
    if (!object->allows(SC_MANAGER_CONNECT)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // The name is matched without regard to letter case, and the handle keeps the record's own
    // spelling, which later lookups by exact key use.
    const std::string name = standin::findServiceName(standin::readServiceRecords(), asked);
    if (name.empty()) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    return standin::openHandle(name, desiredAccess, standin::kOpenServiceRights);
}

BOOL CloseServiceHandle(SC_HANDLE handle)
{
    // Only service and manager handles are closed here; any other handle yields FALSE without
    // being touched.
    if (!standin::lookUpHandleAs<standin::ServiceHandle>(reinterpret_cast<HANDLE>(handle)))
        return FALSE;
    return CloseHandle(reinterpret_cast<HANDLE>(handle));
}

BOOL QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE infoLevel, LPBYTE buffer, DWORD bufferSize,
                          LPDWORD bytesNeeded)
{
    auto object = standin::serviceHandle(service, SERVICE_QUERY_STATUS);
    if (!object)
        return FALSE;
    if (infoLevel != SC_STATUS_PROCESS_INFO) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    // The needed size is reported before the buffer check, so a first call without a buffer learns
    // it.
    if (bytesNeeded != nullptr)
        *bytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
    if (buffer == nullptr || bufferSize < sizeof(SERVICE_STATUS_PROCESS)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    nlohmann::json record;
    // The record is advanced and written back under the lock, so each concurrent query counts as
    // its own poll.
    const bool read = standin::changeServiceRecords([&](nlohmann::json& services) {
        if (!services.contains(object->service()))
            return false;
        standin::advancePendingState(services[object->service()]);
        record = services[object->service()];
        return true;
    });
    if (!read || record.is_null()) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return FALSE;
    }
    const SERVICE_STATUS status = standin::statusOf(record);
    SERVICE_STATUS_PROCESS full{};
    // SERVICE_STATUS matches the leading fields of SERVICE_STATUS_PROCESS, so the copy fills those
    // and the rest are set below or stay zero.
    std::memcpy(&full, &status, sizeof(status));
    // A stopped service reports process id 0 even if the record still holds one.
    full.dwProcessId = full.dwCurrentState == SERVICE_STOPPED ? 0 : record.value("processId", 0u);
    std::memcpy(buffer, &full, sizeof(full));
    return TRUE;
}
