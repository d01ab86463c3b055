/*
 * Serves the single monitor and the desktop window as addresses of two file-scope integers, unique
 * fixed handles that are never read through, and takes monitor presence and DPI from the "display"
 * machine fact.
 */
#include "platform/shell/Monitors.h"

#include <nlohmann/json.hpp>

#include "platform/machine/MachineRoot.h"

namespace {

constexpr UINT kDefaultDpi = 96;

int desktopWindow;
int primaryMonitor;

nlohmann::json displayFact()
{
    const nlohmann::json fact = standin::machineFact("display");
    return fact.is_object() ? fact : nlohmann::json::object();
}

// A member of the fact that is a number, or the default.
template <typename Number>
Number factNumber(const nlohmann::json& fact, const char* name, Number fallback)
{
    const auto found = fact.find(name);
    // A member of any other kind, such as "dpi": "120", yields the fallback.
    return found != fact.end() && found->is_number() ? found->get<Number>() : fallback;
}

} // namespace

HWND GetDesktopWindow()
{
    return &desktopWindow;
}

HMONITOR MonitorFromWindow(HWND, DWORD)
{
    const nlohmann::json fact = displayFact();
    const auto present = fact.find("monitor");
    // The window and flags are ignored; only a "monitor" member equal to false removes the
    // monitor.
    return present == fact.end() || *present != false ? &primaryMonitor : nullptr;
}

HRESULT GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE dpiType, UINT* dpiX, UINT* dpiY)
{
    if (monitor != &primaryMonitor || dpiX == nullptr || dpiY == nullptr || dpiType < MDT_EFFECTIVE_DPI ||
        dpiType > MDT_RAW_DPI)
        return E_INVALIDARG;
    const nlohmann::json fact = displayFact();
    const HRESULT result = factNumber<HRESULT>(fact, "dpiResult", S_OK);
    // Only failing codes are returned; a non-failing "dpiResult" such as S_FALSE still ends in
    // S_OK with the DPI written.
    if (FAILED(result))
        return result;
    *dpiX = *dpiY = factNumber<UINT>(fact, "dpi", kDefaultDpi);
    return S_OK;
}
