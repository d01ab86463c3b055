#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/changes/OwnChange.h"
#include "Corvane/src/changes/SyncFileChangeHandler.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "tests/corvane_changes/ChangeHandlerSupport.h"
#include "tests/support/OtherProcessHolder.h"

namespace {

using namespace itemfiles;
using changetest::ChangeHandlerCloudTest;
using changetest::ChangeHandlerTest;

constexpr int kAdded = 1;
constexpr int kRemoved = 2;
constexpr int kModified = 3;
constexpr int kOldName = 4;
constexpr int kNewName = 5;

std::vector<std::string> pathsOf(const std::vector<SyncTask>& tasks, int kind)
{
    std::vector<std::string> paths;
    for (const SyncTask& task : tasks) {
        if (task.kind == kind)
            paths.push_back(task.path);
    }
    return paths;
}

// Moves an item as another program would: the platform takes it out of sync.
void moveByUser(const std::string& from, const std::string& to)
{
    std::filesystem::rename(linuxOf(from), linuxOf(to));
}

TEST_F(ChangeHandlerTest, WhatIsDroppedWhatIsMarkedAndWhatIsUploaded)
{
    writePlain(kDocs + "\\hidden.txt");
    ASSERT_TRUE(SetFileAttributesW(utf8ToWide(kDocs + "\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    writePlain(kDocs + "\\.env");
    writePlain(kDocs + "\\.hiddenDir\\in.txt");
    ASSERT_TRUE(SetFileAttributesW(utf8ToWide(kDocs + "\\.hiddenDir").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));
    writePlain(kDocs + "\\x.tmp");
    writePlain(kDocs + "\\build.tmp\\gen.o");
    writePlain(kDocs + "\\proj\\main.c");
    writePlain(kDocs + "\\proj\\cache.temp\\obj.o");
    writePlain(kCache + "\\beside.txt");
    writePlain(kCache + "\\BesideDir\\inner.txt");
    writePlain("C:\\Users\\u\\Elsewhere\\far.txt");
    writePlain(kDocs + "\\pipe.txt");
    makePlaceholder(kDocs, "synced.txt", 30, 0);

    post(kAdded, kDocs + "\\.env");                     // a dot-name is an ordinary name: uploaded
    post(kAdded, kDocs + "\\hidden.txt");               // hidden file: nothing
    post(kAdded, kDocs + "\\.hiddenDir");               // hidden folder: uploaded with its content
    post(kAdded, kDocs + "\\x.tmp");                    // temporary: marked, not uploaded
    post(kAdded, kDocs + "\\build.tmp");                // a temporary folder: marked, not uploaded
    post(kAdded, kDocs + "\\build.tmp\\gen.o");         // below it: nothing
    post(kAdded, kDocs + "\\proj");                     // a folder: uploaded, but not its temporary folder
    post(kAdded, kCache + "\\beside.txt");              // beside the sync folders: marked
    post(kAdded, kCache + "\\BesideDir\\inner.txt");    // below such an item: nothing
    post(kAdded, "C:\\Users\\u\\Elsewhere\\far.txt");   // outside: nothing
    post(kModified, kDocs + "\\synced.txt");            // in-sync placeholder: nothing
    post(99, kDocs + "\\pipe.txt");                     // any other action counts as a change
    std::vector<SyncTask> tasks = waitForTasks(6);
    settle();
    const std::vector<SyncTask> late = takeTasks();
    tasks.insert(tasks.end(), late.begin(), late.end());
    // A folder is queued at once, a file after its wait: the order is not the point here.
    std::vector<std::string> uploaded = pathsOf(tasks, SyncTaskKind::Upload);
    std::sort(uploaded.begin(), uploaded.end());
    EXPECT_EQ(uploaded, (std::vector<std::string>{kDocs + "\\.env", kDocs + "\\.hiddenDir",
                                                  kDocs + "\\.hiddenDir\\in.txt", kDocs + "\\pipe.txt",
                                                  kDocs + "\\proj", kDocs + "\\proj\\main.c"}));
    EXPECT_EQ(tasks.size(), 6u);
    EXPECT_EQ(state(kDocs + "\\x.tmp")["pin"], CF_PIN_STATE_EXCLUDED);
    EXPECT_EQ(state(kDocs + "\\build.tmp")["pin"], CF_PIN_STATE_EXCLUDED);
    EXPECT_EQ(state(kDocs + "\\proj\\cache.temp")["pin"], CF_PIN_STATE_EXCLUDED);
    EXPECT_EQ(state(kCache + "\\beside.txt")["pin"], CF_PIN_STATE_EXCLUDED);
    EXPECT_NE(state(kCache + "\\BesideDir\\inner.txt")["pin"], CF_PIN_STATE_EXCLUDED);

    // The temporary file's next change is not uploaded either.
    post(kModified, kDocs + "\\x.tmp");
    settle();
    EXPECT_TRUE(takeTasks().empty());
}

TEST_F(ChangeHandlerTest, AnOwnChangeTakesItsEventsWhileItRunsAndRepeatsWithinASecondGiveOneUpload)
{
    writePlain(kDocs + "\\touched.txt");
    writePlain(kDocs + "\\twice.txt");
    {
        const qm::OwnChange own(qm::OwnChangeKind::Update, kDocs + "\\touched.txt");
        post(kModified, kDocs + "\\touched.txt");  // the engine's own change
    }
    post(kModified, kDocs + "\\touched.txt");  // the next one is the user's
    post(kModified, kDocs + "\\twice.txt");
    post(kModified, kDocs + "\\twice.txt");
    std::vector<std::string> uploads = pathsOf(waitForTasks(2), SyncTaskKind::Upload);
    settle();
    EXPECT_TRUE(takeTasks().empty());
    std::sort(uploads.begin(), uploads.end());
    EXPECT_EQ(uploads, (std::vector<std::string>{kDocs + "\\touched.txt", kDocs + "\\twice.txt"}));
}

TEST_F(ChangeHandlerTest, AFileTheEngineMakesInANewFolderSkipsOnlyItself)
{
    const std::string folder = kDocs + "\\batch";
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        writePlain(folder + "\\" + name);
    {
        const qm::OwnChange own(qm::OwnChangeKind::Create, folder + "\\b.txt");
        post(kAdded, folder);
        EXPECT_EQ(pathsOf(waitForTasks(1), SyncTaskKind::Upload), std::vector<std::string>{folder}) << "folders at once";
    }
    std::vector<std::string> files = pathsOf(waitForTasks(2), SyncTaskKind::Upload);
    settle();
    EXPECT_TRUE(takeTasks().empty());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{folder + "\\a.txt", folder + "\\c.txt"}));
}

// The monitor often reports a move's two records before the move's call has returned; a write
// at the new place after it is the user's.
TEST_F(ChangeHandlerTest, AMoveWhoseEchoesCameWhileItRanLeavesTheNextWriteThereToTheUser)
{
    const std::string from = kDocs + "\\a\\moved.txt";
    const std::string to = kDocs + "\\b\\moved.txt";
    writePlain(to, "moved by the engine");
    {
        const qm::OwnChange own(qm::OwnChangeKind::Move, to, from, 71);
        post(kRemoved, from);
        post(kAdded, to);
    }
    settle();
    EXPECT_TRUE(takeTasks().empty()) << "the move's own records send nothing";
    writePlain(to, "then written by the user");
    post(kModified, to);
    EXPECT_EQ(pathsOf(waitForTasks(1), SyncTaskKind::Upload), std::vector<std::string>{to});
}

// A new placeholder's added record often comes while it is made; an item put at its name after
// that (another file moved onto it) is the user's.
TEST_F(ChangeHandlerTest, ANewPlaceholderWhoseRecordCameWhileItWasMadeLeavesTheNextItemThereToTheUser)
{
    const std::string path = kDocs + "\\made.txt";
    writePlain(path, "made by the engine");
    {
        const qm::OwnChange own(qm::OwnChangeKind::Create, path);
        post(kAdded, path);
    }
    settle();
    EXPECT_TRUE(takeTasks().empty()) << "the placeholder's own record sends nothing";
    writePlain(path, "moved here by the user");
    post(kAdded, path);
    EXPECT_EQ(pathsOf(waitForTasks(1), SyncTaskKind::Upload), std::vector<std::string>{path});
}

// An update's mark and the user's write right after it can both be heard while the update
// runs: their events are taken, but a file the update left not in sync holds the user's change
// and goes up. One it left in sync sends nothing.
TEST_F(ChangeHandlerTest, AWriteHeardWhileAnUpdateRanGoesUpWhenTheFileIsLeftNotInSync)
{
    makePlaceholder(kDocs, "marked.txt", 30, 0);
    makePlaceholder(kDocs, "written.txt", 30, 0);
    for (const char* name : {"marked.txt", "written.txt"}) {
        const std::string path = kDocs + "\\" + name;
        const qm::OwnChange own(qm::OwnChangeKind::Update, path);
        if (std::string(name) == "written.txt")
            writePlain(path, "written just after the mark");
        post(kModified, path);
    }
    ASSERT_FALSE(CloudFiles::isInSyncPlaceholder(kDocs + "\\written.txt"));
    EXPECT_EQ(pathsOf(waitForTasks(1), SyncTaskKind::Upload), std::vector<std::string>{kDocs + "\\written.txt"});
    settle();
    EXPECT_TRUE(takeTasks().empty());
}

// The upload's reply marks the file in sync; the user writes to it at once. The write is the
// user's, however soon it follows the mark.
TEST_F(ChangeHandlerTest, AWriteRightAfterTheMarkOfAnUploadIsUploaded)
{
    const std::string path = kDocs + "\\marked.txt";
    writePlain(path, "sent");
    qm::SyncFileHandler::applyTaskResult(syncfiletest::task(SyncTaskKind::Upload, path, 61), 0);
    ASSERT_TRUE(CloudFiles::isInSyncPlaceholder(path));
    writePlain(path, "sent, then written again");
    ASSERT_FALSE(CloudFiles::isInSyncPlaceholder(path));
    post(kModified, path);
    EXPECT_EQ(pathsOf(waitForTasks(1), SyncTaskKind::Upload), std::vector<std::string>{path});
}

TEST_F(ChangeHandlerCloudTest, AMovedPlaceholderIsOneServerMoveAlsoRightAfterAnotherDeletion)
{
    makeFolder(kDocs + "\\to");
    makePlaceholder(kDocs, "moved.txt", 41, 0);
    moveByUser(kDocs + "\\moved.txt", kDocs + "\\to\\moved.txt");
    ASSERT_FALSE(CloudFiles::isInSyncPlaceholder(kDocs + "\\to\\moved.txt"));
    addSyncedRow("deleted.txt");

    // 300 ms apart, each event finds the wait of the one before still pending and cancels it;
    // a cancelled wait flushes nothing, so the move's two halves still meet.
    post(kRemoved, kDocs + "\\deleted.txt", 900);  // another deletion still waiting
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    post(kRemoved, kDocs + "\\moved.txt", 901);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    post(kAdded, kDocs + "\\to\\moved.txt", 901);
    std::vector<SyncTask> tasks = waitForTasks(1);
    settle();
    const std::vector<SyncTask> late = takeTasks();
    tasks.insert(tasks.end(), late.begin(), late.end());
    ASSERT_EQ(tasks.size(), 1u) << "no upload of the moved file";
    EXPECT_EQ(tasks[0].kind, SyncTaskKind::ServerMove);
    EXPECT_EQ(tasks[0].path, kDocs + "\\to\\moved.txt");
    EXPECT_EQ(tasks[0].secondPath, kDocs + "\\moved.txt");
    EXPECT_EQ(linesStartingWith("Delete request: "),
              std::vector<std::string>{R"(Delete request: {"filePathList":["/Docs/deleted.txt"]})"});
    EXPECT_FALSE(cloud->tree().find(user, "/Docs/deleted.txt").has_value());
}

TEST_F(ChangeHandlerCloudTest, AFolderDeletedWithItsContentIsOneRequestNamingIt)
{
    addSyncedRow("gone", 1);
    addSyncedRow("gone/b.txt");
    addSyncedRow("gonesibling.txt");
    // As the system reports it: the content first, the folder last.
    post(kRemoved, kDocs + "\\gone\\sub\\a.txt", 1);
    post(kRemoved, kDocs + "\\gone\\sub", 2);
    post(kRemoved, kDocs + "\\gone\\b.txt", 3);
    post(kRemoved, kDocs + "\\gone", 4);
    post(kRemoved, kDocs + "\\gonesibling.txt", 5);  // not inside: whole components only
    ASSERT_TRUE(waitForLine("Delete request: "));
    settle();
    EXPECT_EQ(linesStartingWith("Delete request: "),
              std::vector<std::string>{R"(Delete request: {"filePathList":["/Docs/gone","/Docs/gonesibling.txt"]})"});
    EXPECT_TRUE(takeTasks().empty());
    EXPECT_FALSE(cloud->tree().find(user, "/Docs/gone").has_value());
    EXPECT_FALSE(cloud->tree().find(user, "/Docs/gonesibling.txt").has_value());
}

// An editor's short-lived file (vim makes and removes "4913" at once) and a spelling of a
// synced item that is not its own are deleted in the same batch as a synced file: the request
// names the synced file only, so the service does not refuse it.
TEST_F(ChangeHandlerCloudTest, ADeletionBatchNamesOnlySyncedItems)
{
    addSyncedRow("notes.txt");
    addSyncedRow("folder_1", 1);
    post(kRemoved, kDocs + "\\4913", 1);
    post(kRemoved, kDocs + "\\notes.txt", 2);
    post(kRemoved, kDocs + "\\FOLDER_1", 3);
    post(kRemoved, kDocs + "\\notes.txt.", 4);
    ASSERT_TRUE(waitForLine("Delete request: "));
    settle();
    EXPECT_EQ(linesStartingWith("Delete request: "),
              std::vector<std::string>{R"(Delete request: {"filePathList":["/Docs/notes.txt"]})"});
    EXPECT_FALSE(cloud->tree().find(user, "/Docs/notes.txt").has_value());
    EXPECT_TRUE(cloud->tree().find(user, "/Docs/folder_1").has_value());
}

// `rm` and `cp` within a second, an unpacked archive, a checkout: names removed and made again
// before their deletes go. A delete is decided on what the disk holds when it is sent: a name that
// exists again is an edit and goes up, and only what is still gone is deleted (below a folder made
// again, its items one by one).
TEST_F(ChangeHandlerCloudTest, ANameMadeAgainBeforeItsDeleteGoesIsUploadedNotDeleted)
{
    addSyncedRow("again.txt");
    addSyncedRow("gone.txt");
    addSyncedRow("folder", 1);
    addSyncedRow("folder/again.txt");
    addSyncedRow("folder/gone.txt");
    post(kRemoved, kDocs + "\\again.txt", 1);
    post(kRemoved, kDocs + "\\gone.txt", 2);
    post(kRemoved, kDocs + "\\folder\\again.txt", 3);
    post(kRemoved, kDocs + "\\folder\\gone.txt", 4);
    post(kRemoved, kDocs + "\\folder", 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    writePlain(kDocs + "\\again.txt", "made again");
    writePlain(kDocs + "\\folder\\again.txt", "made again below");
    post(kAdded, kDocs + "\\again.txt", 11);
    post(kAdded, kDocs + "\\folder", 12);
    ASSERT_TRUE(waitForLine("Delete request: "));
    settle();
    EXPECT_EQ(linesStartingWith("Delete request: "),
              std::vector<std::string>{R"(Delete request: {"filePathList":["/Docs/gone.txt","/Docs/folder/gone.txt"]})"});
    for (const char* kept : {"/Docs/again.txt", "/Docs/folder", "/Docs/folder/again.txt"})
        EXPECT_TRUE(cloud->tree().find(user, kept).has_value()) << kept;
    std::set<std::string> uploads;
    for (const SyncTask& task : takeTasks()) {
        if (task.kind == SyncTaskKind::Upload)
            uploads.insert(task.path);
    }
    EXPECT_EQ(uploads, (std::set<std::string>{kDocs + "\\again.txt", kDocs + "\\folder", kDocs + "\\folder\\again.txt"}));
}

// An editor's save through a backup name (`mv f f~`, write f, `rm f~`), five times within a second:
// the wait of each new f follows its rename to f~, and the f written next is a change of its own
// that goes up, not a repeat of the last one.
TEST_F(ChangeHandlerTest, BackupRenameSavesInQuickSuccessionUploadTheLastSave)
{
    const std::string notes = kDocs + "\\notes.txt";
    const std::string backup = notes + "~";
    writePlain(notes, "before the saves");
    for (int save = 1; save <= 5; ++save) {
        moveByUser(notes, backup);
        post(kOldName, notes, 100 + save);
        post(kNewName, backup, 100 + save);
        writePlain(notes, "save " + std::to_string(save));
        post(kAdded, notes, 200 + save);
        post(kModified, notes, 200 + save);
        std::filesystem::remove(linuxOf(backup));
        post(kRemoved, backup, 100 + save);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    settle();
    EXPECT_EQ(pathsOf(takeTasks(), SyncTaskKind::Upload), std::vector<std::string>{notes});
}

TEST_F(ChangeHandlerTest, RenamedPlaceholdersAreSentAtOnceAndPlainFilesUploadedOnceReadable)
{
    makePlaceholder(kDocs, "old.txt", 51, 0);
    moveByUser(kDocs + "\\old.txt", kDocs + "\\new.txt");
    post(kOldName, kDocs + "\\old.txt", 7);
    post(kNewName, kDocs + "\\new.txt", 7);
    ASSERT_TRUE(waitForLine("Rename request: "));
    EXPECT_EQ(linesStartingWith("Rename request: "),
              std::vector<std::string>{
                  R"(Rename request: {"RequestSource":1,"driveId":0,"duplicate":1,"fileId":51,"fileName":"new.txt","operatePlace":1})"});

    // A plain file waits for the first tick at which it can be read.
    writePlain(kDocs + "\\plain-new.txt");
    writePlain(kDocs + "\\busy-new.txt");
    {
        qmtest::OtherProcessHolder writer(utf8ToWide(kDocs + "\\busy-new.txt"), GENERIC_WRITE, 0);
        ASSERT_TRUE(writer.opened());
        post(kNewName, kDocs + "\\plain-new.txt", 8);
        post(kNewName, kDocs + "\\busy-new.txt", 9);
        post(kNewName, kDocs + "\\vanished-new.txt", 10);  // renamed again meanwhile: dropped
        EXPECT_EQ(pathsOf(waitForTasks(1), SyncTaskKind::Upload), std::vector<std::string>{kDocs + "\\plain-new.txt"});
        settle();
        EXPECT_TRUE(takeTasks().empty()) << "still held by its writer";
    }
    EXPECT_EQ(pathsOf(waitForTasks(1), SyncTaskKind::Upload), std::vector<std::string>{kDocs + "\\busy-new.txt"});
}

// A new folder's walk finds its files, whose own adds and writes follow: each file is queued once.
TEST_F(ChangeHandlerTest, ANewFolderAndItsFilesOwnEventsQueueEachFileOnce)
{
    const std::string folder = kDocs + "\\bulk";
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(folder + "\\f" + std::to_string(i) + ".txt");
        writePlain(files.back());
    }
    post(kAdded, folder);
    for (const std::string& file : files)
        post(kAdded, file);
    for (const std::string& file : files)
        post(kModified, file);
    EXPECT_EQ(pathsOf(waitForTasks(1), SyncTaskKind::Upload), std::vector<std::string>{folder});
    std::vector<SyncTask> tasks = waitForTasks(files.size());
    settle();
    const std::vector<SyncTask> late = takeTasks();
    tasks.insert(tasks.end(), late.begin(), late.end());
    std::vector<std::string> queued = pathsOf(tasks, SyncTaskKind::Upload);
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, files);
    EXPECT_EQ(tasks.size(), files.size());
}

// `mv a b` over a synced b: the service's b goes before the rename that takes its name; after
// `rm b`, the removal still waiting goes before the rename too, and only once.
TEST_F(ChangeHandlerCloudTest, ARenameOverASyncedFileDeletesItOnTheServiceFirst)
{
    const auto requestsSent = [this] {
        std::vector<std::string> sent;
        for (const qmtest::LogLine& line : log.lines()) {
            if (line.text.rfind("Delete request: ", 0) == 0 || line.text.rfind("Rename request: ", 0) == 0)
                sent.push_back(line.text);
        }
        return sent;
    };
    const struct {
        const char* name;
        bool removedFirst;  // `rm b` before the rename, its removal still waiting
        bool bHasRow;
    } cases[] = {{"mv a b", false, true}, {"rm b; mv a b", true, false}};
    constexpr std::int64_t kLocalOnlyId = 999;  // an id the service does not hold
    for (const auto& c : cases) {
        log.clear();
        const std::string a = kDocs + "\\a.txt";
        const std::string b = kDocs + "\\b.txt";
        const std::int64_t aId = addOnService("a.txt").fileId;
        makePlaceholder(kDocs, "a.txt", aId, 0);
        if (c.bHasRow) {
            addSyncedRow("b.txt");
            makePlaceholder(kDocs, "b.txt", SyncDataStore::getInstance()->getFileRecord(b).id, 0);
        } else
            makePlaceholder(kDocs, "b.txt", kLocalOnlyId, 0);
        if (c.removedFirst) {
            std::filesystem::remove(linuxOf(b));
            post(kRemoved, b, 8);
        }
        moveByUser(a, b);
        post(kOldName, a, 9);
        post(kNewName, b, 9);
        ASSERT_TRUE(waitForLine("Rename request: ")) << c.name;
        settle();
        // A b without a row was never the service's: nothing of it is deleted there.
        std::vector<std::string> expected;
        if (c.bHasRow)
            expected.push_back(R"(Delete request: {"filePathList":["/Docs/b.txt"]})");
        expected.push_back(R"(Rename request: {"RequestSource":1,"driveId":0,"duplicate":1,"fileId":)" +
                           std::to_string(aId) + R"(,"fileName":"b.txt","operatePlace":1})");
        EXPECT_EQ(requestsSent(), expected) << c.name;
        const std::optional<qm::localcloud::CloudItem> taken = cloud->tree().find(user, "/Docs/b.txt");
        ASSERT_TRUE(taken.has_value()) << c.name;
        EXPECT_EQ(taken->id, aId) << c.name;
        std::filesystem::remove(linuxOf(b));
        SyncDataStore::getInstance()->deleteFileRecord(b, 0);
        cloud->tree().remove(user, "/Docs/b.txt");
    }
}

TEST_F(ChangeHandlerTest, AFileStillLockedAfterTheWaitGoesToTheFailedList)
{
    const std::string path = kDocs + "\\locked.txt";
    writePlain(path);
    qmtest::OtherProcessHolder writer(utf8ToWide(path), GENERIC_WRITE, 0);
    ASSERT_TRUE(writer.opened());
    post(kModified, path);
    ASSERT_TRUE(waitForLine("File not readable: "));
    EXPECT_EQ(linesStartingWith("File not readable: "), std::vector<std::string>{"File not readable: " + path});
    const std::vector<SyncTask> failed = failedTasks();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].kind, SyncTaskKind::Upload);
    EXPECT_EQ(failed[0].path, path);
    EXPECT_TRUE(takeTasks().empty());
}

// A folder gets a new path while uploads of its files wait (the 2 s wait) or stand in the queue:
// each follows it and goes up under the new path; nothing is left under the old one and
// nothing fails.
TEST_F(ChangeHandlerTest, WaitingAndQueuedUploadsFollowTheirFolderToItsNewPath)
{
    const struct {
        const char* name;
        std::int64_t folderId;  // 0: a folder not uploaded yet
        bool byService;         // the engine carries out the service's rename
    } cases[] = {{"the user renames a new folder", 0, false},
                 {"the user renames a synced folder", 301, false},
                 {"the service renames a synced folder", 302, true}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        ++round;
        const std::string from = kDocs + "\\up" + std::to_string(round);
        const std::string to = kDocs + "\\renamed" + std::to_string(round);
        if (c.folderId != 0)
            makePlaceholder(kDocs, "up" + std::to_string(round), c.folderId, 1);
        else
            makeFolder(from);
        for (const char* name : {"\\queued.txt", "\\waiting.txt", "\\sub\\deep.txt"})
            writePlain(from + name);
        SyncTask queued;
        queued.kind = SyncTaskKind::Upload;
        queued.path = from + "\\queued.txt";
        SyncTaskQueue::push(queued);
        post(kModified, from + "\\waiting.txt");
        post(kModified, from + "\\sub\\deep.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        moveByUser(from, to);
        if (c.byService) {
            qm::SyncFileHandler::applyTaskResult(syncfiletest::task(SyncTaskKind::Rename, to, c.folderId, 1, from), 0);
        } else {
            post(kOldName, from, 900 + round);
            post(kNewName, to, 900 + round);
        }
        settle();
        std::set<std::string> files;
        for (const SyncTask& task : takeTasks()) {
            EXPECT_FALSE(isSubPathOf(from, task.path)) << task.path;
            if (task.kind == SyncTaskKind::Upload && !isDirectory(task.path))
                files.insert(task.path);
        }
        EXPECT_EQ(files, (std::set<std::string>{to + "\\queued.txt", to + "\\sub\\deep.txt", to + "\\waiting.txt"}));
        EXPECT_EQ(linesStartingWith("File not readable: "), std::vector<std::string>());
        EXPECT_TRUE(failedTasks().empty());
    }
}

// A build's short-lived files are removed before their wait ends: no failure, no error line.
// An item whose name the platform refuses is left alone and told once, with the failed state;
// its later changes and what lies below it say nothing more.
TEST_F(ChangeHandlerTest, AFileGoneBeforeItsUploadIsNoFailureAndARefusedNameIsToldOnce)
{
    for (int i = 0; i < 40; ++i) {
        const std::string path = kDocs + "\\short-lived-" + std::to_string(i) + ".o";
        writePlain(path);
        post(kAdded, path);
        post(kModified, path);
        std::filesystem::remove(linuxOf(path));
        post(kRemoved, path);
    }
    const std::string docs = linuxOf(kDocs);
    const std::string refused[] = {"a:b.txt", "*?<>|\".txt", "q?folder"};
    qmtest::TestMachine::writeFile(docs + "/" + refused[0], "colon");
    qmtest::TestMachine::writeFile(docs + "/" + refused[1], "wildcards");
    qmtest::TestMachine::writeFile(docs + "/" + refused[2] + "/in.txt", "below");
    std::vector<std::string> expectedLines;
    std::vector<std::string> expectedFailed;
    for (const std::string& name : refused) {
        const std::string path = kDocs + "\\" + name;
        post(kAdded, path);
        post(kModified, path);
        post(kModified, path);
        expectedLines.push_back(
            "Sync item refused, the name holds a character that file names may not hold (< > : \" | ? *). " + path);
        expectedFailed.push_back(path);
    }
    post(kAdded, kDocs + "\\" + refused[2] + "\\in.txt");
    settle();
    EXPECT_TRUE(takeTasks().empty());
    EXPECT_EQ(linesStartingWith("File not readable: "), std::vector<std::string>());
    EXPECT_EQ(linesStartingWith("Sync item refused, the name holds"), expectedLines);
    std::vector<std::string> failed;
    for (const SyncTask& task : failedTasks())
        failed.push_back(task.path);
    EXPECT_EQ(failed, expectedFailed) << "shown failed once each; the short-lived files are not";
}

} // namespace
