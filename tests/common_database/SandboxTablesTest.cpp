/*
 * Checks the per-root tables in the shared database: their names, exact schema, id index, config
 * rows, listing and dropping, and the stored latest journal number. Each root gets a sbConfig_
 * table and a sbObject_ table, named by a digest of the root's text. The tests call the layer's
 * functions and then read the file through RawDb or sqlite_master to see what was written.
 */
#include <gtest/gtest.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/database/SandboxTables.h"
#include "tests/common_database/DbTestSupport.h"

namespace {

using qmtest::DatabaseTest;
using qmtest::LogCapture;
using qmtest::RawDb;
using qmtest::TextRows;

const std::string kRoot = "C:\\Sync";
// The expected digest of kRoot exactly as written, backslash included.
const std::string kDigest = "8626ac0529043722786ab0a1b0d395b8";

TEST_F(DatabaseTest, TableNamesAreTheDigestOfThePathAsGiven)
{
    EXPECT_EQ(sandboxConfigTableName(kRoot), "sbConfig_" + kDigest);
    EXPECT_EQ(sandboxObjectTableName(kRoot), "sbObject_" + kDigest);
    // A forward slash gives a different digest, so the names depend on the exact text passed in.
    EXPECT_EQ(sandboxConfigTableName("C:/Sync"), "sbConfig_36366cf34678ae9cd36a3cf548cd7444");

    ASSERT_TRUE(createSandboxTables(7, "C:/Sync"));
    // createSandboxTables names the tables from the text as given, while the existence test hashes
    // the backslash form. Tables made from "C:/Sync" are therefore not found, and once kRoot's
    // tables exist, both spellings report them.
    EXPECT_FALSE(sandboxTablesExist("C:/Sync")) << "the existence test hashes the backslash form";
    ASSERT_TRUE(createSandboxTables(8, kRoot));
    EXPECT_TRUE(sandboxTablesExist("C:/Sync"));
    EXPECT_TRUE(sandboxTablesExist(kRoot));
    EXPECT_FALSE(sandboxTablesExist("C:\\Other"));
}

TEST_F(DatabaseTest, SandboxTablesHaveTheExactSchema)
{
    ASSERT_TRUE(createSandboxTables(1, kRoot));
    // The exact stored text is compared, spacing included. file_path is the NOCASE key, and id may
    // repeat.
    EXPECT_EQ(tableSql(sharedDbPath(), "sbConfig_" + kDigest),
              "CREATE TABLE sbConfig_" + kDigest + "(id INTEGER PRIMARY KEY, key TEXT UNIQUE NOT NULL,value TEXT)");
    EXPECT_EQ(tableSql(sharedDbPath(), "sbObject_" + kDigest),
              "CREATE TABLE sbObject_" + kDigest
                  + "(id INTEGER,file_path TEXT COLLATE NOCASE NOT NULL,version INTEGER,dir INTEGER DEFAULT 0,"
                    "hash TEXT,ctime TEXT,mtime TEXT,size INTEGER,unpopulated INTEGER,PRIMARY KEY (file_path))");
}

// A look-up by the service's id reads the index on id, in a new table and in one made before
// the index existed; the table itself keeps its schema for other programs reading it.
TEST_F(DatabaseTest, FileTablesAreIndexedByIdAlsoWhenTheyExistAlready)
{
    const std::string objects = "sbObject_" + kDigest;
    // Creating another root's tables makes the database file before the old-style table is written
    // into it by hand.
    ASSERT_TRUE(createSandboxTables(2, "C:\\Other")) << "the database file is made";
    RawDb(sharedDbPath()).exec("CREATE TABLE " + objects
                               + "(id INTEGER,file_path TEXT COLLATE NOCASE NOT NULL,version INTEGER,"
                                 "dir INTEGER DEFAULT 0,hash TEXT,ctime TEXT,mtime TEXT,size INTEGER,"
                                 "unpopulated INTEGER,PRIMARY KEY (file_path));"
                                 "INSERT INTO " + objects + "(id, file_path) VALUES(7, '\\a');");
    const std::string plan = "EXPLAIN QUERY PLAN SELECT file_path FROM " + objects + " WHERE id = 7";
    auto planText = [&] {
        std::string text;
        for (const auto& row : RawDb(sharedDbPath()).query(plan))
            text += row.back();
        return text;
    };
    EXPECT_EQ(planText().find("INDEX"), std::string::npos) << planText();
    ASSERT_TRUE(createSandboxTables(1, kRoot));
    // Creating the tables over an existing table adds the index named after the table plus "_id".
    EXPECT_NE(planText().find("USING INDEX " + objects + "_id"), std::string::npos) << planText();
    ASSERT_TRUE(createSandboxTables(1, kRoot)) << "a second start finds the index made";
    EXPECT_EQ(getSandboxObjectPathsOfId(objects, 7), (std::vector<std::string>{"\\a"}));
    // SQLite's automatic primary-key indexes have NULL sql, so this counts only the created
    // indexes: exactly one.
    EXPECT_EQ(RawDb(sharedDbPath()).query("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = '"
                                          + objects + "' AND sql IS NOT NULL"),
              (TextRows{{"1"}}));
}

TEST_F(DatabaseTest, CreatingTwiceKeepsOneIdAndOneNameRow)
{
    ASSERT_TRUE(createSandboxTables(5, kRoot));
    // The second call overwrites sandbox_id with -6 and keeps one row per key.
    ASSERT_TRUE(createSandboxTables(-6, kRoot));
    EXPECT_EQ(RawDb(sharedDbPath()).query("SELECT key, value FROM sbConfig_" + kDigest + " ORDER BY key"),
              (TextRows{{"sandbox_id", "-6"}, {"sandbox_name", kRoot}}));
}

TEST_F(DatabaseTest, ListingGivesEveryRootWithAnIdInBackslashForm)
{
    const std::string quoted = "D:\\It's 100%_here";
    ASSERT_TRUE(createSandboxTables(11, "C:/Users/a/Sync"));
    ASSERT_TRUE(createSandboxTables(12, quoted));
    // The all-zero table has no rows and is left out of the listing. The quoted-name table holds
    // only sandbox_id, so it is listed as id 99 with an empty name.
    RawDb(sharedDbPath()).exec("CREATE TABLE sbConfig_00000000000000000000000000000000(id INTEGER PRIMARY KEY, "
                               "key TEXT UNIQUE NOT NULL,value TEXT);"
                               "CREATE TABLE \"sbConfig odd\"\"name\"(a, b, c);"
                               "INSERT INTO \"sbConfig odd\"\"name\" VALUES(1, 'sandbox_id', '99');");
    std::vector<SandboxInfo> roots;
    EXPECT_TRUE(listSandboxes(roots));
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& root : roots)
        seen.emplace_back(root.id, root.name);
    std::sort(seen.begin(), seen.end());
    // Forward slashes come back as backslashes, while quotes, the percent sign and the underscore
    // come back unchanged.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"11", "C:\\Users\\a\\Sync"}, {"12", quoted}, {"99", ""}}));
}

TEST_F(DatabaseTest, DroppingTables)
{
    ASSERT_TRUE(createSandboxTables(1, "C:\\A"));
    ASSERT_TRUE(createSandboxTables(2, "C:\\B"));
    ASSERT_TRUE(createSandboxTables(3, "C:\\C"));
    ASSERT_TRUE(createConfigTable());
    auto tables = [&] {
        return RawDb(sharedDbPath()).query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    };
    EXPECT_TRUE(dropSandboxTables("C:\\A"));
    // Seven tables before (three roots times two, plus brevanConfig) and five after C:\A's pair is
    // dropped.
    EXPECT_EQ(tables().size(), 5u);
    EXPECT_FALSE(sandboxTablesExist("C:\\A"));

    EXPECT_TRUE(dropSandboxTablesExcept({{2, "C:\\B"}}));
    EXPECT_EQ(tables(), (TextRows{{"brevanConfig"}, {sandboxConfigTableName("C:\\B")}, {sandboxObjectTableName("C:\\B")}}));

    // Names that need quoting are dropped too, and nothing else is touched.
    RawDb(sharedDbPath()).exec("CREATE TABLE \"sbObject\"\"; DROP TABLE brevanConfig; --\"(a);");
    // This table's name holds a quote and statement text. It is dropped as one name, and
    // brevanConfig stays.
    EXPECT_TRUE(dropAllSandboxTables());
    EXPECT_EQ(tables(), (TextRows{{"brevanConfig"}}));
}

TEST_F(DatabaseTest, LongAndQuotedRootsWorkWithoutAnyBufferLimit)
{
    // Over 3000 characters with both kinds of quote; the root is created, found and listed back
    // unchanged.
    const std::string longRoot = "C:\\" + std::string(3000, 'x') + "\\'quoted\"";
    ASSERT_TRUE(createSandboxTables(1, longRoot));
    EXPECT_TRUE(sandboxTablesExist(longRoot));
    std::vector<SandboxInfo> roots;
    ASSERT_TRUE(listSandboxes(roots));
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].name, longRoot);
}

TEST_F(DatabaseTest, LatestJournalNumber)
{
    ASSERT_TRUE(createSandboxTables(1, kRoot));
    // A root with no stored number reads as 0.
    EXPECT_EQ(getLatestUsn(kRoot), 0);
    EXPECT_TRUE(setLatestUsn(kRoot, 9223372036854775807LL));
    EXPECT_EQ(getLatestUsn(kRoot), 9223372036854775807LL);
    EXPECT_TRUE(setLatestUsn(kRoot, -5));
    EXPECT_EQ(getLatestUsn(kRoot), -5);
    EXPECT_EQ(RawDb(sharedDbPath()).query("SELECT count(*) FROM sbConfig_" + kDigest + " WHERE key = 'latestUSN'"),
              (TextRows{{"1"}}));
    // This writes the key directly with non-numeric text, which reads back as 0, as does an
    // unknown root.
    setTableValue(sandboxConfigTableName(kRoot), "latestUSN", "not a number");
    EXPECT_EQ(getLatestUsn(kRoot), 0);
    EXPECT_EQ(getLatestUsn("C:\\NoSuchRoot"), 0);
}

// Another process holding the database for a moment delays the journal number; it is neither
// lost nor read as 0. A number that cannot be stored is reported.
TEST_F(DatabaseTest, LatestJournalNumberWaitsForAnotherWriter)
{
    ASSERT_TRUE(createSandboxTables(1, kRoot));
    // Both the write and the read wait out the 100 ms hold, and the read gives 41, not 0.
    whileHeldFor(100, [&] { EXPECT_TRUE(setLatestUsn(kRoot, 41)); });
    whileHeldFor(100, [&] { EXPECT_EQ(getLatestUsn(kRoot), 41); });
    LogCapture log;
    // An unknown root has no config table, so the call returns false and logs one error naming the
    // table together with SQLite's message.
    EXPECT_FALSE(setLatestUsn("C:\\NoSuchRoot", 7));
    ASSERT_EQ(log.texts(spdlog::level::err).size(), 1u);
    EXPECT_EQ(log.texts(spdlog::level::err).front().rfind("Insert table value failed. table=sbConfig_", 0), 0u);
    EXPECT_NE(log.texts(spdlog::level::err).front().find(",no such table: sbConfig_"), std::string::npos);
}

} // namespace
