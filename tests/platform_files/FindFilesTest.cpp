#include <cstdint>
#include <set>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

using qmtest::MachineTest;
using qmtest::TestMachine;

namespace {

// Returns every name one search yields, or an empty set when the first call fails. When error is
// given, it receives GetLastError() from the failing FindFirstFileW or, after a full listing, from
// the FindNextFileW call that ended it.
std::set<std::string> findAll(const std::wstring& pattern, DWORD* error = nullptr)
{
    std::set<std::string> names;
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        if (error)
            *error = GetLastError();
        return names;
    }
    // FindFirstFileW has already filled data with the first entry, so it is stored before the
    // first FindNextFileW.
    do {
        names.insert(standin::utf16ToUtf8(data.cFileName));
    } while (FindNextFileW(search, &data));
    // The error is read before FindClose, so the code kept is the one that ended the listing.
    if (error)
        *error = GetLastError();
    EXPECT_TRUE(FindClose(search));
    return names;
}

std::uint64_t ticks(const FILETIME& time)
{
    // Joins the two 32-bit halves into one 64-bit count so that times compare as single numbers.
    // For example, high 0x1 and low 0x2 give 0x100000002.
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

} // namespace

TEST_F(MachineTest, FindsEntriesByPattern)
{
    // B.TXT is upper case so that *.txt and A*.TXT show case-insensitive matching. The sub folder
    // appears in the listings of dir itself.
    for (const char* name : {"a1.txt", "a22.txt", "B.TXT", "notes", "x.tar.gz"})
        TestMachine::writeFile(machine.driveC() + "/dir/" + name, "x");
    TestMachine::writeFile(machine.driveC() + "/dir/sub/inner", "x");

    struct Case {
        std::wstring pattern;
        std::set<std::string> names;
    };
    // *.* lists the same as *, so names with no dot, such as notes and sub, still match. a?
    // matches exactly one character, which leaves out a22.txt. A*.TXT with forward slashes finds
    // both a1.txt and a22.txt, showing that / is accepted as a separator.
    const Case cases[] = {
        {L"C:\\dir\\*", {".", "..", "a1.txt", "a22.txt", "B.TXT", "notes", "x.tar.gz", "sub"}},
        {L"C:\\dir\\*.*", {".", "..", "a1.txt", "a22.txt", "B.TXT", "notes", "x.tar.gz", "sub"}},
        {L"C:\\dir\\*.txt", {"a1.txt", "a22.txt", "B.TXT"}},
        {L"C:\\dir\\a?.txt", {"a1.txt"}},
        {L"C:/dir/A*.TXT", {"a1.txt", "a22.txt"}},
        {L"C:\\dir\\notes", {"notes"}},
        {L"\\\\?\\C:\\dir\\*.gz", {"x.tar.gz"}},
    };
    for (const auto& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(findAll(c.pattern, &error), c.names) << standin::utf16ToUtf8(c.pattern);
        // Every successful listing must end with ERROR_NO_MORE_FILES rather than some other
        // failure.
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_MORE_FILES));
    }
}

TEST_F(MachineTest, FindReportsAttributesAndFailures)
{
    TestMachine::writeFile(machine.driveC() + "/dir/.dotfile", "12345");
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(L"C:\\dir\\.dot*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // A file with no other attribute bits reports FILE_ATTRIBUTE_NORMAL; the leading dot does not
    // make it hidden.
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL) << "a dot-name is an ordinary name";
    EXPECT_EQ(data.nFileSizeLow, 5u);
    FindClose(search);

    DWORD error = 0;
    EXPECT_TRUE(findAll(L"C:\\dir\\*.none", &error).empty());
    // A pattern that matches nothing in an existing folder gives ERROR_FILE_NOT_FOUND, while a
    // missing folder gives ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(findAll(L"C:\\nodir\\*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // A drive's root lists no "." and "..".
    EXPECT_EQ(findAll(L"C:\\*"), (std::set<std::string>{"dir"}));
}

// Each entry's attributes, stored bits and set creation time included, and its times and size
// are what a look at its own path reports.
TEST_F(MachineTest, FindDataAgreesWithTheItemsOwnFacts)
{
    TestMachine::writeFile(machine.driveC() + "/dir/kept.txt", "123");
    TestMachine::writeFile(machine.driveC() + "/dir/sub/inner", "x");
    TestMachine::writeFile(machine.driveC() + "/dir/plain", "plain");
    // Stored attribute bits are set on a file and on a folder, so agreement means the listing
    // reports the stored bits and not only defaults.
    ASSERT_TRUE(SetFileAttributesW(L"C:\\dir\\kept.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_TRUE(SetFileAttributesW(L"C:\\dir\\sub", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM));
    // FILE_WRITE_ATTRIBUTES is the access SetFileTime needs. Sharing read and write keeps the open
    // from clashing.
    HANDLE file = CreateFileW(L"C:\\dir\\kept.txt", FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME creation{};
    creation.dwHighDateTime = 0x01D00000u;
    creation.dwLowDateTime = 0x12345670u;
    // Only the creation time is set; the null pointers leave the access and write times unchanged.
    EXPECT_TRUE(SetFileTime(file, &creation, nullptr, nullptr));
    CloseHandle(file);
    // A Linux symbolic link made outside the Windows calls must also list the same data its own
    // path reports.
    ASSERT_EQ(::symlink((machine.driveC() + "/dir/sub").c_str(), (machine.driveC() + "/dir/link").c_str()), 0);

    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(L"C:\\dir\\*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::set<std::string> seen;
    do {
        const std::wstring name = data.cFileName;
        const std::wstring path = L"C:\\dir\\" + name;
        WIN32_FILE_ATTRIBUTE_DATA own{};
        // ASSERT ends the whole test if any listed name cannot be looked at by its path.
        ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &own)) << standin::utf16ToUtf8(name);
        EXPECT_EQ(data.dwFileAttributes, own.dwFileAttributes) << standin::utf16ToUtf8(name);
        EXPECT_EQ(ticks(data.ftCreationTime), ticks(own.ftCreationTime)) << standin::utf16ToUtf8(name);
        EXPECT_EQ(ticks(data.ftLastWriteTime), ticks(own.ftLastWriteTime)) << standin::utf16ToUtf8(name);
        EXPECT_EQ(data.nFileSizeLow, own.nFileSizeLow) << standin::utf16ToUtf8(name);
        seen.insert(standin::utf16ToUtf8(name));
    } while (FindNextFileW(search, &data));
    FindClose(search);
    // A folder that is not a drive root lists . and .., unlike C:\.
    EXPECT_EQ(seen, (std::set<std::string>{".", "..", "kept.txt", "link", "plain", "sub"}));

    WIN32_FILE_ATTRIBUTE_DATA kept{};
    ASSERT_TRUE(GetFileAttributesExW(L"C:\\dir\\kept.txt", GetFileExInfoStandard, &kept));
    // This confirms that the attributes and creation time actually stuck, so the agreement above
    // compared the values that were set.
    EXPECT_EQ(kept.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(ticks(kept.ftCreationTime), ticks(creation));
}

// A Linux name no Windows name can hold (a backslash, bytes that are not UTF-8) is listed with
// '?' for each such byte; every call on that form is refused as an invalid name, so it reaches
// neither the item nor the items its text could be taken for: "back\slash.txt" beside a folder
// "back" holding "slash.txt", a Latin-1 name beside the same name with U+FFFD.
TEST_F(MachineTest, NamesWindowsCannotHoldAreListedInARefusedFormThatReachesNoItem)
{
    const std::string dir = machine.driveC() + "/names";
    // Decoys hold the text "decoy", so a call that reached them by mistake would show in the final
    // reads.
    TestMachine::writeFile(dir + "/back/slash.txt", "decoy");
    TestMachine::writeFile(dir + "/caf\xEF\xBF\xBD.txt", "decoy");
    struct Case {
        std::string linuxName;
        std::string listed;
    };
    // The listed column has one '?' for each byte the name cannot carry, so the run lengths follow
    // the byte counts. The last two cases are names Windows can hold, and they are listed
    // unchanged.
    const Case cases[] = {
        {"back\\slash.txt", "back?slash.txt"},
        {"caf\xE9.txt", "caf?.txt"},
        {"\\\\lead", "??lead"},
        {"cut\xE6\x97", "cut??"},
        {"over\xC0\xAFlong", "over??long"},
        {"surrogate\xED\xA0\x80", "surrogate???"},
        {"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.txt", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.txt"},
        {"plain.txt", "plain.txt"},
    };
    for (const Case& c : cases)
        TestMachine::writeFile(dir + "/" + c.linuxName, "mine");

    const std::set<std::string> listed = findAll(L"C:\\names\\*");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed);
        EXPECT_EQ(listed.count(c.listed), 1u);
        // Path mapping must give the same form as the listing, so both routes name an item alike.
        EXPECT_EQ(standin::toWindowsPathUtf8(dir + "/" + c.linuxName), "C:\\names\\" + c.listed);
        const std::wstring path = standin::utf8ToUtf16("C:\\names\\" + c.listed);
        // Names that Windows can hold are listed as they are and must be reachable through their
        // listed form.
        if (c.listed == c.linuxName) {
            EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
            continue;
        }
        EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
        // OPEN_ALWAYS would create a file if the listed form were taken as an ordinary name. The
        // refusal means nothing is opened or created.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
        EXPECT_FALSE(DeleteFileW(path.c_str()));
        // The original item still holds "mine", so the refused delete removed nothing.
        EXPECT_EQ(TestMachine::readFile(dir + "/" + c.linuxName), "mine");
    }
    EXPECT_EQ(TestMachine::readFile(dir + "/back/slash.txt"), "decoy");
    EXPECT_EQ(TestMachine::readFile(dir + "/caf\xEF\xBF\xBD.txt"), "decoy");
    EXPECT_EQ(listed.count("caf\xEF\xBF\xBD.txt"), 1u) << "a real U+FFFD stays itself";
}
