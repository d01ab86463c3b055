/*
 * Checks the Win32 calls that platform/win32.h offers: the last error kept per thread, errno
 * values turned into Win32 codes, system message texts from FormatMessageW with their buffer
 * rules, the HRESULT macros, and handles made by standin::registerHandle. Each test sets up its
 * own state and checks both the return value and the last error left behind.
 */
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32.h"

TEST(LastError, IsPerThread)
{
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD seenByOther = 1234;
    // The new thread starts with ERROR_SUCCESS as its own last error. The 1234 start value shows
    // whether the lambda ran at all.
    std::thread([&] { seenByOther = GetLastError(); }).join();
    EXPECT_EQ(seenByOther, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(LastError, MapsErrnoToWin32Codes)
{
    const std::pair<int, DWORD> cases[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND}, {ENOTDIR, ERROR_PATH_NOT_FOUND}, {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},   {EEXIST, ERROR_ALREADY_EXISTS},   {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {ENOSPC, ERROR_DISK_FULL},      {EPIPE, ERROR_BROKEN_PIPE},       {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    };
    for (auto [err, code] : cases) {
        // The call both returns the Win32 code and sets it as the last error, so both are checked.
        EXPECT_EQ(standin::setLastErrorFromErrno(err), code) << err;
        EXPECT_EQ(GetLastError(), code) << err;
    }
}

namespace {
std::wstring systemText(DWORD code)
{
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text itself and stores its
    // address in buffer, which is why &buffer is passed. The caller frees it with LocalFree.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                      FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                  nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // A length of 0 means failure, and the result is then empty.
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    return text;
}
} // namespace

TEST(FormatMessage, GivesEnglishSystemTextsEndingInCrLf)
{
    EXPECT_EQ(systemText(ERROR_FILE_NOT_FOUND), L"The system cannot find the file specified.\r\n");
    EXPECT_EQ(systemText(ERROR_ACCESS_DENIED), L"Access is denied.\r\n");
    EXPECT_EQ(systemText(ERROR_PIPE_BUSY), L"All pipe instances are busy.\r\n");
    // An HRESULT wrapping a Win32 code gives the same text as the bare code.
    EXPECT_EQ(systemText(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED))), L"Access is denied.\r\n");
    EXPECT_EQ(systemText(static_cast<DWORD>(E_NOTIMPL)), L"Not implemented\r\n");
}

TEST(FormatMessage, UnknownCodeGivesNothing)
{
    EXPECT_EQ(systemText(0x7FFF1234u), L"");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

TEST(FormatMessage, CallerBufferMustHoldTheText)
{
    wchar_t small[8];
    // The text needs 19 characters plus a null, so 8 is too few and nothing is returned.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, small, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    wchar_t large[64];
    // The count is 19 characters without the null.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, large, 64, nullptr), 19u);
    EXPECT_EQ(std::wstring(large), L"Access is denied.\r\n");
}

TEST(Hresult, WrapsWin32Codes)
{
    // 0x80070002 is the failure bit, facility 7 for Win32, and the code 2.
    EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), 0x80070002u);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

namespace {
struct CountingObject : standin::HandleObject {
    int* closed;
    explicit CountingObject(int* c) : closed(c) {}
    // Counts the calls through the pointer, so the test can see how often the handle's object was
    // closed.
    void close() override { ++*closed; }
};
} // namespace

TEST(Handles, CloseOnceThenInvalid)
{
    int closed = 0;
    HANDLE h = standin::registerHandle(std::make_shared<CountingObject>(&closed));
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(standin::lookUpHandleAs<CountingObject>(h));
    // The registered object cannot be waited on, so the wait fails.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(closed, 1);
    // Once closed, the handle is gone from the table, so a second close fails and does not reach
    // close() again.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(standin::lookUpHandle(h));
}
