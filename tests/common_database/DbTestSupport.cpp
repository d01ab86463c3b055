/*
 * Implements the database test helpers. RawDb is a direct SQLite connection that seeds, locks and
 * inspects files outside the code under test, and reports its failures as non-fatal expectations
 * that show the SQL and SQLite's message. The DatabaseTest helpers read a table's CREATE text,
 * seed the config table through setConfigValue, and hold an exclusive lock while a call runs.
 */
#include "tests/common_database/DbTestSupport.h"

#include <chrono>
#include <thread>

#include "CommonPart/database/ConfigValues.h"

namespace qmtest {

RawDb::RawDb(const std::string& linuxPath, bool sharedCache)
{
    // FULLMUTEX lets a connection be used from a release thread, and the cache flag decides
    // whether lock conflicts inside this process show up as shared-cache table locks or as file
    // locks.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX
        | (sharedCache ? SQLITE_OPEN_SHAREDCACHE : SQLITE_OPEN_PRIVATECACHE);
    EXPECT_EQ(sqlite3_open_v2(linuxPath.c_str(), &db_, flags, nullptr), SQLITE_OK) << linuxPath;
}

RawDb::~RawDb()
{
    sqlite3_close(db_);
}

void RawDb::exec(const std::string& sql)
{
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error != nullptr ? error : "");
    sqlite3_free(error);
}

bool RawDb::tryExec(const std::string& sql)
{
    // Unlike exec, a failure here does not fail the test; the caller just gets false.
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

TextRows RawDb::query(const std::string& sql)
{
    TextRows rows;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            // NULL columns become the text <null> so they stay distinct from empty strings in
            // comparisons.
            row.emplace_back(text != nullptr ? text : "<null>");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
}

std::string DatabaseTest::tableSql(const std::string& linuxPath, const std::string& table)
{
    RawDb db(linuxPath);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db.get(), "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &statement,
                       nullptr);
    sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    std::string sql = "<none>";
    if (sqlite3_step(statement) == SQLITE_ROW)
        sql = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return sql;
}

void DatabaseTest::seedConfig(const std::vector<std::pair<std::string, std::string>>& values)
{
    ASSERT_TRUE(createConfigTable());
    for (const auto& [key, value] : values)
        ASSERT_TRUE(setConfigValue(key.c_str(), value.c_str()));
}

void DatabaseTest::whileHeldFor(int heldMs, const std::function<void()>& call)
{
    RawDb blocker(sharedDbPath());
    blocker.exec("BEGIN EXCLUSIVE;");
    // The thread captures blocker by reference and rolls back after heldMs. It must be joined
    // before blocker goes out of scope, and the call must finish without error lines, which shows
    // it waited out the lock.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(heldMs));
        blocker.exec("ROLLBACK;");
    });
    LogCapture log;
    call();
    release.join();
    EXPECT_TRUE(log.texts(spdlog::level::err).empty());
}

} // namespace qmtest
