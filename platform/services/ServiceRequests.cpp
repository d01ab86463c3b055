/*
 * Starts and stops services and lists a service's dependents by acting on the JSON service
 * records. Each request is journaled first, then checked and applied through changeRecord, which
 * edits a copy of one record under the records lock and writes it back only when the step
 * succeeds. A start moves the record to start pending, then runs the record's command, if any,
 * after the lock is released, and stores its process id with a second change. A stop moves the
 * record to stop pending and ends that process. The pending states settle only as status queries
 * advance them.
 */
#include "platform/services/Services.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/process/CreateProcess.h"
#include "platform/process/Processes.h"
#include "platform/services/ServiceHandle.h"
#include "platform/services/ServiceRecords.h"
#include "platform/text/CodePages.h"

namespace {

bool isPending(DWORD state)
{
    // Pause and continue states count too, though only start and stop pending are set here; a stop
    // in any of these states is refused.
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_CONTINUE_PENDING ||
           state == SERVICE_PAUSE_PENDING;
}

// Runs the record's program with the start arguments; its output goes nowhere, like a
// service's. The process id, or 0 when there is no program or it cannot start.
DWORD runServiceProgram(const nlohmann::json& command, const std::vector<std::wstring>& startArguments)
{
    // The first word must be a string because it names the program; non-string words after it are
    // dropped.
    if (!command.is_array() || command.empty() || !command[0].is_string())
        return 0;
    std::vector<std::wstring> arguments;
    for (const auto& word : command)
        if (word.is_string())
            arguments.push_back(standin::utf8ToUtf16(word.get<std::string>()));
    // Start arguments follow the record's words, so the command's first word is also the first
    // argument.
    arguments.insert(arguments.end(), startArguments.begin(), startArguments.end());
    const int nullDevice = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // All three standard streams go to the null device; the descriptor is closed once the program
    // has been started with it.
    const int descriptors[3] = {nullDevice, nullDevice, nullDevice};
    PROCESS_INFORMATION started{};
    const bool ok = standin::startProgram(command[0].get<std::string>(), arguments, descriptors, {}, started);
    if (nullDevice >= 0)
        ::close(nullDevice);
    if (!ok)
        return 0;
    // Only the process id is kept; the handles are closed, and a stop opens the process again by
    // its id.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return started.dwProcessId;
}

void endServiceProgram(DWORD processId)
{
    // Id 0 means no program ran, so there is nothing to end; a failure to open or terminate the
    // process is not reported.
    if (processId == 0)
        return;
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
    if (process != nullptr) {
        TerminateProcess(process, 0);
        CloseHandle(process);
    }
}

// A change of one record under the records' lock: the step returns the error code (0 for
// success) and may change the record.
DWORD changeRecord(const std::string& name, const std::function<DWORD(nlohmann::json& services, nlohmann::json& record)>& step)
{
    // If the service is missing, the change returns false, nothing is written and this default is
    // the result; a failing step likewise returns its own error with nothing written.
    // ERROR_CANTWRITE covers records that cannot be locked, read or written.
    DWORD error = ERROR_SERVICE_DOES_NOT_EXIST;
    const bool done = standin::changeServiceRecords([&](nlohmann::json& services) {
        if (!services.contains(name))
            return false;
        // The step edits a copy, so a step that fails halfway leaves the stored record as it was.
        nlohmann::json record = services[name];
        error = step(services, record);
        if (error != ERROR_SUCCESS)
            return false;
        services[name] = record;
        return true;
    });
    return done ? error : ERROR_CANTWRITE;
}

bool hasActiveDependent(const nlohmann::json& services, const nlohmann::json& record)
{
    // Dependents that are not strings or have no record are ignored; any state other than stopped,
    // pending ones included, counts as active.
    for (const auto& dependent : record.value("dependents", nlohmann::json::array())) {
        if (!dependent.is_string() || !services.contains(dependent.get<std::string>()))
            continue;
        if (services[dependent.get<std::string>()].value("state", SERVICE_STOPPED) != SERVICE_STOPPED)
            return true;
    }
    return false;
}

BOOL failWith(DWORD error)
{
    if (error == ERROR_SUCCESS)
        return TRUE;
    SetLastError(error);
    return FALSE;
}

} // namespace

BOOL StartServiceW(SC_HANDLE service, DWORD argumentCount, LPCWSTR* arguments)
{
    auto object = standin::serviceHandle(service, SERVICE_START);
    if (!object)
        return FALSE;
    std::vector<std::wstring> startArguments;
    nlohmann::json journaled = nlohmann::json::array();
    // A null array gives no arguments whatever the count, and a null entry becomes an empty
    // string.
    for (DWORD i = 0; arguments != nullptr && i < argumentCount; ++i) {
        startArguments.emplace_back(arguments[i] != nullptr ? arguments[i] : L"");
        journaled.push_back(standin::utf16ToUtf8(startArguments.back()));
    }
    // Journaled before any check, so refused starts appear in the journal too.
    standin::journalServiceRequest({{"request", "StartService"}, {"service", object->service()}, {"arguments", journaled}});
    nlohmann::json command;
    const DWORD error = changeRecord(object->service(), [&](nlohmann::json&, nlohmann::json& record) -> DWORD {
        // Only a stopped service can start; a pending or running one is refused with
        // ERROR_SERVICE_ALREADY_RUNNING.
        if (record.value("state", SERVICE_STOPPED) != SERVICE_STOPPED)
            return ERROR_SERVICE_ALREADY_RUNNING;
        // A scripted startError fails the start and leaves the record unchanged.
        if (const DWORD scripted = record.value("startError", 0u); scripted != 0)
            return scripted;
        const DWORD exitCode = record.value("startExitCode", 0u);
        record["state"] = SERVICE_START_PENDING;
        record["pendingPolls"] = record.value("startPolls", 0);
        // With startPolls 1 and startExitCode 5, the first status query shows start pending with
        // check point 1, and the second shows stopped with exit code 5.
        record["settlesTo"] = exitCode != 0 ? SERVICE_STOPPED : SERVICE_RUNNING;
        // Writing the exit code on every start clears one left by an earlier start.
        record["exitCode"] = exitCode;
        record["checkPoint"] = 0;
        // The command is taken inside the lock but run after it, so the program starts without the
        // records locked.
        command = record.value("command", nlohmann::json());
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS)
        return failWith(error);
    // The start succeeds even when there is no command or it fails to run; the process id is
    // stored by a second change whose error is ignored.
    if (const DWORD processId = runServiceProgram(command, startArguments); processId != 0) {
        changeRecord(object->service(), [&](nlohmann::json&, nlohmann::json& record) -> DWORD {
            record["processId"] = processId;
            return ERROR_SUCCESS;
        });
    }
    return TRUE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status)
{
    // Only the stop control is served, and it is checked before the handle, so any other control
    // fails with ERROR_INVALID_SERVICE_CONTROL even on a bad handle.
    if (control != SERVICE_CONTROL_STOP) {
        SetLastError(ERROR_INVALID_SERVICE_CONTROL);
        return FALSE;
    }
    auto object = standin::serviceHandle(service, SERVICE_STOP);
    if (!object)
        return FALSE;
    standin::journalServiceRequest({{"request", "ControlService"}, {"service", object->service()}, {"control", control}});
    DWORD processId = 0;
    nlohmann::json after;
    const DWORD error = changeRecord(object->service(), [&](nlohmann::json& services, nlohmann::json& record) -> DWORD {
        const DWORD state = record.value("state", SERVICE_STOPPED);
        // Refusals come in this order: not running, still pending, then dependents that are not
        // stopped.
        if (state == SERVICE_STOPPED)
            return ERROR_SERVICE_NOT_ACTIVE;
        if (isPending(state))
            return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
        if (hasActiveDependent(services, record))
            return ERROR_DEPENDENT_SERVICES_RUNNING;
        record["state"] = SERVICE_STOP_PENDING;
        record["pendingPolls"] = record.value("stopPolls", 0);
        record["settlesTo"] = SERVICE_STOPPED;
        record["checkPoint"] = 0;
        // The process id is taken and cleared inside the lock, and the program is ended only after
        // the lock is released.
        processId = record.value("processId", 0u);
        record["processId"] = 0;
        // The returned status is stop pending even with stopPolls 0; the next status query settles
        // it to stopped.
        after = record;
        return ERROR_SUCCESS;
    });
    if (error != ERROR_SUCCESS)
        return failWith(error);
    endServiceProgram(processId);
    if (status != nullptr)
        *status = standin::statusOf(after);
    return TRUE;
}

BOOL EnumDependentServicesW(SC_HANDLE service, DWORD serviceState, LPENUM_SERVICE_STATUSW services, DWORD bufferSize,
                            LPDWORD bytesNeeded, LPDWORD servicesReturned)
{
    auto object = standin::serviceHandle(service, SERVICE_ENUMERATE_DEPENDENTS);
    if (!object)
        return FALSE;
    // serviceState must be SERVICE_ACTIVE, SERVICE_INACTIVE or both.
    if (bytesNeeded == nullptr || servicesReturned == nullptr || serviceState == 0 || serviceState > SERVICE_STATE_ALL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    standin::journalServiceRequest({{"request", "EnumDependentServices"}, {"service", object->service()}});
    // The records are read once, and dependents are listed in the order of the record's dependents
    // array.
    const nlohmann::json records = standin::readServiceRecords();
    std::vector<std::pair<std::wstring, SERVICE_STATUS>> found;
    DWORD needed = 0;
    const nlohmann::json own = records.value(object->service(), nlohmann::json::object());
    for (const auto& dependent : own.value("dependents", nlohmann::json::array())) {
        if (!dependent.is_string() || !records.contains(dependent.get<std::string>()))
            continue;
        const SERVICE_STATUS status = standin::statusOf(records[dependent.get<std::string>()]);
        const bool active = status.dwCurrentState != SERVICE_STOPPED;
        // A dependent is kept when its activity matches a requested bit: with SERVICE_ACTIVE
        // alone, stopped dependents are skipped.
        if (!((serviceState & SERVICE_ACTIVE) != 0 && active) && !((serviceState & SERVICE_INACTIVE) != 0 && !active))
            continue;
        found.emplace_back(standin::utf8ToUtf16(dependent.get<std::string>()), status);
        // Each entry needs its struct plus two copies of the name, each with a null: for "Db" that
        // is sizeof(ENUM_SERVICE_STATUSW) plus 12 bytes.
        needed += static_cast<DWORD>(sizeof(ENUM_SERVICE_STATUSW) + 2 * (found.back().first.size() + 1) * sizeof(WCHAR));
    }
    *servicesReturned = 0;
    *bytesNeeded = needed;
    // Without a buffer the call succeeds only when nothing matches; in either case bytesNeeded
    // gives the size to retry with.
    if (services == nullptr ? needed > 0 : bufferSize < needed) {
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    // The names are packed after the array of structs in the caller's buffer, and the string
    // pointers point there.
    auto* text = reinterpret_cast<WCHAR*>(reinterpret_cast<BYTE*>(services) + found.size() * sizeof(ENUM_SERVICE_STATUSW));
    for (size_t i = 0; i < found.size(); ++i) {
        const std::wstring& name = found[i].first;
        // The display name is the service name again, stored as a separate copy.
        for (LPWSTR* field : {&services[i].lpServiceName, &services[i].lpDisplayName}) {
            std::memcpy(text, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
            *field = text;
            text += name.size() + 1;
        }
        services[i].ServiceStatus = found[i].second;
    }
    *servicesReturned = static_cast<DWORD>(found.size());
    return TRUE;
}
