// Changes made on the server side through the local cloud's control interface, pushed over the
// WSS channel and carried out by the real sync task thread: each ends as the placeholder on disk
// (identity, size, name and place, or gone) and the row of the data store.
#include <algorithm>

#include <gtest/gtest.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/tasks/TaskLists.h"
#include "Corvane/src/workers/SyncTaskThread.h"
#include "tests/corvane_websocket/WebSocketFixture.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"
#include "platform/paths/PathMapping.h"

namespace {

using namespace std::chrono_literals;
using itemfiles::state;

class ServerChangesApplyTest : public wstest::WebSocketTest {
protected:
    void SetUp() override
    {
        WebSocketTest::SetUp();
        ASSERT_TRUE(startChannelAndTaskThread());
    }

    void TearDown() override
    {
        SyncTaskThread::getInstance()->stop();
        SyncTaskThread::getInstance()->waitUntilFinished();
        takeFailed();
        WebSocketTest::TearDown();
    }

    // The sync folder "/S" on both sides, as the server's push makes it.
    void addSyncFolder()
    {
        const std::int64_t folderId = change({{"op", "add"}, {"path", "/S"}, {"folder", true}, {"syncFolder", true}});
        ASSERT_TRUE(waitFor([&] { return SyncDataStore::getInstance()->getSandboxId(s) == folderId && existsOnDisk(s); }));
    }

    // A file of the cloud that is also on disk as its in-sync placeholder with the same content,
    // as after an upload; no push is sent.
    std::int64_t addSyncedFile(const std::string& name, const std::string& content)
    {
        const auto item = cloud->tree().add(user(), "/S/" + name, 0, content);
        EXPECT_TRUE(item.has_value()) << name;
        if (!item)
            return 0;
        itemfiles::writePlain(s + "\\" + name, content);
        SyncTask task;
        task.kind = SyncTaskKind::Upload;
        task.path = s + "\\" + name;
        task.info.fileId = item->id;
        task.info.filename = name;
        task.info.size = item->size;
        // The server's entry for the bytes just written: the file holds no change of its own.
        task.info.updateAt = getModificationTimeText(task.path);
        EXPECT_TRUE(qm::SyncFileHandler::createTaskPlaceholder(task));
        EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(task.path));
        return item->id;
    }

    // The sync folder "/Work" of the cloud kept on a second drive, D:\Work.
    void addSyncFolderOnDriveD()
    {
        ASSERT_TRUE(standin::setDrive('D', machine.root() + "/drive_d"));
        const auto work = cloud->tree().add(user(), "/Work", 1);
        ASSERT_TRUE(work.has_value());
        ASSERT_TRUE(cloud->tree().setSyncFolder(user(), work->id, true));
        itemfiles::makeFolder(kWork);
        ASSERT_EQ(CloudFiles::registerSyncRoot(kWork, false), S_OK);
        ASSERT_TRUE(SyncDataStore::getInstance()->createSandboxTables(work->id, kWork));
    }

    std::string user() const { return cloud->account().userId; }

    std::string cloudContent(const std::string& serverPath)
    {
        const auto item = cloud->tree().find(user(), serverPath);
        return item ? cloud->tree().content(user(), item->id).value_or("") : "(none)";
    }

    // The failed tasks as "kind path" texts, sorted.
    static std::vector<std::string> failedTasks()
    {
        std::lock_guard<std::mutex> lock(taskLists().failedMutex);
        std::vector<std::string> tasks;
        for (const SyncTask& task : taskLists().failed)
            tasks.push_back(std::to_string(task.kind) + " " + task.path);
        std::sort(tasks.begin(), tasks.end());
        return tasks;
    }

    static std::vector<SyncTask> takeFailed()
    {
        std::lock_guard<std::mutex> lock(taskLists().failedMutex);
        std::vector<SyncTask> failed(taskLists().failed.begin(), taskLists().failed.end());
        taskLists().failed.clear();
        return failed;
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
    const std::string kWork = "D:\\Work";
};

TEST_F(ServerChangesApplyTest, AddChangeRenameMoveAndDeleteEndAsPlaceholdersAndRows)
{
    const std::int64_t folderId = change({{"op", "add"}, {"path", "/S"}, {"folder", true}, {"syncFolder", true}});
    // The folder's row may come before its placeholder is made: both are waited for.
    ASSERT_TRUE(waitFor([&] {
        return SyncDataStore::getInstance()->getSandboxId(s) == folderId && existsOnDisk(s)
               && qm::SyncFileHandler::getPlaceholderFileId(s) == folderId;
    }));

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

TEST_F(ServerChangesApplyTest, ACoverLeavesEverythingButTheServersOwnCopyAlone)
{
    addSyncFolder();
    // The server's copy, in sync: it takes the new content (on demand).
    const std::int64_t syncedId = addSyncedFile("synced.txt", "old");
    // The user's new file that the server names; the user's unsent edit of a synced file; a
    // placeholder of another item at the covered path.
    itemfiles::writePlain(s + "\\mine.txt", "my own words");
    ASSERT_TRUE(cloud->tree().add(user(), "/S/mine.txt", 0, "the server's words").has_value());
    const std::int64_t editedId = addSyncedFile("edited.txt", "v1");
    itemfiles::writePlain(s + "\\edited.txt", "v2, not sent yet");
    const std::int64_t otherId = addSyncedFile("other.txt", "other");
    ASSERT_TRUE(cloud->tree().remove(user(), "/S/other.txt").has_value());
    ASSERT_TRUE(cloud->tree().add(user(), "/S/spacer.txt", 0, "x").has_value());
    const auto newOther = cloud->tree().add(user(), "/S/other.txt", 0, "a new item at that path");
    ASSERT_TRUE(newOther.has_value());
    ASSERT_NE(newOther->id, otherId);

    qmtest::LogCapture log;
    for (const char* name : {"synced.txt", "mine.txt", "edited.txt", "other.txt"})
        change({{"op", "change"}, {"path", std::string("/S/") + name}, {"content", std::string("covered ") + name}});
    ASSERT_TRUE(waitFor([&] { return state(s + "\\synced.txt").value("size", 0) == 18 && SyncTaskQueue::isEmpty(); }));
    // A change after them is carried out, so the covers had their turn before it.
    const std::int64_t laterId = change({{"op", "add"}, {"path", "/S/later.txt"}, {"content", "z"}});
    ASSERT_TRUE(placed(s + "\\later.txt", laterId));

    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(s + "\\synced.txt"), syncedId);
    EXPECT_EQ(state(s + "\\synced.txt")["dehydrated"], true);
    const struct {
        const char* name;
        std::string content;
        std::int64_t id; // of the placeholder it still is (0: none)
    } kept[] = {{"mine.txt", "my own words", 0}, {"edited.txt", "v2, not sent yet", editedId},
                {"other.txt", "other", otherId}};
    for (const auto& file : kept) {
        SCOPED_TRACE(file.name);
        const std::string path = s + "\\" + file.name;
        EXPECT_EQ(qmtest::TestMachine::readFile(itemfiles::linuxOf(path)), file.content);
        EXPECT_FALSE(isSparseFile(path));
        EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(path), file.id);
        const auto errors = log.texts(spdlog::level::err);
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [&](const std::string& line) { return line.find(path) != std::string::npos; }),
                  1)
            << "one line names the refused cover";
    }
    EXPECT_FALSE(CloudFiles::isInSyncPlaceholder(s + "\\edited.txt")) << "the edit still goes up";
    EXPECT_TRUE(takeFailed().empty()) << "a refused cover is no failure to retry";
}

TEST_F(ServerChangesApplyTest, AMoveToAnotherDriveKeepsTheUsersFileAndUploadsAnUnsentEdit)
{
    addSyncFolder();
    addSyncFolderOnDriveD();
    // A dehydrated file whose new place holds a file of the user's.
    const std::int64_t clashId = change({{"op", "add"}, {"path", "/S/clash.txt"}, {"content", "the server's"}});
    ASSERT_TRUE(placed(s + "\\clash.txt", clashId));
    itemfiles::writePlain(kWork + "\\clash.txt", "the user's own");
    // A hydrated file with an edit that has not gone up yet.
    const std::int64_t editedId = addSyncedFile("edited.txt", "v1");
    itemfiles::writePlain(s + "\\edited.txt", "v2, edited here");
    ASSERT_FALSE(CloudFiles::isInSyncPlaceholder(s + "\\edited.txt"));
    // A hydrated file in sync: its copy is marked in sync at once.
    const std::int64_t syncedId = addSyncedFile("synced.txt", "same");

    // The upload service is down at first: the edit must still be known as unsent afterwards.
    qm::localcloud::Fault down;
    down.status = 503;
    cloud->setFault("", qm::localcloud::kUploadPath, down);
    change({{"op", "move"}, {"path", "/S/clash.txt"}, {"to", "/Work"}});
    change({{"op", "move"}, {"path", "/S/edited.txt"}, {"to", "/Work"}});
    change({{"op", "move"}, {"path", "/S/synced.txt"}, {"to", "/Work"}});

    ASSERT_TRUE(placed(kWork + "\\synced.txt", syncedId));
    EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(kWork + "\\synced.txt"));
    EXPECT_FALSE(existsOnDisk(s + "\\synced.txt"));

    // The user's file stays as it was; the moved placeholder stays at its old place and its
    // move waits in the failed list.
    EXPECT_EQ(qmtest::TestMachine::readFile(itemfiles::linuxOf(kWork + "\\clash.txt")), "the user's own");
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kWork + "\\clash.txt"), 0);
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(s + "\\clash.txt"), clashId);
    const std::string clashMove = "11 " + kWork + "\\clash.txt";
    // The edit's upload was queued behind the moves: wait for it to fail too.
    waitFor([&] { return failedTasks().size() >= 2; });
    EXPECT_EQ(failedTasks(), (std::vector<std::string>{"1 " + kWork + "\\edited.txt", clashMove}));

    // The edited copy is at its new place, not in sync, its upload failed and waiting.
    EXPECT_EQ(qmtest::TestMachine::readFile(itemfiles::linuxOf(kWork + "\\edited.txt")), "v2, edited here");
    EXPECT_FALSE(CloudFiles::isInSyncPlaceholder(kWork + "\\edited.txt"));
    EXPECT_FALSE(existsOnDisk(s + "\\edited.txt"));
    EXPECT_EQ(cloudContent("/Work/edited.txt"), "v1");

    // Once the service is back, the retry sends the edit, and the copy becomes its placeholder.
    cloud->clearFaults();
    ASSERT_TRUE(SyncTaskQueue::retryFailed());
    ASSERT_TRUE(waitFor([&] { return cloudContent("/Work/edited.txt") == "v2, edited here"; }))
        << cloudContent("/Work/edited.txt");
    ASSERT_TRUE(waitFor([&] { return CloudFiles::isInSyncPlaceholder(kWork + "\\edited.txt") && SyncTaskQueue::isEmpty(); }));
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kWork + "\\edited.txt"), editedId);
    EXPECT_EQ(qmtest::TestMachine::readFile(itemfiles::linuxOf(kWork + "\\clash.txt")), "the user's own");
    EXPECT_EQ(failedTasks(), std::vector<std::string>{clashMove}) << "the clash stays failed";
}

} // namespace
