// The engine's own-change table kept in a file of its own: a table an earlier version made is
// given the upload size it lacks, and what it held stays.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "CommonPart/database/DatabaseNames.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/store/OwnChangeTable.h"
#include "tests/support/TestMachine.h"

namespace {

class OwnChangeTableTest : public qmtest::MachineTest {};

TEST_F(OwnChangeTableTest, ATableWithoutTheUploadSizeIsGivenItAndKeepsItsRows)
{
    const std::string windowsFile = getParentPath(sharedDatabasePath()) + "\\ownChanges.db";
    const std::string file = qm::db::sqliteFilePath(windowsFile);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE ownChange (seq INTEGER PRIMARY KEY AUTOINCREMENT, run TEXT NOT NULL, "
                           "kind TEXT NOT NULL, path TEXT NOT NULL, second_path TEXT NOT NULL DEFAULT '', "
                           "file_id INTEGER NOT NULL DEFAULT 0, start_usn INTEGER NOT NULL DEFAULT 0, end_usn INTEGER);"
                           "INSERT INTO ownChange (run, kind, path) VALUES ('an earlier run', 'delete', 'c:\\s\\gone');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    std::vector<qm::OwnChangeRow> rows(1);
    rows[0].kind = "upload";
    rows[0].path = "c:\\s\\sent.txt";
    rows[0].sentSize = 31;
    rows[0].sentHash = "0123456789abcdef0123456789abcdef";
    rows[0].run = "an earlier run";
    ASSERT_FALSE(qm::OwnChangeTable::insert(rows).empty());
    EXPECT_TRUE(qm::OwnChangeTable::uploadLeftOpen("c:\\s\\sent.txt", "0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(qm::OwnChangeTable::uploadLeftOpen("c:\\s\\sent.txt", "fedcba9876543210fedcba9876543210"))
        << "a version of other content";
    EXPECT_FALSE(qm::OwnChangeTable::uploadLeftOpen("c:\\s\\sent.txt", "")) << "an entry without a content hash";
    const std::vector<qm::OwnChangeRow> open = qm::OwnChangeTable::leftOpen(qm::OwnChangeTable::run());
    ASSERT_EQ(open.size(), 1u) << "the earlier row stays; the upload is no change to finish";
    EXPECT_EQ(open[0].path, "c:\\s\\gone");
    EXPECT_EQ(open[0].sentSize, -1);
}

// Rows whose change needs nothing at a start after a kill are finished with the next rows
// written: until then they stay as rows left open (which a start only drops); then they go in
// that insert, and the new rows stay whole.
TEST_F(OwnChangeTableTest, RowsFinishedWithTheNextInsertGoInIt)
{
    const auto pathsOpen = [] {
        std::vector<std::string> paths;
        for (const qm::OwnChangeRow& row : qm::OwnChangeTable::leftOpen("no run"))
            paths.push_back(row.path);
        return paths;
    };
    std::filesystem::create_directories(
        std::filesystem::path(qm::db::sqliteFilePath(sharedDatabasePath())).parent_path());
    std::vector<qm::OwnChangeRow> made(2);
    made[0].kind = made[1].kind = "create";
    made[0].path = "c:\\s\\a";
    made[1].path = "c:\\s\\b";
    const qm::OwnChangeTable::SeqRange first = qm::OwnChangeTable::insert(made);
    ASSERT_FALSE(first.empty());
    qm::OwnChangeTable::finishWithNextInsert(first);
    EXPECT_EQ(pathsOpen(), (std::vector<std::string>{"c:\\s\\a", "c:\\s\\b"}));

    std::vector<qm::OwnChangeRow> removed(1);
    removed[0].kind = "delete";
    removed[0].path = "c:\\s\\gone";
    const qm::OwnChangeTable::SeqRange second = qm::OwnChangeTable::insert(removed);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(removed[0].seq, second.first);
    EXPECT_EQ(pathsOpen(), std::vector<std::string>{"c:\\s\\gone"});
    ASSERT_TRUE(qm::OwnChangeTable::finish(second, true, 7));
    const std::vector<qm::OwnChangeRow> removals = qm::OwnChangeTable::removals();
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0].endUsn, 7);
}

} // namespace
