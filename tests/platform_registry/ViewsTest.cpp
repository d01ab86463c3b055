// The merged classes view, the 32-bit view, elevation and read-denied keys.
#include <gtest/gtest.h>

#include "platform/machine/MachineRoot.h"
#include "platform/win32.h"
#include "tests/platform_registry/RegistryTestSupport.h"
#include "tests/support/TestMachine.h"

using namespace regtest;

namespace {

// Both prefixes end in a separator, so a relative classes path can be appended directly.
const std::wstring kUserClasses = L"Software\\Classes\\";
const std::wstring kMachineClasses = L"SOFTWARE\\Classes\\";

class RegistryViews : public qmtest::MachineTest {};

TEST_F(RegistryViews, ClassesRootReadsTheUsersClassesOverTheMachines)
{
    ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, kMachineClasses + L"CLSID\\{Both}", L"", L"machine"), ERROR_SUCCESS);
    ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, kMachineClasses + L"CLSID\\{Both}", L"OnlyMachine", L"m"), ERROR_SUCCESS);
    // The user's copy of {Both} is spelled in lower case, and that spelling is what the merged
    // listing shows.
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kUserClasses + L"clsid\\{both}", L"", L"user"), ERROR_SUCCESS);
    ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, kMachineClasses + L"CLSID\\{Machine}", L"", L"m"), ERROR_SUCCESS);
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kUserClasses + L"CLSID\\{User}", L"", L"u"), ERROR_SUCCESS);

    // A key that the user has is read from the user's classes only.
    EXPECT_EQ(readRawValue(HKEY_CLASSES_ROOT, L"CLSID\\{Both}", L"").data, utf16Bytes(L"user"));
    // The user's key hides the machine's key as a whole: a value only the machine has is not
    // merged in.
    EXPECT_EQ(readRawValue(HKEY_CLASSES_ROOT, L"CLSID\\{Both}", L"OnlyMachine").status, ERROR_FILE_NOT_FOUND);
    // A key only the machine has is read from the machine.
    EXPECT_EQ(readRawValue(HKEY_CLASSES_ROOT, L"CLSID\\{Machine}", L"").data, utf16Bytes(L"m"));
    // Subkeys come from both, each once (with the user's spelling), in order.
    const std::vector<std::wstring> expected = {L"{both}", L"{Machine}", L"{User}"};
    // The order ignores case: after the brace, {both}, {Machine} and {User} compare on b, M and U.
    EXPECT_EQ(subkeys(HKEY_CLASSES_ROOT, L"CLSID"), expected);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD count = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // The count is of the merged set, three, not of the four stored keys.
    EXPECT_EQ(count, 3u);
    RegCloseKey(key);
}

TEST_F(RegistryViews, ClassesRootWritesNewKeysToTheMachineAndExistingOnesInPlace)
{
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kUserClasses + L"CLSID\\{User}", L"", L"u"), ERROR_SUCCESS);

    // A key neither side has is created, with its whole path, under the machine's classes.
    ASSERT_EQ(setText(HKEY_CLASSES_ROOT, L"CLSID\\{New}\\InprocServer32", L"ThreadingModel", L"Apartment"),
              ERROR_SUCCESS);
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, kMachineClasses + L"CLSID\\{New}\\InprocServer32"));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, kUserClasses + L"CLSID\\{New}"));

    // A key that only the user has is written there, and no machine copy appears.
    ASSERT_EQ(setText(HKEY_CLASSES_ROOT, L"CLSID\\{User}", L"v", L"2"), ERROR_SUCCESS);
    EXPECT_EQ(readRawValue(HKEY_CURRENT_USER, kUserClasses + L"CLSID\\{User}", L"v").data, utf16Bytes(L"2"));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, kMachineClasses + L"CLSID\\{User}"));
}

TEST_F(RegistryViews, ClassesRootDeletionRemovesTheKeyFromBoth)
{
    ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, kMachineClasses + L"CLSID\\{Both}", L"", L"m"), ERROR_SUCCESS);
    ASSERT_EQ(setText(HKEY_CURRENT_USER, kUserClasses + L"CLSID\\{Both}", L"", L"u"), ERROR_SUCCESS);
    ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, kMachineClasses + L"CLSID\\{Both}\\Sub", L"", L"m"), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"CLSID\\{Both}"), ERROR_ACCESS_DENIED); // the machine's subkey
    // The tree delete removes Sub and then {Both} from both the machine's and the user's classes.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\{Both}"), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"CLSID\\{Both}"));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, kMachineClasses + L"CLSID\\{Both}"));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, kUserClasses + L"CLSID\\{Both}"));
}

TEST_F(RegistryViews, The32BitViewRedirectsTheMachinesSoftwareKey)
{
    // In the 32-bit view, HKLM\SOFTWARE maps to SOFTWARE\WOW6432Node, so v is stored only in the
    // redirected key and only64 only in the plain one.
    ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Halvory", L"v", L"32"), ERROR_SUCCESS);
    ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvory", L"only64", L"64"), ERROR_SUCCESS);
    ASSERT_EQ(setText(HKEY_CURRENT_USER, L"Software\\Halvory", L"v", L"user"), ERROR_SUCCESS);

    struct Case {
        HKEY root;
        const wchar_t* name;
        REGSAM view;
        LSTATUS status;
        std::wstring text;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, L"v", KEY_WOW64_32KEY, ERROR_SUCCESS, L"32"},
        {HKEY_LOCAL_MACHINE, L"only64", KEY_WOW64_32KEY, ERROR_FILE_NOT_FOUND, L""},
        {HKEY_LOCAL_MACHINE, L"only64", KEY_WOW64_64KEY, ERROR_SUCCESS, L"64"},
        {HKEY_LOCAL_MACHINE, L"v", KEY_WOW64_64KEY, ERROR_FILE_NOT_FOUND, L""},
        {HKEY_CURRENT_USER, L"v", KEY_WOW64_32KEY, ERROR_SUCCESS, L"user"},
    };
    // Worked cases: v is found in the 32-bit view but not the 64-bit one, only64 the reverse, and
    // HKEY_CURRENT_USER gives the same result with the view flag set.
    for (const Case& c : cases) {
        // The view flag travels in the access mask together with KEY_QUERY_VALUE.
        const RawValue read = readRawValue(c.root, L"SOFTWARE\\Halvory", c.name, KEY_QUERY_VALUE | c.view);
        EXPECT_EQ(read.status, c.status) << c.name << " " << c.view;
        if (c.status == ERROR_SUCCESS) {
            EXPECT_EQ(read.data, utf16Bytes(c.text)) << c.name << " " << c.view;
        }
    }

    // A key created in the 32-bit view lands under WOW6432Node.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\New32", 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\New32"));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\New32"));
}

TEST_F(RegistryViews, MachineWritesNeedElevation)
{
    ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvory", L"v", L"1"), ERROR_SUCCESS);
    ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, kMachineClasses + L"CLSID\\{Machine}", L"", L"m"), ERROR_SUCCESS);
    // From here on the machine counts as not elevated; the keys above were written before the
    // switch.
    ASSERT_TRUE(standin::setMachineFact("elevated", false));

    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvory", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(setText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other", L"v", L"1"), ERROR_ACCESS_DENIED);
    // A null subkey with RegSetValueW targets the root's own default value, which is still a
    // machine write.
    EXPECT_EQ(RegSetValueW(HKEY_LOCAL_MACHINE, nullptr, REG_SZ, L"x", 0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvory"), ERROR_ACCESS_DENIED);
    // Through HKEY_CLASSES_ROOT, both an existing machine key and a new key, which would be
    // created under the machine, are refused.
    EXPECT_EQ(setText(HKEY_CLASSES_ROOT, L"CLSID\\{Machine}", L"v", L"1"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(setText(HKEY_CLASSES_ROOT, L"CLSID\\{New}", L"v", L"1"), ERROR_ACCESS_DENIED);

    // Reading the machine and writing the user's keys go on as before.
    EXPECT_EQ(readRawValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvory", L"v").data, utf16Bytes(L"1"));
    EXPECT_EQ(setText(HKEY_CURRENT_USER, L"Software\\Halvory", L"v", L"1"), ERROR_SUCCESS);
    // The refused setText left no partial key behind.
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other"));
}

TEST_F(RegistryViews, ReadDeniedKeysRefuseReadingOnly)
{
    ASSERT_EQ(setText(HKEY_CURRENT_USER, L"Software\\Locked\\Inner", L"v", L"1"), ERROR_SUCCESS);
    // Read denial is set per key; asking for it on a missing key reports not found.
    ASSERT_EQ(standin::setRegistryKeyReadDenied(HKEY_CURRENT_USER, L"Software\\Locked\\Inner", true), ERROR_SUCCESS);
    EXPECT_EQ(standin::setRegistryKeyReadDenied(HKEY_CURRENT_USER, L"Software\\Nothing", true), ERROR_FILE_NOT_FOUND);

    HKEY key = nullptr;
    // Both the full read mask and bare KEY_QUERY_VALUE are refused, while a write-only open
    // succeeds.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Locked\\Inner", 0, KEY_READ, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Locked\\Inner", 0, KEY_QUERY_VALUE, &key),
              ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Locked\\Inner", 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // A tree holding it is not deleted, not even in part.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Locked"), ERROR_ACCESS_DENIED);
    // Lifting the denial restores reading, and the value written before is intact.
    ASSERT_EQ(standin::setRegistryKeyReadDenied(HKEY_CURRENT_USER, L"Software\\Locked\\Inner", false), ERROR_SUCCESS);
    EXPECT_EQ(readRawValue(HKEY_CURRENT_USER, L"Software\\Locked\\Inner", L"v").data, utf16Bytes(L"1"));
}

} // namespace
