/*
 * Checks that MonitorFromWindow and GetDpiForMonitor answer from the "display" machine fact. The
 * dpi is 96 when none usable is set, and a failing call or a missing monitor leaves the outputs
 * unwritten.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/machine/MachineRoot.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

namespace {

using MonitorsTest = qmtest::MachineTest;

TEST_F(MonitorsTest, TheMonitorsDpiComesFromTheDisplayFact)
{
    struct Case {
        const char* name;
        nlohmann::json display;
        bool monitor;
        HRESULT result;
        UINT dpi;
    } cases[] = {
        {"no fact: 96", nullptr, true, S_OK, 96},
        {"set", {{"dpi", 144}}, true, S_OK, 144},
        {"zero as it stands", {{"dpi", 0}}, true, S_OK, 0},
        {"failing call", {{"dpi", 144}, {"dpiResult", E_ACCESSDENIED}}, true, E_ACCESSDENIED, 7},
        {"no monitor", {{"monitor", false}}, false, E_INVALIDARG, 7},
        {"not a number: 96", {{"dpi", "big"}}, true, S_OK, 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(standin::setMachineFact("display", c.display));
        HMONITOR monitor = MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTONEAREST);
        EXPECT_EQ(monitor != nullptr, c.monitor);
        // The value 7 shows whether the call wrote its outputs: on failure both stay 7, on success
        // both carry the dpi.
        UINT dpiX = 7, dpiY = 7;
        EXPECT_EQ(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY), c.result);
        EXPECT_EQ(dpiX, c.dpi);
        EXPECT_EQ(dpiY, c.dpi);
    }
    HMONITOR monitor = MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY);
    UINT dpi = 0;
    // A null dpiY pointer, or a dpi type outside the enumeration, returns E_INVALIDARG.
    EXPECT_EQ(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi, nullptr), E_INVALIDARG);
    EXPECT_EQ(GetDpiForMonitor(monitor, static_cast<MONITOR_DPI_TYPE>(5), &dpi, &dpi), E_INVALIDARG);
}

} // namespace
