/*
 * Checks that FindResourceW, LoadResource and SizeofResource look in the table of the module the
 * handle names, with a null handle meaning the program, and that a freed module's handle no longer
 * finds anything.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

namespace {

using ResourcesTest = qmtest::MachineTest;

// Returns the resource bytes as a string, or "error " and the last error code when the resource is
// not found, so found and missing cases compare the same way.
std::string resourceText(HMODULE module, WORD id, LPCWSTR type)
{
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (resource == nullptr)
        return "error " + std::to_string(GetLastError());
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    return std::string(bytes, SizeofResource(module, resource));
}

TEST_F(ResourcesTest, EachModuleFindsItsOwnTableByHandle)
{
    const std::wstring path = standin::toWindowsPath(QM_SHARED_STANDIN_MODULE);
    // The module is not loaded yet, so there is no handle.
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    std::wstring shouted = path;
    for (wchar_t& unit : shouted)
        unit = unit >= L'a' && unit <= L'z' ? static_cast<wchar_t>(unit - L'a' + L'A') : unit;
    EXPECT_EQ(GetModuleHandleW(shouted.c_str()), module); // by full path, any letter case
    EXPECT_EQ(GetModuleHandleW(L"qm_shared_standin_module.dll"), nullptr); // bare names are not looked for

    // Type names match in any letter case, and a null handle and the program's own handle find the
    // same table. A missing id and a missing type each give their own error.
    struct Case {
        HMODULE module;
        WORD id;
        LPCWSTR type;
        std::string text;
    } cases[] = {
        {module, 7, L"text", "resource of the module\n"},
        {module, 8, MAKEINTRESOURCEW(10), "resource of the program\n"},
        {nullptr, 7, L"TEXT", "resource of the program\n"},
        {GetModuleHandleW(nullptr), 7, L"TEXT", "resource of the program\n"},
        {module, 9, L"TEXT", "error " + std::to_string(ERROR_RESOURCE_NAME_NOT_FOUND)},
        {module, 7, L"PNG", "error " + std::to_string(ERROR_RESOURCE_TYPE_NOT_FOUND)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resourceText(c.module, c.id, c.type), c.text) << c.id;

    HRSRC programs = FindResourceW(nullptr, MAKEINTRESOURCEW(7), L"TEXT");
    EXPECT_EQ(LoadResource(module, programs), nullptr); // another module's resource
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SizeofResource(module, programs), 0u);

    // After FreeLibrary the old handle finds nothing, and the path no longer names a loaded
    // module.
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(7), L"TEXT"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
}

} // namespace
