/*
 * Tests how SyncDataStore keeps one row per synced item in the tables of the root that holds it.
 * SetUp makes two roots, D:\A with id 1 and D:\B with id 2, and task() builds the Add tasks
 * written as rows. Each test writes rows by single insert, bulk insert, delete, move or flag
 * change, then reads them back with getFileRecord, which gives id -1 when no row matches. A path
 * under neither root must leave every table untouched.
 */
#include <gtest/gtest.h>

#include "CommonPart/database/SandboxTables.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

namespace {

class FileRecordTest : public qmtest::MachineTest {
protected:
    SyncDataStore* store = SyncDataStore::getInstance();

    void SetUp() override
    {
        ASSERT_TRUE(store->createSandboxTables(1, "D:\\A"));
        ASSERT_TRUE(store->createSandboxTables(2, "D:\\B"));
    }

    // Filename is the text after the last backslash, so "D:\A\dir\b.txt" gives "b.txt"; a path
    // with no backslash gives npos + 1 = 0 and keeps the whole path. Type 1 marks a folder with
    // size 0; any other type gets size 123.
    static SyncTask task(const std::string& path, std::int64_t id, int type, const std::string& etag = "e")
    {
        SyncTask t;
        t.kind = SyncTaskKind::Add;
        t.path = path;
        t.info.filename = path.substr(path.rfind('\\') + 1);
        t.info.fileId = id;
        t.info.type = type;
        t.info.size = type == 1 ? 0 : 123;
        t.info.createAt = "2026-01-02 03:04:05";
        t.info.updateAt = "2026-01-03 03:04:05";
        t.info.etag = etag;
        return t;
    }

    void insertAll(const std::vector<SyncTask>& tasks)
    {
        // The second argument becomes a folder's unpopulated flag; the tests show files get 0
        // whatever is passed.
        for (const SyncTask& t : tasks)
            ASSERT_TRUE(store->insertFileRecord(t, 1)) << t.path;
    }
};

TEST_F(FileRecordTest, InsertedRowCarriesTheRecordAndTheEtag)
{
    insertAll({task("D:\\A\\dir", 10, 1), task("D:\\A\\dir\\b.txt", 11, 0, "etag-11")});

    // file_path is relative to the root with a leading backslash: "D:\A\dir\b.txt" minus "D:\A"
    // gives "\dir\b.txt". The etag is stored as hash, and dir is 0 for type 0.
    const SandboxObject file = store->getFileRecord("D:\\A\\dir\\b.txt");
    EXPECT_EQ(file.id, 11);
    EXPECT_EQ(file.file_path, "\\dir\\b.txt");
    EXPECT_EQ(file.dir, 0);
    EXPECT_EQ(file.hash, "etag-11");
    EXPECT_EQ(file.ctime, "2026-01-02 03:04:05");
    EXPECT_EQ(file.mtime, "2026-01-03 03:04:05");
    EXPECT_EQ(file.size, 123);
    EXPECT_EQ(file.unpopulated, 0) << "a file is never unpopulated";
    EXPECT_EQ(store->getFileRecord("D:\\A\\dir").unpopulated, 1);

    EXPECT_TRUE(store->setUnpopulated("D:\\A\\dir", 0));
    EXPECT_EQ(store->getFileRecord("D:\\A\\dir").unpopulated, 0);
}

TEST_F(FileRecordTest, PathsOutsideEveryRootTouchNothing)
{
    // D:\C lies under no root, so each call returns false and the lookup gives id -1.
    EXPECT_FALSE(store->insertFileRecord(task("D:\\C\\x", 1, 0), 0));
    EXPECT_FALSE(store->deleteFileRecord("D:\\C\\x", 0));
    EXPECT_FALSE(store->updateFileRecord(task("D:\\C\\x", 1, 0)));
    EXPECT_FALSE(store->setUnpopulated("D:\\C\\x", 0));
    EXPECT_EQ(store->getFileRecord("D:\\C\\x").id, -1);
    SyncTask move = task("D:\\C\\x", 1, 0);
    move.secondPath = "D:\\A\\x";
    // For a move, path is the destination and secondPath the source; a destination outside every
    // root fails even though the source is under D:\A.
    EXPECT_FALSE(store->moveFileData(move));
}

TEST_F(FileRecordTest, RowsOfManyFilesGoToTheirOwnRootsTablesAsSingleInsertsWould)
{
    const std::vector<std::string> roots = store->getSandboxRoots();
    // Each pair is a task and the unpopulated flag for a folder. The root list is passed in, and
    // each row goes to the table of the root that holds its path.
    EXPECT_TRUE(store->insertFileRecords({{task("D:\\A\\one.txt", 21, 0), 1}, {task("D:\\B\\dir", 22, 1), 1},
                                          {task("D:\\A\\dir", 23, 1), 0}},
                                         roots));
    EXPECT_EQ(store->getFileRecord("D:\\A\\one.txt").id, 21);
    EXPECT_EQ(store->getFileRecord("D:\\A\\one.txt").unpopulated, 0) << "a file is never unpopulated";
    EXPECT_EQ(store->getFileRecord("D:\\B\\dir").unpopulated, 1);
    EXPECT_EQ(store->getFileRecord("D:\\A\\dir").unpopulated, 0);

    // A path outside every root is not written and makes the answer false; the others are.
    EXPECT_FALSE(store->insertFileRecords({{task("D:\\C\\x", 24, 0), 1}, {task("D:\\B\\y.txt", 25, 0), 1}}, roots));
    EXPECT_EQ(store->getFileRecord("D:\\B\\y.txt").id, 25);
    // An empty list writes nothing and still succeeds.
    EXPECT_TRUE(store->insertFileRecords({}, roots));
}

// A listing's grouped commit: folders of two roots marked populated, one of them made in the
// same call (its row must be written before its mark), the others untouched.
TEST_F(FileRecordTest, SeveralFoldersAreMarkedPopulatedWithTheRowsOfTheSameCall)
{
    insertAll({task("D:\\A\\old", 30, 1), task("D:\\A\\kept", 31, 1)});
    const std::vector<std::string> roots = store->getSandboxRoots();
    // The third list names folders to mark populated. D:\C\outside is under no root and is skipped
    // without making the result false. D:\B\new is written with flag 1 in this same call and still
    // ends at 0.
    EXPECT_TRUE(store->insertFileRecords({{task("D:\\A\\old\\x.txt", 32, 0), 1}, {task("D:\\B\\new", 33, 1), 1},
                                          {task("D:\\B\\other", 34, 1), 1}},
                                         roots, {"D:\\A\\old", "D:\\B\\new", "D:\\C\\outside"}));
    EXPECT_EQ(store->getFileRecord("D:\\A\\old").unpopulated, 0);
    EXPECT_EQ(store->getFileRecord("D:\\B\\new").unpopulated, 0) << "marked after its own row was written";
    // Folders not listed keep the flag 1 that insertAll gave them.
    EXPECT_EQ(store->getFileRecord("D:\\A\\kept").unpopulated, 1);
    EXPECT_EQ(store->getFileRecord("D:\\B\\other").unpopulated, 1);
    EXPECT_EQ(store->getFileRecord("D:\\A\\old\\x.txt").id, 32);
}

TEST_F(FileRecordTest, DeletingAFolderRemovesItsSubtreeOnly)
{
    insertAll({task("D:\\A\\d", 1, 1), task("D:\\A\\d\\x", 2, 0), task("D:\\A\\dz", 3, 0)});
    // The subtree is matched on a component boundary: D:\A\d\x goes with D:\A\d, but D:\A\dz,
    // which only shares the text prefix, stays.
    EXPECT_TRUE(store->deleteFileRecord("D:\\A\\d", 1));
    EXPECT_EQ(store->getFileRecord("D:\\A\\d\\x").id, -1);
    EXPECT_EQ(store->getFileRecord("D:\\A\\d").id, -1);
    EXPECT_EQ(store->getFileRecord("D:\\A\\dz").id, 3);
}

TEST_F(FileRecordTest, MoveInsideOneRootRenamesTheSubtree)
{
    insertAll({task("D:\\A\\d", 1, 1), task("D:\\A\\d\\x", 2, 0)});
    // The destination D:\A\n\d is under the same root as the source, so rows are renamed in place,
    // as the expected log line "source: D:\A\d, dest: D:\A\n\d" shows.
    SyncTask move = task("D:\\A\\n\\d", 1, 1);
    move.kind = SyncTaskKind::Move;
    move.secondPath = "D:\\A\\d";

    qmtest::LogCapture log;
    EXPECT_TRUE(store->moveFileData(move));
    EXPECT_TRUE(log.contains(spdlog::level::info, "moveFileData: source: D:\\A\\d, dest: D:\\A\\n\\d"));
    EXPECT_EQ(store->getFileRecord("D:\\A\\n\\d\\x").id, 2);
    EXPECT_EQ(store->getFileRecord("D:\\A\\d\\x").id, -1);
}

TEST_F(FileRecordTest, MoveBetweenRootsStoresTheRowsUnderTheDestinationPaths)
{
    insertAll({task("D:\\A\\d", 1, 1), task("D:\\A\\d\\x.txt", 2, 0, "ex"), task("D:\\A\\d\\e", 3, 1),
               task("D:\\A\\d\\e\\y.txt", 4, 0), task("D:\\A\\dz", 5, 0)});
    SyncTask move = task("D:\\B\\n\\d", 1, 1);
    move.kind = SyncTaskKind::Move;
    move.secondPath = "D:\\A\\d";

    // Rows leave A's table for B's, and each file_path is made again against D:\B:
    // "D:\B\n\d\x.txt" becomes "\n\d\x.txt".
    ASSERT_TRUE(store->moveFileData(move));

    const std::vector<std::pair<std::string, std::int64_t>> moved{
        {"D:\\B\\n\\d", 1}, {"D:\\B\\n\\d\\x.txt", 2}, {"D:\\B\\n\\d\\e", 3}, {"D:\\B\\n\\d\\e\\y.txt", 4}};
    for (const auto& [path, id] : moved) {
        const SandboxObject row = store->getFileRecord(path);
        EXPECT_EQ(row.id, id) << path;
        EXPECT_EQ(row.file_path, SyncDataStore::relativePath("D:\\B", path));
    }
    // Hash and both timestamps carry over unchanged from the source row.
    EXPECT_EQ(store->getFileRecord("D:\\B\\n\\d\\x.txt").hash, "ex");
    EXPECT_EQ(store->getFileRecord("D:\\B\\n\\d\\x.txt").ctime, "2026-01-02 03:04:05");
    EXPECT_EQ(store->getFileRecord("D:\\B\\n\\d\\x.txt").mtime, "2026-01-03 03:04:05");
    // The source's relative path "\d" must not reappear under the new root.
    EXPECT_EQ(store->getFileRecord("D:\\B\\d").id, -1) << "no row keeps the source position";
    for (const std::string gone : {"D:\\A\\d", "D:\\A\\d\\x.txt", "D:\\A\\d\\e\\y.txt"})
        EXPECT_EQ(store->getFileRecord(gone).id, -1) << gone;
    EXPECT_EQ(store->getFileRecord("D:\\A\\dz").id, 5) << "a sibling with the same prefix stays";
}

} // namespace
