/*
 * Checks how registry keys behave through the Win32 registry calls. It covers names that ignore
 * case but keep their first spelling, enumeration in case-ignoring alphabetical order, creation of
 * missing path parts and result codes for bad paths and handles. It also covers the rights each
 * handle was opened with, deletion of single keys and whole trees, and HKEY_CURRENT_USER as a key
 * under HKEY_USERS. Each test runs in a qmtest::MachineTest fixture and uses the regtest helpers,
 * which go through the same calls, so every write is checked by reading it back through the API.
 */
#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/platform_registry/RegistryTestSupport.h"
#include "tests/support/TestMachine.h"

using namespace regtest;

namespace {

class RegistryKeys : public qmtest::MachineTest {};

TEST_F(RegistryKeys, NamesAreCaseInsensitiveAndKeepTheirSpelling)
{
    // The first write fixes the stored spelling of the path parts and the value name; later writes
    // under any casing reach that same key and value.
    ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Halvory\\Sub", L"InstallPath", L"C:\\App"), ERROR_SUCCESS);
    // Writing again under another spelling changes the data, not the name.
    ASSERT_EQ(setText(HKEY_LOCAL_MACHINE, L"software\\HALVORY\\sub", L"installpath", L"D:\\App"), ERROR_SUCCESS);

    // A third spelling still finds the data, so lookup ignores case at every path level.
    const RawValue read = readRawValue(HKEY_LOCAL_MACHINE, L"Software\\halvory\\SUB", L"INSTALLPATH");
    EXPECT_EQ(read.status, ERROR_SUCCESS);
    EXPECT_EQ(read.data, utf16Bytes(L"D:\\App"));

    // One subkey, spelled "Sub" as first written, so the second write neither renamed it nor made
    // a duplicate.
    EXPECT_EQ(subkeys(HKEY_LOCAL_MACHINE, L"SOFTWARE\\halvory"), std::vector<std::wstring>{L"Sub"});
    HKEY key = createKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\HALVORY\\SUB");
    // Only InstallPath is listed: the second write replaced its data rather than adding an
    // installpath value.
    EXPECT_EQ(valueNames(key), std::vector<std::wstring>{L"InstallPath"});
    RegCloseKey(key);
}

TEST_F(RegistryKeys, EnumeratesSubkeysAndValuesAlphabeticallyIgnoringCase)
{
    HKEY key = createKey(HKEY_CURRENT_USER, L"Software\\Order");
    // Each name becomes both a subkey and an empty REG_NONE value, so one expected list checks
    // both enumerations.
    for (const wchar_t* name : {L"b", L"_x", L"A", L"C", L"a1"}) {
        RegCloseKey(createKey(key, name));
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_NONE, nullptr, 0), ERROR_SUCCESS);
    }
    // Names compare in upper case, so '_' (after 'Z') sorts after the letters.
    const std::vector<std::wstring> expected = {L"A", L"a1", L"b", L"C", L"_x"};
    // Worked order: upper-cased, the names are A, A1, B, C, _X; A comes before A1 as its prefix,
    // and each name comes back in its stored spelling.
    EXPECT_EQ(subkeys(key), expected);
    EXPECT_EQ(valueNames(key), expected);
    RegCloseKey(key);
}

TEST_F(RegistryKeys, CreateMakesMissingKeysAndReportsTheDisposition)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    // All three levels are missing, and this one call creates them all; the disposition describes
    // the deepest key.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\A\\B\\C", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    // The intermediate key B was created along the way, not only the final C.
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, L"Software\\A\\B"));

    // Other casing plus a trailing backslash still names the same key, so it is reported as opened
    // rather than created.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"software\\a\\b\\c\\", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);

    // RegCreateKeyW opens or creates with full access.
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\A\\D", &key), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, L"v", 0, REG_NONE, nullptr, 0), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryKeys, OpenAndCreateResultCodes)
{
    RegCloseKey(createKey(HKEY_CURRENT_USER, L"Software\\Present"));
    struct Case {
        const wchar_t* path;
        LSTATUS open;
    } cases[] = {
        {L"Software\\Present", ERROR_SUCCESS},
        {L"Software\\Present\\", ERROR_SUCCESS},
        {L"", ERROR_SUCCESS},
        {L"Software\\Missing", ERROR_FILE_NOT_FOUND},
        {L"\\Software\\Present", ERROR_BAD_PATHNAME},
        {L"Software\\\\Present", ERROR_BAD_PATHNAME},
    };
    // The empty path opens the root itself and a trailing separator is tolerated, while a leading
    // separator or an empty middle component is ERROR_BAD_PATHNAME rather than not-found.
    for (const Case& c : cases) {
        // Seeded with a non-null value, so a failing open passes only if it writes nullptr into
        // the out parameter.
        HKEY key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, c.path, 0, KEY_READ, &key), c.open) << c.path;
        if (c.open == ERROR_SUCCESS) {
            EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        } else {
            EXPECT_EQ(key, nullptr);
        }
    }
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"\\X", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_BAD_PATHNAME);
    // Volatile keys are refused outright instead of being created as persistent ones.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"X", 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_CALL_NOT_IMPLEMENTED);
}

TEST_F(RegistryKeys, HandlesCloseOnceAndPredefinedRootsStayOpen)
{
    HKEY key = createKey(HKEY_CURRENT_USER, L"Software\\Closing");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A handle is good for exactly one close; the second close finds it gone.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    // Closing a predefined root succeeds, and the root stays usable, as the keyExists check below
    // shows.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x12345)), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE"));
}

TEST_F(RegistryKeys, RightsOfTheHandleAreEnforced)
{
    RegCloseKey(createKey(HKEY_CURRENT_USER, L"Software\\Rights"));
    ASSERT_EQ(setText(HKEY_CURRENT_USER, L"Software\\Rights", L"v", L"x"), ERROR_SUCCESS);

    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Rights", 0, KEY_READ, &reader), ERROR_SUCCESS);
    HKEY sub = nullptr;
    // A KEY_READ handle is refused every change: value writes and deletes, creating subkeys, and
    // clearing its tree.
    EXPECT_EQ(RegSetValueExW(reader, L"v", 0, REG_NONE, nullptr, 0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(reader, L"v"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyExW(reader, L"New", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(reader, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(reader);

    HKEY writer = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Rights", 0, KEY_SET_VALUE, &writer), ERROR_SUCCESS);
    DWORD size = 0;
    // The converse: a KEY_SET_VALUE handle may neither query values nor enumerate subkeys.
    EXPECT_EQ(RegQueryValueExW(writer, L"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    wchar_t name[16];
    DWORD length = 16;
    EXPECT_EQ(RegEnumKeyExW(writer, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(writer);
    // The refused calls left the stored data untouched.
    EXPECT_EQ(readRawValue(HKEY_CURRENT_USER, L"Software\\Rights", L"v").data, utf16Bytes(L"x"));
}

TEST_F(RegistryKeys, DeleteKeyRefusesKeysWithSubkeys)
{
    RegCloseKey(createKey(HKEY_CURRENT_USER, L"Software\\Del\\Child"));
    // A key that still has a subkey is refused with access denied rather than deleted with its
    // subtree; once the child is gone (matched case-insensitively), the parent can go.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Del"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\del\\CHILD"), ERROR_SUCCESS);
    // The Ex form with a 64-bit view flag deletes the same key here.
    EXPECT_EQ(RegDeleteKeyExW(HKEY_CURRENT_USER, L"Software\\Del", KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, L"Software\\Del"));
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Del"), ERROR_FILE_NOT_FOUND);
    // The empty path names the root itself, which cannot be deleted.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L""), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryKeys, DeleteTreeWithAndWithoutASubkeyName)
{
    ASSERT_EQ(setText(HKEY_CURRENT_USER, L"Software\\Tree", L"top", L"1"), ERROR_SUCCESS);
    // Values sit at the top, four levels down, and as the default value of a sibling, so clearing
    // must reach every level.
    ASSERT_EQ(setText(HKEY_CURRENT_USER, L"Software\\Tree\\A\\B\\C", L"deep", L"2"), ERROR_SUCCESS);
    ASSERT_EQ(setText(HKEY_CURRENT_USER, L"Software\\Tree\\D", L"", L"3"), ERROR_SUCCESS);

    // Without a name: the key stays, everything in it goes.
    HKEY key = createKey(HKEY_CURRENT_USER, L"Software\\Tree");
    ASSERT_EQ(RegDeleteTreeW(key, nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, L"Software\\Tree"));
    // Both listings go through the handle opened before the clear, which keeps working because the
    // key itself survived.
    EXPECT_TRUE(subkeys(key).empty());
    EXPECT_TRUE(valueNames(key).empty());
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, L"Software\\Tree\\A\\B"));

    // With a name: the key goes too; a later call finds nothing.
    ASSERT_EQ(setText(HKEY_CURRENT_USER, L"Software\\Tree\\A\\B", L"x", L"1"), ERROR_SUCCESS);
    // The tree name is matched case-insensitively like any other path.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"software\\tree"), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, L"Software\\Tree"));
    EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tree"), ERROR_FILE_NOT_FOUND);

    // The handle still open on the deleted key now refers to nothing.
    EXPECT_EQ(RegSetValueExW(key, L"v", 0, REG_NONE, nullptr, 0), ERROR_KEY_DELETED);
    // Every use of the stale handle, including opening a child relative to it, reports
    // ERROR_KEY_DELETED rather than not-found.
    EXPECT_EQ(RegDeleteTreeW(key, nullptr), ERROR_KEY_DELETED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyExW(key, L"A", 0, KEY_READ, &sub), ERROR_KEY_DELETED);
    RegCloseKey(key);
}

TEST_F(RegistryKeys, EnumerationAndInfoResultCodes)
{
    HKEY key = createKey(HKEY_CURRENT_USER, L"Software\\Info");
    RegCloseKey(createKey(key, L"Short"));
    RegCloseKey(createKey(key, L"AMuchLongerName"));
    const std::string data(37, 'x');
    ASSERT_EQ(RegSetValueExW(key, L"Value", 0, REG_BINARY, reinterpret_cast<const BYTE*>(data.data()), 37),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"LongestValueName", 0, REG_NONE, nullptr, 0), ERROR_SUCCESS);

    DWORD subCount = 0, maxSub = 0, valueCount = 0, maxValueName = 0, maxData = 0;
    // Null pointers skip the class, security and time outputs; only the counts and maxima are
    // asked for.
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subCount, &maxSub, nullptr, &valueCount,
                               &maxValueName, &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subCount, 2u);
    // Maxima count characters without the terminating null: AMuchLongerName is 15 and
    // LongestValueName is 16; maxData is the 37-byte binary value's size.
    EXPECT_EQ(maxSub, 15u);
    EXPECT_EQ(valueCount, 2u);
    EXPECT_EQ(maxValueName, 16u);
    EXPECT_EQ(maxData, 37u);

    wchar_t name[32];
    struct Case {
        DWORD index;
        DWORD buffer;
        LSTATUS status;
        DWORD length;
    } cases[] = {
        {0, 32, ERROR_SUCCESS, 15},       // "AMuchLongerName"
        {0, 16, ERROR_SUCCESS, 15},       // just room for the null
        {0, 15, ERROR_MORE_DATA, 15},     // no room for the null
        {1, 32, ERROR_SUCCESS, 5},        // "Short"
        {2, 32, ERROR_NO_MORE_ITEMS, 32},
    };
    // Subkeys enumerate in case-ignoring order, so index 0 is AMuchLongerName, index 1 is Short
    // and index 2 is past the end.
    for (const Case& c : cases) {
        DWORD length = c.buffer;
        EXPECT_EQ(RegEnumKeyExW(key, c.index, name, &length, nullptr, nullptr, nullptr, nullptr), c.status)
            << c.index << " " << c.buffer;
        if (c.status == ERROR_SUCCESS) {
            // On success the length is the characters written without the null, so a 16-slot
            // buffer still returns 15.
            EXPECT_EQ(length, c.length);
        }
    }

    // Value enumeration: the name and the data each report their own shortage.
    DWORD length = 32, type = 0, size = 10;
    BYTE buffer[64];
    // Index 1 is Value, since LongestValueName sorts first; the 10-byte data buffer is too small,
    // so the call fails yet reports the needed 37 bytes and the type.
    EXPECT_EQ(RegEnumValueW(key, 1, name, &length, nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 37u);
    EXPECT_EQ(type, REG_BINARY);
    length = 5;
    size = sizeof(buffer);
    // The data buffer now suffices, but 5 slots leave no room for Value's null, so the name alone
    // causes ERROR_MORE_DATA.
    EXPECT_EQ(RegEnumValueW(key, 1, name, &length, nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    length = 32;
    EXPECT_EQ(RegEnumValueW(key, 1, name, &length, nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(name, length), L"Value");
    EXPECT_EQ(size, 37u);
    length = 32;
    EXPECT_EQ(RegEnumValueW(key, 2, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(RegistryKeys, SetValueWritesTheDefaultTextOfASubkey)
{
    // Missing keys along the path are created and the text becomes the last key's default value;
    // the length argument is given as 0.
    ASSERT_EQ(RegSetValueW(HKEY_CURRENT_USER, L"Software\\Dir\\shellex\\Handler", REG_SZ, L"{GUID}", 0),
              ERROR_SUCCESS);
    const RawValue read = readRawValue(HKEY_CURRENT_USER, L"Software\\Dir\\shellex\\Handler", L"");
    EXPECT_EQ(read.type, REG_SZ);
    EXPECT_EQ(read.data, utf16Bytes(L"{GUID}"));
    // Only REG_SZ is accepted here; another type is rejected even with valid text.
    EXPECT_EQ(RegSetValueW(HKEY_CURRENT_USER, L"Software\\Dir", REG_DWORD, L"1", 0), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryKeys, CurrentUserIsTheUsersOwnKeyUnderUsers)
{
    ASSERT_EQ(setText(HKEY_CURRENT_USER, L"Software\\Mine", L"v", L"1"), ERROR_SUCCESS);
    // The current user's key is the subkey of HKEY_USERS named by currentUserKeyName, so a write
    // through HKEY_CURRENT_USER reads back under that full path.
    const std::wstring own = standin::currentUserKeyName() + L"\\Software\\Mine";
    EXPECT_EQ(readRawValue(HKEY_USERS, own, L"v").data, utf16Bytes(L"1"));

    // Another user's keys stay apart.
    ASSERT_EQ(setText(HKEY_USERS, L"4242424\\Software\\Theirs", L"v", L"2"), ERROR_SUCCESS);
    // A write under another name beneath HKEY_USERS does not show through HKEY_CURRENT_USER.
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, L"Software\\Theirs"));
}

} // namespace
