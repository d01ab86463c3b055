// The channel on its real thread against the local cloud's WSS server over loopback TLS: the
// address and heartbeat, reconnects after a loss or a failed first attempt, frames the server
// gets wrong, the traffic push reaching the window, and server-side changes becoming tasks.
#include <algorithm>

#include <QThread>
#include <gtest/gtest.h>

#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/ui/syncspace/SyncSpaceWindow.h"
#include "tests/corvane_websocket/WebSocketFixture.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace std::chrono_literals;
using itemfiles::makeFolder;
using spdlog::level::err;
using spdlog::level::info;

// Adds to the WSS fixture a wait for a settled connection and a lookup in the captured log lines.
class ChannelTest : public wstest::WebSocketTest {
protected:
    // True once at least count handshakes were accepted and exactly one connection is open, so a
    // reconnect that left two sockets, or none, does not pass; the default limit is 20 seconds.
    bool waitAccepted(size_t count, std::chrono::milliseconds limit = 20s) const
    {
        return waitFor([&] { return acceptedHandshakes() >= count && cloud->wss().openCount() == 1; }, limit);
    }
    bool logged(spdlog::level::level_enum level, const std::string& text) const { return log.contains(level, text); }

    // Captures the log lines from the fixture's construction on, so set-up lines are in it until a
    // test clears it.
    qmtest::LogCapture log;
};

TEST_F(ChannelTest, ConnectsWithTheLoginValuesAndPingsEveryTwoSeconds)
{
    log.clear(); // the set-up's own lines
    startChannel();
    ASSERT_TRUE(waitAccepted(1));
    // The resource is the path with its query: the account's user id and kMac as the login uuid.
    EXPECT_EQ(cloud->wss().handshakes().front().resource,
              "/wssrv/ws?uid=" + cloud->account().userId + "&loginUuid=" + kMac);
    // Three frames are needed so that there are two heartbeat pings whose gap can be measured.
    ASSERT_TRUE(waitFor([&] { return cloud->wss().received().size() >= 3; }));
    // auto drops any reference, so frames is a copy that the channel's later pings do not change.
    const auto frames = cloud->wss().received();
    for (const auto& frame : frames)
        EXPECT_EQ(frame.second, "ping");
    // The first at open, then the heartbeat.
    EXPECT_GE(frames[2].first - frames[1].first, 1500ms);
    // The logged address is built from LoginValues::wsHost, not from the loopback address the test
    // connects to.
    EXPECT_TRUE(logged(info, "wss://" + LoginValues::wsHost + "/wssrv/ws?uid=" + cloud->account().userId
                                 + "&loginUuid=" + kMac));
    EXPECT_TRUE(logged(info, "websocket connection successful."));
    // The answers are neither logged nor parsed.
    for (const std::string& line : log.texts(info))
        EXPECT_EQ(line.find("pong"), std::string::npos) << line;
    EXPECT_EQ(log.texts(err), std::vector<std::string>{});
}

TEST_F(ChannelTest, ReconnectsAfterTheConnectionIsLost)
{
    startChannel();
    ASSERT_TRUE(waitAccepted(1));
    // This close comes with a closing handshake, unlike the cut set up below.
    cloud->wss().closeAll(); // closed by the server
    ASSERT_TRUE(waitAccepted(2));
    EXPECT_TRUE(logged(info, "websocket disconnected "));
    EXPECT_TRUE(logged(info, "websocket reconnect..."));

    cloud->wss().setDropAfterFrames(1); // cut without a closing handshake at the next ping
    // Only the count is awaited here, since the drop may also cut the third connection before it
    // is counted as open.
    ASSERT_TRUE(waitFor([&] { return acceptedHandshakes() >= 3; }, 20s));
    // Without clearing, every later connection would be cut at its first frame.
    cloud->wss().clearFaults();
    // Whether or not the fault also cut the third connection, one ends up open.
    EXPECT_TRUE(waitAccepted(3));
    const std::vector<std::string> lines = log.texts(info);
    // One line comes from the server's close and at least one from the cut; the expected text ends
    // with a space.
    EXPECT_GE(std::count(lines.begin(), lines.end(), "websocket disconnected "), 2);
}

TEST_F(ChannelTest, AFailedFirstConnectionIsRetried)
{
    struct Case {
        const char* name;
        std::function<void(qm::localcloud::WssServer&)> fault;
    } cases[] = {
        {"refused", [](qm::localcloud::WssServer& server) { server.setRefused(true); }},
        {"certificate of another CA", [](qm::localcloud::WssServer& server) { server.setInvalidTls(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The counts carry over from case to case, so each case measures from its own starting
        // count.
        const size_t before = acceptedHandshakes();
        c.fault(cloud->wss());
        startChannel();
        ASSERT_TRUE(waitFor([&] { return logged(err, "websocket failed. "); }));
        // No handshake is accepted while the fault stands.
        EXPECT_EQ(acceptedHandshakes(), before);
        cloud->wss().clearFaults();
        EXPECT_TRUE(waitAccepted(before + 1));
        EXPECT_TRUE(logged(info, "websocket reconnect..."));
        // Stopping the channel lets the next case start a fresh one; a failed stop ends the loop.
        ASSERT_TRUE(stopChannel());
    }
}

TEST_F(ChannelTest, BadFramesAreDroppedAndTheChannelStaysUp)
{
    startChannel();
    ASSERT_TRUE(waitAccepted(1));
    // Invalid JSON, an ADD without a change list, an array and an unknown operation type; only the
    // first is expected to log the parse error checked below.
    for (const std::string& frame : {std::string("not json"), std::string("{\"operationType\":\"ADD\"}"),
                                     std::string("[]"), std::string("{\"operationType\":\"PATCH\"}")})
        cloud->wss().push(frame);
    // A valid push after the bad frames shows that the channel still reads: exactly one task comes
    // of it.
    cloud->push(push("ADD", {entry("/Docs/a.txt", 5)}));
    ASSERT_TRUE(waitFor([] { return !SyncTaskQueue::isEmpty(); }));
    EXPECT_EQ(takeQueued().size(), 1u);
    // In "not json", 'n' could begin null, so the parser fails at column 2 after reading 'no'.
    EXPECT_TRUE(logged(err, "parse websocket msg failed [json.exception.parse_error.101] parse error at line 1, "
                            "column 2: syntax error while parsing value - invalid literal; last read: 'no'"));
    // One accepted handshake means the bad frames caused no reconnect.
    EXPECT_EQ(acceptedHandshakes(), 1u);
    EXPECT_EQ(cloud->wss().openCount(), 1u);
}

TEST_F(ChannelTest, AnOversizedFrameEndsTheConnectionAndTheChannelComesBack)
{
    startChannel();
    ASSERT_TRUE(waitAccepted(1));
    // Above the client's limit for one message.
    cloud->wss().push(std::string(33 * 1000 * 1000, 'x'));
    ASSERT_TRUE(waitFor([&] { return logged(info, "websocket disconnected "); }, 20s));
    EXPECT_TRUE(waitAccepted(2));
    // Nothing of the oversized frame is queued.
    EXPECT_TRUE(SyncTaskQueue::isEmpty());
}

TEST_F(ChannelTest, TrafficReachesTheWindowOnTheMainThread)
{
    std::vector<std::pair<QThread*, nlohmann::json>> received;
    SyncSpaceWindow* window = SyncSpaceWindow::getInstance();
    // With the window as context object, the lambda runs on the window's thread, which the test
    // checks against below.
    QObject::connect(window, &SyncSpaceWindow::signalBroadcastFlow, window,
                     [&](nlohmann::json document) { received.emplace_back(QThread::currentThread(), document); });
    startChannel();
    ASSERT_TRUE(waitAccepted(1));
    // The server's "used" comes out under "useTraffic" in the document the window gets.
    control("/control/traffic", {{"total", -1}, {"used", 42}});
    ASSERT_TRUE(waitFor([&] { return !received.empty(); }));
    EXPECT_EQ(received[0].first, window->thread());
    EXPECT_EQ(received[0].second["data"]["total"], -1);
    EXPECT_EQ(received[0].second["data"]["useTraffic"], 42);
    // The lambda refers to the local vector, so it is disconnected before the vector goes out of
    // scope.
    QObject::disconnect(window, &SyncSpaceWindow::signalBroadcastFlow, window, nullptr);
}

TEST_F(ChannelTest, ServerSideChangesBecomeTasks)
{
    startChannel();
    ASSERT_TRUE(waitAccepted(1));
    const std::string s = kCache + "\\S";
    // Returns the first queued task, or a default SyncTask when none came, so that the checks fail
    // instead of indexing an empty vector.
    auto changeAndTake = [&](const nlohmann::json& body) {
        const nlohmann::json reply = control("/control/tree", body);
        EXPECT_TRUE(waitFor([] { return !SyncTaskQueue::isEmpty(); }, 5s)) << body.dump();
        std::vector<SyncTask> tasks = takeQueued();
        return tasks.empty() ? SyncTask() : tasks.front();
    };
    // A sync folder's add has sign set, and its tables are made under the item's file id.
    SyncTask task = changeAndTake({{"op", "add"}, {"path", "/S"}, {"folder", true}, {"syncFolder", true}});
    EXPECT_EQ(task.kind, SyncTaskKind::Add);
    EXPECT_EQ(task.path, s);
    EXPECT_TRUE(task.sign);
    const std::int64_t folderId = task.info.fileId;
    EXPECT_EQ(SyncDataStore::getInstance()->getSandboxId(s), folderId);

    task = changeAndTake({{"op", "add"}, {"path", "/S/a.txt"}, {"content", "abc"}});
    // The kinds are compared as plain ints: 7 here, then 8, 10, 11 and 9; the size is 3, the
    // length of "abc".
    EXPECT_EQ(std::make_tuple(task.kind, task.path, task.info.size), std::make_tuple(7, s + "\\a.txt", std::int64_t{3}));
    const std::int64_t fileId = task.info.fileId;
    task = changeAndTake({{"op", "change"}, {"path", "/S/a.txt"}, {"content", "abcd"}});
    EXPECT_EQ(std::make_tuple(task.kind, task.path, task.info.fileId), std::make_tuple(8, s + "\\a.txt", fileId));
    task = changeAndTake({{"op", "rename"}, {"path", "/S/a.txt"}, {"name", "b.txt"}});
    // After a rename, path holds the new name and secondPath the old one.
    EXPECT_EQ(std::make_tuple(task.kind, task.path, task.secondPath), std::make_tuple(10, s + "\\b.txt", s + "\\a.txt"));
    control("/control/tree", {{"op", "add"}, {"path", "/S/d"}, {"folder", true}});
    ASSERT_TRUE(waitFor([] { return !SyncTaskQueue::isEmpty(); }));
    // The task for folder d is only cleared away, so that the move's task is the next one taken.
    takeQueued();
    task = changeAndTake({{"op", "move"}, {"path", "/S/b.txt"}, {"to", "/S/d"}});
    EXPECT_EQ(std::make_tuple(task.kind, task.path, task.secondPath, task.info.filename),
              std::make_tuple(11, s + "\\d\\b.txt", s + "\\b.txt", std::string("b.txt")));
    // The item the executor would have made: only then is a deletion carried out.
    makeFolder(s + "\\d");
    makePlaceholder(s + "\\d", "b.txt", fileId, 0);
    task = changeAndTake({{"op", "delete"}, {"path", "/S/d/b.txt"}});
    EXPECT_EQ(std::make_tuple(task.kind, task.path, task.info.fileId), std::make_tuple(9, s + "\\d\\b.txt", fileId));

    // Paths that leave the root or are empty change nothing.
    log.clear();
    // The first path leaves the root by "..", the rename has an empty new path and the move an
    // empty old path; each is expected to log one error and to queue nothing.
    cloud->push(push("ADD", {entry("/S/../../x", 77)}));
    cloud->push(push("RENAME", {entry("", fileId, 0, 0, "/S/d/b.txt")}));
    cloud->push(push("MOVE", {entry("/S/x", fileId, 0, 0, "")}));
    ASSERT_TRUE(waitFor([&] { return log.texts(err).size() == 3; }));
    EXPECT_TRUE(SyncTaskQueue::isEmpty());
}

} // namespace
