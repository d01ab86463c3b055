// Changes made on the server side through the local cloud's control interface, pushed over the
// WSS channel and carried out by the real sync task thread: each ends as the placeholder on disk
// (identity, size, name and place, or gone) and the row of the data store.
#include <gtest/gtest.h>

#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/workers/SyncTaskThread.h"
#include "tests/corvane_websocket/WebSocketFixture.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace std::chrono_literals;
using itemfiles::state;

class ServerChangesApplyTest : public wstest::WebSocketTest {
protected:
    void SetUp() override
    {
        WebSocketTest::SetUp();
        startChannel();
        ASSERT_TRUE(waitFor([&] { return acceptedHandshakes() == 1 && cloud->wss().openCount() == 1; }, 20s));
        SyncTaskThread::getInstance()->start(false);
    }

    void TearDown() override
    {
        SyncTaskThread::getInstance()->stop();
        SyncTaskThread::getInstance()->waitUntilFinished();
        WebSocketTest::TearDown();
    }

    // A tree change; the id of the item it made or changed.
    std::int64_t change(const nlohmann::json& body)
    {
        const nlohmann::json reply = control("/control/tree", body);
        EXPECT_EQ(reply.value("ok", false), true) << body.dump();
        return reply.contains("item") ? reply["item"].value("fileId", std::int64_t{0}) : 0;
    }

    // Waits until the item at the path is the placeholder of that id with its row.
    static bool placed(const std::string& path, std::int64_t id)
    {
        return waitFor([&] {
            return existsOnDisk(path) && qm::SyncFileHandler::getPlaceholderFileId(path) == id
                   && SyncDataStore::getInstance()->getFileRecord(path).id == id && SyncTaskQueue::isEmpty();
        });
    }

    // Waits until nothing is left of the item at the path, on disk or in the store.
    static bool gone(const std::string& path)
    {
        return waitFor([&] {
            return !existsOnDisk(path) && SyncDataStore::getInstance()->getFileRecord(path).id == -1
                   && SyncTaskQueue::isEmpty();
        });
    }

    const std::string s = kCache + "\\S";
};

TEST_F(ServerChangesApplyTest, AddChangeRenameMoveAndDeleteEndAsPlaceholdersAndRows)
{
    const std::int64_t folderId = change({{"op", "add"}, {"path", "/S"}, {"folder", true}, {"syncFolder", true}});
    ASSERT_TRUE(waitFor([&] { return SyncDataStore::getInstance()->getSandboxId(s) == folderId && existsOnDisk(s); }));
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(s), folderId);

    // A new file: a dehydrated placeholder of the server's size.
    const std::int64_t fileId = change({{"op", "add"}, {"path", "/S/a.txt"}, {"content", "abc"}});
    ASSERT_TRUE(placed(s + "\\a.txt", fileId));
    EXPECT_EQ(state(s + "\\a.txt")["size"], 3);
    EXPECT_EQ(state(s + "\\a.txt")["dehydrated"], true);
    EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(s + "\\a.txt").size, 3);

    // New content: the same item with the new size.
    EXPECT_EQ(change({{"op", "change"}, {"path", "/S/a.txt"}, {"content", "abcdefg"}}), fileId);
    ASSERT_TRUE(waitFor([&] {
        return state(s + "\\a.txt").value("size", 0) == 7
               && SyncDataStore::getInstance()->getFileRecord(s + "\\a.txt").size == 7 && SyncTaskQueue::isEmpty();
    }));
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(s + "\\a.txt"), fileId);

    change({{"op", "rename"}, {"path", "/S/a.txt"}, {"name", "b.txt"}});
    ASSERT_TRUE(placed(s + "\\b.txt", fileId));
    EXPECT_TRUE(gone(s + "\\a.txt"));

    const std::int64_t subId = change({{"op", "add"}, {"path", "/S/d"}, {"folder", true}});
    ASSERT_TRUE(placed(s + "\\d", subId));
    change({{"op", "move"}, {"path", "/S/b.txt"}, {"to", "/S/d"}});
    ASSERT_TRUE(placed(s + "\\d\\b.txt", fileId));
    EXPECT_TRUE(gone(s + "\\b.txt"));
    EXPECT_EQ(state(s + "\\d\\b.txt")["size"], 7);

    change({{"op", "delete"}, {"path", "/S/d/b.txt"}});
    EXPECT_TRUE(gone(s + "\\d\\b.txt"));
    EXPECT_TRUE(placed(s + "\\d", subId)) << "the folder stays";

    // The sync folder itself: its tables go with it.
    change({{"op", "delete"}, {"path", "/S"}});
    EXPECT_TRUE(waitFor([&] { return !existsOnDisk(s) && SyncTaskQueue::isEmpty(); }));
    EXPECT_EQ(SyncDataStore::getInstance()->getSandboxId(s), -1);
}

TEST_F(ServerChangesApplyTest, PathsThatLeaveTheRootOrAreEmptyChangeNothing)
{
    const std::int64_t folderId = change({{"op", "add"}, {"path", "/S"}, {"folder", true}, {"syncFolder", true}});
    ASSERT_TRUE(waitFor([&] { return SyncDataStore::getInstance()->getSandboxId(s) == folderId && existsOnDisk(s); }));
    const std::int64_t fileId = change({{"op", "add"}, {"path", "/S/a.txt"}, {"content", "abc"}});
    ASSERT_TRUE(placed(s + "\\a.txt", fileId));

    qmtest::LogCapture log;
    cloud->push(push("ADD", {entry("/S/../../x", 77)}));
    cloud->push(push("RENAME", {entry("", fileId, 0, 0, "/S/a.txt")}));
    cloud->push(push("MOVE", {entry("/S/../../a.txt", fileId, 0, 0, "/S/a.txt")}));
    cloud->push(push("DELETE", {entry("/S/../S/a.txt", fileId)}));
    ASSERT_TRUE(waitFor([&] { return log.texts(spdlog::level::err).size() == 4; }));
    // A change after them is carried out, so the refused ones had their turn before it.
    const std::int64_t laterId = change({{"op", "add"}, {"path", "/S/later.txt"}, {"content", "z"}});
    ASSERT_TRUE(placed(s + "\\later.txt", laterId));
    EXPECT_TRUE(placed(s + "\\a.txt", fileId));
    EXPECT_EQ(state(s + "\\a.txt")["size"], 3);
    EXPECT_FALSE(existsOnDisk(kCache + "\\x"));
    EXPECT_FALSE(existsOnDisk("C:\\Users\\u\\x"));
    EXPECT_FALSE(existsOnDisk("C:\\Users\\u\\a.txt"));
}

} // namespace
