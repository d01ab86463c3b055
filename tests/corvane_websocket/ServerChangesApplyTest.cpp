// Changes made on the server side through the local cloud's control interface, pushed over the
// WSS channel and carried out by the real sync task thread: each ends as the placeholder on disk
// (identity, size, name and place, or gone) and the row of the data store.
#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

#include <gtest/gtest.h>

#include "CommonPart/digest/Md5.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/DownloadDigest.h"
#include "CommonPart/file/PathForms.h"
#include "Corvane/src/store/OwnChangeTable.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/RenamesToSend.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/syncfile/UploadsToSend.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/tasks/TaskLists.h"
#include "Corvane/src/workers/SyncTaskThread.h"
#include "tests/corvane_websocket/WebSocketFixture.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/TreeChangePush.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OtherProcessHolder.h"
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
        task.info.etag = item->etag;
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

    // The server paths of the upload requests the program sent, in order.
    std::vector<std::string> uploadedPaths() const
    {
        std::vector<std::string> paths;
        for (const auto& record : cloud->requests()) {
            if (record.request.path != qm::localcloud::kUploadPath)
                continue;
            const nlohmann::json body = nlohmann::json::parse(record.request.body, nullptr, false);
            paths.push_back(body.is_object() ? body.value("sandboxPath", std::string()) : std::string());
        }
        return paths;
    }

    // The names in the sync folder that begin with the text.
    std::vector<std::string> namesBeginningWith(const std::string& start) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(itemfiles::linuxOf(s))) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(start, 0) == 0)
                names.push_back(name);
        }
        return names;
    }

    static std::string localContent(const std::string& path)
    {
        return qmtest::TestMachine::readFile(itemfiles::linuxOf(path));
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

TEST_F(ServerChangesApplyTest, ACoverTakesTheServersOwnCopyAndKeepsTheUsersBytesBesideIt)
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
    // The covered file the user had edited changed on both sides: the service's version takes
    // its path, the edit is kept beside it and goes up as a file of its own.
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(s + "\\edited.txt"), editedId);
    EXPECT_EQ(state(s + "\\edited.txt")["dehydrated"], true);
    const std::vector<std::string> copies = namesBeginningWith("edited (冲突副本 ");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(localContent(s + "\\" + copies.front()), "v2, not sent yet");
    EXPECT_TRUE(waitFor([&] { return cloudContent("/S/" + copies.front()) == "v2, not sent yet"; }));
    EXPECT_EQ(cloudContent("/S/edited.txt"), "covered edited.txt");
    // Both sides made mine.txt: the user's file goes up beside the service's as a conflict copy.
    const std::vector<std::string> mine = namesBeginningWith("mine (冲突副本 ");
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(localContent(s + "\\" + mine.front()), "my own words");
    EXPECT_TRUE(waitFor([&] { return cloudContent("/S/" + mine.front()) == "my own words"; }));
    EXPECT_EQ(cloudContent("/S/mine.txt"), "covered mine.txt");
    // The placeholder of an item the service no longer holds, with no change of the user's,
    // becomes the new item at its path; its old bytes were the service's.
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(s + "\\other.txt"), newOther->id);
    EXPECT_EQ(state(s + "\\other.txt")["dehydrated"], true);
    EXPECT_TRUE(takeFailed().empty());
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

    // The upload service refuses at first (a refusal waits on the failed list; a passing failure
    // would be tried again on its own): the edit must still be known as unsent afterwards.
    qm::localcloud::Fault down;
    down.status = 403;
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

// The service renames or moves files the user has changed and not sent yet: each name follows
// the service, the change goes with it and is uploaded there; a pushed size (0 for a file the
// user has just written into) never cuts the local bytes. An unchanged file is only renamed.
TEST_F(ServerChangesApplyTest, AServerRenameOrMoveCarriesAnUnsentChangeToTheNewName)
{
    addSyncFolder();
    const std::int64_t subId = change({{"op", "add"}, {"path", "/S/d"}, {"folder", true}});
    ASSERT_TRUE(placed(s + "\\d", subId));
    struct Case {
        const char* name;
        std::string synced;   // what the service and the disk held
        std::string written;  // what the user wrote afterwards (empty: nothing)
        nlohmann::json change;
        std::string newPath;  // server path afterwards
        std::int64_t id = 0;
    };
    std::vector<Case> cases = {
        {"edited.txt", "v1\n", "v1\nand a line added here\n",
         {{"op", "rename"}, {"path", "/S/edited.txt"}, {"name", "edited, renamed.txt"}}, "/S/edited, renamed.txt"},
        {"empty.txt", "", "written into the new file\n",
         {{"op", "rename"}, {"path", "/S/empty.txt"}, {"name", "empty, renamed.txt"}}, "/S/empty, renamed.txt"},
        {"moved.txt", "m1\n", "m1\nmoved with this line\n", {{"op", "move"}, {"path", "/S/moved.txt"}, {"to", "/S/d"}},
         "/S/d/moved.txt"},
        {"synced.txt", "same\n", "", {{"op", "rename"}, {"path", "/S/synced.txt"}, {"name", "synced, renamed.txt"}},
         "/S/synced, renamed.txt"},
    };
    for (Case& c : cases) {
        c.id = addSyncedFile(c.name, c.synced);
        if (!c.written.empty())
            itemfiles::writePlain(s + "\\" + c.name, c.written);
    }
    for (const Case& c : cases)
        EXPECT_EQ(change(c.change), c.id) << c.name;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string local = c.newPath.substr(2);
        std::replace(local.begin(), local.end(), '/', '\\');
        local = s + local;
        const std::string expected = c.written.empty() ? c.synced : c.written;
        EXPECT_TRUE(waitFor([&] { return cloudContent(c.newPath) == expected; })) << cloudContent(c.newPath);
        EXPECT_TRUE(placed(local, c.id)) << "the same item, at its new name";
        EXPECT_TRUE(waitFor([&] { return CloudFiles::isInSyncPlaceholder(local); }));
        EXPECT_EQ(localContent(local), expected);
        EXPECT_FALSE(existsOnDisk(s + "\\" + c.name));
    }
    const std::vector<std::string> uploads = uploadedPaths();
    EXPECT_EQ(std::count(uploads.begin(), uploads.end(), "/S/synced, renamed.txt"), 0) << "nothing the user did not do";
    EXPECT_TRUE(takeFailed().empty());
}

// The service deletes items that hold a change the user has not sent yet: an edited file, a
// folder with a file just written into it, a file whose upload keeps failing. They stay on the
// disk as new items of the user's (no identity, no row) and go up once the service takes them;
// everything else of the deleted folder goes.
TEST_F(ServerChangesApplyTest, AServerDeleteKeepsEveryFileWithAnUnsentChange)
{
    addSyncFolder();
    const std::int64_t editedId = addSyncedFile("edited.txt", "v1\n");
    itemfiles::writePlain(s + "\\edited.txt", "v1\nappended just before the delete\n");
    const std::int64_t folderId = change({{"op", "add"}, {"path", "/S/d"}, {"folder", true}});
    ASSERT_TRUE(placed(s + "\\d", folderId));
    const std::int64_t innerId = change({{"op", "add"}, {"path", "/S/d/inner"}, {"folder", true}});
    ASSERT_TRUE(placed(s + "\\d\\inner", innerId));
    const std::int64_t syncedId = change({{"op", "add"}, {"path", "/S/d/synced.txt"}, {"content", "the service's"}});
    ASSERT_TRUE(placed(s + "\\d\\synced.txt", syncedId));
    const std::int64_t otherId = change({{"op", "add"}, {"path", "/S/d/inner/other.txt"}, {"content", "x"}});
    ASSERT_TRUE(placed(s + "\\d\\inner\\other.txt", otherId));
    itemfiles::writePlain(s + "\\d\\new.txt", "a new file of the user's\n");
    const std::int64_t failingId = addSyncedFile("failing.txt", "f1\n");

    // Refused, so that the upload waits on the failed list.
    qm::localcloud::Fault down;
    down.status = 403;
    cloud->setFault("", qm::localcloud::kUploadPath, down);
    itemfiles::writePlain(s + "\\failing.txt", "f1\nan edit the service did not take\n");
    SyncTask upload;
    upload.kind = SyncTaskKind::Upload;
    upload.path = s + "\\failing.txt";
    SyncTaskQueue::push(upload);
    ASSERT_TRUE(waitFor([&] { return failedTasks() == std::vector<std::string>{"1 " + upload.path}; }));

    for (const char* path : {"/S/edited.txt", "/S/d", "/S/failing.txt"})
        change({{"op", "delete"}, {"path", path}});
    ASSERT_TRUE(waitFor([&] { return !existsOnDisk(s + "\\d\\synced.txt") && !existsOnDisk(s + "\\d\\inner"); }));
    const struct {
        std::string path;
        std::string serverPath;
        std::string content;
    } kept[] = {{s + "\\edited.txt", "/S/edited.txt", "v1\nappended just before the delete\n"},
                {s + "\\d\\new.txt", "/S/d/new.txt", "a new file of the user's\n"},
                {s + "\\failing.txt", "/S/failing.txt", "f1\nan edit the service did not take\n"}};
    ASSERT_TRUE(waitFor([&] {
        return qm::SyncFileHandler::getPlaceholderFileId(s + "\\failing.txt") == 0 && SyncTaskQueue::isEmpty()
               && failedTasks().size() == 4;
    })) << "the kept items' uploads wait for the service";
    for (const auto& file : kept) {
        SCOPED_TRACE(file.path);
        EXPECT_EQ(localContent(file.path), file.content);
        EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(file.path), 0) << "no longer the deleted item";
    }
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(s + "\\d"), 0);
    for (const std::int64_t id : {editedId, folderId, failingId}) {
        std::string holder;
        EXPECT_FALSE(SyncDataStore::getInstance()->idHeldElsewhere(id, s + "\\none", holder)) << holder;
    }

    cloud->clearFaults();
    ASSERT_TRUE(SyncTaskQueue::retryFailed());
    for (const auto& file : kept) {
        SCOPED_TRACE(file.path);
        EXPECT_TRUE(waitFor([&] { return cloudContent(file.serverPath) == file.content; }))
            << cloudContent(file.serverPath);
        // The reply makes it the new item's placeholder with its row.
        EXPECT_TRUE(waitFor([&] {
            const std::int64_t id = qm::SyncFileHandler::getPlaceholderFileId(file.path);
            return CloudFiles::isInSyncPlaceholder(file.path) && id != 0
                   && SyncDataStore::getInstance()->getFileRecord(file.path).id == id;
        }));
    }
    EXPECT_EQ(cloudContent("/S/d/synced.txt"), "(none)");
    EXPECT_EQ(cloudContent("/S/d/inner/other.txt"), "(none)");
    EXPECT_TRUE(takeFailed().empty());
}

// The user appends to a file and renames it before its upload went: the reply to the rename
// leaves the new name not in sync, and the edit goes up under it.
TEST_F(ServerChangesApplyTest, TheReplyToTheUsersRenameKeepsAnEditMadeJustBefore)
{
    addSyncFolder();
    const std::int64_t id = addSyncedFile("a.txt", "first line\n");
    itemfiles::writePlain(s + "\\a.txt", "first line\nappended line\n");
    ASSERT_TRUE(MoveFileExW(utf8ToWide(s + "\\a.txt").c_str(), utf8ToWide(s + "\\b.txt").c_str(), 0));
    qm::tellServiceOfRename(s + "\\b.txt");
    EXPECT_TRUE(waitFor([&] { return cloudContent("/S/b.txt") == "first line\nappended line\n"; }))
        << cloudContent("/S/b.txt");
    EXPECT_EQ(cloudContent("/S/a.txt"), "(none)");
    EXPECT_TRUE(waitFor([&] { return CloudFiles::isInSyncPlaceholder(s + "\\b.txt") && SyncTaskQueue::isEmpty(); }));
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(s + "\\b.txt"), id);
    EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(s + "\\b.txt").size, 25);
}

// Changes the service made while the program was stopped, met by the listing at the next start:
// a file the user did not change takes the newer version (dehydrated, the next read fetches
// it); a file changed on both sides keeps the service's version at its path and the user's
// beside it as a conflict copy that goes up; a file only the user changed stays for its upload.
// An item the service moved is found at its new place with one row, and an edit there is taken.
TEST_F(ServerChangesApplyTest, TheListingAtStartTakesNewerVersionsAndKeepsTheUsersAsConflictCopies)
{
    addSyncFolder();
    const std::int64_t staleId = addSyncedFile("stale.txt", "old bytes\n");
    const std::int64_t bothId = addSyncedFile("both.txt", "old\n");
    addSyncedFile("mine.txt", "old mine\n");
    addSyncedFile("same.txt", "unchanged\n");
    const std::int64_t movedId = addSyncedFile("moved.txt", "to be moved\n");
    ASSERT_TRUE(cloud->tree().add(user(), "/S/d", 1).has_value());
    ASSERT_TRUE(cloud->tree().move(user(), "/S/moved.txt", "/S/d").has_value());
    ASSERT_TRUE(cloud->tree().change(user(), "/S/stale.txt", "the service's newer bytes\n").has_value());
    ASSERT_TRUE(cloud->tree().change(user(), "/S/both.txt", "the service's version\n").has_value());
    itemfiles::writePlain(s + "\\both.txt", "the user's version\n");
    itemfiles::writePlain(s + "\\mine.txt", "the user's edit\n");

    qm::SyncFileHandler::fetchPlaceholders({{SyncDataStore::getInstance()->getSandboxId(s), s}}, true);

    // The service's versions: dehydrated placeholders of their size, so that the next read
    // fetches them, with rows of that version.
    for (const auto& [name, id, content] :
         {std::make_tuple("stale.txt", staleId, std::string("the service's newer bytes\n")),
          std::make_tuple("both.txt", bothId, std::string("the service's version\n"))}) {
        SCOPED_TRACE(name);
        const std::string path = s + "\\" + name;
        EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(path));
        EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(path), id);
        EXPECT_EQ(state(path)["dehydrated"], true);
        EXPECT_EQ(state(path)["size"], content.size());
        EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(path).size, static_cast<std::int64_t>(content.size()));
        EXPECT_EQ(cloudContent(std::string("/S/") + name), content);
    }
    const std::vector<std::string> copies = namesBeginningWith("both (冲突副本 ");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.front().size(), std::string("both (冲突副本 2026-12-14 150102).txt").size()) << copies.front();
    EXPECT_EQ(localContent(s + "\\" + copies.front()), "the user's version\n");
    EXPECT_TRUE(waitFor([&] { return cloudContent("/S/" + copies.front()) == "the user's version\n"; }));

    EXPECT_EQ(localContent(s + "\\mine.txt"), "the user's edit\n");
    EXPECT_FALSE(CloudFiles::isInSyncPlaceholder(s + "\\mine.txt"));
    EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(s + "\\same.txt"));
    EXPECT_EQ(state(s + "\\same.txt")["dehydrated"], false) << "an unchanged file keeps its bytes";

    // The moved item has one row, at its new place; the user's editor saves a new version
    // there (written beside and renamed over it), which is uploaded and taken.
    const std::string atNewPlace = s + "\\d\\moved.txt";
    ASSERT_EQ(qm::SyncFileHandler::getPlaceholderFileId(atNewPlace), movedId);
    std::string holder;
    EXPECT_FALSE(SyncDataStore::getInstance()->idHeldElsewhere(movedId, atNewPlace, holder)) << holder;
    itemfiles::writePlain(s + "\\d\\moved.txt.saving", "edited at the new place\n");
    ASSERT_TRUE(MoveFileExW(utf8ToWide(s + "\\d\\moved.txt.saving").c_str(), utf8ToWide(atNewPlace).c_str(),
                            MOVEFILE_REPLACE_EXISTING));
    SyncTask upload;
    upload.kind = SyncTaskKind::Upload;
    upload.path = atNewPlace;
    SyncTaskQueue::push(upload);
    EXPECT_TRUE(waitFor([&] { return CloudFiles::isInSyncPlaceholder(atNewPlace) && SyncTaskQueue::isEmpty(); }));
    EXPECT_EQ(cloudContent("/S/d/moved.txt"), "edited at the new place\n");
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(atNewPlace), movedId);
    EXPECT_TRUE(takeFailed().empty()) << "the upload is taken, not refused";
}

// The listing finds a file changed on both sides whose conflict copy cannot be made (another
// program holds it open): the file and its row stay as they were, so the conflict is found
// again, and its bytes do not go up over the service's version; once the file is free, the next
// listing makes the copy.
TEST_F(ServerChangesApplyTest, AConflictWithoutACopyKeepsTheFileAndItsRowAndSendsNothing)
{
    addSyncFolder();
    addSyncedFile("held.txt", "old\n");
    const std::string path = s + "\\held.txt";
    const auto changed = cloud->tree().change(user(), "/S/held.txt", "the other device's version\n");
    ASSERT_TRUE(changed.has_value());
    itemfiles::writePlain(path, "the user's edit\n");
    const auto uploadsOfHeld = [&] {
        std::size_t count = 0;
        for (const auto& record : cloud->requests())
            count += record.request.path == qm::localcloud::kUploadPath &&
                     record.request.body.find("held.txt") != std::string::npos;
        return count;
    };
    const std::map<std::int64_t, std::string> roots{{SyncDataStore::getInstance()->getSandboxId(s), s}};

    {
        const qmtest::OtherProcessHolder holder(utf8ToWide(path), GENERIC_READ | GENERIC_WRITE, 0);
        ASSERT_TRUE(holder.opened());
        qm::SyncFileHandler::fetchPlaceholders(roots, true);
    }
    EXPECT_EQ(localContent(path), "the user's edit\n");
    EXPECT_NE(SyncDataStore::getInstance()->getFileRecord(path).hash, changed->etag) << "the row is the old version's";
    SyncTask upload;
    upload.kind = SyncTaskKind::Upload;
    upload.path = path;
    int code = 0;
    qm::sendUpload(&code, upload);
    EXPECT_EQ(uploadsOfHeld(), 0u);
    EXPECT_EQ(cloudContent("/S/held.txt"), "the other device's version\n");

    qm::SyncFileHandler::fetchPlaceholders(roots, true);
    const std::vector<std::string> copies = namesBeginningWith("held (冲突副本 ");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(localContent(s + "\\" + copies.front()), "the user's edit\n");
    EXPECT_EQ(state(path)["dehydrated"], true);
    EXPECT_EQ(cloudContent("/S/held.txt"), "the other device's version\n");
}

// An upload whose reply a kill cut off may have reached the service: at the next start the
// service's version differs from the row, but the one with the content hash of what was sent is
// the engine's own, not another side's. The bytes written since stay and go up; no conflict
// copy is made of them. Another side's version is a conflict, also one of exactly the size sent.
TEST_F(ServerChangesApplyTest, AVersionTheEngineSentBeforeAKillIsNoConflict)
{
    addSyncFolder();
    const struct {
        const char* stem;
        std::string sent;   // what the upload the kill cut off sent
        std::string cloud;  // what the service holds now
        bool conflict;
    } cases[] = {
        {"sent", "the upload cut off by the kill\n", "the upload cut off by the kill\n", false},
        // Both uploads were out; the service got another side's version instead.
        {"other", "the user's version\n", "another side's version\n", true},
        {"alike", "the engine's bytes\n", "other side's bytes\n", true},
    };
    std::vector<qm::OwnChangeRow> note;
    for (const auto& file : cases) {
        const std::string name = std::string(file.stem) + ".txt";
        addSyncedFile(name, "old\n");
        ASSERT_TRUE(cloud->tree().change(user(), "/S/" + name, file.cloud).has_value());
        itemfiles::writePlain(s + "\\" + name, "written again after it\n");
        qm::OwnChangeRow row;
        row.kind = "upload";
        row.run = "an earlier run";
        row.path = normalPath(s + "\\" + name);
        row.sentSize = static_cast<std::int64_t>(file.sent.size());
        row.sentHash = Md5(file.sent).hexdigest();
        note.push_back(row);
    }
    ASSERT_EQ(cases[2].sent.size(), cases[2].cloud.size());
    ASSERT_FALSE(qm::OwnChangeTable::insert(note).empty());

    qm::SyncFileHandler::fetchPlaceholders({{SyncDataStore::getInstance()->getSandboxId(s), s}}, true);

    for (const auto& file : cases) {
        SCOPED_TRACE(file.stem);
        const std::string path = s + "\\" + file.stem + ".txt";
        const std::vector<std::string> copies = namesBeginningWith(std::string(file.stem) + " (冲突副本 ");
        ASSERT_EQ(copies.size(), file.conflict ? 1u : 0u);
        if (file.conflict) {
            EXPECT_EQ(localContent(s + "\\" + copies.front()), "written again after it\n");
            EXPECT_EQ(state(path)["dehydrated"], true) << "the path is the service's version";
        } else {
            EXPECT_EQ(localContent(path), "written again after it\n");
            EXPECT_FALSE(CloudFiles::isInSyncPlaceholder(path)) << "left for its upload";
        }
    }
    EXPECT_TRUE(qm::OwnChangeTable::eraseUploadsLeftOpen());
    EXPECT_FALSE(qm::OwnChangeTable::uploadLeftOpen(note[0].path, note[0].sentHash));
}

// The service writes a new version of a synced, hydrated file, its push lost or delivered, and
// then renames or moves the file (pushed). The file follows the name and never keeps the old
// bytes marked in sync there: it takes the service's version (dehydrated, the next read fetches
// it), and its row names that version.
TEST_F(ServerChangesApplyTest, APushedRenameAfterANewVersionNeverMarksTheOldBytesInSync)
{
    addSyncFolder();
    const std::int64_t subId = change({{"op", "add"}, {"path", "/S/d"}, {"folder", true}});
    ASSERT_TRUE(placed(s + "\\d", subId));
    struct Case {
        const char* name;
        std::string synced;
        std::string newer;
        bool pushLost;
        nlohmann::json change;
        std::string local; // the path afterwards
        std::int64_t id = 0;
    };
    std::vector<Case> cases = {
        {"same size.txt", "version 1\n", "version 2\n", true,
         {{"op", "rename"}, {"path", "/S/same size.txt"}, {"name", "same size, renamed.txt"}},
         s + "\\same size, renamed.txt"},
        {"longer.txt", "v1\n", "a longer second version\n", true,
         {{"op", "rename"}, {"path", "/S/longer.txt"}, {"name", "longer, renamed.txt"}}, s + "\\longer, renamed.txt"},
        {"moved.txt", "moved 1\n", "moved 2\n", true, {{"op", "move"}, {"path", "/S/moved.txt"}, {"to", "/S/d"}},
         s + "\\d\\moved.txt"},
        {"delivered.txt", "push 1\n", "push 2\n", false,
         {{"op", "rename"}, {"path", "/S/delivered.txt"}, {"name", "delivered, renamed.txt"}},
         s + "\\delivered, renamed.txt"},
    };
    for (Case& c : cases) {
        c.id = addSyncedFile(c.name, c.synced);
        if (c.pushLost)
            ASSERT_TRUE(cloud->tree().change(user(), std::string("/S/") + c.name, c.newer).has_value());
        else
            EXPECT_EQ(change({{"op", "change"}, {"path", std::string("/S/") + c.name}, {"content", c.newer}}), c.id);
    }
    for (const Case& c : cases)
        EXPECT_EQ(change(c.change), c.id) << c.name;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(placed(c.local, c.id));
        EXPECT_FALSE(existsOnDisk(s + "\\" + c.name));
        const auto held = [&] {
            const nlohmann::json now = state(c.local);
            const bool dehydrated = now.value("dehydrated", false);
            return (dehydrated || !CloudFiles::isInSyncPlaceholder(c.local) || localContent(c.local) == c.newer)
                && (!dehydrated || now.value("size", -1) == static_cast<int>(c.newer.size()));
        };
        EXPECT_TRUE(waitFor(held)) << state(c.local).dump() << " holding " << localContent(c.local);
        EXPECT_NE(SyncDataStore::getInstance()->getFileRecord(c.local).hash, Md5(c.synced).hexdigest())
            << "the row names the old version";
    }
    EXPECT_TRUE(uploadedPaths().empty()) << "nothing the user did not do";
}

// The service renames a file twice, or renames it and then deletes it, and the two pushes come in
// reverse order: the later change is carried out on the item where it stands here, and the earlier
// one, late, is dropped. The file ends where the service holds it, or nowhere; no line says another
// program holds it.
TEST_F(ServerChangesApplyTest, RenamePushesInReverseOrderEndWhereTheServiceHoldsTheItem)
{
    addSyncFolder();
    qmtest::LogCapture log;
    const std::int64_t twiceId = addSyncedFile("r.txt", "renamed twice\n");
    const std::int64_t goneId = addSyncedFile("q.txt", "renamed, then deleted\n");
    const auto first = cloud->tree().rename(user(), "/S/r.txt", "r2.txt");
    const auto second = cloud->tree().rename(user(), "/S/r2.txt", "r3.txt");
    const auto renamed = cloud->tree().rename(user(), "/S/q.txt", "q2.txt");
    const auto removed = cloud->tree().remove(user(), "/S/q2.txt");
    ASSERT_TRUE(first && second && renamed && removed);
    cloud->push(qm::localcloud::treeChangePush("rename", *second, "/S/r3.txt", "/S/r2.txt"));
    cloud->push(qm::localcloud::treeChangePush("delete", *removed, "/S/q2.txt", ""));
    cloud->push(qm::localcloud::treeChangePush("rename", *first, "/S/r2.txt", "/S/r.txt"));
    cloud->push(qm::localcloud::treeChangePush("rename", *renamed, "/S/q2.txt", "/S/q.txt"));
    // Pushes are carried out in order: once a later one is, these had their turn.
    const std::int64_t laterId = change({{"op", "add"}, {"path", "/S/later.txt"}, {"content", "z"}});
    ASSERT_TRUE(placed(s + "\\later.txt", laterId));

    EXPECT_TRUE(placed(s + "\\r3.txt", twiceId));
    for (const char* name : {"r.txt", "r2.txt", "q.txt", "q2.txt"})
        EXPECT_TRUE(gone(s + "\\" + name)) << name;
    std::string holder;
    EXPECT_FALSE(SyncDataStore::getInstance()->idHeldElsewhere(goneId, s + "\\q2.txt", holder)) << holder;
    for (const std::string& line : log.texts(spdlog::level::err))
        EXPECT_EQ(line.find("另一个程序正在使用此文件"), std::string::npos) << line;
    EXPECT_TRUE(uploadedPaths().empty());
    for (const auto& record : cloud->requests())
        EXPECT_NE(record.request.path, qm::localcloud::kFileDeletePath) << "nothing deleted by the engine";
}

// Two versions of the same size arrive by push within a moment: the second one's row names no
// content tag of the first, so a read of the file checks its bytes against the tag of the version
// the service holds.
TEST_F(ServerChangesApplyTest, ASecondPushedVersionOfTheSameSizeIsReadWithItsOwnTag)
{
    addSyncFolder();
    const std::string path = s + "\\plan.txt";
    const std::int64_t id = change({{"op", "add"}, {"path", "/S/plan.txt"}, {"content", "plan, version 1\n"}});
    ASSERT_TRUE(placed(path, id));
    ASSERT_TRUE(waitFor([&] {
        return SyncDataStore::getInstance()->getFileRecord(path).hash == Md5("plan, version 1\n").hexdigest();
    })) << "the added file's row takes its tag from the listing";
    const std::string second = "plan, version 2\n";
    EXPECT_EQ(change({{"op", "change"}, {"path", "/S/plan.txt"}, {"content", second}}), id);
    const std::int64_t laterId = change({{"op", "add"}, {"path", "/S/later.txt"}, {"content", "z"}});
    ASSERT_TRUE(placed(s + "\\later.txt", laterId));

    const std::string hash = SyncDataStore::getInstance()->getFileRecord(path).hash;
    EXPECT_TRUE(hash.empty() || hash == Md5(second).hexdigest()) << hash;
    DownloadDigest digest(path, id, static_cast<std::int64_t>(second.size()));
    ASSERT_TRUE(digest.lookUp());
    EXPECT_EQ(digest.expected(), Md5(second).hexdigest());
}

} // namespace
