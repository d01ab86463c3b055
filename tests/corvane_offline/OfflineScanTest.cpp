// The offline reconciliation of a sync folder changed while the program was not running: new
// items, placeholders moved, renamed or edited, and deletions found in the change journal.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/database/SqlRunner.h"
#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/changes/OwnChange.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/offline/OfflineSyncScanner.h"
#include "Corvane/src/store/OwnChangeTable.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/workers/CustomStateThread.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_journal/JournalFixture.h"
#include "tests/corvane_jobs/QueuedTasks.h"
#include "tests/corvane_offline/OfflineFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"
#include "tools/localcloud/cloud/Endpoints.h"

using namespace offlinetest;
using namespace itemfiles;
using namespace qm::localcloud;

namespace {

const std::string kOld = "2020-01-02 03:04:05";
const std::string kFuture = "2099-01-02 03:04:05";

// The folder's items as a scan walks them: each entry, a folder before its contents.
void walk(const std::string& folder, std::vector<std::string>& paths)
{
    for (auto& entry : DirIterator(folder)) {
        if (entry.name() == "." || entry.name() == "..")
            continue;
        paths.push_back(entry.path());
        if (isDirectory(entry.path()))
            walk(entry.path(), paths);
    }
}

TEST_F(OfflineTest, NewFilesAreUploadedOnceEachInWalkOrder)
{
    makeFolder(kDocs + "\\new");
    for (int i = 0; i < 2000; ++i)
        writePlain(kDocs + "\\new\\f" + std::to_string(i) + ".txt");
    writePlain(kDocs + "\\~$lock.docx");
    addSynced("synced.txt", 0);
    std::vector<std::string> expected;
    walk(kDocs, expected);
    expected.erase(std::remove(expected.begin(), expected.end(), kDocs + "\\~$lock.docx"), expected.end());
    expected.erase(std::remove(expected.begin(), expected.end(), kDocs + "\\synced.txt"), expected.end());

    writePlain(kDocs + "\\new\\f1999.txt", "the last one");

    qmtest::LogCapture log;
    OfflineSyncScanner().run(kCache);
    const Outward sent = outward();
    EXPECT_EQ(sent.uploads.size(), 2001u);
    EXPECT_EQ(sent.uploads, expected);
    EXPECT_EQ(log.texts(spdlog::level::info).front(), "开始离线同步");
    EXPECT_EQ(log.texts(spdlog::level::info).back(), "离线同步完成");
    const auto last = cloudItem("/Docs/new/f1999.txt");
    ASSERT_TRUE(last.has_value()) << "the upload reached the service";
    EXPECT_EQ(cloud->tree().content(user, last->id), "the last one");
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kDocs + "\\new\\f1999.txt"), last->id);
    EXPECT_FALSE(cloudItem("/Docs/~$lock.docx").has_value());
    EXPECT_TRUE(queuedtasks::drainQueue().empty()) << "uploaded directly, not queued";

    // Uploaded files are in sync now: a second scan sends nothing.
    OfflineSyncScanner().run(kCache);
    EXPECT_TRUE(outward().uploads.empty());
    EXPECT_EQ(state(kDocs + "\\~$lock.docx")["pin"], CF_PIN_STATE_EXCLUDED) << "marked as not supported";
    CustomStateThread* shown = CustomStateThread::getInstance();
    shown->start(false);
    std::vector<standin::ItemProperty> properties;
    for (int i = 0; i < 300 && properties.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        properties = standin::itemProperties(utf8ToWide(kDocs + "\\~$lock.docx"));
    }
    shown->stop();
    ASSERT_EQ(properties.size(), 1u);
    EXPECT_EQ(properties[0].value, "不支持同步到云");
    EXPECT_EQ(properties[0].iconResource.substr(properties[0].iconResource.size() - 5), ",-103");
}

TEST_F(OfflineTest, PlaceholderMovedAndRenamedGivesMoveThenRenameAndKeepsItsEditForTheStartsScan)
{
    // Changed bytes are not sent by this pass: the service may have renamed the item meanwhile,
    // and only the listing that follows says where it keeps it. They stay not in sync, for the
    // scan after the listing.
    const char* const contents[] = {"unchanged content", "changed content"};
    int n = 0;
    for (const char* what : contents) {
        ++n;
        const bool changed = n == 2;
        const std::string a = "a" + std::to_string(n);
        const std::string b = "b" + std::to_string(n);
        addSynced(a, 1);
        addSynced(b, 1);
        const auto item = addSynced(a + "/old.txt", 0);
        const std::string from = kDocs + "\\" + a + "\\old.txt";
        const std::string to = kDocs + "\\" + b + "\\new.txt";
        setRow(item.id, "\\" + a + "\\old.txt", changed ? kOld : getModificationTimeText(from));
        outward();
        journaltest::move(from, to);
        ASSERT_FALSE(CloudFiles::isInSyncPlaceholder(to)) << "a move by another program";

        OfflineSyncScanner().run(kCache);
        const Outward sent = outward();
        EXPECT_EQ(sent.requests, (std::vector<std::string>{kFileMovePath, kFileRenamePath})) << what;
        EXPECT_TRUE(sent.uploads.empty()) << what;
        if (changed) {
            EXPECT_FALSE(CloudFiles::isInSyncPlaceholder(to)) << what;
        }
    }
}

TEST_F(OfflineTest, PlaceholderMovedBetweenSyncFoldersIsAMove)
{
    // Same relative place in both folders, whose paths have the same length.
    const auto pics = cloud->tree().add(user, "/Pics", 1);
    ASSERT_TRUE(pics && cloud->tree().setSyncFolder(user, pics->id, true));
    qm::SyncFileHandler::createSandboxPlaceholder(syncdisktest::recordOf(*pics));
    const auto x = cloud->tree().add(user, "/Pics/sub/x.txt", 0, "x");
    ASSERT_TRUE(x);
    makeFolder(kCache + "\\Pics\\sub");
    makeFolder(kDocs + "\\sub");
    ASSERT_EQ(CloudFiles::createPlaceholder(kCache + "\\Pics\\sub", syncdisktest::recordOf(*x), true), S_OK);
    SandboxObject row;
    row.id = x->id;
    row.file_path = "\\sub\\x.txt";
    row.mtime = getModificationTimeText(kCache + "\\Pics\\sub\\x.txt");
    ASSERT_TRUE(insertSandboxObject(sandboxObjectTableName(kCache + "\\Pics"), row));
    outward();
    journaltest::move(kCache + "\\Pics\\sub\\x.txt", kDocs + "\\sub\\x.txt");

    OfflineSyncScanner().run(kCache);
    EXPECT_EQ(outward().requests, std::vector<std::string>{kFileMovePath});
}

// A file moved out of its sync folder while stopped: the journal holds its old name's record in
// the folder and its new name's outside. It is deleted there, as the running handler would do:
// moved to a plain folder, and moved to another sync folder, where it goes up as a new item (a
// move, never a copy left behind at the old place).
TEST_F(OfflineTest, AFileMovedOutOfItsSyncFolderIsDeletedThere)
{
    const auto pics = cloud->tree().add(user, "/Pics", 1);
    ASSERT_TRUE(pics && cloud->tree().setSyncFolder(user, pics->id, true));
    qm::SyncFileHandler::createSandboxPlaceholder(syncdisktest::recordOf(*pics));
    const std::string plain = "C:\\Users\\u\\Plain";
    makeFolder(plain);
    struct Case {
        const char* name;
        std::string to;
    };
    const Case cases[] = {{"to plain.txt", plain + "\\to plain.txt"}, {"to pics.txt", kCache + "\\Pics\\to pics.txt"}};
    for (const Case& c : cases) {
        journaltest::write(kDocs + "\\" + c.name);
        const auto item = cloud->tree().add(user, std::string("/Docs/") + c.name, 0, "x");
        ASSERT_TRUE(item);
        setRow(*item, std::string("\\") + c.name, kOld);
    }
    outward();
    for (const Case& c : cases)
        journaltest::move(kDocs + "\\" + c.name, c.to);

    OfflineSyncScanner().run(kCache);
    const Outward sent = outward();
    ASSERT_EQ(sent.deleted.size(), 1u);
    EXPECT_EQ(sent.deleted.front(), (std::vector<std::string>{"/Docs/to pics.txt", "/Docs/to plain.txt"}));
    EXPECT_EQ(sent.uploads, std::vector<std::string>{kCache + "\\Pics\\to pics.txt"});
    EXPECT_TRUE(pathExists(plain + "\\to plain.txt"));
}

TEST_F(OfflineTest, DeletionsAreSentOnceWhenTheRowIsOlderThanTheRecord)
{
    struct Case {
        std::string name;
        const char* rowMtime; // nullptr: no row
        bool deleted;
    };
    const Case cases[] = {
        {"old.txt", kOld.c_str(), true},
        {"newer.txt", kFuture.c_str(), false},
        {"norow.txt", nullptr, false},
        {"it's 100%_\u6587\".txt", kOld.c_str(), true},
        {"garbled.txt", "yesterday", false},
        {"gone.tmp", kOld.c_str(), false},
    };
    std::int64_t id = 60;
    for (const Case& c : cases) {
        journaltest::write(kDocs + "\\" + c.name);
        if (c.rowMtime) {
            const auto item = cloud->tree().add(user, "/Docs/" + c.name, 0, "x");
            ASSERT_TRUE(item);
            setRow(*item, "\\" + c.name, c.rowMtime);
        }
    }
    journaltest::mkdir(kDocs + "\\sub");
    journaltest::write(kDocs + "\\sub\\deep.txt");
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/sub", 1));
    const auto deep = cloud->tree().add(user, "/Docs/sub/deep.txt", 0, "x");
    ASSERT_TRUE(deep);
    setRow(*deep, "\\sub\\deep.txt", kOld);
    // Renamed while offline, still in sync: its old name is no deletion.
    journaltest::write(kDocs + "\\renamed-old.txt");
    setRow(++id, "\\renamed-old.txt", kOld);
    for (const Case& c : cases)
        journaltest::remove(kDocs + "\\" + c.name);
    journaltest::remove(kDocs + "\\sub\\deep.txt");
    journaltest::move(kDocs + "\\renamed-old.txt", kDocs + "\\renamed-new.txt");

    qmtest::LogCapture log;
    OfflineSyncScanner().run(kCache);
    const Outward sent = outward();
    ASSERT_EQ(sent.deleted.size(), 1u);
    EXPECT_EQ(sent.deleted.front(),
              (std::vector<std::string>{"/Docs/it's 100%_\u6587\".txt", "/Docs/old.txt", "/Docs/sub/deep.txt"}));
    EXPECT_EQ(log.texts(spdlog::level::err), std::vector<std::string>{});
    EXPECT_GT(getLatestUsn(kDocs), 0) << "the position moves on after a completed step";

    // Read again from the stored position: nothing new is deleted.
    qmtest::LogCapture again;
    OfflineSyncScanner().run(kCache);
    EXPECT_TRUE(outward().deleted.empty());
}

// The engine removed files on the service's word while rows of them outlived the removal (a
// kill before the position moved on): the journal pass sends none of them back, also not for a
// removal a kill left open; a deletion at the same path after the engine's removal had ended
// is the user's and is sent.
TEST_F(OfflineTest, TheEnginesOwnRemovalsAreNotSentBackAsTheUsersDeletions)
{
    for (const char* name : {"own.txt", "cut.txt", "again.txt", "user.txt"}) {
        journaltest::write(kDocs + "\\" + name);
        const auto item = cloud->tree().add(user, std::string("/Docs/") + name, 0, "x");
        ASSERT_TRUE(item);
        setRow(*item, std::string("\\") + name, kOld);
    }
    journaltest::mkdir(kDocs + "\\folder");
    journaltest::write(kDocs + "\\folder\\inside.txt");
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/folder", 1));
    const auto inside = cloud->tree().add(user, "/Docs/folder/inside.txt", 0, "x");
    ASSERT_TRUE(inside);
    setRow(*inside, "\\folder\\inside.txt", kOld);
    {
        const qm::OwnChange own(qm::OwnChangeKind::Delete, kDocs + "\\own.txt", 82);
        journaltest::remove(kDocs + "\\own.txt");
    }
    {
        const qm::OwnChange own(qm::OwnChangeKind::Delete, kDocs + "\\folder", 86);
        journaltest::remove(kDocs + "\\folder\\inside.txt");
        journaltest::remove(kDocs + "\\folder");
    }
    {
        const qm::OwnChange own(qm::OwnChangeKind::Delete, kDocs + "\\again.txt", 83);
        journaltest::remove(kDocs + "\\again.txt");
    }
    // A removal a kill cut short: its row has no end.
    std::vector<qm::OwnChangeRow> cut(1);
    cut[0].kind = "delete";
    cut[0].path = kDocs + "\\cut.txt";
    cut[0].fileId = 82;
    cut[0].startUsn = 0;
    ASSERT_FALSE(qm::OwnChangeTable::insert(cut).empty());
    journaltest::remove(kDocs + "\\cut.txt");
    // The service made "again.txt" anew; the user deleted it.
    journaltest::write(kDocs + "\\again.txt");
    journaltest::remove(kDocs + "\\again.txt");
    journaltest::remove(kDocs + "\\user.txt");

    OfflineSyncScanner().run(kCache);
    const Outward sent = outward();
    ASSERT_EQ(sent.deleted.size(), 1u);
    EXPECT_EQ(sent.deleted.front(), (std::vector<std::string>{"/Docs/again.txt", "/Docs/user.txt"}));
}

// A kill after the pass read the journal but before its delete request went out: the position
// was not stored, the next pass sends the deletion.
TEST_F(OfflineTest, ThePositionMovesOnlyAfterTheDeleteRequestWasSent)
{
    journaltest::write(kDocs + "\\deleted.txt");
    const auto deleted = cloud->tree().add(user, "/Docs/deleted.txt", 0, "x");
    ASSERT_TRUE(deleted);
    setRow(*deleted, "\\deleted.txt", kOld);
    journaltest::remove(kDocs + "\\deleted.txt");
    const std::int64_t before = getLatestUsn(kDocs);
    qm::localcloud::Fault hold;
    hold.kind = qm::localcloud::Fault::Kind::Hold;
    cloud->setFault("POST", kFileDeletePath, hold);
    std::thread pass([] { OfflineSyncScanner().run(kCache); });
    const bool arrived = cloud->waitForRequests(kFileDeletePath, 1, std::chrono::seconds(20));
    const std::int64_t storedWhileSending = getLatestUsn(kDocs);
    cloud->clearFaults();
    pass.join();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(storedWhileSending, before) << "the position stays until the request is sent";
    ASSERT_EQ(outward().deleted.size(), 1u);
    EXPECT_GT(getLatestUsn(kDocs), before);
}

// What a kill left open in an earlier run is taken up at start, before anything is sent: the
// delete the service asked for is finished (not sent back) with the care of the running
// program's, the dehydration after a newer version's metadata is done, a partial copy of a move
// across drives goes; an item that is no longer the service's (another id, the user's change)
// stays, and so does a file the user saved into the deleted folder while the program was stopped.
TEST_F(OfflineTest, WhatAKillLeftOpenIsTakenUpAtStart)
{
    const auto deleted = addSynced("deleted.txt", 0);
    const auto covered = addSynced("covered.txt", 0);
    const auto edited = addSynced("edited.txt", 0);
    const auto replaced = addSynced("replaced.txt", 0);
    const auto folder = addSynced("folder", 1);
    addSynced("folder/synced.txt", 0);
    ASSERT_TRUE(cloud->tree().remove(user, "/Docs/folder").has_value());
    writePlain(kDocs + "\\edited.txt", "the user's change");
    writePlain(kDocs + "\\moved\\a.txt.qmpart.~tmp", "part of a copy");
    writePlain(kDocs + "\\folder\\saved.txt", "saved while stopped");
    std::vector<qm::OwnChangeRow> rows(6);
    const auto leftOpen = [&rows](std::size_t i, const char* kind, const std::string& path, std::int64_t id) {
        rows[i].kind = kind;
        rows[i].path = path;
        rows[i].fileId = id;
        rows[i].run = "an earlier run";
    };
    leftOpen(0, "delete", kDocs + "\\deleted.txt", deleted.id);
    leftOpen(1, "dehydrate", kDocs + "\\covered.txt", covered.id);
    leftOpen(2, "delete", kDocs + "\\edited.txt", edited.id);
    leftOpen(3, "delete", kDocs + "\\replaced.txt", replaced.id + 1000);
    leftOpen(4, "move", kDocs + "\\moved", 0);
    rows[4].secondPath = "D:\\Elsewhere\\moved";
    leftOpen(5, "delete", kDocs + "\\folder", folder.id);
    ASSERT_FALSE(qm::OwnChangeTable::insert(rows).empty());

    OfflineSyncScanner().run(kCache);
    EXPECT_FALSE(pathExists(kDocs + "\\deleted.txt"));
    EXPECT_FALSE(pathExists(kDocs + "\\folder\\synced.txt"));
    EXPECT_EQ(qmtest::TestMachine::readFile(linuxOf(kDocs + "\\folder\\saved.txt")), "saved while stopped");
    EXPECT_NE(qm::SyncFileHandler::getPlaceholderFileId(kDocs + "\\folder"), folder.id) << "no longer the deleted folder";
    EXPECT_TRUE(isSparseFile(kDocs + "\\covered.txt"));
    EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(kDocs + "\\covered.txt"));
    EXPECT_TRUE(pathExists(kDocs + "\\edited.txt"));
    EXPECT_TRUE(pathExists(kDocs + "\\replaced.txt"));
    EXPECT_FALSE(pathExists(kDocs + "\\moved\\a.txt.qmpart.~tmp"));
    EXPECT_TRUE(outward().deleted.empty());
    EXPECT_TRUE(qm::OwnChangeTable::leftOpen(qm::OwnChangeTable::run()).empty()) << "every row finished";
}

// A kill cut short the removal of a sync folder the service deleted itself: the next start
// finishes it as the running program does. Files with changes the service does not have stay
// as plain files, the rest goes, the folder is no longer synced, and nothing of it goes up.
TEST_F(OfflineTest, ASyncFolderDeleteAKillCutShortKeepsItsUnsentFiles)
{
    addSynced("synced.txt", 0);
    addSynced("edited.txt", 0);
    writePlain(kDocs + "\\edited.txt", "an edit not sent yet");
    writePlain(kDocs + "\\new.txt", "never uploaded");
    ASSERT_TRUE(cloud->tree().remove(user, "/Docs").has_value());
    std::vector<qm::OwnChangeRow> rows(1);
    rows[0].kind = "delete";
    rows[0].path = kDocs;
    rows[0].fileId = docsId;
    rows[0].run = "an earlier run";
    ASSERT_FALSE(qm::OwnChangeTable::insert(rows).empty());

    OfflineSyncScanner().run(kCache);
    EXPECT_FALSE(pathExists(kDocs + "\\synced.txt"));
    for (const auto& [name, content] : {std::pair<std::string, std::string>{"edited.txt", "an edit not sent yet"},
                                        std::pair<std::string, std::string>{"new.txt", "never uploaded"}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(qmtest::TestMachine::readFile(linuxOf(kDocs + "\\" + name)), content);
        EXPECT_FALSE(CloudFiles::getPlaceholderInfo(kDocs + "\\" + name));
    }
    EXPECT_EQ(SyncDataStore::getInstance()->getSandboxId(kDocs), -1);
    const Outward sent = outward();
    EXPECT_TRUE(sent.uploads.empty());
    EXPECT_TRUE(sent.requests.empty());
}

TEST_F(OfflineTest, ShortcutRootIsScannedAtItsTargetAndAFolderWithoutTableIsSkipped)
{
    // A sync folder kept outside the cache, registered, whose file table is gone.
    const auto far = cloud->tree().add(user, "/Far", 1);
    ASSERT_TRUE(far && cloud->tree().setSyncFolder(user, far->id, true));
    ASSERT_TRUE(createSandboxTables(far->id, "C:\\Far"));
    {
        qm::db::Connection db(openDatabase());
        ASSERT_TRUE(execWithRetry(db.get(), "DROP TABLE " + sandboxObjectTableName("C:\\Far") + ";"));
    }
    makeFolder("C:\\Far");
    writePlain("C:\\Far\\far.txt", "far away");
    ASSERT_TRUE(createShortcut(kCache + "\\Far.lnk", "C:\\Far", ""));
    journaltest::write("C:\\Far\\gone.txt");
    journaltest::remove("C:\\Far\\gone.txt");

    qmtest::LogCapture log;
    OfflineSyncScanner().run(kCache);
    const Outward sent = outward();
    EXPECT_NE(std::find(sent.uploads.begin(), sent.uploads.end(), "C:\\Far\\far.txt"), sent.uploads.end());
    const auto uploaded = cloudItem("/Far/far.txt");
    ASSERT_TRUE(uploaded.has_value());
    EXPECT_EQ(cloud->tree().content(user, uploaded->id), "far away");
    EXPECT_TRUE(
        log.contains(spdlog::level::err, "syncDeletedFiles: no such db table " + sandboxObjectTableName("C:\\Far")));
    EXPECT_TRUE(sent.deleted.empty());
}

TEST_F(OfflineTest, StopBeforeAnyStepSendsNothingAndKeepsThePosition)
{
    writePlain(kDocs + "\\new.txt");
    journaltest::write(kDocs + "\\old.txt");
    setRow(70, "\\old.txt", kOld);
    journaltest::remove(kDocs + "\\old.txt");
    ASSERT_TRUE(setLatestUsn(kDocs, 1));
    offlineSyncQuit.store(true);

    qmtest::LogCapture log;
    OfflineSyncScanner scanner;
    scanner.run(kCache);
    qm::db::Connection db(openDatabase());
    scanner.syncDeletedFiles(db.get(), kDocs);
    const Outward sent = outward();
    EXPECT_TRUE(sent.uploads.empty());
    EXPECT_TRUE(sent.deleted.empty());
    EXPECT_EQ(getLatestUsn(kDocs), 1);
    EXPECT_TRUE(log.contains(spdlog::level::info, "离线同步完成"));
}

} // namespace

namespace {

using UnopenedDatabaseTest = qmtest::MachineTest;

TEST_F(UnopenedDatabaseTest, ScanEndsWhenTheDatabaseCannotBeOpened)
{
    // A folder where the database file belongs.
    std::filesystem::create_directories(linuxOf("C:\\ProgramData\\OmbrixBrevan\\DataBase\\brevan.db\\x"));
    makeFolder("C:\\Cache\\Docs");
    writePlain("C:\\Cache\\Docs\\new.txt");
    qmtest::LogCapture log;
    OfflineSyncScanner().run("C:\\Cache");
    EXPECT_TRUE(log.contains(spdlog::level::err, "open sql failed."));
    EXPECT_FALSE(log.contains(spdlog::level::info, "离线同步完成"));
    EXPECT_TRUE(queuedtasks::drainQueue().empty());
}

} // namespace
