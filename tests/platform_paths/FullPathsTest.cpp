#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/paths/PathMapping.h"
#include "platform/text/CodePages.h"
#include "platform/win32.h"
#include "tests/support/CurrentFolder.h"
#include "tests/support/TestMachine.h"

using qmtest::CurrentFolder;
using qmtest::MachineTest;

namespace {

// UTF-8 form of a path, used in failure messages.
std::string narrow(const std::wstring& text)
{
    return standin::utf16ToUtf8(text);
}

std::wstring fullPath(const std::wstring& name)
{
    wchar_t buffer[1024];
    const DWORD length = GetFullPathNameW(name.c_str(), 1024, buffer, nullptr);
    // Returns "<failed>" on an error, or when 1024 units were not enough.
    return length == 0 || length >= 1024 ? L"<failed>" : std::wstring(buffer, length);
}

} // namespace

TEST(ShellPaths, RelativeAndUrlTests)
{
    struct Case {
        const wchar_t* path;
        BOOL relative;
        BOOL url;
    };
    // Only a drive with a separator, a leading backslash, or a UNC start is absolute; a drive
    // without a separator, a forward slash and the empty string all count as relative. A URL needs
    // a scheme that starts with a letter, so 1http is not one.
    const Case cases[] = {
        {L"a\\b", TRUE, FALSE},       {L"..\\x", TRUE, FALSE},     {L"", TRUE, FALSE},
        {L"C:\\x", FALSE, FALSE},     {L"c:\\", FALSE, FALSE},     {L"C:x", TRUE, FALSE},
        {L"\\x", FALSE, FALSE},       {L"\\\\srv\\s", FALSE, FALSE}, {L"/x", TRUE, FALSE},
        {L"http://h/x", TRUE, TRUE},  {L"file:///C:/x", TRUE, TRUE}, {L"mailto:a@b", TRUE, TRUE},
        {L"svn+ssh://h", TRUE, TRUE}, {L"1http://h", TRUE, FALSE},   {L"x", TRUE, FALSE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathIsRelativeW(c.path), c.relative) << narrow(c.path);
        EXPECT_EQ(PathIsURLW(c.path), c.url) << narrow(c.path);
    }
}

TEST(ShellPaths, CanonicalizeResolvesDotSegmentsWithinTheRoot)
{
    // Dot segments are resolved, and .. never climbs above the root, so C:\.. and C:\a\..\..\b
    // stay on C:. A relative or empty path that resolves to nothing becomes a single backslash,
    // and trailing separators are kept.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"A:\\name_1\\.\\name_2\\..\\name_3", L"A:\\name_1\\name_3"},
        {L"A:\\name_1\\..\\name_2\\.\\name_3", L"A:\\name_2\\name_3"},
        {L"A:\\name_1\\name_2\\.\\name_3\\..\\name_4", L"A:\\name_1\\name_2\\name_4"},
        {L"A:\\name_1\\.\\name_2\\.\\name_3\\..\\name_4\\..", L"A:\\name_1\\name_2"},
        {L"C:\\..", L"C:\\"},
        {L"C:\\a\\..\\..\\b", L"C:\\b"},
        {L"C:\\a\\b\\", L"C:\\a\\b\\"},
        {L"C:\\a\\.", L"C:\\a"},
        {L"C:\\a\\b\\..\\", L"C:\\a\\"},
        {L"\\a\\..\\b", L"\\b"},
        {L"\\\\server\\share\\..\\x", L"\\\\server\\share\\x"},
        {L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\b"},
        {L"a\\.\\b", L"a\\b"},
        {L"a\\..", L"\\"},
        {L"", L"\\"},
    };
    for (const auto& [path, expected] : cases) {
        wchar_t out[MAX_PATH];
        ASSERT_TRUE(PathCanonicalizeW(out, path.c_str())) << narrow(path);
        EXPECT_EQ(std::wstring(out), expected) << narrow(path);
    }
}

TEST(ShellPaths, CanonicalizeRefusesPathsBeyondTheBuffer)
{
    wchar_t out[MAX_PATH];
    // 3 + 256 units, which is exactly MAX_PATH with the terminator, is the longest input that
    // fits.
    const std::wstring fits = L"C:\\" + std::wstring(MAX_PATH - 4, L'x');
    EXPECT_TRUE(PathCanonicalizeW(out, fits.c_str()));
    EXPECT_EQ(std::wstring(out), fits);
    const std::wstring tooLong = fits + L"y";
    EXPECT_FALSE(PathCanonicalizeW(out, tooLong.c_str()));
    // Too long even though the canonical form would be short.
    EXPECT_FALSE(PathCanonicalizeW(out, (L"C:\\" + std::wstring(300, L'z') + L"\\..").c_str()));
    // A null output buffer is refused with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(PathCanonicalizeW(nullptr, L"C:\\"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(MachineTest, FullPathNamesAgainstTheCurrentFolder)
{
    CurrentFolder current(machine.driveC() + "/work");
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"x.txt", L"C:\\work\\x.txt"},
        {L"..\\y", L"C:\\y"},
        {L"..\\..\\..\\y", L"C:\\y"},
        {L".", L"C:\\work"},
        {L".\\sub\\", L"C:\\work\\sub\\"},
        {L"\\top", L"C:\\top"},
        {L"C:rel", L"C:\\work\\rel"},
        {L"C:", L"C:\\work"},
        {L"D:rel", L"D:\\rel"},
        {L"C:/a/b/../c", L"C:\\a\\c"},
        {L"C:\\a\\\\b\\", L"C:\\a\\b\\"},
        {L"C:\\..\\..", L"C:\\"},
        {L"\\\\server\\share\\..\\x", L"\\\\server\\share\\x"},
        {L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},
        {L"sub/\x4E2D.txt", L"C:\\work\\sub\\\x4E2D.txt"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(fullPath(name), expected) << narrow(name);

    // An empty name is not a path.
    EXPECT_EQ(GetFullPathNameW(L"", 10, nullptr, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST_F(MachineTest, PathCallsFollowTheWindowsBufferRule)
{
    CurrentFolder current(machine.driveC() + "/work");
    machine.writeFile(machine.driveC() + "/work/file.txt", "x");
    const std::wstring expected = L"C:\\work\\file.txt";
    const DWORD length = static_cast<DWORD>(expected.size());

    // Size query, a buffer one unit short, an exact buffer.
    EXPECT_EQ(GetFullPathNameW(L"file.txt", 0, nullptr, nullptr), length + 1);
    std::wstring buffer(length, L'#');
    // A buffer one unit short returns the needed size, length + 1, and leaves the buffer
    // untouched.
    EXPECT_EQ(GetFullPathNameW(L"file.txt", length, buffer.data(), nullptr), length + 1);
    EXPECT_EQ(buffer, std::wstring(length, L'#'));
    buffer.assign(length + 1, L'#');
    LPWSTR filePart = nullptr;
    EXPECT_EQ(GetFullPathNameW(L"file.txt", length + 1, buffer.data(), &filePart), length);
    EXPECT_EQ(std::wstring(buffer.c_str()), expected);
    // filePart points past C:\work\, 8 units in, at the file name.
    EXPECT_EQ(filePart, buffer.data() + 8);
    buffer.assign(64, L'#');
    GetFullPathNameW(L"sub\\", 64, buffer.data(), &filePart);
    // A name ending in a separator has no file part, so filePart is null.
    EXPECT_EQ(filePart, nullptr);

    EXPECT_EQ(GetLongPathNameW(expected.c_str(), nullptr, 0), length + 1);
    buffer.assign(length, L'#');
    EXPECT_EQ(GetLongPathNameW(expected.c_str(), buffer.data(), length), length + 1);
    buffer.assign(length + 1, L'#');
    EXPECT_EQ(GetLongPathNameW(expected.c_str(), buffer.data(), length + 1), length);
    EXPECT_EQ(std::wstring(buffer.c_str()), expected);
    // In place, as callers may pass one buffer for both.
    EXPECT_EQ(GetShortPathNameW(buffer.c_str(), buffer.data(), length + 1), length);
    EXPECT_EQ(std::wstring(buffer.c_str()), expected);

    // C:\work is 7 units, so the size query asks for 8.
    EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), 8u);
    buffer.assign(8, L'#');
    EXPECT_EQ(GetCurrentDirectoryW(8, buffer.data()), 7u);
    EXPECT_EQ(std::wstring(buffer.c_str()), L"C:\\work");
}

TEST_F(MachineTest, LongPathNamesNeedAnExistingPath)
{
    machine.writeFile(machine.driveC() + "/dir/file.txt", "x");
    struct Case {
        std::wstring path;
        DWORD error;
    };
    // Each case sets the error GetLongPathNameW must leave. A missing file gives
    // ERROR_FILE_NOT_FOUND; a missing folder, a file used as a folder, an unknown drive and a UNC
    // path give ERROR_PATH_NOT_FOUND.
    const Case cases[] = {
        {L"C:\\dir\\file.txt", ERROR_SUCCESS},
        {L"C:\\dir", ERROR_SUCCESS},
        {L"\\\\?\\C:\\dir\\file.txt", ERROR_SUCCESS},
        {L"C:\\dir\\missing.txt", ERROR_FILE_NOT_FOUND},
        {L"C:\\nodir\\missing.txt", ERROR_PATH_NOT_FOUND},
        {L"C:\\dir\\file.txt\\below", ERROR_PATH_NOT_FOUND},
        {L"Q:\\dir", ERROR_PATH_NOT_FOUND},
        {L"\\\\server\\share\\x", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        wchar_t buffer[MAX_PATH];
        SetLastError(ERROR_SUCCESS);
        const DWORD longLength = GetLongPathNameW(c.path.c_str(), buffer, MAX_PATH);
        EXPECT_EQ(GetLastError(), c.error) << narrow(c.path);
        // The error from GetShortPathNameW is not checked, only its length and, on success, the
        // buffer it filled last.
        const DWORD shortLength = GetShortPathNameW(c.path.c_str(), buffer, MAX_PATH);
        if (c.error == ERROR_SUCCESS) {
            // On success both calls return the input path unchanged.
            EXPECT_EQ(longLength, c.path.size());
            EXPECT_EQ(shortLength, c.path.size());
            EXPECT_EQ(std::wstring(buffer), c.path);
        } else {
            EXPECT_EQ(longLength, 0u);
            EXPECT_EQ(shortLength, 0u);
        }
    }
}
