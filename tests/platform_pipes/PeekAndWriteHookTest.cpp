/*
 * Tests peeking into a named pipe and a hook that makes client-side pipe writes fail. The fixture
 * creates a single-instance byte-mode pipe and connects a client end to it, so each test gets both
 * ends. TearDown disarms the write hook before it closes the handles, so failures armed by one
 * test cannot reach the next. The tests write through send, which counts only a write of every
 * byte as success.
 */
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/support/TestMachine.h"

namespace {

const std::wstring kName = L"\\\\.\\pipe\\Peek-Pipe";

class PeekAndWriteHookTest : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        qmtest::MachineTest::SetUp();
        server = CreateNamedPipeW(kName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        // ConnectNamedPipe blocks until a client opens the pipe, so it waits on a second thread
        // while this thread opens the client end; the join makes sure the server side has seen the
        // connection before any test runs.
        std::thread accept([this] { ConnectNamedPipe(server, nullptr); });
        client = CreateFileW(kName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        accept.join();
        ASSERT_NE(client, INVALID_HANDLE_VALUE);
    }
    void TearDown() override
    {
        // Counts of zero disarm the hook, because a test that stops early on a failed assertion
        // may leave armed failures behind.
        standin::failNextPipeClientWrites(0, 0);
        CloseHandle(client);
        CloseHandle(server);
        qmtest::MachineTest::TearDown();
    }
    bool send(HANDLE from, const std::string& text)
    {
        DWORD done = 0;
        // A short write is reported as failure even when WriteFile itself succeeds.
        return WriteFile(from, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) && done == text.size();
    }
    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
};

TEST_F(PeekAndWriteHookTest, PeekShowsWaitingBytesWithoutTakingThem)
{
    // All three outputs start at 7, so a call that left them untouched would not pass as a report
    // of zero.
    DWORD copied = 7, available = 7, left = 7;
    ASSERT_TRUE(PeekNamedPipe(client, nullptr, 0, nullptr, &available, &left));
    EXPECT_EQ(available, 0u); // nothing yet, and no wait
    ASSERT_TRUE(send(server, "hello"));
    char buffer[8] = {};
    // The bytes reach the client end asynchronously, so this polls up to 200 times at 5 ms (about
    // one second) until the peek sees them.
    for (int i = 0; i < 200 && available == 0; ++i) {
        PeekNamedPipe(client, nullptr, 0, nullptr, &available, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Asks for 3 of the 5 waiting bytes. copied becomes 3 and available stays the full 5. left is
    // 0 because a byte-mode pipe has no messages.
    ASSERT_TRUE(PeekNamedPipe(client, buffer, 3, &copied, &available, &left));
    EXPECT_EQ(std::string(buffer, copied), "hel");
    EXPECT_EQ(available, 5u);
    EXPECT_EQ(left, 0u);
    DWORD read = 0;
    // The read still returns all five bytes, which shows the peek took nothing out of the pipe.
    ASSERT_TRUE(ReadFile(client, buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "hello");
    // Both ends can be looked into.
    ASSERT_TRUE(send(client, "x"));
    // The condition is != 1 rather than == 0 because available still holds the 5 from the earlier
    // peek.
    for (int i = 0; i < 200 && available != 1; ++i) {
        PeekNamedPipe(server, nullptr, 0, nullptr, &available, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(available, 1u);
}

TEST_F(PeekAndWriteHookTest, PeekReportsTheGonePeerAndBadHandles)
{
    DisconnectNamedPipe(server);
    DWORD available = 0;
    EXPECT_FALSE(PeekNamedPipe(client, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    // The handle is for a file, not a pipe, so peeking into it must fail as an invalid handle.
    HANDLE event = CreateFileW(L"C:\\peek.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_FALSE(PeekNamedPipe(event, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(event);
}

TEST_F(PeekAndWriteHookTest, HookFailsTheNextClientWritesWithTheChosenError)
{
    // The rounds include error 0, so the hook must also fail a write while leaving the last error
    // at 0.
    const DWORD errors[] = {ERROR_PIPE_BUSY, 0, ERROR_NO_DATA};
    for (DWORD error : errors) {
        // Each round arms exactly two failures. The first two sends fail, the third goes through,
        // and the server reads only "c". This shows that failed writes put no bytes into the pipe.
        standin::failNextPipeClientWrites(2, error);
        // The error is seeded with an unrelated value, so the check below shows that the hook
        // itself set it, even when the chosen error is 0.
        SetLastError(12345);
        EXPECT_FALSE(send(client, "a"));
        EXPECT_EQ(GetLastError(), error);
        EXPECT_FALSE(send(client, "b"));
        EXPECT_TRUE(send(client, "c")); // the third goes through
        char buffer[4] = {};
        DWORD read = 0;
        ASSERT_TRUE(ReadFile(server, buffer, sizeof(buffer), &read, nullptr));
        EXPECT_EQ(std::string(buffer, read), "c"); // failed writes sent nothing
    }
    // One failure is left armed, and TearDown clears it. A write from the server end must still
    // succeed while it is armed.
    standin::failNextPipeClientWrites(1, ERROR_PIPE_BUSY);
    EXPECT_TRUE(send(server, "s")); // server ends are not hooked
}

} // namespace
