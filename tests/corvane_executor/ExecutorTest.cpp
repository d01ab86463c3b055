// The task executor's operations on a connected sync root: what each kind does locally, and
// which failures send the task to the failed list and which drop it.
#include <filesystem>
#include <algorithm>
#include <future>
#include <set>

#include <gtest/gtest.h>

#include "CommonPart/database/DatabaseNames.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/model/SyncStateType.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/KeptChanges.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/syncfile/UploadsToSend.h"
#include "Corvane/src/tasks/RetryScheduler.h"
#include "Corvane/src/tasks/SyncTaskExecutor.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_upload/UploadFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OtherProcessHolder.h"
#include "platform/machine/MachineRoot.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

using qmtest::LogCapture;
using qmtest::OtherProcessHolder;
using spdlog::level::err;

// The text of the error line logged when another program holds an item open; the tests expect it
// joined straight to the path, as kInUse + path.
const std::string kInUse = "另一个程序正在使用此文件，进程无法访问。";
// The local cloud's move endpoint, whose request bodies the ServerMove test reads and which it
// later makes answer with a refusal.
const std::string kMovePath = qm::localcloud::kFileMovePath;

// The fixture drives the executor singleton directly, without the task thread, on top of the
// upload fixture that supplies cloud, user, kDocs, addSynced, states and request inspection.
class ExecutorTest : public uploadtest::UploadTest {
protected:
    // Only kind and paths are set and info stays default, so tests that need the service's record
    // assign it afterwards from recordOf. For a rename or move, path is the new place and
    // secondPath the old one.
    static SyncTask task(std::int32_t kind, const std::string& path, const std::string& secondPath = {})
    {
        SyncTask made;
        made.kind = kind;
        made.path = path;
        made.secondPath = secondPath;
        return made;
    }

    // Runs one task synchronously: true counts the task as done, false as failed.
    static bool execute(const SyncTask& task) { return SyncTaskExecutor::getInstance()->execute(task); }

    // Holds the item open without sharing, as another program would.
    static std::unique_ptr<OtherProcessHolder> holdOpen(const std::string& path)
    {
        // Share mode 0 refuses every other open of the item, so the executor's own open of it
        // fails with the in-use error.
        auto holder = std::make_unique<OtherProcessHolder>(utf8ToWide(path), GENERIC_READ | GENERIC_WRITE, 0);
        EXPECT_TRUE(holder->opened()) << path;
        return holder;
    }

    static std::string localContent(const std::string& path)
    {
        // Reads the stored bytes from the path linuxOf maps the item to, so the check compares
        // content directly.
        return qmtest::TestMachine::readFile(itemfiles::linuxOf(path));
    }

    // Carries out what waits after a passing failure, as the task thread does once the pause is
    // over; false when nothing waited.
    static bool runWaiting()
    {
        // releaseAll ends every pending pause at once; when it reports that nothing waited, the
        // queue is not touched and false comes back.
        if (!qm::RetryScheduler::releaseAll())
            return false;
        for (;;) {
            // Each round copies the head under the queue mutex and drops the lock before execute
            // runs. The head is popped only after it ran, and true is returned once the copy finds
            // the queue empty.
            SyncTask head;
            {
                std::lock_guard<std::mutex> lock(SyncTaskQueue::queueMutex());
                if (!SyncTaskQueue::copyHeadWhileLocked(head))
                    return true;
            }
            // The result is not looked at: a task taken from the queue here is popped whether it
            // succeeded or not.
            execute(head);
            SyncTaskQueue::popFront();
        }
    }

    // The names in Docs that begin with the text.
    static std::set<std::string> namesBeginningWith(const std::string& start)
    {
        std::set<std::string> names;
        // Only the direct entries of Docs are listed, not those of its subfolders.
        for (const auto& entry : std::filesystem::directory_iterator(itemfiles::linuxOf(kDocs))) {
            const std::string name = entry.path().filename().string();
            // rfind from position 0 can only match at the start, so this is a prefix test: the
            // start "both (" takes "both (1).txt" but not "both.txt".
            if (name.rfind(start, 0) == 0)
                names.insert(name);
        }
        return names;
    }
};

TEST_F(ExecutorTest, AddAndCoverMakeInSyncPlaceholdersAndACoverWaitsForAFileHeldOpen)
{
    // The cloud gets the item first, so the Add task carries a record with a real id, and the
    // placeholder is checked against it.
    const auto added = cloud->tree().add(user, "/Docs/added.txt", 0, "from the cloud");
    ASSERT_TRUE(added.has_value());
    SyncTask add = task(SyncTaskKind::Add, kDocs + "\\added.txt");
    add.info = syncdisktest::recordOf(*added);
    EXPECT_TRUE(execute(add));
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(add.path), added->id);
    // State 2 with the bare name is what the window is shown for one task carried out.
    EXPECT_EQ(states(), (std::vector<uploadtest::ShownState>{{2, "added.txt"}}));

    // A cover of the server's own copy (an in-sync placeholder of the covered id).
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        const std::string name = held ? "held.txt" : "free.txt";
        const std::string path = kDocs + "\\" + name;
        // The server's older version, hydrated and unchanged here.
        addSynced(name, 0);
        const auto changed = cloud->tree().change(user, "/Docs/" + name, "new cloud content");
        ASSERT_TRUE(changed.has_value());
        SyncTask cover = task(SyncTaskKind::Cover, path);
        cover.info = syncdisktest::recordOf(*changed);
        LogCapture log;
        // The holder is opened after the log capture starts, so the in-use line lands in it; the
        // free case gets no holder.
        auto holder = held ? holdOpen(path) : nullptr;
        EXPECT_TRUE(execute(cover));
        EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(path), changed->id);
        // A held cover is no failure either: execute returned true and the work was parked in the
        // retry scheduler, not put on the failed list.
        EXPECT_TRUE(SyncTaskQueue::isFailedEmpty());
        if (held) {
            EXPECT_EQ(log.texts(err), std::vector<std::string>{kInUse + path});
            EXPECT_EQ(localContent(path), "content of " + name) << "the held bytes stay as they are";
            // firstWaiting gives the path of the earliest waiting task, and "" when none waits, as
            // checked after each round.
            EXPECT_EQ(qm::RetryScheduler::firstWaiting(), path) << "the cover waits for the file, shown";
            holder.reset();
            // Once the holder is gone, the waiting cover runs and replaces the held bytes.
            EXPECT_TRUE(runWaiting());
        } else {
            EXPECT_TRUE(log.texts(err).empty());
        }
        // In both rounds the file ends up as a placeholder without local data, carrying the id of
        // the changed item.
        EXPECT_TRUE(isSparseFile(path)) << "the old content is dropped, the new one comes on demand";
        EXPECT_EQ(qm::RetryScheduler::firstWaiting(), "");
    }
}

// A service change that waited for a held file is carried out as the service holds the item when
// it is tried again: a newer version meanwhile is the one taken, an item the service deleted or
// renamed meanwhile (its push lost) is left to the next listing, and nothing is made again.
TEST_F(ExecutorTest, AServiceChangeThatWaitedForAHeldFileTakesWhatTheServiceHoldsThen)
{
    struct Case {
        const char* name;
        std::int32_t kind; // a cover, else a rename
        const char* meanwhile; // "change", "remove", "rename" or ""
    };
    const Case cases[] = {
        {"cover, changed again", SyncTaskKind::Cover, "change"},
        {"cover, deleted", SyncTaskKind::Cover, "remove"},
        {"cover, renamed", SyncTaskKind::Cover, "rename"},
        {"rename", SyncTaskKind::Rename, ""},
        {"rename, deleted", SyncTaskKind::Rename, "remove"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "waited " + std::to_string(++n) + ".txt";
        const std::string path = kDocs + "\\" + name;
        const std::string renamed = kDocs + "\\renamed " + name;
        addSynced(name, 0);
        const bool cover = c.kind == SyncTaskKind::Cover;
        // A cover case pushes a content change and a rename case a rename; either way the task is
        // built from the record of that push.
        const auto pushed = cover ? cloud->tree().change(user, "/Docs/" + name, "pushed version")
                                  : cloud->tree().rename(user, "/Docs/" + name, "renamed " + name);
        ASSERT_TRUE(pushed.has_value());
        // For a rename, the task's path is the new name and secondPath is the held old path.
        SyncTask change = cover ? task(c.kind, path) : task(c.kind, renamed, path);
        change.info = syncdisktest::recordOf(*pushed);
        auto holder = holdOpen(path);
        EXPECT_TRUE(execute(change));
        // The later service change acts on where the service holds the item after the push, the
        // new name for a rename.
        const std::string serverPath = cover ? "/Docs/" + name : "/Docs/renamed " + name;
        const std::string meanwhile = c.meanwhile;
        if (meanwhile == "change") {
            ASSERT_TRUE(cloud->tree().change(user, serverPath, "a later version, its push lost").has_value());
        } else if (meanwhile == "remove") {
            ASSERT_TRUE(cloud->tree().remove(user, serverPath).has_value());
        } else if (meanwhile == "rename") {
            ASSERT_TRUE(cloud->tree().rename(user, serverPath, "elsewhere " + name).has_value());
        }
        holder.reset();
        EXPECT_TRUE(runWaiting());
        EXPECT_EQ(qm::RetryScheduler::firstWaiting(), "");
        EXPECT_TRUE(SyncTaskQueue::isFailedEmpty());
        // The item ends at the old path for every cover and for a rename whose item the service
        // removed meanwhile; only "rename" with no later change ends at the new name.
        const std::string at = cover || meanwhile == "remove" ? path : renamed;
        EXPECT_TRUE(pathExists(at));
        EXPECT_EQ(pathExists(renamed), !cover && meanwhile != "remove");
        if (meanwhile == "change") {
            EXPECT_TRUE(isSparseFile(at)) << "the later version comes on demand";
            // The row takes the size of the later version, 30 bytes for "a later version, its push
            // lost", so the retry read the service's current record rather than the pushed one.
            EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(at).size, 30);
        } else if (meanwhile.empty()) {
            EXPECT_EQ(localContent(at), "content of " + name);
            // With no later change the local bytes are kept and the row carries the id from the
            // pushed record.
            EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(at).id, pushed->id);
        } else {
            EXPECT_EQ(localContent(at), "content of " + name) << "left as it was, for the next listing";
        }
    }
}

TEST_F(ExecutorTest, HydrateDownloadsTheWholeFileAndFailsForAFileTheCloudLacks)
{
    ASSERT_TRUE(standin::writeMachineJson("settings.json", {{"signatureSalt", qmtest::kTestSalt},
                                                            {"downloadKey", "k3Y-for-executor-tests!!"}}));
    // Hydration needs a connected sync root. The shared_ptr holds no object, but its deleter still
    // runs when it goes out of scope, so the root is disconnected on every way out of the test,
    // failed ASSERTs included.
    ASSERT_TRUE(SRCallBacks::connectSyncRoot(QString::fromStdString(kCache)));
    const std::shared_ptr<void> disconnect(nullptr, [](void*) { SRCallBacks::disconnectSyncRoot(); });
    // 5003 bytes ending in "end", so a download that stops short fails the comparison below.
    const std::string content = std::string(5000, 'h') + "end";
    const auto item = cloud->tree().add(user, "/Docs/cloud.bin", 0, content);
    ASSERT_TRUE(item.has_value());
    SyncTask add = task(SyncTaskKind::Add, kDocs + "\\cloud.bin");
    add.info = syncdisktest::recordOf(*item);
    ASSERT_TRUE(execute(add));
    SyncTask orphan = task(SyncTaskKind::Add, kDocs + "\\orphan.bin");
    orphan.info = add.info;
    // Same record with the id shifted by 1000, so the placeholder points at an id the cloud does
    // not hold.
    orphan.info.fileId = item->id + 1000;
    orphan.info.filename = "orphan.bin";
    ASSERT_TRUE(execute(orphan));
    ASSERT_TRUE(isSparseFile(add.path));

    for (const SyncTask& file : {add, orphan}) {
        SCOPED_TRACE(file.path);
        const bool known = file.path == add.path;
        // Hydrate blocks until the data is in, so it runs on its own thread while this thread
        // keeps processing events, up to 30000 ms, until the future is ready.
        auto hydrating = std::async(std::launch::async, [&file] { return execute(task(SyncTaskKind::Hydrate, file.path)); });
        ASSERT_TRUE(processEventsUntil(
            [&] { return hydrating.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 30000));
        // The known file hydrates fully and is pinned; the orphan fails and stays a placeholder
        // without data.
        EXPECT_EQ(hydrating.get(), known);
        EXPECT_EQ(isSparseFile(file.path), !known);
        if (known) {
            EXPECT_EQ(qmtest::TestMachine::readFile(itemfiles::linuxOf(file.path)), content);
            EXPECT_EQ(CloudFiles::getPinState(file.path), CF_PIN_STATE_PINNED);
        }
    }
}

TEST_F(ExecutorTest, ServerMoveSendsTheUsersMoveAndIsDoneWhateverTheReply)
{
    const auto moved = addSynced("moved.txt", 0);
    const auto sub = addSynced("sub", 1);
    // The user's move is made on disk first; the ServerMove task then carries it to the service,
    // with the new place as path and the old one as secondPath.
    std::filesystem::rename(itemfiles::linuxOf(kDocs + "\\moved.txt"), itemfiles::linuxOf(kDocs + "\\sub\\moved.txt"));
    EXPECT_TRUE(execute(task(SyncTaskKind::ServerMove, kDocs + "\\sub\\moved.txt", kDocs + "\\moved.txt")));
    const nlohmann::json body = onlyBody(kMovePath);
    // The request names the moved items by id and the target folder by its id, not by paths.
    EXPECT_EQ(body["fileIdList"][0]["FileId"], moved.id);
    EXPECT_EQ(body["parentFileId"], sub.id);
    const auto onServer = cloudItem("/Docs/sub/moved.txt");
    ASSERT_TRUE(onServer.has_value());
    EXPECT_EQ(onServer->id, moved.id);
    EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(kDocs + "\\sub\\moved.txt").id, moved.id);
    EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(kDocs + "\\sub\\moved.txt"));

    // A refusal of the service is the request's own affair: the task is done.
    answerWith(kMovePath, R"({"code":5001,"message":"refused"})");
    // The file is moved back on disk and the reverse move is sent, which the service now refuses.
    std::filesystem::rename(itemfiles::linuxOf(kDocs + "\\sub\\moved.txt"), itemfiles::linuxOf(kDocs + "\\moved.txt"));
    EXPECT_TRUE(execute(task(SyncTaskKind::ServerMove, kDocs + "\\moved.txt", kDocs + "\\sub\\moved.txt")));
    // The refused request was still sent, the second one to the endpoint.
    EXPECT_EQ(requestsTo(kMovePath).size(), 2u);
    EXPECT_TRUE(cloudItem("/Docs/sub/moved.txt").has_value()) << "the service kept its place";
}

TEST_F(ExecutorTest, ARenameOrMoveWhoseOldPathIsGoneIsDroppedAndOneHeldOpenWaits)
{
    addSynced("sub", 1);
    struct Case {
        std::int32_t kind;
        const char* oldName;
        bool held;  // else missing
    };
    const Case cases[] = {
        {SyncTaskKind::Rename, "gone.txt", false},
        {SyncTaskKind::Rename, "held 甲.txt", true},
        {SyncTaskKind::Move, "gone.txt", false},
        {SyncTaskKind::Move, "held 乙.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + c.oldName);
        const std::string oldPath = kDocs + "\\" + c.oldName;
        // A move goes into sub and a rename adds the prefix "renamed ": a Move of "gone.txt"
        // targets kDocs\sub\gone.txt.
        const std::string newPath = kDocs + (c.kind == SyncTaskKind::Move ? "\\sub\\" : "\\renamed ") + c.oldName;
        SyncTask change = task(c.kind, newPath, oldPath);
        // Only held cases have a real item and a service change. Missing cases keep the default
        // info and have no file at oldPath.
        if (c.held) {
            const auto item = addSynced(c.oldName, 0);
            const auto moved = c.kind == SyncTaskKind::Move
                ? cloud->tree().move(user, std::string("/Docs/") + c.oldName, "/Docs/sub")
                : cloud->tree().rename(user, std::string("/Docs/") + c.oldName, std::string("renamed ") + c.oldName);
            ASSERT_TRUE(moved.has_value());
            change.info = syncdisktest::recordOf(*moved);
        }
        auto holder = c.held ? holdOpen(oldPath) : nullptr;
        LogCapture log;
        EXPECT_TRUE(execute(change));
        EXPECT_EQ(log.texts(err), c.held ? std::vector<std::string>{kInUse + oldPath} : std::vector<std::string>{})
            << "a name gone here is no file in use";
        EXPECT_EQ(pathExists(oldPath), c.held);
        EXPECT_FALSE(pathExists(newPath));
        // Only a held item waits; a missing old path leaves nothing in the scheduler.
        EXPECT_EQ(qm::RetryScheduler::firstWaiting(), c.held ? oldPath : "");
        holder.reset();
        // runWaiting returns false in the missing cases, since nothing waited.
        EXPECT_EQ(runWaiting(), c.held);
        EXPECT_FALSE(pathExists(oldPath));
        EXPECT_EQ(pathExists(newPath), c.held) << "the held item moves once it is let go";
    }
}

TEST_F(ExecutorTest, RenameAndMoveCarryOutTheServerChangeWithTheRows)
{
    const auto renamed = addSynced("a.txt", 0);
    const auto moved = addSynced("b.txt", 0);
    addSynced("sub", 1);
    SyncTask rename = task(SyncTaskKind::Rename, kDocs + "\\a 新.txt", kDocs + "\\a.txt");
    // The synced record with only the filename changed; the new name has a non-ASCII character.
    rename.info = syncdisktest::recordOf(renamed);
    rename.info.filename = "a 新.txt";
    EXPECT_TRUE(execute(rename));
    SyncTask move = task(SyncTaskKind::Move, kDocs + "\\sub\\b.txt", kDocs + "\\b.txt");
    move.info = syncdisktest::recordOf(moved);
    EXPECT_TRUE(execute(move));
    // Both the placeholder's id and the row at the new path must carry the item's id.
    for (const auto& [path, id] : {std::pair{rename.path, renamed.id}, std::pair{move.path, moved.id}}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(path), id);
        EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(path).id, id);
    }
    EXPECT_FALSE(pathExists(kDocs + "\\a.txt"));
    EXPECT_FALSE(pathExists(kDocs + "\\b.txt"));
}

TEST_F(ExecutorTest, DeleteRemovesTheItemWithItsRowsAndASyncFolderWithItsTables)
{
    addSynced("sub", 1);
    addSynced("sub/in.txt", 0);
    const auto held = addSynced("held.txt", 0);
    SyncTask folder = task(SyncTaskKind::Delete, kDocs + "\\sub");
    // Type 1 marks a folder. The rows under it go with it, and getFileRecord gives id -1 for a
    // path without a row.
    folder.info.type = 1;
    EXPECT_TRUE(execute(folder));
    EXPECT_FALSE(pathExists(folder.path));
    EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(kDocs + "\\sub\\in.txt").id, -1);

    {
        const auto holder = holdOpen(kDocs + "\\held.txt");
        // Unlike a held cover or rename, a held delete returns false and leaves the file in place.
        EXPECT_FALSE(execute(task(SyncTaskKind::Delete, kDocs + "\\held.txt")));
        EXPECT_TRUE(pathExists(kDocs + "\\held.txt"));
    }

    SyncTask syncFolder = task(SyncTaskKind::Delete, kDocs);
    // sign set on a task for the sync folder's own path means the sync folder itself is deleted:
    // its sandbox id and all its rows go, and both lookups give -1.
    syncFolder.sign = true;
    syncFolder.info.type = 1;
    EXPECT_TRUE(execute(syncFolder));
    EXPECT_FALSE(pathExists(kDocs));
    EXPECT_EQ(SyncDataStore::getInstance()->getSandboxId(kDocs), -1);
    EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(kDocs + "\\held.txt").id, -1);
    EXPECT_NE(held.id, 0);
}

// The service deleted the sync folder itself: what it holds goes, but a file with an edit the
// service does not have and a file never uploaded stay where they are (with the folders above
// them) as plain files; the folder is no longer synced and nothing of it goes up; a line and
// the window's error state say so.
TEST_F(ExecutorTest, ADeletedSyncFolderKeepsItsUnsentFilesAsPlainFiles)
{
    addSynced("synced.txt", 0);
    addSynced("sub", 1);
    addSynced("sub/synced.txt", 0);
    addSynced("edited.txt", 0);
    // A plain write over a synced file gives it an edit the service lacks.
    itemfiles::writePlain(kDocs + "\\edited.txt", "an edit not sent yet");
    itemfiles::writePlain(kDocs + "\\sub\\new.txt", "never uploaded");
    addSynced("other", 1);
    addSynced("other/synced.txt", 0);
    // The states are cleared so that only those of the deletion are checked.
    clearStates();
    qmtest::LogCapture log;

    SyncTask syncFolder = task(SyncTaskKind::Delete, kDocs);
    syncFolder.sign = true;
    syncFolder.info.type = 1;
    // The task carries the sync folder's own id.
    syncFolder.info.fileId = docsId;
    EXPECT_TRUE(execute(syncFolder));

    for (const char* gone : {"synced.txt", "sub\\synced.txt", "other"})
        EXPECT_FALSE(pathExists(kDocs + "\\" + gone)) << gone;
    const struct {
        const char* path;
        const char* content;
    } kept[] = {{"edited.txt", "an edit not sent yet"}, {"sub\\new.txt", "never uploaded"}};
    for (const auto& file : kept) {
        SCOPED_TRACE(file.path);
        const std::string path = kDocs + "\\" + file.path;
        EXPECT_EQ(localContent(path), file.content);
        EXPECT_FALSE(CloudFiles::getPlaceholderInfo(path)) << "a plain file";
    }
    for (const std::string& folder : {kDocs, kDocs + "\\sub"})
        EXPECT_FALSE(CloudFiles::getPlaceholderInfo(folder)) << folder;
    EXPECT_EQ(SyncDataStore::getInstance()->getSandboxId(kDocs), -1);
    EXPECT_TRUE(SyncTaskQueue::isEmpty()) << "nothing of a deleted sync folder goes up";
    const std::vector<uploadtest::ShownState> shown = states();
    // The error state is shown for the sync folder path itself, not for a file.
    EXPECT_NE(std::find(shown.begin(), shown.end(), uploadtest::ShownState{SyncStateError, kDocs}), shown.end());
    // The count 2 is edited.txt and sub\new.txt, the two kept files.
    EXPECT_EQ(log.texts(spdlog::level::warn),
              std::vector<std::string>{"The service deleted the sync folder; 2 files with changes it does not have "
                                       "stay there as plain files and are no longer synced: " + kDocs});
}

// Both sides changed a file whose conflict-copy names of this second and the next ones are
// taken (earlier conflicts of the same file): the copy gets a free name of its own, and the
// service's version takes the path. Without any copy (the file held open by another program)
// the file stays as it is and its bytes do not go up over the service's version, also after the
// other program let go; a later cover makes the copy.
TEST_F(ExecutorTest, AConflictCopyAlwaysFindsAFreeNameAndWithoutOneNothingGoesUp)
{
    addSynced("both.txt", 0);
    const std::string path = kDocs + "\\both.txt";
    itemfiles::writePlain(path, "the user's edit");
    const QDateTime now = QDateTime::currentDateTime();
    std::set<std::string> earlier;
    // Names for now, now+1 s and now+2 s are taken beforehand, so the copy cannot get the name of
    // any of these three seconds.
    for (int second = 0; second < 3; ++second)
        earlier.insert(qm::conflictCopyName("both.txt", now.addSecs(second)));
    for (const std::string& name : earlier)
        itemfiles::writePlain(kDocs + "\\" + name, "an earlier conflict's copy");
    const auto changed = cloud->tree().change(user, "/Docs/both.txt", "the other device's version");
    ASSERT_TRUE(changed.has_value());
    SyncTask cover = task(SyncTaskKind::Cover, path);
    cover.info = syncdisktest::recordOf(*changed);

    {
        const auto holder = holdOpen(path);
        // While the file is held no copy can be made; the return value is not checked here, only
        // what follows.
        execute(cover);
    }
    EXPECT_EQ(localContent(path), "the user's edit");
    int code = 0;
    // An upload of the user's edit is attempted right after the held cover and must send nothing.
    qm::sendUpload(&code, uploadTask(path));
    EXPECT_EQ(uploadsSent(), 0u) << "nothing goes up over the service's version";

    // With the file free, the same cover now makes the copy and puts the service's version in
    // place.
    EXPECT_TRUE(execute(cover));
    EXPECT_TRUE(isSparseFile(path));
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(path), changed->id);
    std::set<std::string> copies = namesBeginningWith("both (冲突副本 ");
    for (const std::string& name : earlier) {
        EXPECT_EQ(localContent(kDocs + "\\" + name), "an earlier conflict's copy") << name;
        // The earlier copies are left unchanged and taken out of the set, so exactly one new copy
        // must remain.
        copies.erase(name);
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(localContent(kDocs + "\\" + *copies.begin()), "the user's edit");
    EXPECT_EQ(uploadsSent(), 0u);
    // The service's item keeps the changed version's etag: the user's edit never overwrote it.
    EXPECT_EQ(cloudItem("/Docs/both.txt")->etag, changed->etag);
}

// Another program holds the database while the service's DELETE is carried out: the row
// cannot go, so the file stays too (a row without its file would read as the user's deletion
// at the next start), and the task fails to be tried again.
TEST_F(ExecutorTest, ADeleteWhoseRowCannotGoLeavesTheFile)
{
    const auto kept = addSynced("kept.txt", 0);
    sqlite3* other = nullptr;
    // A second connection opens the same database file.
    ASSERT_EQ(sqlite3_open_v2(qm::db::sqliteFilePath(sharedDatabasePath()).c_str(), &other, SQLITE_OPEN_READWRITE,
                              nullptr),
              SQLITE_OK);
    // An exclusive transaction keeps the executor from removing the row while it is held.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    SyncTask removal = task(SyncTaskKind::Delete, kDocs + "\\kept.txt");
    removal.info.fileId = kept.id;
    LogCapture log;
    EXPECT_FALSE(execute(removal));
    // The lock is released before the checks, so the row can be read afterwards.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(pathExists(removal.path));
    EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(removal.path).id, kept.id);
    EXPECT_EQ(log.texts(err), std::vector<std::string>{"Delete stopped, the row of the item could not be removed: " +
                                                       removal.path});
}

TEST_F(ExecutorTest, KindsOutsideTheTableFail)
{
    // A real file exists, so the failures come from the kind alone, not from a missing path.
    itemfiles::writePlain(kDocs + "\\x.txt", "x");
    // 2 and 3 are the user's delete and rename sent again (SentChanges.h).
    for (const std::int32_t kind : {0, 6, 99}) {
        SCOPED_TRACE(kind);
        // Kinds 0, 6 and 99 each make execute return false.
        EXPECT_FALSE(execute(task(kind, kDocs + "\\x.txt")));
    }
}

} // namespace
