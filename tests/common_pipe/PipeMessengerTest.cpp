/*
 * Exercises PipeMessenger over a named pipe: line framing on reads, UTF-8 on writes, the per-line
 * byte limit, refusal of embedded line feeds, handle arguments and the one-message send helpers.
 * Before each test, the fixture creates a server end, opens one client end and connects them.
 * reconnect swaps in a fresh client mid-test by closing the old one, disconnecting the server end
 * and running connectClient on another thread while the new client opens. Peers write raw bytes
 * through writeRaw, often from async tasks, so the test controls exactly how readMessage sees a
 * message cut into writes.
 */
#include <algorithm>
#include <chrono>
#include <iterator>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Writes bytes with none of writeMessage's encoding or line-feed checks, so the reader gets
// exactly these bytes.
bool writeRaw(HANDLE pipe, const std::string& bytes)
{
    DWORD done = 0;
    return WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) != FALSE;
}

// A single ReadFile of at most size bytes, trimmed to what arrived. Failure returns an empty
// string, the same as an empty read.
std::string readRaw(HANDLE pipe, DWORD size)
{
    std::string buffer(size, '\0');
    DWORD done = 0;
    if (!ReadFile(pipe, buffer.data(), size, &done, nullptr))
        return {};
    buffer.resize(done);
    return buffer;
}

// A server end and one connected client end of a test pipe.
class PipeMessengerTest : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        // The client can open only once the server end exists. connectClient is asserted to
        // succeed although the client already opened before it.
        server = PipeMessenger::createServerPipe(name);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        client = PipeMessenger::openPipe(name);
        ASSERT_NE(client, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(messenger.connectClient(server));
    }
    void TearDown() override
    {
        // Tests that close client themselves leave it as INVALID_HANDLE_VALUE, so here closePipe
        // merely returns false for it.
        PipeMessenger::closePipe(client);
        PipeMessenger::closePipe(server);
    }

    const std::wstring name = L"\\\\.\\pipe\\Messenger-Test";
    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
    PipeMessenger messenger; // the server's

    // Ends the current client's connection and connects a fresh client.
    void reconnect()
    {
        PipeMessenger::closePipe(client);
        // The server end must be disconnected before it can accept another client.
        ASSERT_TRUE(messenger.disconnectClient(server));
        // connectClient waits for a client, so it runs on another thread while this thread opens
        // the new client.
        auto connected = std::async(std::launch::async, [this] { return messenger.connectClient(server); });
        // Waiting until the server end is listening again keeps the open below from finding the
        // pipe busy.
        ASSERT_TRUE(WaitNamedPipeW(name.c_str(), 2000));
        client = PipeMessenger::openPipe(name);
        ASSERT_NE(client, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(connected.get());
    }
};

TEST(PipeNames, FullNames)
{
    // Both sides are compared as UTF-8 text, so the expected names can be narrow literals.
    const std::pair<std::wstring, const char*> cases[] = {
        {PipeMessenger::applicationPipeName(), "\\\\.\\pipe\\OmbrixBrevan-Application"},
        {PipeMessenger::maintenancePipeName(), "\\\\.\\pipe\\OmbrixBrevan-Maintenance-Service-SYSTEM"},
        {PipeMessenger::maintenanceLivePipeName(), "\\\\.\\pipe\\OmbrixBrevan-Maintenance-Service-LIVE-SYSTEM"},
        {PipeMessenger::maintenanceSyncPipeName(), "\\\\.\\pipe\\OmbrixBrevan-Maintenance-Service-SYNC-SYSTEM"},
        {PipeMessenger::upgradePipeName(), "\\\\.\\pipe\\OmbrixBrevan-Upgrade-Service-SYSTEM"},
        {PipeMessenger::mountClientPipeName(), "\\\\.\\pipe\\OmbrixMount-Client-Application"},
        {PipeMessenger::uiAutoServicePipeName(), "\\\\.\\pipe\\OmbrixUIAuto-Service-SYSTEM"},
        {PipeMessenger::uiAutoClientPipeName(), "\\\\.\\pipe\\OmbrixUIAuto-Client-Application"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wideToUtf8(c.first), c.second);
}

// What the peer puts on the wire, piece by piece, and what readMessage makes of it.
TEST_F(PipeMessengerTest, FramingOfReceivedBytes)
{
    // The pieces of each case are written from another thread with 10 ms between them, so
    // readMessage can meet them in separate reads; every expected line must come out before the
    // read that fails.
    struct Case {
        const char* what;
        std::vector<std::string> pieces; // written with a pause between them
        bool peerCloses;
        std::vector<std::string> lines; // then one more read fails with ERROR_BROKEN_PIPE
    } cases[] = {
        {"300-byte reply in 128-byte reads", {std::string(128, 'a'), std::string(128, 'b'), std::string(43, 'c') + "\n"},
         true, {std::string(128, 'a') + std::string(128, 'b') + std::string(43, 'c')}},
        {"two lines in one read", {"one\ntwo\n"}, true, {"one", "two"}},
        {"empty line", {"\n"}, true, {""}},
        {"carriage return stays", {"text\r\n"}, true, {"text\r"}},
        {"line without line feed, then close", {"unfinished"}, true, {}},
        {"garbage bytes", {"\xff\xfe" "x\n"}, true, {"\xef\xbf\xbd\xef\xbf\xbd" "x"}},
    };
    // In the first case, 128 + 128 + 43 bytes plus the line feed make a 300-byte line that must be
    // joined across reads into one line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The writer closes a copy of the handle, because closePipe resets the variable it is
        // given.
        HANDLE peer = client;
        auto writer = std::async(std::launch::async, [&] {
            for (const std::string& piece : c.pieces) {
                writeRaw(peer, piece);
                std::this_thread::sleep_for(10ms);
            }
            if (c.peerCloses)
                PipeMessenger::closePipe(peer);
        });
        std::wstring line;
        for (const std::string& expected : c.lines) {
            ASSERT_TRUE(messenger.readMessage(server, &line));
            EXPECT_EQ(wideToUtf8(line), expected);
        }
        // The read after the last line fails with ERROR_BROKEN_PIPE and leaves line empty. This
        // holds even when bytes without a line feed were pending, as in the unfinished case.
        EXPECT_FALSE(messenger.readMessage(server, &line));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
        EXPECT_TRUE(line.empty());
        writer.get();
        // The handle was already closed through the copy, so client is only marked invalid.
        // reconnect then gives the next case a new connection with nothing left from this one.
        client = INVALID_HANDLE_VALUE;
        reconnect();
    }
}

// Both lines go in one write, and the pause lets them arrive together. The second readMessage must
// therefore take its line from what the first read left over.
TEST_F(PipeMessengerTest, SecondLineOfOneReadComesWithoutReadingAgain)
{
    ASSERT_TRUE(writeRaw(client, "one\ntwo\n"));
    std::this_thread::sleep_for(20ms);
    auto lines = std::async(std::launch::async, [this] {
        std::wstring first, second;
        const bool ok = messenger.readMessage(server, &first) && messenger.readMessage(server, &second);
        return ok ? wideToUtf8(first) + "|" + wideToUtf8(second) : std::string("failed");
    });
    // A third read would wait for the peer, which stays connected.
    ASSERT_EQ(lines.wait_for(1s), std::future_status::ready);
    // The joined result shows that both lines came out, in order.
    EXPECT_EQ(lines.get(), "one|two");
}

// The text mixes CJK characters with a four-byte UTF-8 sequence, which takes two wchar_t units on
// Windows.
TEST_F(PipeMessengerTest, ChineseTextRoundTripsAsUtf8Lines)
{
    const std::wstring text = L"\u540c\u6b65\u8be5\u6587\u4ef6\u5939:" + utf8ToWide("\xf0\x9f\x98\x80");
    ASSERT_TRUE(PipeMessenger::writeMessage(client, text + L"\n"));
    EXPECT_EQ(readRaw(server, 128), wideToUtf8(text) + "\n"); // no BOM, no CR, one line feed
    ASSERT_TRUE(PipeMessenger::writeMessage(server, text + L"\n"));
    // A separate messenger reads the client end, so nothing the server's messenger holds plays any
    // part.
    PipeMessenger clientSide;
    std::wstring line;
    ASSERT_TRUE(clientSide.readMessage(client, &line));
    EXPECT_EQ(line, text);
}

TEST_F(PipeMessengerTest, OverlongLineEndsTheConnectionNotTheServer)
{
    qmtest::LogCapture log;
    HANDLE peer = client;
    // Twenty blocks of 64 KiB with no line feed make 1310720 bytes, past the 1048576-byte limit.
    // readMessage gives up on that line and reports ERROR_BROKEN_PIPE, as for a closed peer.
    auto writer = std::async(std::launch::async, [peer] {
        const std::string block(64 * 1024, 'x');
        for (int i = 0; i < 20; ++i)
            if (!writeRaw(peer, block))
                return false;
        return true;
    });
    std::wstring line;
    EXPECT_FALSE(messenger.readMessage(server, &line));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_FALSE(messenger.readMessage(server, &line)); // the rest of that line is never read
    EXPECT_TRUE(log.contains(spdlog::level::err, "readMessage: line longer than 1048576 bytes, connection ended"));
    // Disconnecting the server end is what ends the writer, which may still be blocked on blocks
    // nobody reads.
    ASSERT_TRUE(messenger.disconnectClient(server));
    EXPECT_FALSE(writer.get()); // the writer learns that its connection is gone
    PipeMessenger::closePipe(client);
    // After the refused line, the same server end must still accept a new client and read its
    // lines normally.
    reconnect();
    ASSERT_TRUE(writeRaw(client, "next\n"));
    ASSERT_TRUE(messenger.readMessage(server, &line));
    EXPECT_EQ(line, L"next");
}

// The limit counts the bytes before the line feed: 1 MiB passes, one byte more does not, however
// the bytes are cut into reads.
TEST_F(PipeMessengerTest, LineLimitIsExact)
{
    const std::size_t limit = PipeMessenger::kMaxLineBytes;
    struct Case {
        std::size_t length;
        bool accepted;
    } cases[] = {{limit, true}, {limit + 1, false}, {limit + 127, false}, {limit - 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        qmtest::LogCapture log;
        HANDLE peer = client;
        // The write happens on another thread because a write of about a megabyte can block until
        // the reader takes the bytes.
        auto writer = std::async(std::launch::async, [peer, &c] { return writeRaw(peer, std::string(c.length, 'L') + "\nafter\n"); });
        std::wstring line;
        EXPECT_EQ(messenger.readMessage(server, &line), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(line.size(), c.length);
            ASSERT_TRUE(messenger.readMessage(server, &line));
            EXPECT_EQ(line, L"after");
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
            // A refused line ends the connection with the same error and log line as the overlong
            // case.
            EXPECT_TRUE(log.contains(spdlog::level::err, "readMessage: line longer than 1048576 bytes, connection ended"));
        }
        // Every case ends its connection, so the next case starts with nothing buffered, and a
        // writer still blocked after a refused line is released.
        ASSERT_TRUE(messenger.disconnectClient(server));
        writer.get();
        PipeMessenger::closePipe(client);
        reconnect();
    }
}

// Long lines arrive in pieces of every size, a character's bytes cut between two pieces, and
// the next line starting in the piece that ends the one before.
TEST_F(PipeMessengerTest, LongLinesSplitAcrossReads)
{
    // Each "ab" plus the three-byte euro sign is 5 bytes, so the first line is 200000 bytes, and
    // 1-byte and 2-byte pieces can end inside the euro sign.
    const std::string euro = "\xe2\x82\xac";
    std::string first;
    for (int i = 0; i < 40000; ++i)
        first += "ab" + euro;
    const std::string second(70000, 's');
    const std::string stream = first + "\n" + second + "\nthird\n";
    const std::size_t cuts[] = {1, 2, 127, 4096, 65536, 65537, 200001}; // sizes of the pieces, cycled
    HANDLE peer = client;
    auto writer = std::async(std::launch::async, [&] {
        for (std::size_t at = 0, i = 0; at < stream.size(); ++i) {
            // The stream is 200000 + 1 + 70000 + 1 + 6 = 270008 bytes. The first six pieces carry
            // 135299 of them, and the seventh is capped at the remaining 134709. That last piece
            // holds the end of the first line, all of the second and the third.
            const std::size_t size = std::min(cuts[i % std::size(cuts)], stream.size() - at);
            if (!writeRaw(peer, stream.substr(at, size)))
                return false;
            at += size;
            if (i % 3 == 0)
                std::this_thread::sleep_for(1ms); // let the reader see a partial line
        }
        return true;
    });
    std::wstring line;
    ASSERT_TRUE(messenger.readMessage(server, &line));
    EXPECT_EQ(wideToUtf8(line), first);
    ASSERT_TRUE(messenger.readMessage(server, &line));
    EXPECT_EQ(wideToUtf8(line), second);
    ASSERT_TRUE(messenger.readMessage(server, &line));
    EXPECT_EQ(line, L"third");
    EXPECT_TRUE(writer.get());
}

// 5000 lines in a single write must come out one per readMessage, none lost or reordered, while
// the writer may still be sending.
TEST_F(PipeMessengerTest, ManyLinesOfOneWriteComeOutInOrder)
{
    std::string stream;
    for (int i = 0; i < 5000; ++i)
        stream += "line " + std::to_string(i) + "\n";
    HANDLE peer = client;
    auto writer = std::async(std::launch::async, [&] { return writeRaw(peer, stream); });
    std::wstring line;
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(messenger.readMessage(server, &line));
        ASSERT_EQ(wideToUtf8(line), "line " + std::to_string(i));
    }
    EXPECT_TRUE(writer.get());
}

// A text may end with its line feed but hold none before: the protocol cannot carry one, so
// such a text is refused whole rather than arriving as two messages.
TEST_F(PipeMessengerTest, LineFeedInsideTheTextIsRefused)
{
    struct Case {
        std::wstring text;
        bool sent;
    } cases[] = {
        {L"one\ntwo\n", false},
        {L"\n\n", false},
        {L"one\ntwo", false},
        {L"whole\n", true},
        {L"\n", true},
        {L"no end", true}, // written as it stands
    };
    // Each case is followed by a marker line. A refused text must leave nothing on the wire, so
    // the marker arrives alone, while a sent text without a line feed, such as "no end", joins the
    // marker's line.
    for (const Case& c : cases) {
        SCOPED_TRACE(wideToUtf8(c.text));
        qmtest::LogCapture log;
        EXPECT_EQ(PipeMessenger::writeMessage(client, c.text), c.sent);
        if (!c.sent) {
            // A refusal sets ERROR_INVALID_PARAMETER and logs exactly one error.
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            EXPECT_EQ(log.texts(spdlog::level::err).size(), 1u);
        }
        ASSERT_TRUE(writeRaw(client, "|end\n"));
        std::wstring line;
        ASSERT_TRUE(messenger.readMessage(server, &line));
        std::wstring expected = c.sent ? c.text : L"";
        // A sent text ending in a line feed arrives as its own line first, and the marker follows
        // on a line of its own.
        if (!expected.empty() && expected.back() == L'\n') {
            expected.pop_back();
            EXPECT_EQ(line, expected);
            ASSERT_TRUE(messenger.readMessage(server, &line));
            expected.clear();
        }
        EXPECT_EQ(line, expected + L"|end");
    }
}

// The unfinished bytes must go with their connection; if they stayed buffered, the next client's
// first line would read "partialwhole".
TEST_F(PipeMessengerTest, UnfinishedLineOfOneClientDoesNotReachTheNext)
{
    ASSERT_TRUE(writeRaw(client, "partial"));
    PipeMessenger::closePipe(client);
    std::wstring line;
    EXPECT_FALSE(messenger.readMessage(server, &line));
    reconnect();
    ASSERT_TRUE(writeRaw(client, "whole\n"));
    ASSERT_TRUE(messenger.readMessage(server, &line));
    EXPECT_EQ(line, L"whole");
}

TEST_F(PipeMessengerTest, SecondClientIsBusyAndSecondServerRefused)
{
    // With the fixture's client connected, a second open fails with ERROR_PIPE_BUSY, and a second
    // server end under the same name cannot be created.
    EXPECT_EQ(PipeMessenger::openPipe(name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
    EXPECT_EQ(PipeMessenger::createServerPipe(name), INVALID_HANDLE_VALUE);
}

TEST_F(PipeMessengerTest, WriteToAGonePeerFailsAtOnce)
{
    PipeMessenger::closePipe(client);
    std::wstring line;
    // The failed read confirms the peer is gone before the writes begin.
    EXPECT_FALSE(messenger.readMessage(server, &line));
    const auto start = Clock::now();
    bool written = true;
    // Three writes in a row must all fail with ERROR_NO_DATA within 100 ms, which rules out
    // waiting and retrying on a closed peer.
    for (int i = 0; i < 3 && written; ++i)
        written = PipeMessenger::writeMessage(server, L"reply\n");
    EXPECT_FALSE(written);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
    EXPECT_LT(Clock::now() - start, 100ms); // only a busy pipe is tried again
}

// A child process started with inherited handles must not get the server's end of the pipe.
TEST_F(PipeMessengerTest, ServerHandleIsNotInheritable)
{
    // flags starts with the inherit bit set, so a call that left it untouched would fail the
    // check.
    DWORD flags = 0xFF;
    ASSERT_TRUE(GetHandleInformation(server, &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
}

TEST_F(PipeMessengerTest, HandleArguments)
{
    HANDLE invalid = INVALID_HANDLE_VALUE;
    std::wstring line = L"old";
    // A null line pointer and an invalid handle both fail; the invalid handle also clears line
    // from its old value.
    EXPECT_FALSE(messenger.readMessage(server, nullptr));
    EXPECT_FALSE(messenger.readMessage(invalid, &line));
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(messenger.connectClient(invalid));
    EXPECT_FALSE(messenger.disconnectClient(invalid));
    EXPECT_FALSE(PipeMessenger::closePipe(invalid));
    // closePipe succeeds only on a real handle and resets the variable it is given. client is
    // cleared by hand because only the copy was reset, so TearDown does not close it again.
    HANDLE copy = client;
    EXPECT_TRUE(PipeMessenger::closePipe(copy));
    EXPECT_EQ(copy, INVALID_HANDLE_VALUE);
    client = INVALID_HANDLE_VALUE;
}

class SendingTest : public qmtest::MachineTest {};

TEST_F(SendingTest, MissingServerFailsWithTheFunctionsLogLine)
{
    // No server end exists for any of these pipes, so every helper meets ERROR_FILE_NOT_FOUND.
    const std::string notFound = lastErrorText(ERROR_FILE_NOT_FOUND);
    struct Case {
        const char* function;
        bool (*send)();
        std::string logLine; // empty: none
    } cases[] = {
        {"sendSyncClient", [] { return PipeMessenger::sendSyncClient(L"showWindow"); },
         "sendSyncClient failed, pipeName: \\\\.\\pipe\\OmbrixBrevan-Application, error: " + notFound},
        {"sendMaintenanceService", [] { return PipeMessenger::sendMaintenanceService(L"quitBrevan"); },
         "sendMaintenanceService failed, pipeName: \\\\.\\pipe\\OmbrixBrevan-Maintenance-Service-SYSTEM, getLastError: " +
             notFound},
        {"sendUpgradeService", [] { return PipeMessenger::sendUpgradeService(L"x"); },
         "sendUpgradeService failed, pipeName: \\\\.\\pipe\\OmbrixBrevan-Upgrade-Service-SYSTEM, getLastError: " + notFound},
        {"sendMountClient", [] { return PipeMessenger::sendMountClient(L"QueryMountInfo"); }, ""},
        {"sendUiAutoClient", [] { return PipeMessenger::sendUiAutoClient("x"); }, ""},
        {"sendUiAutoService", [] { return PipeMessenger::sendUiAutoService("x"); }, ""},
    };
    // The log lines differ between helpers ("error" against "getLastError"), and three helpers log
    // nothing. Whole lines are compared, so any change in wording fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        qmtest::LogCapture log;
        EXPECT_FALSE(c.send());
        const auto errors = log.texts(spdlog::level::err);
        if (c.logLine.empty())
            EXPECT_TRUE(errors.empty());
        else
            EXPECT_EQ(errors, std::vector<std::string>{c.logLine});
    }
}

TEST_F(SendingTest, TextWithALineFeedIsNotSent)
{
    // The server end takes the application pipe's name, the one sendSyncClient opens. The reader
    // thread returns "nothing" when no line arrives.
    HANDLE server = PipeMessenger::createServerPipe(PipeMessenger::applicationPipeName());
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    auto received = std::async(std::launch::async, [server] {
        PipeMessenger messenger;
        std::wstring line;
        messenger.connectClient(server);
        return messenger.readMessage(server, &line) ? wideToUtf8(line) : std::string("nothing");
    });
    qmtest::LogCapture log;
    // The embedded line feed makes the send fail without any line reaching the reader, and the
    // failure is logged with ERROR_INVALID_PARAMETER's text.
    EXPECT_FALSE(PipeMessenger::sendSyncClient(L"logoutBrevan\nquitBrevan"));
    EXPECT_EQ(received.get(), "nothing");
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "sendSyncClient sendMessage failed. Error: " + lastErrorText(ERROR_INVALID_PARAMETER)));
    PipeMessenger::closePipe(server);
}

// Senders in parallel, one connection per message: a send refused as busy waits for the pipe
// and tries again, and every message reported sent arrives exactly once.
TEST_F(SendingTest, EveryMessageSentArrivesOnce)
{
    const std::wstring name = PipeMessenger::applicationPipeName();
    HANDLE server = PipeMessenger::createServerPipe(name);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::vector<std::string> received;
    std::thread loop([server, &received] {
        PipeMessenger messenger;
        std::wstring line;
        // The loop serves one connection at a time and reads it until the sender closes. Closing
        // the server end makes connectClient fail, which ends the loop.
        while (messenger.connectClient(server)) {
            while (messenger.readMessage(server, &line))
                received.push_back(wideToUtf8(line));
            messenger.disconnectClient(server);
        }
    });
    qmtest::LogCapture log; // busy sends log a line each
    constexpr int kSenders = 4, kEach = 50;
    std::vector<std::future<std::vector<std::string>>> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.push_back(std::async(std::launch::async, [s, &name] {
            std::vector<std::string> sent;
            // A send refused as busy waits up to 1 s for the pipe and tries again. tries caps each
            // sender at 1000 attempts, so a pipe that stays busy ends the test instead of hanging
            // it.
            for (int i = 0, tries = 0; i < kEach && tries < 1000; ++tries) {
                const std::string text = "MENU_COMMAND:" + std::to_string(s) + ":" + std::to_string(i);
                if (PipeMessenger::sendSyncClient(utf8ToWide(text))) {
                    sent.push_back(text);
                    ++i;
                } else {
                    WaitNamedPipeW(name.c_str(), 1000);
                }
            }
            return sent;
        }));
    std::vector<std::string> sent;
    for (auto& sender : senders) {
        const auto some = sender.get();
        sent.insert(sent.end(), some.begin(), some.end());
    }
    // All 4 × 50 = 200 messages must have been reported sent.
    EXPECT_EQ(sent.size(), static_cast<std::size_t>(kSenders * kEach));
    // Listening again: the loop has read the last sender's connection to its end.
    EXPECT_TRUE(WaitNamedPipeW(name.c_str(), 5000));
    PipeMessenger::closePipe(server);
    // received is read only after the join, so it needs no lock.
    loop.join();
    // Sorting both lists ignores the order across senders but still fails on any duplicate or lost
    // message.
    std::sort(sent.begin(), sent.end());
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, sent);
}

TEST_F(SendingTest, OneMessageOnAConnectionOfItsOwn)
{
    HANDLE server = PipeMessenger::createServerPipe(PipeMessenger::maintenancePipeName());
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // The reader expects the message, then a failing read with ERROR_BROKEN_PIPE, showing that the
    // sender closed its connection after one message.
    auto received = std::async(std::launch::async, [server] {
        PipeMessenger messenger;
        std::wstring first, after;
        messenger.connectClient(server);
        messenger.readMessage(server, &first);
        const bool closed = !messenger.readMessage(server, &after) && GetLastError() == ERROR_BROKEN_PIPE;
        return wideToUtf8(first) + (closed ? "|closed" : "|open");
    });
    qmtest::LogCapture log;
    EXPECT_TRUE(PipeMessenger::sendMaintenanceService(L"quitBrevan"));
    EXPECT_EQ(received.get(), "quitBrevan|closed");
    // A successful send logs nothing at any level.
    EXPECT_TRUE(log.lines().empty());
    PipeMessenger::closePipe(server);
}

} // namespace
