/*
 * Checks per-user config values, where one config key holds a JSON object whose members are keyed
 * by the current userId. setUserConfigValue reads that object, sets the current user's member and
 * writes the object back. getUserConfigValue returns that member as text, or an empty string when
 * the user, key or member is missing or the stored text has another shape. The tests also cover
 * stored text that is not JSON, failing reads and writes, secret values kept out of the log, and a
 * second connection editing the same key at the same time.
 */
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/database/UserConfig.h"
#include "tests/common_database/DbTestSupport.h"

namespace {

using qmtest::DatabaseTest;
using qmtest::LogCapture;
using qmtest::RawDb;

TEST_F(DatabaseTest, PerUserWritesKeepTheMembersOfOtherUsers)
{
    // The current user comes from the userId config value, so changing userId switches which
    // member is read.
    seedConfig({{"userId", "u1"}});
    setUserConfigValue("mount_disk_letter", "M");
    EXPECT_EQ(getConfigValue("mount_disk_letter"), R"({"u1":"M"})");

    // u0's member is already in the object and must survive the write of u1's member; only u1's
    // value changes.
    ASSERT_TRUE(setConfigValue("mount_disk_name", R"({"u0":"zero","u1":"old"})"));
    setUserConfigValue("mount_disk_name", "\xE4\xBA\x91\xE7\x9B\x98");
    EXPECT_EQ(nlohmann::json::parse(getConfigValue("mount_disk_name")),
              nlohmann::json({{"u0", "zero"}, {"u1", "\xE4\xBA\x91\xE7\x9B\x98"}}));
    EXPECT_EQ(getUserConfigValue("mount_disk_name"), "\xE4\xBA\x91\xE7\x9B\x98");
    ASSERT_TRUE(setConfigValue("userId", "u0"));
    EXPECT_EQ(getUserConfigValue("mount_disk_name"), "zero");
    ASSERT_TRUE(setConfigValue("userId", "u9"));
    // u9 has no member and absent has no row, and both read as an empty string.
    EXPECT_EQ(getUserConfigValue("mount_disk_name"), "");
    EXPECT_EQ(getUserConfigValue("absent"), "");
}

TEST_F(DatabaseTest, StoredTextThatIsNotJsonIsLoggedAndReplaced)
{
    seedConfig({{"userId", "u1"}, {"mount_disk_letter", "not json"}});
    {
        LogCapture log;
        // Text that does not parse is logged once at error level and erased by the reader, so a
        // plain read afterwards returns empty.
        EXPECT_EQ(getUserConfigValue("mount_disk_letter"), "");
        const auto errors = log.texts(spdlog::level::err);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("json parse failed, not json,", 0), 0u) << errors[0];
        EXPECT_EQ(getConfigValue("mount_disk_letter"), "");
    }
    {
        // A writer discards the unreadable text and still stores the new value.
        ASSERT_TRUE(setConfigValue("mount_disk_letter", "{broken"));
        LogCapture log;
        // The writer logs its own parse failure and then stores a fresh object that holds only u1.
        setUserConfigValue("mount_disk_letter", "N");
        EXPECT_EQ(log.texts(spdlog::level::err).size(), 1u);
        EXPECT_EQ(getConfigValue("mount_disk_letter"), R"({"u1":"N"})");
    }
}

// Well-formed JSON of another shape reads as empty and is never erased by a reader; a writer
// replaces it with a fresh object, as it does text that is not JSON.
TEST_F(DatabaseTest, WellFormedJsonOfTheWrongShapeReadsAsEmptyAndStays)
{
    seedConfig({{"userId", "u1"}});
    // Arrays, strings, numbers, null, and members that are not strings all read as empty, with no
    // log line, and the stored text is left as it was.
    const std::vector<std::string> stored{"[1,2]", "\"text\"", "42", R"({"u1":5})", R"({"u1":{"a":"b"}})", "null"};
    for (const auto& text : stored) {
        ASSERT_TRUE(setConfigValue("mount_disk_name", text.c_str()));
        LogCapture log;
        EXPECT_EQ(getUserConfigValue("mount_disk_name"), "") << text;
        EXPECT_EQ(getConfigValue("mount_disk_name"), text);
        EXPECT_TRUE(log.lines().empty()) << text;
    }
    ASSERT_TRUE(setConfigValue("mount_disk_name", "[1,2]"));
    // Unlike the reader, the writer drops the array and writes a new object.
    setUserConfigValue("mount_disk_name", "v");
    EXPECT_EQ(getConfigValue("mount_disk_name"), R"({"u1":"v"})");
}

// A read that fails inside the write ends the write at once, with one line that carries
// SQLite's own message.
TEST_F(DatabaseTest, AFailedReadEndsTheWriteWithOneLine)
{
    // The database is opened once and closed with no config table in it, so the select inside the
    // write fails.
    sqlite3_close(openDatabase());
    LogCapture log;
    setUserConfigValue("mount_disk_letter", "M");
    EXPECT_EQ(log.texts(spdlog::level::err),
              std::vector<std::string>{"[DB] Select config failed. Key=mount_disk_letter, no such table: brevanConfig"});

    // Values that read but cannot be written: one line with SQLite's message of the write.
    RawDb(sharedDbPath()).exec("CREATE VIEW brevanConfig AS SELECT 'mount_disk_letter' AS key, '{}' AS value;");
    // The view answers the select but cannot be inserted into, so this time the read succeeds and
    // the write fails.
    log.clear();
    setUserConfigValue("mount_disk_letter", "M");
    const auto errors = log.texts(spdlog::level::err);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Insert config value failed. key=mount_disk_letter,value=M,", 0), 0u) << errors[0];
    // SQLite reports "not an error" when no error is pending, so its absence shows the message was
    // taken from the failing insert.
    EXPECT_EQ(errors[0].find("not an error"), std::string::npos) << errors[0];
}

TEST_F(DatabaseTest, SecretPerUserTextIsNotLogged)
{
    // user_token is treated as a secret name, so the parse failure must be logged without the
    // stored text.
    seedConfig({{"userId", "u1"}, {"user_token", "tok-123-not-json"}});
    LogCapture log;
    EXPECT_EQ(getUserConfigValue("user_token"), "");
    for (const auto& line : log.lines())
        EXPECT_EQ(line.text.find("tok-123"), std::string::npos) << line.text;
}

// One thread writes its member through the per-user setter while another connection keeps
// adding members of its own in transactions: no member of either may be lost.
TEST_F(DatabaseTest, ConcurrentWritersOfOneKeyLoseNoMember)
{
    seedConfig({{"userId", "u1"}, {"mount_disk_name", "{}"}});
    constexpr int kRounds = 20;
    // The other thread uses its own connection with BEGIN IMMEDIATE, so its read, change and write
    // of the object form one step the setter cannot split.
    std::thread other([&] {
        RawDb db(sharedDbPath());
        for (int i = 0; i < kRounds; ++i) {
            for (;;) {
                // BEGIN IMMEDIATE fails while the other writer holds the lock; the thread waits a
                // millisecond and tries again.
                if (!db.tryExec("BEGIN IMMEDIATE;")) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                const auto rows = db.query("SELECT value FROM brevanConfig WHERE key = 'mount_disk_name'");
                nlohmann::json document = nlohmann::json::parse(rows.at(0).at(0));
                document["other" + std::to_string(i)] = "x";
                const std::string text = document.dump();
                std::string escaped;
                for (char ch : text) {
                    escaped += ch;
                    // Quotes are doubled so the JSON text can sit inside a SQL string literal.
                    if (ch == '\'')
                        escaped += '\'';
                }
                if (db.tryExec("UPDATE brevanConfig SET value = '" + escaped + "' WHERE key = 'mount_disk_name'; COMMIT;"))
                    break;
                // A failed update or commit is rolled back and the whole round is retried, reading
                // the object afresh.
                db.tryExec("ROLLBACK;");
            }
        }
    });
    for (int i = 0; i < kRounds; ++i)
        setUserConfigValue("mount_disk_name", "v" + std::to_string(i));
    other.join();

    const nlohmann::json document = nlohmann::json::parse(getConfigValue("mount_disk_name"));
    // u1 must end with the setter's last value, and every member the other thread added must still
    // be present.
    EXPECT_EQ(document.value("u1", ""), "v" + std::to_string(kRounds - 1));
    for (int i = 0; i < kRounds; ++i)
        EXPECT_TRUE(document.contains("other" + std::to_string(i))) << i;
}

} // namespace
