#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/support/TestMachine.h"

using qmtest::MachineTest;
using qmtest::TestMachine;

namespace {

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
    do {
        names.insert(standin::utf16ToUtf8(data.cFileName));
    } while (FindNextFileW(search, &data));
    if (error)
        *error = GetLastError();
    EXPECT_TRUE(FindClose(search));
    return names;
}

} // namespace

TEST_F(MachineTest, FindsEntriesByPattern)
{
    for (const char* name : {"a1.txt", "a22.txt", "B.TXT", "notes", "x.tar.gz"})
        TestMachine::writeFile(machine.driveC() + "/dir/" + name, "x");
    TestMachine::writeFile(machine.driveC() + "/dir/sub/inner", "x");

    struct Case {
        std::wstring pattern;
        std::set<std::string> names;
    };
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
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_MORE_FILES));
    }
}

TEST_F(MachineTest, FindReportsAttributesAndFailures)
{
    TestMachine::writeFile(machine.driveC() + "/dir/.dotfile", "12345");
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(L"C:\\dir\\.dot*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    FindClose(search);

    DWORD error = 0;
    EXPECT_TRUE(findAll(L"C:\\dir\\*.none", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(findAll(L"C:\\nodir\\*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // A drive's root lists no "." and "..".
    EXPECT_EQ(findAll(L"C:\\*"), (std::set<std::string>{"dir"}));
}
