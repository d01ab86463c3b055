/*
 * Tests the ConfigValues key-value functions against real SQLite files placed on the DatabaseTest
 * machine. The tests cover the exact table schemas, repeated creation, and how missing keys, NULL
 * values and failed reads come back: as empty text, with or without an error line. They also cover
 * literal storage of awkward keys, UTF-16 round trips, and masking of credential-like values in
 * failure lines. RawDb connections hold locks so retries can be observed, and a forked child runs
 * the same write-and-read loop as the parent to test concurrent writers.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "tests/common_database/DbTestSupport.h"

namespace {

using qmtest::DatabaseTest;
using qmtest::LogCapture;
using qmtest::RawDb;
using qmtest::TextRows;

// These Windows-style paths are passed to the functions under test, and the files appear under
// machine.driveC(), as the tableSql checks below show.
const std::string kHostDb = "C:\\Users\\u\\host\\hostConfig.db";
const std::string kElecDb = "C:\\Users\\u\\elec\\electron.db";

TEST_F(DatabaseTest, KeyValueTablesHaveTheExactSchemaAndAreCreatedOnce)
{
    EXPECT_FALSE(configTableExists());
    EXPECT_TRUE(createConfigTable());
    // A second call on an existing table must also succeed, so creation can be repeated safely at
    // startup.
    EXPECT_TRUE(createConfigTable());
    EXPECT_TRUE(configTableExists());
    EXPECT_TRUE(createHostConfigTable(kHostDb));
    EXPECT_TRUE(createHostConfigTable(kHostDb));
    EXPECT_TRUE(createElectronConfigTable(kElecDb));
    // The stored CREATE text is compared exactly, so any change to column names, quoting or
    // constraints breaks this test.
    EXPECT_EQ(tableSql(sharedDbPath(), "brevanConfig"),
              "CREATE TABLE 'brevanConfig'(key TEXT PRIMARY KEY NOT NULL,value TEXT)");
    EXPECT_EQ(tableSql(machine.driveC() + "/Users/u/host/hostConfig.db", "hostConfig"),
              "CREATE TABLE 'hostConfig'(key TEXT PRIMARY KEY NOT NULL,value TEXT)");
    EXPECT_EQ(tableSql(machine.driveC() + "/Users/u/elec/electron.db", "electronConfig"),
              "CREATE TABLE 'electronConfig'(key TEXT PRIMARY KEY NOT NULL,value TEXT)");
}

TEST_F(DatabaseTest, MissingKeyAndNullValueReadAsEmptyWithoutLogLines)
{
    seedConfig({{"present", "v"}});
    // The row is inserted directly, bypassing setConfigValue, so that its value column is NULL.
    RawDb(sharedDbPath()).exec("INSERT INTO brevanConfig VALUES('nulled', NULL);");
    LogCapture log;
    EXPECT_EQ(getConfigValue("absent"), "");
    EXPECT_EQ(getConfigValue("nulled"), "");
    EXPECT_EQ(getConfigValue("present"), "v");

    // Even for a missing key, the wide getter returns a buffer allocated with new[], which the
    // caller owns and frees with delete[].
    wchar_t* missing = getConfigValueW("absent");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(std::wstring(missing), L"");
    delete[] missing;
    // A missing key and a NULL value are ordinary outcomes, so neither logs anything.
    EXPECT_TRUE(log.lines().empty());
}

// A read that fails is never silent: the wide getter still answers an empty buffer, but logs why.
TEST_F(DatabaseTest, FailedReadsAreLogged)
{
    // Opening and closing leaves a database with no brevanConfig table, so every read below fails
    // with "no such table".
    sqlite3_close(openDatabase());
    LogCapture log;
    EXPECT_EQ(getConfigValue("appPath"), "");
    wchar_t* read = getConfigValueW("appPath");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::wstring(read), L"");
    delete[] read;
    EXPECT_EQ(getTableValue("brevanConfig", "appPath"), "");
    // Each of the three failed reads logs one error line, and the narrow and wide getters log
    // identical text.
    EXPECT_EQ(log.texts(spdlog::level::err),
              (std::vector<std::string>{"[DB] Select config failed. Key=appPath, no such table: brevanConfig",
                                        "[DB] Select config failed. Key=appPath, no such table: brevanConfig",
                                        "[DB] Select table value failed. Table=brevanConfig, Key=appPath, no such "
                                        "table: brevanConfig"}));
}

TEST_F(DatabaseTest, KeysAndValuesWithQuotesWildcardsAndNonAsciiAreStoredLiterally)
{
    // The keys and values contain double and single quotes, LIKE wildcards, non-ASCII bytes and
    // injection-shaped text. Each must come back byte for byte, which shows that they reach SQLite
    // as data rather than as SQL.
    const std::vector<std::pair<std::string, std::string>> values{
        {"plain", "C:\\Users\\x"},
        {"double\"quote", "v1"},
        {"single'quote", "it's"},
        {"percent%", "100%"},
        {"_under_", "a_b"},
        {"\xE8\xB7\xAF\xE5\xBE\x84", "\xE4\xBA\x91\xE7\x9B\x98"},
        {"x\"; DROP TABLE brevanConfig; --", "'); DELETE FROM brevanConfig; --"},
    };
    seedConfig(values);
    for (const auto& [key, value] : values)
        EXPECT_EQ(getConfigValue(key.c_str()), value) << key;
    // Under LIKE, "percent_" would match the stored key "percent%", so an empty answer shows the
    // lookup compares exactly.
    EXPECT_EQ(getConfigValue("percent_"), "") << "'_' matches only itself";
    // The row count equals the number of seeded pairs, so neither injection-shaped string removed
    // or added rows.
    EXPECT_EQ(RawDb(sharedDbPath()).query("SELECT count(*) FROM brevanConfig"),
              (TextRows{{std::to_string(values.size())}}));

    // The table name here is a known one, so only the key and value carry quotes.
    setTableValue("brevanConfig", "tab'le", "v'");
    EXPECT_EQ(getTableValue("brevanConfig", "tab'le"), "v'");
}

TEST_F(DatabaseTest, WideValuesRoundTripAsUtf16)
{
    seedConfig({});
    // The value holds one character from the Basic Multilingual Plane and one surrogate pair. The
    // UTF-8 read therefore needs a 3-byte and a 4-byte sequence, and the wide read must rebuild
    // the pair.
    const std::wstring value = {L'C', L':', L'\\', 0x4E91, 0xD83D, 0xDE00};
    ASSERT_TRUE(setConfigValueW("appPath", value.c_str()));
    EXPECT_EQ(getConfigValue("appPath"), "C:\\\xE4\xBA\x91\xF0\x9F\x98\x80");
    wchar_t* read = getConfigValueW("appPath");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::wstring(read), value);
    delete[] read;

    std::vector<std::pair<std::string, std::wstring>> all;
    // getAllConfigValues takes a Windows path and calls the callback once per row, passing the
    // value as wide text.
    EXPECT_TRUE(getAllConfigValues(L"C:\\ProgramData\\OmbrixBrevan\\DataBase\\brevan.db",
                                   [&](const std::string& key, const std::wstring& text) { all.emplace_back(key, text); }));
    EXPECT_EQ(all, (std::vector<std::pair<std::string, std::wstring>>{{"appPath", value}}));
    EXPECT_FALSE(getAllConfigValues(L"C:\\empty\\none.db", [](const std::string&, const std::wstring&) {}))
        << "a database without the table cannot be read";
}

TEST_F(DatabaseTest, HostAndClientValuesUseTheirOwnFiles)
{
    ASSERT_TRUE(createHostConfigTable(kHostDb));
    ASSERT_TRUE(createElectronConfigTable(kElecDb));
    // With no rows, the JSON dump is the text null, not an empty array.
    EXPECT_EQ(getAllElectronConfigValues(kElecDb), "null");
    EXPECT_TRUE(setHostConfigValue("allHostConfig", "{}", kHostDb));
    EXPECT_TRUE(setElectronConfigValue("a", "b", kElecDb));
    EXPECT_EQ(getHostConfigValue("allHostConfig", kHostDb), "{}");
    EXPECT_EQ(getElectronConfigValue("a", kElecDb), "b");
    // The host and client tables live in separate files, so a key written to one is absent from
    // the other.
    EXPECT_EQ(getHostConfigValue("a", kHostDb), "");
    EXPECT_EQ(getAllElectronConfigValues(kElecDb), R"([{"key":"a","value":"b"}])");
    EXPECT_TRUE(setElectronConfigValue("\xE5\x90\x8D", "\xE5\x80\xBC\"", kElecDb));
    // In the JSON dump, non-ASCII bytes pass through unescaped while the embedded double quote is
    // escaped as \".
    EXPECT_EQ(getAllElectronConfigValues(kElecDb),
              "[{\"key\":\"a\",\"value\":\"b\"},{\"key\":\"\xE5\x90\x8D\",\"value\":\"\xE5\x80\xBC\\\"\"}]");
}

TEST_F(DatabaseTest, FailedWritesLogTheirLinesWithoutSecrets)
{
    // key is the name written, and shown is the text the failure line must show in place of the
    // value.
    struct Case {
        std::string key;
        std::string shown;
    };
    // The five credential-like keys have their value replaced by three asterisks in failure lines,
    // while userId shows its value in full.
    const std::vector<Case> cases{
        {"token", "***"}, {"accessToken", "***"}, {"dbPassword", "***"}, {"client_secret", "***"},
        {"apiKey", "***"}, {"userId", "s3cr3t-value"},
    };
    // No table yet: the prepare fails.
    sqlite3_close(openDatabase());
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_FALSE(setConfigValue(c.key.c_str(), "s3cr3t-value"));
        EXPECT_EQ(log.texts(spdlog::level::err),
                  std::vector<std::string>{"Prepare insert failed. key=" + c.key + ",value=" + c.shown
                                           + ",no such table: brevanConfig"});
    }
    // A table whose value column refuses the text: the insert itself fails.
    RawDb(sharedDbPath()).exec("CREATE TABLE brevanConfig(key TEXT PRIMARY KEY NOT NULL, value TEXT CHECK(value = ''));");
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_FALSE(setConfigValue(c.key.c_str(), "s3cr3t-value"));
        ASSERT_EQ(log.texts(spdlog::level::err).size(), 1u);
        // rfind at position 0 tests for a prefix, because SQLite's own message follows the
        // constraint name.
        EXPECT_EQ(log.texts(spdlog::level::err).front().rfind("Insert config value failed. key=" + c.key + ",value="
                                                               + c.shown + ",CHECK constraint failed",
                                                           0),
                  0u);
    }
    LogCapture log;
    // Neither table exists in its file here, so both writes fail at prepare with the same message
    // and name their own table.
    EXPECT_FALSE(setHostConfigValue("token", "s3cr3t-value", kHostDb));
    EXPECT_FALSE(setElectronConfigValue("refreshToken", "s3cr3t-value", kElecDb));
    EXPECT_EQ(log.texts(spdlog::level::err),
              (std::vector<std::string>{"Prepare Host insert failed. key=token,value=***,no such table: hostConfig",
                                        "Prepare Host insert failed. key=refreshToken,value=***,no such table: electronConfig"}));
    // This last scan covers every captured line at any level, not only error lines.
    for (const auto& line : log.lines())
        EXPECT_EQ(line.text.find("s3cr3t"), std::string::npos) << line.text;
}

// A reader that meets a lock keeps trying; a lock that outlasts its five attempts gives the
// failure line, never a silent "no value".
TEST_F(DatabaseTest, ReadsRetryWhileAnotherConnectionHoldsTheTable)
{
    seedConfig({{"userId", "42"}});
    struct Case {
        const char* name;
        bool sharedCache;
        const char* lockSql;
    };
    // The first case holds the table with an exclusive transaction on a separate private-cache
    // connection. The second holds it with a pending write on a shared-cache connection in this
    // process, which gives a different kind of lock conflict.
    const std::vector<Case> cases{
        {"another process", false, "BEGIN EXCLUSIVE;"},
        {"same process, shared cache", true, "BEGIN IMMEDIATE; UPDATE brevanConfig SET value = '43';"},
    };
    for (const auto& c : cases) {
        RawDb blocker(sharedDbPath(), c.sharedCache);
        blocker.exec(c.lockSql);
        {
            LogCapture log;
            // While the lock lasts through every attempt, the read gives up, returns empty and
            // logs exactly one line.
            EXPECT_EQ(getConfigValue("userId"), "") << c.name;
            EXPECT_EQ(log.texts(spdlog::level::err).size(), 1u) << c.name;
            EXPECT_EQ(log.texts(spdlog::level::err).at(0).rfind("[DB] Select config failed. Key=userId, ", 0), 0u)
                << c.name;
        }
        // Releasing the lock after 15 ms lets it lapse within the retry window, so the next read
        // succeeds and logs nothing.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            blocker.exec("ROLLBACK;");
        });
        LogCapture log;
        EXPECT_EQ(getConfigValue("userId"), "42") << c.name;
        // The thread is joined inside the loop because it uses blocker by reference, and blocker
        // is destroyed at the end of each pass.
        release.join();
        EXPECT_TRUE(log.lines().empty()) << c.name;
    }
}

// Writes and reads of one value after the other; the number of writes that failed and of reads
// that did not give back what was just written.
int writeAndReadBack(const std::string& key, int rounds)
{
    int failures = 0;
    for (int i = 0; i < rounds; ++i) {
        const std::string value = key + std::to_string(i);
        // Each round writes a value unique to its key and round, such as "parent7", so reading
        // back a value from another round also counts as a failure.
        failures += setConfigValue(key.c_str(), value.c_str()) ? 0 : 1;
        failures += getConfigValue(key.c_str()) == value ? 0 : 1;
        failures += setElectronConfigValue(key, value, kElecDb) ? 0 : 1;
        failures += getElectronConfigValue(key, kElecDb) == value ? 0 : 1;
    }
    return failures;
}

// A second process writing the same databases all the time: no write of either process fails
// and no read comes back empty.
TEST_F(DatabaseTest, ValuesHoldUnderASecondWriterProcess)
{
    constexpr int kRounds = 200;
    seedConfig({{"userId", "u1"}});
    // The client table is created before the fork, so neither process has to create it while the
    // other writes.
    ASSERT_TRUE(createElectronConfigTable(kElecDb));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(std::min(writeAndReadBack("child", kRounds), 255));
    const int failures = writeAndReadBack("parent", kRounds);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // A nonzero status means that some of the child's writes or read-backs failed.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DatabaseTest, TableValuesRefuseUnknownTableNames)
{
    seedConfig({{"k", "v"}});
    LogCapture log;
    // Table names that are not a known table are refused with one error line each, and the table
    // below keeps its single row.
    EXPECT_FALSE(setTableValue("brevanConfig' (key,value) VALUES('x','y'); --", "k", "evil"));
    EXPECT_EQ(getTableValue("brevanConfig; DROP TABLE brevanConfig", "k"), "");
    EXPECT_EQ(getTableValue("brevanConfig", "k"), "v");
    EXPECT_EQ(RawDb(sharedDbPath()).query("SELECT key, value FROM brevanConfig"), (TextRows{{"k", "v"}}));
    EXPECT_EQ(log.texts(spdlog::level::err).size(), 2u);
}

} // namespace
