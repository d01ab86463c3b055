/*
 * Checks GetFinalPathNameByHandleW on the machine's drives. Opening an item and asking for its
 * normalized DOS name must follow absolute links, relative links and links to a folder outside
 * drive C. The call must also report the size it needs when the buffer is short, refuse a name
 * form other than DOS, and reject a bad handle. The helpers open any item, folders included, with
 * no access rights and full sharing, then read its final path into a MAX_PATH buffer.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/files/FinalPaths.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

namespace {

namespace fs = std::filesystem;
using qmtest::MachineTest;

HANDLE openItem(const wchar_t* path)
{
    // Access 0 only asks to look at the item. FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a
    // folder as well as a file, and full sharing keeps this open from clashing with other handles.
    return CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::wstring finalPathOf(const wchar_t* path)
{
    HANDLE handle = openItem(path);
    // This uses EXPECT, since ASSERT cannot be used in a function that returns a value. After a
    // failed open the call below gets an invalid handle, returns 0, and the result is an empty
    // string that fails the comparison.
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << "open failed";
    wchar_t buffer[MAX_PATH] = {};
    // On success the return value is the number of characters written, without the null, so it
    // sizes the string exactly.
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer, MAX_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    return std::wstring(buffer, length);
}

} // namespace

// The final path follows every link on the way, whatever drive it leads to.
TEST_F(MachineTest, FinalPathFollowsLinksToTheRealLocation)
{
    const std::string c = machine.driveC();
    fs::create_directories(c + "/Real/sub");
    fs::create_directories(c + "/Box");
    fs::create_directory_symlink(c + "/Real", c + "/Box/link");
    // A relative target is resolved from the link's own folder, so ../Real/sub seen from C:/Box
    // reaches C:/Real/sub.
    fs::create_directory_symlink("../Real/sub", c + "/Box/relative");
    const std::string outside = machine.root() + "/outside";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, c + "/Box/away");
    machine.writeFile(c + "/Box/file.txt", "x");

    struct Case {
        const wchar_t* path;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"C:\\Box", L"\\\\?\\C:\\Box"},
        {L"C:\\Box\\file.txt", L"\\\\?\\C:\\Box\\file.txt"},
        {L"C:\\Box\\link", L"\\\\?\\C:\\Real"},
        {L"C:\\Box\\link\\sub", L"\\\\?\\C:\\Real\\sub"},
        {L"C:\\Box\\relative", L"\\\\?\\C:\\Real\\sub"},
        // Drive Z is the Linux root: a place outside drive C still has a name.
        {L"C:\\Box\\away", L"\\\\?\\Z:" + std::wstring(outside.begin(), outside.end())},
    };
    for (const Case& c : cases) {
        std::wstring expected = c.expected;
        // The drive Z expectation is built from a Linux path with forward slashes. Turning them
        // into backslashes makes it match the DOS form the call returns.
        for (wchar_t& ch : expected)
            if (ch == L'/')
                ch = L'\\';
        EXPECT_EQ(finalPathOf(c.path), expected);
    }
}

TEST_F(MachineTest, FinalPathFollowsTheBufferRuleAndServesOnlyTheDosName)
{
    std::filesystem::create_directories(machine.driveC() + "/Box");
    HANDLE handle = openItem(L"C:\\Box");
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    wchar_t small[4] = {};
    // Flags 0 asks for the normalized DOS name. With only 4 characters of room, the call returns
    // the size it needs including the null: \\?\C:\Box is 10 characters, so it returns 11.
    EXPECT_EQ(GetFinalPathNameByHandleW(handle, small, 4, 0), std::wstring(L"\\\\?\\C:\\Box").size() + 1);
    // Clearing the last error first shows that the code checked next was set by this call.
    SetLastError(0);
    EXPECT_EQ(GetFinalPathNameByHandleW(handle, small, 4, 0x4u), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    CloseHandle(handle);
    SetLastError(0);
    // An invalid handle yields 0 and ERROR_INVALID_HANDLE before any buffer is touched.
    EXPECT_EQ(GetFinalPathNameByHandleW(INVALID_HANDLE_VALUE, small, 4, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
