#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

using qmtest::MachineTest;

namespace {

// Returns "<failed>" on an error, or when 4096 units did not hold the whole name, so tests compare
// a single string.
std::wstring moduleName(HMODULE module)
{
    wchar_t buffer[4096];
    const DWORD length = GetModuleFileNameW(module, buffer, 4096);
    return length == 0 || length >= 4096 ? L"<failed>" : std::wstring(buffer, length);
}

std::string runningProgram()
{
    // The Linux path of this executable, read from the /proc/self/exe link.
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

} // namespace

TEST_F(MachineTest, RunningProgramIsNamedInWindowsForm)
{
    const std::wstring expected = standin::toWindowsPath(runningProgram());
    // In its Windows form the program lies on the Z: drive.
    ASSERT_EQ(expected.substr(0, 3), L"Z:\\");
    EXPECT_EQ(moduleName(nullptr), expected);
    EXPECT_EQ(moduleName(GetModuleHandleW(nullptr)), expected);
    // Any address inside the program names it too.
    EXPECT_EQ(moduleName(standin::moduleOfAddress(reinterpret_cast<const void*>(&moduleName))), expected);
}

TEST_F(MachineTest, SharedObjectIsNamedByAnAddressInsideIt)
{
    // strlen lies inside libc, so its address finds libc's module.
    const HMODULE libc = standin::moduleOfAddress(reinterpret_cast<const void*>(&std::strlen));
    ASSERT_NE(libc, nullptr);
    const std::wstring name = moduleName(libc);
    const std::string linuxPath = standin::toLinuxPath(name);
    EXPECT_EQ(std::filesystem::path(linuxPath).filename(), "libc.so.6");
    EXPECT_TRUE(std::filesystem::equivalent(linuxPath, "/lib/x86_64-linux-gnu/libc.so.6"));
}

TEST_F(MachineTest, ModuleNameIsCutToTheBuffer)
{
    const std::wstring full = moduleName(nullptr);
    const DWORD length = static_cast<DWORD>(full.size());
    struct Case {
        DWORD size;
        DWORD result;
        std::wstring text;
        DWORD error;
    };
    // A buffer too small still gets a NUL-terminated name cut to size - 1 units. The call then
    // returns the size and sets ERROR_INSUFFICIENT_BUFFER; a size of 1 leaves only the terminator.
    const Case cases[] = {
        {length + 1, length, full, ERROR_SUCCESS},
        {length, length, full.substr(0, length - 1), ERROR_INSUFFICIENT_BUFFER},
        {5, 5, full.substr(0, 4), ERROR_INSUFFICIENT_BUFFER},
        {1, 1, L"", ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& c : cases) {
        std::wstring buffer(c.size, L'#');
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.result) << c.size;
        EXPECT_EQ(std::wstring(buffer.c_str()), c.text) << c.size;
        EXPECT_EQ(GetLastError(), c.error) << c.size;
    }
}

TEST_F(MachineTest, UnknownModulesAndProgramsOffTheDrivesFail)
{
    int onTheStack = 0;
    wchar_t buffer[MAX_PATH];
    // An address on the stack lies in no module.
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(&onTheStack), buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // With Z: gone, the program's path has no Windows form.
    ASSERT_TRUE(standin::removeDrive('Z'));
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(GetModuleHandleW(L"other.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
}
