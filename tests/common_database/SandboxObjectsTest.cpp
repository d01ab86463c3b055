/*
 * Exercises the row operations on a root's file table: insert, look-up by path, delete, rename,
 * move to another root's table, and the unpopulated flag. SetUp creates the tables of two roots.
 * The fixture helpers write rows and read paths through a separate RawDb connection, so the
 * expectations rest on what the file holds rather than on what the layer returns. Paths compare
 * without regard to ASCII letter case, and the cases check that quotes, percent signs, underscores
 * and "!" in paths are matched as themselves.
 */
#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "CommonPart/database/SandboxTables.h"
#include "tests/common_database/DbTestSupport.h"

namespace {

using qmtest::LogCapture;
using qmtest::RawDb;
using qmtest::TextRows;

class SandboxObjectsTest : public qmtest::DatabaseTest {
protected:
    // The root ids only need to differ. table is the file table the cases work on; other is the
    // target of moves and is also checked after the refused names.
    void SetUp() override
    {
        ASSERT_TRUE(createSandboxTables(1, "C:\\Sync"));
        ASSERT_TRUE(createSandboxTables(2, "C:\\Other"));
        table = sandboxObjectTableName("C:\\Sync");
        other = sandboxObjectTableName("C:\\Other");
    }

    // Rows for a test, written directly in one transaction.
    void insertPaths(const std::vector<std::string>& paths, const std::string& into = "")
    {
        RawDb db(sharedDbPath());
        db.exec("BEGIN;");
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.get(),
                                     ("INSERT INTO " + (into.empty() ? table : into)
                                      + "(id, file_path, version, dir, unpopulated) VALUES(?, ?, 1, 0, 1)")
                                         .c_str(),
                                     -1, &statement, nullptr),
                  SQLITE_OK);
        // Ids start at 100 and follow the order of paths, which is why the cases call the first
        // path listed "id 100".
        std::int64_t id = 100;
        for (const auto& path : paths) {
            sqlite3_bind_int64(statement, 1, id++);
            // Binding keeps quotes and other characters in a path as plain text; SQLITE_TRANSIENT
            // makes SQLite take its own copy of the text.
            sqlite3_bind_text(statement, 2, path.c_str(), -1, SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << path;
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        db.exec("COMMIT;");
    }

    std::vector<std::string> paths(const std::string& of = "")
    {
        std::vector<std::string> result;
        for (const auto& row : RawDb(sharedDbPath()).query("SELECT file_path FROM " + (of.empty() ? table : of)))
            result.push_back(row.at(0));
        // The sort is by bytes, so upper-case paths come before lower-case ones: "\\M_1\\B\\c"
        // sorts before "\\m_1".
        std::sort(result.begin(), result.end());
        return result;
    }

    std::string table;
    std::string other;
};

TEST_F(SandboxObjectsTest, RecordsRoundTripAndMissingRowsReadAsNewRecords)
{
    SandboxObject object;
    object.id = 123456789012345LL;
    object.file_path = "\\docs\\It's \xE6\x96\x87\xE4\xBB\xB6.txt";
    object.dir = 0;
    object.hash = "etag'1";
    object.ctime = "2024-01-02 03:04:05";
    object.mtime = "2024-02-03 04:05:06";
    // 5368709120 needs more than 32 bits, so this checks that the size is stored and read as a
    // 64-bit value.
    object.size = 5368709120LL;
    object.unpopulated = 0;
    ASSERT_TRUE(insertSandboxObject(table, object));
    // This spelling differs only in ASCII letter case and still finds the row, and the stored
    // spelling is what comes back.
    const SandboxObject read = getSandboxObject(table, "\\DOCS\\it's \xE6\x96\x87\xE4\xBB\xB6.TXT");
    EXPECT_EQ(read.id, object.id);
    EXPECT_EQ(read.file_path, object.file_path);
    EXPECT_EQ(read.version, 1);
    EXPECT_EQ(read.hash, object.hash);
    EXPECT_EQ(read.ctime, object.ctime);
    EXPECT_EQ(read.mtime, object.mtime);
    EXPECT_EQ(read.size, 5368709120LL);
    EXPECT_EQ(read.unpopulated, 0);

    // As a LIKE pattern, "It_s%" would match "It's ...", so finding nothing shows that the look-up
    // compares whole paths. A missing row reads as id -1 with the defaults checked below.
    for (const std::string& missing : {std::string("\\nothing"), std::string("\\docs\\It_s%")}) {
        const SandboxObject none = getSandboxObject(table, missing);
        EXPECT_EQ(none.id, -1);
        EXPECT_EQ(none.version, 1);
        EXPECT_EQ(none.dir, 0);
        EXPECT_EQ(none.size, 0);
        EXPECT_EQ(none.unpopulated, 1);
        EXPECT_TRUE(none.file_path.empty() && none.hash.empty() && none.ctime.empty() && none.mtime.empty());
    }

    // The same path in another letter case replaces the row.
    object.file_path = "\\DOCS\\IT'S \xE6\x96\x87\xE4\xBB\xB6.TXT";
    object.size = 1;
    ASSERT_TRUE(insertSandboxObject(table, object));
    // Only the new spelling remains, because the path is the key and compares without regard to
    // case.
    EXPECT_EQ(paths(), std::vector<std::string>{object.file_path});
}

TEST_F(SandboxObjectsTest, DeleteTakesExactlyThePathAndWhatLiesBelowIt)
{
    struct Case {
        std::string path;
        bool dir;
        std::vector<std::string> remaining;
    };
    const std::vector<std::string> all{"\\a",    "\\a\\x",  "\\A\\Y\\z", "\\ab",   "\\b",     "\\a_b",
                                       "\\axb",  "\\axb\\c", "\\50%",    "\\50%\\1", "\\500\\z", "\\it's",
                                       "\\it's\\f", "\\its\\f", "\\x!y",   "\\x!y\\1", "\\x!!y\\1"};
    // A file delete takes only its own row. A folder delete also takes each row whose path begins
    // with the folder plus a backslash, in any letter case, so "\\ab" survives "\\a". "_", "%" and
    // "!" count as themselves, which keeps "\\axb", "\\500\\z" and "\\x!!y\\1". The last path
    // holds a quote and SQL text, matches no row, and still returns true with every row left in
    // place.
    const std::vector<Case> cases{
        {"\\a", false, {"\\a\\x", "\\A\\Y\\z", "\\ab", "\\b", "\\a_b", "\\axb", "\\axb\\c", "\\50%", "\\50%\\1", "\\500\\z", "\\it's", "\\it's\\f", "\\its\\f", "\\x!y", "\\x!y\\1", "\\x!!y\\1"}},
        {"\\a", true, {"\\ab", "\\b", "\\a_b", "\\axb", "\\axb\\c", "\\50%", "\\50%\\1", "\\500\\z", "\\it's", "\\it's\\f", "\\its\\f", "\\x!y", "\\x!y\\1", "\\x!!y\\1"}},
        {"\\a_b", true, {"\\a", "\\a\\x", "\\A\\Y\\z", "\\ab", "\\b", "\\axb", "\\axb\\c", "\\50%", "\\50%\\1", "\\500\\z", "\\it's", "\\it's\\f", "\\its\\f", "\\x!y", "\\x!y\\1", "\\x!!y\\1"}},
        {"\\50%", true, {"\\a", "\\a\\x", "\\A\\Y\\z", "\\ab", "\\b", "\\a_b", "\\axb", "\\axb\\c", "\\500\\z", "\\it's", "\\it's\\f", "\\its\\f", "\\x!y", "\\x!y\\1", "\\x!!y\\1"}},
        {"\\IT'S", true, {"\\a", "\\a\\x", "\\A\\Y\\z", "\\ab", "\\b", "\\a_b", "\\axb", "\\axb\\c", "\\50%", "\\50%\\1", "\\500\\z", "\\its\\f", "\\x!y", "\\x!y\\1", "\\x!!y\\1"}},
        {"\\x!y", true, {"\\a", "\\a\\x", "\\A\\Y\\z", "\\ab", "\\b", "\\a_b", "\\axb", "\\axb\\c", "\\50%", "\\50%\\1", "\\500\\z", "\\it's", "\\it's\\f", "\\its\\f", "\\x!!y\\1"}},
        {"') OR 1=1 --", true, all},
    };
    for (const auto& c : cases) {
        // Each case starts again from the full set of rows, with ids running from 100.
        RawDb(sharedDbPath()).exec("DELETE FROM " + table);
        insertPaths(all);
        SandboxObject object;
        object.file_path = c.path;
        object.dir = c.dir ? 1 : 0;
        EXPECT_TRUE(deleteSandboxObject(table, object)) << c.path;
        std::vector<std::string> expected = c.remaining;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(paths(), expected) << c.path << (c.dir ? " (folder)" : " (file)");
    }
}

TEST_F(SandboxObjectsTest, RenameRewritesTheMatchedPrefixOfEveryRowBelow)
{
    // Ids 100 to 105 in this order. "\\Older" and "\\Old_x\\d" share the letters of "\\Old" but
    // are not below it as a folder.
    insertPaths({"\\Old", "\\old\\a.txt", "\\OLD\\Sub\\b", "\\Old\\A\\old\\c", "\\Older", "\\Old_x\\d"});
    // id 100 is "\Old".
    SandboxObject renamed;
    renamed.file_path = "\\New 'x' 100%";
    renamed.mtime = "2024-05-06 07:08:09";
    renamed.dir = 1;
    EXPECT_TRUE(renameSandboxObject(table, 100, renamed));
    // Only the leading matched prefix is rewritten, whatever its case: "\\old\\a.txt" becomes
    // "\\New 'x' 100%\\a.txt", while the inner "old" of "\\Old\\A\\old\\c" stays.
    EXPECT_EQ(paths(), (std::vector<std::string>{"\\New 'x' 100%", "\\New 'x' 100%\\A\\old\\c", "\\New 'x' 100%\\Sub\\b",
                                                 "\\New 'x' 100%\\a.txt", "\\Old_x\\d", "\\Older"}));
    EXPECT_EQ(getSandboxObject(table, "\\New 'x' 100%").mtime, "2024-05-06 07:08:09");

    // A file: only its own row.
    SandboxObject file;
    file.file_path = "\\Older2";
    // A file rename touches only the row of id 104; "\\Old_x\\d" keeps id 105 and its path.
    EXPECT_TRUE(renameSandboxObject(table, 104, file));
    EXPECT_EQ(getSandboxObject(table, "\\Older2").id, 104);
    EXPECT_EQ(getSandboxObject(table, "\\Old_x\\d").id, 105);

    // An id without a row changes nothing.
    const auto before = paths();
    EXPECT_FALSE(renameSandboxObject(table, 999, renamed));
    EXPECT_EQ(paths(), before);
}

// Rows an earlier item left under the new name give way to the renamed item and everything
// below it; a rename in letter case only keeps every row.
TEST_F(SandboxObjectsTest, RenameReplacesStaleRowsUnderTheNewName)
{
    struct Case {
        std::string newPath;
        std::int64_t dir;
        std::vector<std::string> expected;
    };
    // Renaming the folder to "\\New" removes the stale "\\New" and "\\New\\gone" and keeps
    // "\\Newer". "\\OLD" differs only in case, so nothing is removed and the old rows take the new
    // spelling. Renaming as a file to "\\Newer" replaces only that row and leaves "\\Old\\a" and
    // "\\Old\\b\\c" as they were.
    const std::vector<Case> cases{
        {"\\New", 1, {"\\New", "\\New\\a", "\\New\\b\\c", "\\Newer"}},
        {"\\OLD", 1, {"\\New", "\\New\\gone", "\\Newer", "\\OLD", "\\OLD\\a", "\\OLD\\b\\c"}},
        {"\\Newer", 0, {"\\New", "\\New\\gone", "\\Newer", "\\Old\\a", "\\Old\\b\\c"}},
    };
    for (const auto& c : cases) {
        RawDb(sharedDbPath()).exec("DELETE FROM " + table);
        // id 100 is "\Old".
        insertPaths({"\\Old", "\\Old\\a", "\\Old\\b\\c", "\\New", "\\New\\gone", "\\Newer"});
        SandboxObject renamed;
        renamed.file_path = c.newPath;
        renamed.dir = c.dir;
        EXPECT_TRUE(renameSandboxObject(table, 100, renamed)) << c.newPath;
        EXPECT_EQ(paths(), c.expected) << c.newPath;
        EXPECT_EQ(getSandboxObject(table, c.newPath).id, 100) << c.newPath;
    }
}

// A row of the id left at another path (the item found at a new place by a listing) neither
// blocks the rename nor stays behind.
TEST_F(SandboxObjectsTest, RenameLeavesOneRowOfTheId)
{
    insertPaths({"\\Old", "\\Other"});
    SandboxObject copy;
    copy.id = 100;
    copy.file_path = "\\Found later";
    // A single insert keeps other rows of the same id (ConcurrentWritersAllSucceed relies on
    // this), so id 100 now stands at both "\\Old" and "\\Found later".
    ASSERT_TRUE(insertSandboxObject(table, copy));
    SandboxObject renamed;
    renamed.file_path = "\\New";
    EXPECT_TRUE(renameSandboxObject(table, 100, renamed));
    // "\\Found later" is gone, and "\\Other" with id 101 is untouched.
    EXPECT_EQ(paths(), (std::vector<std::string>{"\\New", "\\Other"}));
    EXPECT_EQ(getSandboxObject(table, "\\New").id, 100);
}

// Of two rows of one id, the one at the task's old path is renamed with everything below it,
// whichever the table holds first; the other row goes.
TEST_F(SandboxObjectsTest, RenameOfADuplicatedIdTakesTheRowAtTheOldPath)
{
    // "\\Stale" is written before the rows of insertPaths. "\\Old" is then deleted and written
    // again as a folder, so "\\Stale" comes first of the two rows of id 100 in insertion order.
    RawDb(sharedDbPath()).exec("INSERT INTO " + table + "(id, file_path, dir) VALUES(100, '\\Stale', 1)");
    insertPaths({"\\Old", "\\Old\\a", "\\Old\\b"});
    RawDb(sharedDbPath()).exec("DELETE FROM " + table + " WHERE file_path = '\\Old';"
                               "INSERT INTO " + table + "(id, file_path, dir) VALUES(100, '\\Old', 1)");
    SandboxObject renamed;
    renamed.file_path = "\\New";
    renamed.dir = 1;
    // The old path is given in another letter case and still selects the "\\Old" row.
    EXPECT_TRUE(renameSandboxObject(table, 100, renamed, "\\old"));
    EXPECT_EQ(paths(), (std::vector<std::string>{"\\New", "\\New\\a", "\\New\\b"}));
    EXPECT_EQ(getSandboxObject(table, "\\New\\b").id, 102);
}

// A listing's row of an id replaces that id's rows at other paths; rows of other ids, and rows
// without an id of the service (0 or below), stay.
TEST_F(SandboxObjectsTest, AListedRowLeavesNoSecondRowOfItsId)
{
    insertPaths({"\\Moved away", "\\Kept"});
    // Ids 0 and -1 stand for rows without an id of the service.
    RawDb(sharedDbPath()).exec("INSERT INTO " + table + "(id, file_path) VALUES(0, '\\no id'), (-1, '\\none')");
    std::vector<SandboxObject> listed(3);
    listed[0].id = 100;
    listed[0].file_path = "\\Folder\\Moved away";
    listed[1].id = 0;
    listed[1].file_path = "\\Folder\\zero";
    listed[2].id = -1;
    listed[2].file_path = "\\Folder\\minus";
    ASSERT_TRUE(insertSandboxObjects(table, listed));
    // The row of id 100 at "\\Moved away" gives way to the listed path, and the listed rows with
    // ids 0 and -1 are added beside "\\no id" and "\\none".
    EXPECT_EQ(paths(), (std::vector<std::string>{"\\Folder\\Moved away", "\\Folder\\minus", "\\Folder\\zero",
                                                 "\\Kept", "\\no id", "\\none"}));
    // The second write finds each listed path already present, so the count stays at six.
    ASSERT_TRUE(insertSandboxObjects(table, listed)) << "written again: the same rows";
    EXPECT_EQ(paths().size(), 6u);
}

// A rename is one transaction: it waits for a lock held by another connection instead of being
// dropped, and a statement that fails half-way leaves every row as it was.
TEST_F(SandboxObjectsTest, RenameIsAllOrNothing)
{
    insertPaths({"\\Old", "\\Old\\a", "\\Old\\b"});
    SandboxObject renamed;
    renamed.file_path = "\\New";
    renamed.dir = 1;
    // The rename must wait out the 300 ms hold and still succeed.
    whileHeldFor(300, [&] { EXPECT_TRUE(renameSandboxObject(table, 100, renamed)); });
    EXPECT_EQ(paths(), (std::vector<std::string>{"\\New", "\\New\\a", "\\New\\b"}));

    // The trigger aborts only when "\\New\\b" would become "\\Newest\\b"; other rows of the
    // subtree may already have been rewritten in the same transaction by then.
    RawDb(sharedDbPath())
        .exec("CREATE TRIGGER refuse BEFORE UPDATE ON " + table
              + " WHEN NEW.file_path = '\\Newest\\b' BEGIN SELECT RAISE(ABORT, 'refused here'); END;");
    renamed.file_path = "\\Newest";
    LogCapture log;
    EXPECT_FALSE(renameSandboxObject(table, 100, renamed));
    EXPECT_EQ(paths(), (std::vector<std::string>{"\\New", "\\New\\a", "\\New\\b"}));
    // Exactly one error line, ending with the message given by RAISE.
    EXPECT_EQ(log.texts(spdlog::level::err),
              std::vector<std::string>{"[DB] Rename sandbox object failed. id=100,path=\\Newest,refused here"});
}

TEST_F(SandboxObjectsTest, MoveCarriesExactlyTheSubtreeToTheOtherTable)
{
    // Ids 100 to 105. The subtree of "\\m_1" is ids 100 to 102, matched in any case. "\\mx1\\d"
    // stays because the underscore is literal, and "\\m_10" stays because it has no separator
    // after "\\m_1".
    insertPaths({"\\m_1", "\\m_1\\a", "\\M_1\\B\\c", "\\mx1\\d", "\\m_10", "\\keep"});
    EXPECT_TRUE(moveSandboxObjects(table, other, "\\m_1"));
    EXPECT_EQ(paths(), (std::vector<std::string>{"\\keep", "\\m_10", "\\mx1\\d"}));
    EXPECT_EQ(paths(other), (std::vector<std::string>{"\\M_1\\B\\c", "\\m_1", "\\m_1\\a"}));
    EXPECT_EQ(getSandboxObject(other, "\\m_1\\a").id, 101);
}

TEST_F(SandboxObjectsTest, UnpopulatedFlag)
{
    insertPaths({"\\f", "\\f_"});
    // The path is matched in any case but as a whole, so "\\f_" keeps 1. A path without a row
    // still returns true.
    EXPECT_TRUE(setSandboxObjectUnpopulated(table, "\\F", 0));
    EXPECT_EQ(getSandboxObject(table, "\\f").unpopulated, 0);
    EXPECT_EQ(getSandboxObject(table, "\\f_").unpopulated, 1);
    EXPECT_TRUE(setSandboxObjectUnpopulated(table, "\\none", 0));
}

TEST_F(SandboxObjectsTest, TableNamesOtherThanFileTablesAreRefused)
{
    insertPaths({"\\a"});
    // Refused names: the main config table, a root's config table, a name with a second statement
    // appended, an object-table name in upper-case hex, and the empty name.
    const std::vector<std::string> bad{"brevanConfig", "sbConfig_8626ac0529043722786ab0a1b0d395b8",
                                       table + "; DROP TABLE " + other, "sbObject_8626AC0529043722786AB0A1B0D395B8", ""};
    for (const auto& name : bad) {
        LogCapture log;
        SandboxObject object;
        object.file_path = "\\a";
        object.dir = 1;
        EXPECT_FALSE(insertSandboxObject(name, object));
        EXPECT_FALSE(deleteSandboxObject(name, object));
        EXPECT_FALSE(moveSandboxObjects(name, other, "\\a"));
        EXPECT_FALSE(setSandboxObjectUnpopulated(name, "\\a", 0));
        EXPECT_EQ(getSandboxObject(name, "\\a").id, -1);
        renameSandboxObject(name, 100, object);
        // Each of the six calls logs one error, including the rename whose result is not checked.
        EXPECT_EQ(log.texts(spdlog::level::err).size(), 6u) << name;
    }
    EXPECT_EQ(paths(), std::vector<std::string>{"\\a"});
    EXPECT_TRUE(sandboxTablesExist("C:\\Other"));
}

// Two threads insert into the same file table at once; every row arrives.
TEST_F(SandboxObjectsTest, ConcurrentWritersAllSucceed)
{
    constexpr int kRows = 20;
    auto writer = [&](const std::string& prefix) {
        for (int i = 0; i < kRows; ++i) {
            SandboxObject object;
            // Both threads use ids 0 to 19, so ids 1 to 19 each end up at two paths, and all 40
            // rows must still be there.
            object.id = i;
            object.file_path = prefix + std::to_string(i);
            EXPECT_TRUE(insertSandboxObject(table, object));
        }
    };
    std::thread first(writer, "\\one\\");
    std::thread second(writer, "\\two\\");
    first.join();
    second.join();
    EXPECT_EQ(paths().size(), static_cast<std::size_t>(2 * kRows));
}

} // namespace
