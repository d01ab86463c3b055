/*
 * Answers SetProcessDpiAwareness once per process and journals every call with its value and
 * result in the shell event log.
 */
#include "platform/shell/DpiAwareness.h"

#include <atomic>

#include "platform/shelllog/ShellEventLog.h"

namespace {

std::atomic<bool> awarenessSet{false};

HRESULT resultOf(PROCESS_DPI_AWARENESS value)
{
    if (value < PROCESS_DPI_UNAWARE || value > PROCESS_PER_MONITOR_DPI_AWARE)
        return E_INVALIDARG;
    // exchange sets the flag and returns its old value in one step, so of racing valid calls just
    // one gets S_OK; an invalid value never sets it.
    return awarenessSet.exchange(true) ? E_ACCESSDENIED : S_OK;
}

} // namespace

HRESULT SetProcessDpiAwareness(PROCESS_DPI_AWARENESS value)
{
    const HRESULT result = resultOf(value);
    standin::recordShellEvent({{"event", "SetProcessDpiAwareness"},
                               {"value", static_cast<int>(value)},
                               {"result", static_cast<long long>(result)}});
    return result;
}
