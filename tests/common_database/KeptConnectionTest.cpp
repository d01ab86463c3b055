#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/database/SandboxTables.h"
#include "tests/common_database/DbTestSupport.h"

namespace {

using qmtest::DatabaseTest;
using qmtest::RawDb;
using qmtest::TextRows;

// The inodes of brevan.db that this process holds open ("(deleted)" ones included).
std::vector<ino_t> openInodesOf(const std::string& linuxPath)
{
    const std::string path = std::filesystem::weakly_canonical(linuxPath).string();
    std::vector<ino_t> inodes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (error || (target != path && target != path + " (deleted)"))
            continue;
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) == 0)
            inodes.push_back(info.st_ino);
    }
    return inodes;
}

ino_t inodeOf(const std::string& linuxPath)
{
    struct stat info {};
    return ::stat(linuxPath.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Runs statements on a connection of a child process's own; true when the child succeeded.
bool writeFromOtherProcess(const std::string& linuxPath, const std::string& sql)
{
    const pid_t child = ::fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        const bool done = sqlite3_open(linuxPath.c_str(), &db) == SQLITE_OK
            && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The change counter in a database file's header.
std::uint32_t changeCounterOf(const std::string& linuxPath)
{
    unsigned char bytes[28] = {};
    std::ifstream(linuxPath, std::ios::binary).read(reinterpret_cast<char*>(bytes), sizeof bytes);
    return (std::uint32_t{bytes[24]} << 24) | (std::uint32_t{bytes[25]} << 16) | (std::uint32_t{bytes[26]} << 8) |
           bytes[27];
}

// The layer keeps one connection of brevan.db open between its operations, and every operation
// after a change made behind it (by another process, or to the file itself) works on the file
// that is at the path by then, through that file's connection only.
TEST_F(DatabaseTest, KeptConnectionFollowsTheFileAtThePath)
{
    const std::string path = sharedDbPath();
    const std::string otherRoot = "C:\\Other";
    seedConfig({{"k", "first"}});

    struct Case {
        const char* change;
        std::function<void()> apply;
        std::string expected; // the value of "k" read afterwards
        bool otherRootListed; // whether the tables made by the other process are seen
    };
    const Case cases[] = {
        {"written by another process",
         [&] { ASSERT_TRUE(writeFromOtherProcess(path, "UPDATE brevanConfig SET value = 'other' WHERE key = 'k';")); },
         "other", false},
        {"tables made by another process",
         [&] {
             ASSERT_TRUE(writeFromOtherProcess(
                 path, "CREATE TABLE " + sandboxConfigTableName(otherRoot)
                     + "(id INTEGER PRIMARY KEY, key TEXT UNIQUE NOT NULL, value TEXT);"
                       "INSERT INTO " + sandboxConfigTableName(otherRoot)
                     + "(key, value) VALUES('sandbox_id', '9'), ('sandbox_name', 'C:\\Other');"
                       "INSERT OR REPLACE INTO brevanConfig VALUES('k', 'schema');"));
         },
         "schema", true},
        {"removed",
         [&] {
             std::filesystem::remove(path);
             ASSERT_TRUE(createConfigTable());
             ASSERT_TRUE(setConfigValue("k", "recreated"));
         },
         "recreated", false},
        {"replaced by another file",
         [&] {
             const std::string incoming = databaseFolder() + "/incoming.db";
             RawDb(incoming).exec("CREATE TABLE brevanConfig(key TEXT PRIMARY KEY NOT NULL, value TEXT);"
                                  "INSERT INTO brevanConfig VALUES('k', 'replaced');");
             std::filesystem::rename(incoming, path);
         },
         "replaced", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply();
        EXPECT_EQ(getConfigValue("k"), c.expected);
        EXPECT_EQ(sandboxTablesExist(otherRoot), c.otherRootListed);
        ASSERT_TRUE(setConfigValue("after", c.change));
        EXPECT_EQ(RawDb(path).query("SELECT value FROM brevanConfig WHERE key = 'after'"), (TextRows{{c.change}}));
        EXPECT_EQ(openInodesOf(path), std::vector<ino_t>{inodeOf(path)}) << "one connection, kept, on the file at the path";
    }
}

// The host configuration file is kept the same way, each file with a connection of its own.
TEST_F(DatabaseTest, KeptHostConfigConnectionSeesOtherProcessesAndItsFileGoing)
{
    const std::string host = "C:\\Users\\u\\host\\hostConfig.db";
    const std::string linuxPath = machine.driveC() + "/Users/u/host/hostConfig.db";
    ASSERT_TRUE(createHostConfigTable(host));
    ASSERT_TRUE(setHostConfigValue("h", "first", host));
    EXPECT_EQ(openInodesOf(linuxPath), std::vector<ino_t>{inodeOf(linuxPath)});
    ASSERT_TRUE(writeFromOtherProcess(linuxPath, "UPDATE hostConfig SET value = 'other' WHERE key = 'h';"));
    EXPECT_EQ(getHostConfigValue("h", host), "other");
    std::filesystem::remove(linuxPath);
    EXPECT_EQ(getHostConfigValue("h", host), "");
    EXPECT_TRUE(std::filesystem::exists(linuxPath)) << "opened anew at its path";
    EXPECT_EQ(openInodesOf(linuxPath), std::vector<ino_t>{inodeOf(linuxPath)});
}

// The settings are read many times a request, so a value read before answers while its file has
// had no commit; every read still gives what the last commit of any connection left.
TEST_F(DatabaseTest, ReadsGiveWhatTheLastCommitOfAnyConnectionLeft)
{
    const std::string path = sharedDbPath();
    const std::string incoming = databaseFolder() + "/incoming.db";
    seedConfig({{"k", "first"}});
    RawDb other(path);
    struct Case {
        const char* change;
        std::function<void()> apply;
        std::string expected; // the value of "k" read afterwards, twice
    };
    const Case cases[] = {
        {"none", [] {}, "first"},
        {"committed by another process",
         [&] { ASSERT_TRUE(writeFromOtherProcess(path, "UPDATE brevanConfig SET value = 'p' WHERE key = 'k';")); },
         "p"},
        {"committed by another connection", [&] { other.exec("UPDATE brevanConfig SET value = 'o' WHERE key = 'k';"); },
         "o"},
        {"committed by a connection of the shared cache",
         [&] { RawDb(path, true).exec("UPDATE brevanConfig SET value = 's' WHERE key = 'k';"); }, "s"},
        {"written and not yet committed",
         [&] { other.exec("BEGIN IMMEDIATE; UPDATE brevanConfig SET value = 'u' WHERE key = 'k';"); }, "s"},
        {"then committed", [&] { other.exec("COMMIT;"); }, "u"},
        {"written and rolled back",
         [&] { other.exec("BEGIN IMMEDIATE; UPDATE brevanConfig SET value = 'r' WHERE key = 'k'; ROLLBACK;"); }, "u"},
        {"deleted", [&] { other.exec("DELETE FROM brevanConfig WHERE key = 'k';"); }, ""},
        {"replaced by a file whose header counts as many commits",
         [&] {
             other.exec("INSERT INTO brevanConfig VALUES('k', 'before the copy');");
             std::filesystem::copy_file(path, incoming);
             other.exec("UPDATE brevanConfig SET value = 'kept' WHERE key = 'k';");
             EXPECT_EQ(getConfigValue("k"), "kept");
             RawDb(incoming).exec("UPDATE brevanConfig SET value = 'replaced' WHERE key = 'k';");
             ASSERT_EQ(changeCounterOf(incoming), changeCounterOf(path));
             std::filesystem::rename(incoming, path);
         },
         "replaced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply();
        EXPECT_EQ(getConfigValue("k"), c.expected);
        EXPECT_EQ(getConfigValue("k"), c.expected);
    }
    // Each read after a commit may read the other keys' values with its own: a key written
    // alone still reads as written, the others as they were.
    for (int round = 0; round < 50; ++round) {
        const std::string written = round % 2 == 0 ? "k" : "j";
        RawDb(path).exec("INSERT OR REPLACE INTO brevanConfig VALUES('" + written + "', '" + std::to_string(round) + "');");
        ASSERT_EQ(getConfigValue(written.c_str()), std::to_string(round));
        ASSERT_EQ(getConfigValue(round % 2 == 0 ? "j" : "k"), round == 0 ? "" : std::to_string(round - 1));
    }

    const std::string host = "C:\\Users\\u\\host\\hostConfig.db";
    const std::string hostPath = machine.driveC() + "/Users/u/host/hostConfig.db";
    ASSERT_TRUE(createHostConfigTable(host));
    ASSERT_TRUE(setHostConfigValue("h", "first", host));
    EXPECT_EQ(getHostConfigValue("h", host), "first");
    ASSERT_TRUE(writeFromOtherProcess(hostPath, "UPDATE hostConfig SET value = 'other' WHERE key = 'h';"));
    EXPECT_EQ(getHostConfigValue("h", host), "other");
}

// A thread's kept connection goes with the thread.
TEST_F(DatabaseTest, KeptConnectionIsClosedWhenItsThreadEnds)
{
    seedConfig({{"k", "v"}});
    const std::vector<ino_t> before = openInodesOf(sharedDbPath());
    ASSERT_EQ(before.size(), 1u) << "the main thread keeps its connection";
    std::string read;
    std::thread([&] { read = getConfigValue("k"); }).join();
    EXPECT_EQ(read, "v");
    EXPECT_EQ(openInodesOf(sharedDbPath()), before);
}

} // namespace
