/*
 * Server moves carried out locally. On one drive the whole tree is renamed in one step, so
 * placeholder identities stay and dehydrated files get no content. Across drives (Docs to kWork)
 * the tree is rebuilt. Folders become placeholders with their old identities and store rows.
 * Dehydrated files are made again with size but no content, and hydrated ones are copied and left
 * in sync. Sources and their rows are then removed, except a file whose target already exists,
 * which stays and is queued as a failed Move.
 */
#include <gtest/gtest.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "tests/corvane_localops/LocalOpsSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace itemfiles;
using localops::LocalOpsTest;
using qm::SyncFileHandler;
using spdlog::level::info;

SyncDataStore* store()
{
    // The process-wide store that the move code updates and the tests read back.
    return SyncDataStore::getInstance();
}

SyncTask serverMove(const std::string& from, const std::string& to)
{
    // The task's path is the destination and its secondPath the source, the reverse of this
    // helper's parameter order.
    return syncfiletest::task(SyncTaskKind::Move, to, 0, 0, from);
}

TEST_F(LocalOpsTest, MoveOnOneDriveIsOneRenameOfTheWholeTree)
{
    const std::string from = kDocs + "\\tree";
    makeFolder(kDocs + "\\target");
    // The source folder is made as a placeholder with identity 60, so the move can be checked to
    // keep it.
    SyncFileHandler::createTaskPlaceholder(syncfiletest::task(SyncTaskKind::Add, from, 60, 1));
    makeHydrated(from + "\\a.txt", 61, "alpha");
    makeDehydrated(from + "\\b.txt", 62, 4096);

    const std::string to = kDocs + "\\target\\tree";
    EXPECT_TRUE(SyncFileHandler::moveLocal(serverMove(from, to)));
    EXPECT_FALSE(existsOnDisk(from));
    EXPECT_EQ(read(to + "\\a.txt"), "alpha");
    EXPECT_EQ(SyncFileHandler::getPlaceholderFileId(to), 60);
    EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(to + "\\a.txt"));
    EXPECT_TRUE(CloudFiles::isDehydrated(to + "\\b.txt")) << "a rename reads no content";
}

TEST_F(LocalOpsTest, MoveToAnotherDriveRemakesTheTreeWithItsIdentities)
{
    const std::string from = kDocs + "\\tree";
    const std::string to = kWork + "\\tree";
    SyncFileHandler::createTaskPlaceholder(syncfiletest::task(SyncTaskKind::Add, from, 70, 1));
    SyncFileHandler::createTaskPlaceholder(syncfiletest::task(SyncTaskKind::Add, from + "\\sub", 71, 1));
    SyncFileHandler::createTaskPlaceholder(syncfiletest::task(SyncTaskKind::Add, from + "\\sub\\deep", 72, 1));
    makeHydrated(from + "\\hydrated.txt", 73, "content");
    // 1 << 20 is 1048576 bytes of reported size with no content present.
    makeDehydrated(from + "\\sub\\deep\\cloud.bin", 74, 1 << 20);
    makeHydrated(from + "\\sub\\clash.txt", 75, "mine");
    // A file already sits at one target, making that file's move clash.
    writePlain(to + "\\sub\\clash.txt", "already there");

    qmtest::LogCapture log;
    EXPECT_TRUE(SyncFileHandler::moveLocal(serverMove(from, to)));
    EXPECT_TRUE(log.contains(info, "move file successfylly. " + to));

    // Folders: placeholders with the old identities, filled on demand, with rows.
    const std::pair<std::string, std::int64_t> folders[] = {{"", 70}, {"\\sub", 71}, {"\\sub\\deep", 72}};
    for (const auto& folder : folders) {
        EXPECT_EQ(SyncFileHandler::getPlaceholderFileId(to + folder.first), folder.second) << folder.first;
        EXPECT_EQ(store()->getFileRecord(to + folder.first).id, folder.second) << folder.first;
    }
    // Files: the dehydrated one made again without content, the hydrated one copied and in sync.
    EXPECT_TRUE(CloudFiles::isDehydrated(to + "\\sub\\deep\\cloud.bin"));
    EXPECT_EQ(SyncFileHandler::getPlaceholderFileId(to + "\\sub\\deep\\cloud.bin"), 74);
    EXPECT_EQ(getFileSize(to + "\\sub\\deep\\cloud.bin"), 1 << 20);
    EXPECT_EQ(read(to + "\\hydrated.txt"), "content");
    EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(to + "\\hydrated.txt"));
    EXPECT_EQ(SyncFileHandler::getPlaceholderFileId(to + "\\hydrated.txt"), 73);
    EXPECT_EQ(store()->getFileRecord(to + "\\hydrated.txt").id, 73);

    // The old tree: moved files and empty folders gone with their rows, deepest first; the file
    // whose target was taken stays with its folders and waits in the failed list as a Move.
    EXPECT_FALSE(existsOnDisk(from + "\\hydrated.txt"));
    EXPECT_FALSE(existsOnDisk(from + "\\sub\\deep"));
    // An identity of -1 means the store has no row for the path.
    EXPECT_EQ(store()->getFileRecord(from + "\\hydrated.txt").id, -1);
    EXPECT_EQ(store()->getFileRecord(from + "\\sub\\deep").id, -1);
    EXPECT_EQ(read(from + "\\sub\\clash.txt"), "mine");
    EXPECT_EQ(read(to + "\\sub\\clash.txt"), "already there");
    // Only the clashing file fails. Its task keeps the target as path and the source as
    // secondPath, so the same move can be tried again.
    const std::vector<SyncTask> failed = failedTasks();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].kind, SyncTaskKind::Move);
    EXPECT_EQ(failed[0].path, to + "\\sub\\clash.txt");
    EXPECT_EQ(failed[0].secondPath, from + "\\sub\\clash.txt");
    EXPECT_EQ(failed[0].info.fileId, 75);
}

} // namespace
