/*
 * Tests qm::db::isDamagedDatabase and qm::db::setDatabaseAside on the shared database file.
 * makeDatabase builds a file large enough that truncation lands inside table data. Each case
 * changes the file in one way and expects a damage verdict, with a non-empty problem text, exactly
 * when SQLite reports damage. A lock held by another connection must not count as damage. Setting
 * aside must move the file and its journal to a unique ".damaged-" name so that a fresh database
 * can be made.
 */
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "CommonPart/database/DamagedDatabase.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "tests/common_database/DbTestSupport.h"

namespace {

namespace fs = std::filesystem;
using qmtest::DatabaseTest;
using qmtest::RawDb;

// This is the Windows path the functions take, and sharedDbPath() is the same file as seen on the
// test machine.
const std::string kSharedDb = "C:\\ProgramData\\OmbrixBrevan\\DataBase\\brevan.db";

class DamagedDatabase : public DatabaseTest {
protected:
    // A database of some hundred pages, as a root's file table makes it.
    void makeDatabase()
    {
        // The file is opened once through the code under test so it exists at the path that code
        // uses; the tables are then made directly.
        sqlite3_close(openDatabase());
        RawDb db(sharedDbPath());
        db.exec("CREATE TABLE brevanConfig (key TEXT PRIMARY KEY NOT NULL, value TEXT);"
                "INSERT INTO brevanConfig VALUES ('userId', '1001');"
                "CREATE TABLE files (id INTEGER PRIMARY KEY, path TEXT);");
        // The 300 rows of 1000 characters each make about 300 KB, so halving the file cuts through
        // table pages rather than empty space.
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                "INSERT INTO files SELECT i, printf('%.1000c', 'x') FROM n;");
    }

    std::string readBytes(const std::string& path) { return qmtest::TestMachine::readFile(path); }
};

TEST_F(DamagedDatabase, OnlySqlitesWordOfDamageCounts)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        bool damaged;
    };
    const Case cases[] = {
        {"sound", [](const std::string&) {}, false},
        {"truncated to half", [](const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); }, true},
        {"header overwritten",
         [](const std::string& path) {
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             // This overwrites the first 16 bytes, where SQLite's header string lives, so SQLite
             // no longer recognises the file.
             file.write("no database here", 16);
         },
         true},
        // SQLite takes an empty file for an empty database; a missing file is made by the open.
        {"empty", [](const std::string& path) { fs::resize_file(path, 0); }, false},
        {"missing", [](const std::string& path) { fs::remove(path); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is removed first so that each case starts from a newly built database.
        fs::remove(sharedDbPath());
        makeDatabase();
        c.change(sharedDbPath());
        std::string problem;
        EXPECT_EQ(qm::db::isDamagedDatabase(kSharedDb, problem), c.damaged) << problem;
        EXPECT_EQ(problem.empty(), !c.damaged) << problem;
    }
}

TEST_F(DamagedDatabase, AFileAnotherConnectionHoldsIsNoJudgement)
{
    makeDatabase();
    RawDb other(sharedDbPath());
    // The exclusive transaction makes the checker's reads fail as busy, which must be told apart
    // from damage.
    other.exec("BEGIN EXCLUSIVE; UPDATE brevanConfig SET value = '1002';");
    std::string problem;
    EXPECT_FALSE(qm::db::isDamagedDatabase(kSharedDb, problem)) << problem;
    other.exec("ROLLBACK;");
}

TEST_F(DamagedDatabase, TheDamagedFileIsKeptBesideItselfWithItsJournalAndAFreshOneIsMade)
{
    makeDatabase();
    fs::resize_file(sharedDbPath(), fs::file_size(sharedDbPath()) / 2);
    qmtest::TestMachine::writeFile(sharedDbPath() + "-journal", "a journal of the damaged file");
    const std::string damagedBytes = readBytes(sharedDbPath());

    const std::string keptAs = qm::db::setDatabaseAside(kSharedDb);
    ASSERT_EQ(keptAs.rfind(kSharedDb + ".damaged-", 0), 0u) << keptAs;
    // keptAs is a Windows path, so its file name is joined to the Linux folder to read the kept
    // copy.
    const std::string keptPath = databaseFolder() + "/" + keptAs.substr(keptAs.rfind('\\') + 1);
    EXPECT_EQ(readBytes(keptPath), damagedBytes);
    EXPECT_EQ(readBytes(keptPath + "-journal"), "a journal of the damaged file");
    EXPECT_FALSE(fs::exists(sharedDbPath()));
    EXPECT_FALSE(fs::exists(sharedDbPath() + "-journal"));

    // A second damaged file in the same second keeps the first.
    makeDatabase();
    fs::resize_file(sharedDbPath(), 1000);
    const std::string secondKeptAs = qm::db::setDatabaseAside(kSharedDb);
    ASSERT_FALSE(secondKeptAs.empty());
    EXPECT_NE(secondKeptAs, keptAs);
    // The first kept copy is unchanged, so the second one was given a different name and did not
    // overwrite it.
    EXPECT_EQ(readBytes(keptPath), damagedBytes);

    sqlite3_close(openDatabase());
    std::string problem;
    // After the damaged file is set aside, opening again makes a new, sound database with no
    // tables.
    EXPECT_FALSE(qm::db::isDamagedDatabase(kSharedDb, problem)) << problem;
    EXPECT_TRUE(RawDb(sharedDbPath()).query("SELECT name FROM sqlite_master;").empty());
}

} // namespace
