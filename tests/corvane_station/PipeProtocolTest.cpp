// The application pipe's commands on one connection to the running pipe thread.
#include <atomic>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "CommonPart/text/TextConversion.h"

#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "tests/corvane_station/PipeCrowd.h"
#include "tests/corvane_station/StationFixture.h"
#include "tests/support/LogCapture.h"

namespace stationtest {
namespace {

using Lines = std::vector<std::wstring>;

class PipeProtocolTest : public StationTest {};

TEST_F(PipeProtocolTest, CommandsAnswerOnTheSameConnection)
{
    PipeClient client;
    ASSERT_TRUE(client.connected());
    std::wstring reply;
    // The queue alone decides, even while the provider is stopped.
    providerRunning.store(false);
    SyncTaskQueue::push(syncfiletest::task(1, kDocs + "\\a.txt", 5));
    ASSERT_TRUE(client.send(L"isSynchronising") && client.readLine(reply));
    EXPECT_EQ(reply, L"isSynchronising:1");
    SyncTaskQueue::clear();
    ASSERT_TRUE(client.send(L"isSynchronisingAndMore") && client.readLine(reply));  // matched by prefix
    EXPECT_EQ(reply, L"isSynchronising:0");

    const struct {
        std::wstring line;
        Lines replies;
    } cases[] = {
        {L"GET_STRINGS:CONTEXT_MENU_TITLE", {L"STRING:CONTEXT_MENU_TITLE:Trovik同步空间"}},
        {L"GET_STRINGS:CONTEXT_MENU_ICON", {}},  // only the title is known
        {L"GET_STRINGS:", {}},
        {L"GET_MENU_ITEMS:" + wide(kCache), {L"GET_MENU_ITEMS:END"}},  // provider stopped
        {L"GET_MENU_ITEMS:", {L"GET_MENU_ITEMS:END"}},
        {L"Changed:1:2", {}},  // too few fields
        {L"MENU_COMMAND:0", {}},
        {L"NoSuchCommand:1:2:3", {}},
        {L"", {}},
        {L"startSyncCompare", {}},
        {L"stopSyncCompare", {}},
    };
    for (const auto& row : cases)
        EXPECT_EQ(client.ask(row.line), row.replies) << wideToUtf8(row.line);
}

TEST_F(PipeProtocolTest, QuitAndLogoutEndThePipeThread)
{
    const struct {
        std::wstring line;
        void (qm::Brevan::*signal)();
    } cases[] = {
        {L"quitBrevanXYZ", &qm::Brevan::signalsQuitApp},
        {L"logoutBrevan", &qm::Brevan::signalsLogout},
    };
    for (const auto& row : cases) {
        std::atomic<int> emitted{0};
        auto connection = QObject::connect(qm::Brevan::getInstance(), row.signal, qm::Brevan::getInstance(),
                                           [&emitted] { ++emitted; }, Qt::DirectConnection);
        {
            PipeClient client;
            ASSERT_TRUE(client.send(row.line));
            std::wstring reply;
            EXPECT_FALSE(client.readLine(reply)) << "the pipe closes without a reply";
        }
        EXPECT_TRUE(waitFor([] { return !pipeServed(); }));
        EXPECT_EQ(emitted.load(), 1);
        QObject::disconnect(connection);
        // The program's own answer to the signal (queued to this thread) stops the workers: let it
        // run now, not later on the pipe thread started next.
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(startPipeThread());
    }
}

// A client that holds the pipe without a whole line (nothing at all, or half a line) loses it in
// time, and the client after it is served.
TEST_F(PipeProtocolTest, ASilentClientCannotKeepTheOthersOut)
{
    for (const std::string sent : {"", "isSynchron"}) {
        qmtest::LogCapture log;
        PipeClient silent;
        ASSERT_TRUE(silent.connected());
        DWORD written = 0;
        ASSERT_TRUE(sent.empty() || WriteFile(silent.handle(), sent.data(), static_cast<DWORD>(sent.size()), &written,
                                              nullptr));
        std::string output;
        EXPECT_EQ(runTool("is-synchronising", output), 0) << "'" << sent << "': " << output;
        EXPECT_EQ(output, "isSynchronising:0\n") << "'" << sent << "'";
        const auto dropped = [&silent] {
            DWORD available = 0;
            return !PeekNamedPipe(silent.handle(), nullptr, 0, nullptr, &available, nullptr)
                && GetLastError() == ERROR_BROKEN_PIPE;
        };
        EXPECT_TRUE(waitFor(dropped)) << "'" << sent << "'";
        EXPECT_TRUE(log.contains(spdlog::level::warn, "Pipe client sent no whole line within 100 ms, connection ended"));
    }
}

// Whatever a client does with its connection (a line now and then, requests without end and
// no read of the replies, silence and a new connection the moment it is let go), it holds the
// pipe a bounded time, and the clients that wait get it in turn: an ordinary client is served
// request after request, none of them kept waiting.
TEST_F(PipeProtocolTest, NoClientKeepsThePipeFromTheOthers)
{
    qmtest::LogCapture log;  // the pipe logs every line
    PipeCrowd crowd;
    const bool enough = waitFor([&crowd] { return crowd.served() >= 40; }, std::chrono::seconds(30));
    crowd.stop();
    EXPECT_TRUE(enough) << crowd.served() << " requests served";
    EXPECT_EQ(crowd.unanswered(), 0);
    // A few hundred milliseconds on an idle machine (fuzz_hostile reports the figure); the
    // bound here leaves room for a busy one.
    EXPECT_LT(crowd.longestWait(), std::chrono::seconds(2));
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Pipe client held the pipe for 150 ms, connection ended"));
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Pipe client sent no whole line within 100 ms, connection ended"));
}

TEST_F(PipeProtocolTest, ChangedLinesGiveTheirEvent)
{
    const struct {
        std::wstring line;
        bool parsed;
        std::int32_t action;
        std::int64_t fileId;
        std::uint32_t attributes;
        std::string path;
    } cases[] = {
        {L"Changed:1:1A2B:10:D:\\S\\a:b.txt", true, 1, 0x1A2B, 0x10, "D:\\S\\a:b.txt"},  // the path keeps its colons
        {L"Changed:5:FFFFFFFFFFFF:20:C:\\x", true, 5, 0xFFFFFFFFFFFF, 0x20, "C:\\x"},
        {L"Changed:zz:nothex:10:C:\\x", true, 0, 0, 0x10, "C:\\x"},  // numbers that are none read as 0
        {L"Changed:1:2:3:", true, 1, 2, 3, ""},
        {L"Changed:1:2:3", false, 0, 0, 0, ""},
    };
    for (const auto& row : cases) {
        FileChangeEvent event;
        ASSERT_EQ(qm::changedEventOf(row.line, event), row.parsed) << wideToUtf8(row.line);
        if (!row.parsed)
            continue;
        EXPECT_EQ(event.action, row.action);
        EXPECT_EQ(event.fileId, row.fileId);
        EXPECT_EQ(event.attributes, row.attributes);
        EXPECT_EQ(event.path, row.path);
        EXPECT_TRUE(event.secondPath.empty());
    }
}

TEST_F(PipeProtocolTest, ChangedReachesTheChangeHandler)
{
    const std::string added = kDocs + "\\added.txt";
    const std::vector<SyncTask> queued = announceChange(added);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued.front().path, added);
}

// A name far beyond the platform's limit is refused with one line before any other work; the
// change handler goes on serving.
TEST_F(PipeProtocolTest, ChangedWithAnOverlongNameIsRefused)
{
    qmtest::LogCapture log;
    {
        PipeClient client;  // gone before the next change's connection
        ASSERT_TRUE(client.send(L"Changed:3:0:0:" + wide(kDocs) + L"\\" + std::wstring(100000, L'a')));
    }
    const std::string added = kDocs + "\\after.txt";
    const std::vector<SyncTask> queued = announceChange(added);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued.front().path, added);
    const std::vector<std::string> errors = log.texts(spdlog::level::err);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().rfind("Pipe change: refused a path longer than the platform allows.", 0), 0u);
}

} // namespace
} // namespace stationtest
