/*
 * Deleting and renaming local items for server changes. Read-only files and whole read-only trees
 * are deleted, and missing items count as deleted without a log line. Items another process holds
 * open, and folders with content given to deleteLocalFile, stay and log an error. Paths outside
 * every sync root are refused before anything changes, and renames never replace an existing item.
 * Errors are counted and matched through LogCapture.
 */
#include <gtest/gtest.h>

#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "tests/corvane_localops/LocalOpsSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OtherProcessHolder.h"

namespace {

using namespace itemfiles;
using localops::LocalOpsTest;
using qm::SyncFileHandler;
using spdlog::level::err;
using spdlog::level::info;

TEST_F(LocalOpsTest, ReadOnlyFilesAndTreesAreDeletedAndMissingItemsCountAsDeleted)
{
    qmtest::LogCapture log;
    const std::string file = kDocs + "\\ro.txt";
    writePlain(file);
    setReadOnly(file);
    EXPECT_TRUE(SyncFileHandler::deleteLocal(file));
    EXPECT_FALSE(existsOnDisk(file));

    const std::string tree = kDocs + "\\tree";
    writePlain(tree + "\\a.txt");
    writePlain(tree + "\\sub\\b.txt");
    setReadOnly(tree + "\\a.txt");
    setReadOnly(tree + "\\sub\\b.txt");
    EXPECT_TRUE(SyncFileHandler::deleteLocal(tree));
    EXPECT_FALSE(existsOnDisk(tree));
    // The log text is matched exactly as it stands.
    EXPECT_TRUE(log.contains(info, "delete file successfylly"));

    log.clear();
    EXPECT_TRUE(SyncFileHandler::deleteLocal(kDocs + "\\never"));
    EXPECT_TRUE(SyncFileHandler::deleteLocalFile(kDocs + "\\never"));
    // For a missing item both calls succeed and log nothing at all.
    EXPECT_TRUE(log.lines().empty());

    // setWritable only clears read-only and adds write: the file stays readable.
    writePlain(kDocs + "\\keep.txt", "kept");
    setReadOnly(kDocs + "\\keep.txt");
    EXPECT_TRUE(SyncFileHandler::setWritable(kDocs + "\\keep.txt"));
    EXPECT_FALSE(readOnly(kDocs + "\\keep.txt"));
    EXPECT_EQ(read(kDocs + "\\keep.txt"), "kept");
}

TEST_F(LocalOpsTest, ItemsHeldOpenOrFoldersWithContentAreNotDeleted)
{
    qmtest::LogCapture log;
    const std::string locked = kDocs + "\\locked.txt";
    writePlain(locked);
    {
        // Another process holds the file open with read sharing only, so deleting it must fail.
        qmtest::OtherProcessHolder holder(utf8ToWide(locked), GENERIC_READ, FILE_SHARE_READ);
        ASSERT_TRUE(holder.opened());
        EXPECT_FALSE(SyncFileHandler::deleteLocal(locked));
        const auto errors = log.texts(err);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("delete file failed.", 0), 0u) << errors[0];
        EXPECT_GT(errors[0].size(), std::string("delete file failed.").size()) << "with the system's text";
    }
    EXPECT_TRUE(existsOnDisk(locked));

    log.clear();
    writePlain(kDocs + "\\full\\x.txt");
    // deleteLocalFile on a folder with content fails and logs the bare message, with no system
    // text added.
    EXPECT_FALSE(SyncFileHandler::deleteLocalFile(kDocs + "\\full"));
    EXPECT_EQ(log.texts(err), std::vector<std::string>{"delete file failed."});
    EXPECT_TRUE(existsOnDisk(kDocs + "\\full\\x.txt"));
}

TEST_F(LocalOpsTest, PathsOutsideEverySyncRootAreRefusedBeforeAnythingChanges)
{
    writePlain("C:\\Users\\u\\Other\\victim.txt", "mine");
    writePlain(kDocs + "\\in.txt", "in");
    const std::string outside[] = {
        "C:\\Users\\u\\Other\\victim.txt",
        kDocs + "\\..\\..\\Other\\victim.txt",
        kDocs + "/../../Other/victim.txt",
        "C:\\Users\\u\\SyncX\\victim.txt",
        kCache,  // the main sync folder itself is never a server change's target
    };
    for (const std::string& path : outside) {
        qmtest::LogCapture log;
        EXPECT_FALSE(SyncFileHandler::deleteLocal(path)) << path;
        EXPECT_FALSE(SyncFileHandler::deleteLocalFile(path)) << path;
        EXPECT_FALSE(SyncFileHandler::renameLocal(kDocs + "\\in.txt", path)) << path;
        EXPECT_FALSE(SyncFileHandler::renameLocal(path, kDocs + "\\stolen.txt")) << path;
        SyncTask move = syncfiletest::task(SyncTaskKind::Move, path, 1, 0, kWork + "\\x");
        EXPECT_FALSE(SyncFileHandler::moveLocal(move)) << path;
        // Five refused calls, one error each.
        EXPECT_EQ(log.texts(err).size(), 5u) << path;
    }
    EXPECT_EQ(read("C:\\Users\\u\\Other\\victim.txt"), "mine");
    EXPECT_EQ(read(kDocs + "\\in.txt"), "in");
    EXPECT_FALSE(existsOnDisk(kDocs + "\\stolen.txt"));
    // Refusing kCache left the sync folders in place.
    EXPECT_TRUE(existsOnDisk(kDocs));
}

TEST_F(LocalOpsTest, RenameNeverReplacesAnotherItem)
{
    const std::string from = kDocs + "\\from.txt";
    writePlain(from, "server's");
    writePlain(kDocs + "\\taken.txt", "user's unsynced work");
    makeFolder(kDocs + "\\folder");
    struct Case {
        std::string target;
        const char* why;
    };
    const Case cases[] = {
        {kDocs + "\\taken.txt", "an existing file stays"},
        {kDocs + "\\folder", "an existing folder stays"},
    };
    for (const Case& c : cases) {
        qmtest::LogCapture log;
        EXPECT_FALSE(SyncFileHandler::renameLocal(from, c.target)) << c.why;
        const auto errors = log.texts(err);
        ASSERT_EQ(errors.size(), 1u) << c.why;
        EXPECT_EQ(errors[0].rfind("Failed to rename file:", 0), 0u) << errors[0];
    }
    EXPECT_EQ(read(kDocs + "\\taken.txt"), "user's unsynced work");
    EXPECT_EQ(read(from), "server's");

    qmtest::LogCapture log;
    // A missing source is refused with its own message before any target is looked at.
    EXPECT_FALSE(SyncFileHandler::renameLocal(kDocs + "\\absent.txt", kDocs + "\\b.txt"));
    EXPECT_EQ(log.texts(err), std::vector<std::string>{"Failed to rename file, srcPath does not exist."});

    // A placeholder renamed by the engine keeps its identity and stays in sync.
    makeHydrated(kDocs + "\\p.txt", 77, "p");
    // The placeholder keeps its identity 77 and its in-sync state across the rename.
    EXPECT_TRUE(SyncFileHandler::renameLocal(kDocs + "\\p.txt", kDocs + "\\q.txt"));
    EXPECT_EQ(SyncFileHandler::getPlaceholderFileId(kDocs + "\\q.txt"), 77);
    EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(kDocs + "\\q.txt"));
}

} // namespace
