#include <gtest/gtest.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "tests/corvane_syncfile/SyncFileTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace itemfiles;
using qm::SyncFileHandler;
using spdlog::level::err;
using syncfiletest::record;
using syncfiletest::SyncFileTest;
using syncfiletest::task;

SyncDataStore* store()
{
    return SyncDataStore::getInstance();
}

TEST_F(SyncFileTest, SandboxPlaceholderIsCreatedConvertedOrUpdatedAndFilledByTheEngine)
{
    // Docs was created by the fixture from nothing.
    EXPECT_TRUE(state(kDocs)["isPlaceholder"]);
    EXPECT_TRUE(state(kDocs)["populated"]) << "on-demand population is off";
    EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(kDocs));

    makeFolder(kCache + "\\Plain");
    SyncFileHandler::createSandboxPlaceholder(record("Plain", 200, 1));
    EXPECT_EQ(SyncFileHandler::getPlaceholderFileId(kCache + "\\Plain"), 200) << "converted";
    EXPECT_TRUE(state(kCache + "\\Plain")["populated"]);
    EXPECT_EQ(store()->getSandboxId(kCache + "\\Plain"), 200);

    makePlaceholder(kCache, "Old", 300, 1);
    SyncFileHandler::createSandboxPlaceholder(record("Old", 301, 1));
    EXPECT_EQ(SyncFileHandler::getPlaceholderFileId(kCache + "\\Old"), 301) << "updated";
    EXPECT_EQ(store()->getSandboxId(kCache + "\\Old"), 301);
}

TEST_F(SyncFileTest, SandboxRecordsThatCannotNameASyncFolderTouchNothing)
{
    qmtest::LogCapture log;
    SyncFileHandler::createSandboxPlaceholder(record("NoId", 0, 1));
    EXPECT_EQ(log.texts(err), std::vector<std::string>{"Sync sandbox placeholder failed. fileId=0."});
    EXPECT_FALSE(existsOnDisk(kCache + "\\NoId"));
    EXPECT_EQ(store()->getSandboxId(kCache + "\\NoId"), -1);

    const std::string badNames[] = {"", ".", "..", "..\\..\\Escape", "a/b", "C:x", std::string("x\0y", 3)};
    for (const std::string& name : badNames) {
        log.clear();
        SyncFileHandler::createSandboxPlaceholder(record(name, 400, 1));
        EXPECT_EQ(log.texts(err).size(), 1u) << name;
    }
    EXPECT_FALSE(existsOnDisk("C:\\Escape"));
    EXPECT_FALSE(existsOnDisk("C:\\Users\\Escape"));

    // Without a registered main sync folder nothing is made either.
    store()->setCachePath("C:\\Users\\u\\Unregistered");
    makeFolder("C:\\Users\\u\\Unregistered");
    log.clear();
    SyncFileHandler::createSandboxPlaceholder(record("Docs2", 500, 1));
    EXPECT_EQ(log.texts(err).size(), 1u);
    EXPECT_FALSE(existsOnDisk("C:\\Users\\u\\Unregistered\\Docs2"));
    EXPECT_EQ(store()->getSandboxId("C:\\Users\\u\\Unregistered\\Docs2"), -1);
}

TEST_F(SyncFileTest, TaskPlaceholderForMissingPlainAndPlaceholderItems)
{
    // Missing: created, filled on demand, row with unpopulated 1.
    EXPECT_TRUE(SyncFileHandler::createTaskPlaceholder(task(SyncTaskKind::Add, kDocs + "\\new", 11, 1)));
    EXPECT_EQ(SyncFileHandler::getPlaceholderFileId(kDocs + "\\new"), 11);
    EXPECT_FALSE(state(kDocs + "\\new")["populated"]);
    EXPECT_EQ(store()->getFileRecord(kDocs + "\\new").unpopulated, 1);
    EXPECT_EQ(store()->getFileRecord(kDocs + "\\new").id, 11);

    // Plain folder without a row: converted with the default flag 1.
    makeFolder(kDocs + "\\plain");
    EXPECT_TRUE(SyncFileHandler::createTaskPlaceholder(task(SyncTaskKind::Add, kDocs + "\\plain", 12, 1)));
    EXPECT_EQ(SyncFileHandler::getPlaceholderFileId(kDocs + "\\plain"), 12);
    EXPECT_FALSE(state(kDocs + "\\plain")["populated"]);
    EXPECT_EQ(store()->getFileRecord(kDocs + "\\plain").unpopulated, 1);

    // A placeholder whose row says it is filled: updated with that flag.
    makePlaceholder(kDocs, "filled", 13, 1);
    ASSERT_TRUE(store()->insertFileRecord(task(SyncTaskKind::Add, kDocs + "\\filled", 13, 1), 0));
    EXPECT_TRUE(SyncFileHandler::createTaskPlaceholder(task(SyncTaskKind::Cover, kDocs + "\\filled", 14, 1)));
    EXPECT_EQ(SyncFileHandler::getPlaceholderFileId(kDocs + "\\filled"), 14);
    EXPECT_TRUE(state(kDocs + "\\filled")["populated"]);
    EXPECT_EQ(store()->getFileRecord(kDocs + "\\filled").unpopulated, 0);

    // A file: a dehydrated placeholder of the record's size.
    SyncTask file = task(SyncTaskKind::Add, kDocs + "\\f.txt", 15);
    file.info.size = 1234;
    EXPECT_TRUE(SyncFileHandler::createTaskPlaceholder(file));
    EXPECT_TRUE(CloudFiles::isDehydrated(kDocs + "\\f.txt"));
    EXPECT_EQ(state(kDocs + "\\f.txt")["size"], 1234);
}

TEST_F(SyncFileTest, TaskPathsAndNamesOutsideTheSyncFoldersAreRefused)
{
    struct Case {
        std::string path;
        std::string name;
    };
    const Case cases[] = {
        {"C:\\Users\\u\\Elsewhere\\x", "x"},     // outside every sync folder
        {kCache + "\\loose", "loose"},            // in the main sync folder, not in a sync folder
        {kDocs + "\\..\\..\\Escape", "Escape"},   // climbs out
        {kDocs + "\\a\\.\\b", "b"},
        {kDocs + "\\a/..\\b", "b"},
        {kDocs + "\\ok", "..\\..\\Escape"},       // a name that is no single component
        {kDocs + "\\ok", "a:b"},
        {kDocs + "\\ok", ""},
    };
    for (const Case& c : cases) {
        qmtest::LogCapture log;
        SyncTask t = task(SyncTaskKind::Add, c.path, 21);
        t.info.filename = c.name;
        EXPECT_FALSE(SyncFileHandler::createTaskPlaceholder(t)) << c.path << " " << c.name;
        EXPECT_EQ(log.texts(err).size(), 1u) << c.path << " " << c.name;
        SyncFileHandler::applyTaskResult(t, 0);
    }
    EXPECT_FALSE(existsOnDisk("C:\\Users\\u\\Elsewhere\\x"));
    EXPECT_FALSE(existsOnDisk(kCache + "\\loose"));
    EXPECT_FALSE(existsOnDisk("C:\\Users\\u\\Escape"));
    EXPECT_FALSE(existsOnDisk(kDocs + "\\ok"));
    EXPECT_FALSE(existsOnDisk("C:\\Escape"));
    EXPECT_EQ(store()->getFileRecord(kDocs + "\\ok").id, -1);
}

TEST_F(SyncFileTest, NoPlaceholderWorkWithoutProviderOrForTemporaryFilesButRowsAreWritten)
{
    writePlain(kDocs + "\\idle.txt");
    writePlain(kDocs + "\\~$draft.docx");
    writePlain(kDocs + "\\part.tmp");

    providerRunning.store(false);
    EXPECT_TRUE(SyncFileHandler::createTaskPlaceholder(task(SyncTaskKind::Add, kDocs + "\\idle.txt", 31)));
    EXPECT_TRUE(SyncFileHandler::createTaskPlaceholder(task(SyncTaskKind::Add, kDocs + "\\absent.txt", 32)));
    providerRunning.store(true);
    EXPECT_TRUE(SyncFileHandler::createTaskPlaceholder(task(SyncTaskKind::Add, kDocs + "\\~$draft.docx", 33)));
    SyncFileHandler::applyTaskResult(task(SyncTaskKind::Upload, kDocs + "\\part.tmp", 34), 0);

    for (const char* name : {"idle.txt", "~$draft.docx", "part.tmp"})
        EXPECT_FALSE(state(kDocs + "\\" + name)["isPlaceholder"]) << name;
    EXPECT_FALSE(existsOnDisk(kDocs + "\\absent.txt"));
    EXPECT_EQ(store()->getFileRecord(kDocs + "\\idle.txt").id, 31);
    EXPECT_EQ(store()->getFileRecord(kDocs + "\\absent.txt").id, 32);
    EXPECT_EQ(store()->getFileRecord(kDocs + "\\part.tmp").id, 34);

    qmtest::LogCapture log;
    SyncFileHandler::createPlaceholder(task(SyncTaskKind::Add, kDocs + "\\idle.txt", 0), 0);
    EXPECT_EQ(log.texts(err), std::vector<std::string>{"Sync placeholder failed. fileId=0."});
    EXPECT_FALSE(state(kDocs + "\\idle.txt")["isPlaceholder"]);
}

TEST_F(SyncFileTest, TaskResultsByKind)
{
    // Upload: the file becomes an in-sync placeholder and gets its row.
    writePlain(kDocs + "\\up.txt");
    SyncFileHandler::applyTaskResult(task(SyncTaskKind::Upload, kDocs + "\\up.txt", 41), 0);
    EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(kDocs + "\\up.txt"));
    EXPECT_EQ(SyncFileHandler::getPlaceholderFileId(kDocs + "\\up.txt"), 41);
    EXPECT_EQ(store()->getFileRecord(kDocs + "\\up.txt").id, 41);

    // Confirmed delete of a folder: its rows and those below go, the disk stays.
    makeFolder(kDocs + "\\gone\\deep");
    ASSERT_TRUE(store()->insertFileRecord(task(SyncTaskKind::Add, kDocs + "\\gone", 42, 1), 0));
    ASSERT_TRUE(store()->insertFileRecord(task(SyncTaskKind::Add, kDocs + "\\gone\\deep", 43, 1), 0));
    SyncFileHandler::applyTaskResult(task(SyncTaskKind::ServerDelete, kDocs + "\\gone", 42, 1), 0);
    EXPECT_EQ(store()->getFileRecord(kDocs + "\\gone").id, -1);
    EXPECT_EQ(store()->getFileRecord(kDocs + "\\gone\\deep").id, -1);
    EXPECT_TRUE(existsOnDisk(kDocs + "\\gone\\deep"));

    // Renames and moves (confirmed and server-side): the row follows. A confirmed one's new path is
    // made in sync. A server-side one finds its placeholder at the new path (out of sync after the
    // move), which is marked only as the version the service's entry there is: with no service to
    // read here, it stays out of sync until a listing settles it.
    makeFolder(kDocs + "\\target");
    struct Case {
        int kind;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {SyncTaskKind::ServerRename, "before3.txt", "after3.txt"},
        {SyncTaskKind::Rename, "before10.txt", "after10.txt"},
        {SyncTaskKind::ServerMove, "m4.txt", "target\\m4.txt"},
        {SyncTaskKind::Move, "m11.txt", "target\\m11.txt"},
    };
    for (const Case& c : cases) {
        const std::string from = kDocs + "\\" + c.from;
        const std::string to = kDocs + "\\" + c.to;
        ASSERT_TRUE(store()->insertFileRecord(task(SyncTaskKind::Add, from, 50 + c.kind), 0));
        const bool serverSide = c.kind == SyncTaskKind::Rename || c.kind == SyncTaskKind::Move;
        if (serverSide)
            makePlaceholder(getParentPath(to), getFileName(to), 50 + c.kind, 0);
        writePlain(to);
        ASSERT_FALSE(CloudFiles::isInSyncPlaceholder(to)) << c.kind;
        SyncFileHandler::applyTaskResult(task(c.kind, to, 50 + c.kind, 0, from), 0);
        EXPECT_EQ(store()->getFileRecord(to).id, 50 + c.kind) << c.kind;
        EXPECT_EQ(store()->getFileRecord(from).id, -1) << c.kind;
        EXPECT_EQ(CloudFiles::isInSyncPlaceholder(to), !serverSide) << c.kind;
    }
    // After a server-side move a plain file at the new path is a copy whose change has not
    // gone up yet: its row follows, but it is not marked in sync.
    for (const int kind : {int(SyncTaskKind::Rename), int(SyncTaskKind::Move)}) {
        const std::string to = kDocs + "\\copy" + std::to_string(kind) + ".txt";
        writePlain(to);
        SyncFileHandler::applyTaskResult(task(kind, to, 60 + kind, 0, kDocs + "\\was.txt"), 0);
        EXPECT_EQ(SyncFileHandler::getPlaceholderFileId(to), 0) << kind;
        EXPECT_FALSE(CloudFiles::isInSyncPlaceholder(to)) << kind;
    }

    // Kinds without bookkeeping leave everything alone.
    for (const int kind : {int(SyncTaskKind::Hydrate), int(SyncTaskKind::Add), 6}) {
        const std::string path = kDocs + "\\other" + std::to_string(kind) + ".txt";
        writePlain(path);
        SyncFileHandler::applyTaskResult(task(kind, path, 70 + kind), 0);
        EXPECT_EQ(store()->getFileRecord(path).id, -1) << kind;
        EXPECT_FALSE(state(path)["isPlaceholder"]) << kind;
    }
}

} // namespace
