/*
 * Tests how SyncDataStore finds roots and maps paths. It checks which root holds a local path, the
 * path relative to that root, and conversion between local and server paths. It also covers
 * reading a root's id and listing the roots, which are stored as per-root config tables in the
 * shared SQLite database. schemaVersion and otherProgram open that database file on their own
 * connections, acting as a second program whose changes the store must still notice.
 */
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/database/DatabaseNames.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/database/SandboxTables.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "tests/support/TestMachine.h"

namespace {

// Returns -1 if the open, prepare or first step fails. sqlite3_finalize and sqlite3_close accept
// null, so both run on every path.
std::int64_t schemaVersion(const std::string& file)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::int64_t version = -1;
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK
        && sqlite3_prepare_v2(db, "PRAGMA schema_version;", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return version;
}

class SandboxPathTest : public qmtest::MachineTest {
protected:
    SyncDataStore* store = SyncDataStore::getInstance();
};

TEST_F(SandboxPathTest, LocalPathsFindTheirRootComponentWise)
{
    ASSERT_TRUE(store->createSandboxTables(1, "D:\\S"));
    struct Case {
        std::string path;
        std::string root;
        std::string relative;
        std::string server;
    };
    // A root matches only on a whole path component and in the same letter case. The server path
    // is "\" + the root folder's name + the relative part: "D:\S\a\b.txt" gives "\S\a\b.txt". A
    // path under no root gives empty strings.
    const std::vector<Case> cases{
        {"D:\\S\\a\\b.txt", "D:\\S", "\\a\\b.txt", "\\S\\a\\b.txt"},
        {"D:\\S", "D:\\S", "", "\\S"},
        {"D:\\S2\\x", "", "", ""},  // a text prefix is not a parent folder
        {"d:\\s\\x", "", "", ""},   // letter case counts
        {"D:\\T", "", "", ""},
    };
    for (const Case& c : cases) {
        const std::string root = store->getSandboxRoot(c.path);
        EXPECT_EQ(root, c.root) << c.path;
        if (!root.empty()) {
            EXPECT_EQ(SyncDataStore::relativePath(root, c.path), c.relative) << c.path;
        }
        EXPECT_EQ(store->serverPathFromLocalPath(c.path), c.server) << c.path;
    }
}

TEST_F(SandboxPathTest, ServerPathsMapOnlyToItemsInsideTheirRoot)
{
    ASSERT_TRUE(store->createSandboxTables(1, "D:\\S"));
    ASSERT_TRUE(store->createSandboxTables(2, "E:\\Work\\T"));
    // The first component names a root by its last folder name, and the rest is joined with
    // backslashes. Inputs with no leading slash, empty or dot components, backslashes, colons, an
    // embedded NUL or nothing after the slash map to "". A trailing slash is accepted.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/S", "D:\\S"},
        {"/S/a/b.txt", "D:\\S\\a\\b.txt"},
        {"/T/x y/\u6587\u4ef6.txt", "E:\\Work\\T\\x y\\\u6587\u4ef6.txt"},
        {"/S/a/", "D:\\S\\a"},  // the folder itself, in the form of every other local path
        {"/U/x", ""},  // no root of that name
        {"", ""},
        {"S/a", ""},
        {"/S/../../x", ""},
        {"/S/..", ""},
        {"/S/./a", ""},
        {"/S/a\\b", ""},
        {"/S/a:b", ""},
        {"//S", ""},
        {"/S//a", ""},
        {"/", ""},
        {std::string("/S/a\0b", 6), ""},
    };
    for (const auto& [server, local] : cases)
        EXPECT_EQ(store->localPathFromServerPath(server), local) << server;
}

TEST_F(SandboxPathTest, ANestedRootOfTheSameNameMapsUnderItsOwnParent)
{
    // The root is matched by its own name S even though its parent is S2, and D:\S\a lies under no
    // root.
    ASSERT_TRUE(store->createSandboxTables(1, "D:\\S2\\S"));
    EXPECT_EQ(store->localPathFromServerPath("/S/a"), "D:\\S2\\S\\a");
    EXPECT_EQ(store->getSandboxRoot("D:\\S\\a"), "");
}

TEST_F(SandboxPathTest, SandboxIdIsTheParsedIdOfTheExactRoot)
{
    ASSERT_TRUE(store->createSandboxTables(42, "D:\\S"));
    ASSERT_TRUE(store->createSandboxTables(-7, "D:\\Neg"));
    ASSERT_TRUE(store->createSandboxTables(9, "D:\\Bad"));
    // The stored id "12x" is not a whole number, so it reads as -1. Negative ids parse, and a path
    // inside a root gives -1 because only the root itself counts.
    setTableValue(sandboxConfigTableName("D:\\Bad"), "sandbox_id", "12x");

    EXPECT_EQ(store->getSandboxId("D:\\S"), 42);
    EXPECT_EQ(store->getSandboxId("D:\\Neg"), -7);
    EXPECT_EQ(store->getSandboxId("D:\\S\\a"), -1);
    EXPECT_EQ(store->getSandboxId("D:\\Bad"), -1);
    EXPECT_EQ(store->getSandboxId("D:\\None"), -1);
}

TEST_F(SandboxPathTest, SameSandboxComparesTheRootsOfBothPaths)
{
    ASSERT_TRUE(store->createSandboxTables(1, "D:\\A"));
    ASSERT_TRUE(store->createSandboxTables(2, "D:\\B"));
    EXPECT_TRUE(store->isSameSandbox("D:\\A\\x", "D:\\A\\y\\z"));
    EXPECT_FALSE(store->isSameSandbox("D:\\A\\x", "D:\\B\\x"));
    EXPECT_FALSE(store->isSameSandbox("D:\\A\\x", "D:\\C\\x"));
    // Both paths are under no root, so their roots are equally empty and compare as the same.
    EXPECT_TRUE(store->isSameSandbox("D:\\C\\x", "F:\\y"));
}

// The roots are listed again only when the database says they may have changed: roots made or
// dropped by another thread, by another program's connection, or in a database file put in
// place of the one listed before are all seen by the next call.
TEST_F(SandboxPathTest, RootsMadeOrDroppedAnywhereAreSeenByTheNextCall)
{
    const std::string file = qm::db::sqliteFilePath(sharedDatabasePath());
    // Opens its own connection for each statement, apart from the store's.
    const auto otherProgram = [&file](const std::string& sql) {
        sqlite3* db = nullptr;
        const bool done = sqlite3_open(file.c_str(), &db) == SQLITE_OK
            && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return done;
    };
    const std::string tableC = sandboxConfigTableName("D:\\C");
    const std::string tableA = sandboxConfigTableName("D:\\A");
    using Roots = std::vector<std::string>;
    const std::vector<std::pair<std::function<bool()>, Roots>> steps{
        {[&] { return store->createSandboxTables(1, "D:\\A"); }, {"D:\\A"}},
        {[&] {
             bool made = false;
             std::thread([&] { made = store->createSandboxTables(2, "D:\\B"); }).join();
             return made;
         },
         {"D:\\A", "D:\\B"}},
        {[&] {
             // A table holding sandbox_id and sandbox_name is enough for the listing to report
             // D:\C, so roots are read from those tables.
             return otherProgram("CREATE TABLE " + tableC + "(id INTEGER PRIMARY KEY, key TEXT UNIQUE NOT NULL, "
                                 "value TEXT); INSERT INTO " + tableC + " (key, value) VALUES ('sandbox_id', '3'), "
                                 "('sandbox_name', 'D:\\C');");
         },
         {"D:\\A", "D:\\B", "D:\\C"}},
        {[&] { return otherProgram("DROP TABLE " + tableA + ";"); }, {"D:\\B", "D:\\C"}},
        {[&] { return store->dropSandboxTables("D:\\B"); }, {"D:\\C"}},
        // Another file, kept beside so that the new one cannot take its inode, brought to the
        // schema version of the one before: only the file tells the two listings apart.
        {[&] {
             // The old file is kept under a new name and the store then creates a fresh file. Each
             // CREATE TABLE raises SQLite's schema version by one, so pad tables bring the new
             // file up to the old value.
             const std::int64_t before = schemaVersion(file);
             if (std::rename(file.c_str(), (file + ".before").c_str()) != 0 || !store->createSandboxTables(5, "D:\\E"))
                 return false;
             for (int pad = 0; schemaVersion(file) < before; ++pad)
                 otherProgram("CREATE TABLE pad" + std::to_string(pad) + " (a);");
             return schemaVersion(file) == before;
         },
         {"D:\\E"}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        ASSERT_TRUE(steps[i].first()) << i;
        Roots roots = store->getSandboxRoots();
        std::sort(roots.begin(), roots.end());
        EXPECT_EQ(roots, steps[i].second) << i;
        // A second call right after must return the same number of roots as the first.
        EXPECT_EQ(store->getSandboxRoots().size(), steps[i].second.size()) << i;
    }
}

} // namespace
