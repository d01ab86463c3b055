/*
 * Opens the SQLite state file in serialized mode and creates the tables on every open. Every
 * statement runs through the retrying helpers of db, which report failure as false. Callers that
 * need several statements to act as one hold mutex() around them, and defaultAccount takes that
 * lock itself. The file also produces the local time texts used in the item and history rows.
 */
#include "tools/localcloud/cloud/CloudStore.h"

#include <ctime>

#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include "tools/localcloud/cloud/Md5Hex.h"

namespace qm::localcloud {
namespace {

// createSchema runs these in this order on every open. IF NOT EXISTS lets an existing file keep
// its data. items_by_name keeps names unique within one folder of one user.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS accounts(user_id TEXT PRIMARY KEY NOT NULL, token TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY, user_id TEXT NOT NULL, parent_id INTEGER NOT NULL,"
    " name TEXT NOT NULL, type INTEGER NOT NULL, size INTEGER NOT NULL DEFAULT 0, etag TEXT NOT NULL DEFAULT '',"
    " create_at TEXT NOT NULL, update_at TEXT NOT NULL, content TEXT, sync_folder INTEGER NOT NULL DEFAULT 0,"
    " is_lock INTEGER NOT NULL DEFAULT 0)",
    "CREATE UNIQUE INDEX IF NOT EXISTS items_by_name ON items(user_id, parent_id, name)",
    // The highest id ever given, so that a removed item's id is never given again.
    "CREATE TABLE IF NOT EXISTS last_id(only INTEGER PRIMARY KEY CHECK(only = 0), id INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS figures(user_id TEXT PRIMARY KEY NOT NULL, traffic_total INTEGER NOT NULL,"
    " traffic_used INTEGER NOT NULL, space_total INTEGER NOT NULL, space_used INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS history(id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL,"
    " file_id INTEGER NOT NULL, filename TEXT NOT NULL, path TEXT NOT NULL, op_type TEXT NOT NULL,"
    " size INTEGER NOT NULL, type INTEGER NOT NULL, time TEXT NOT NULL)",
};

constexpr const char* kDefaultUserId = "100001";

std::string randomToken()
{
    unsigned char bytes[16];
    // A failed draw gives an empty token, and defaultAccount then treats the whole call as failed.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    return hexText(bytes, sizeof bytes);
}

} // namespace

bool CloudStore::open(const std::string& path)
{
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    // db_ takes the handle before rc is checked, because sqlite3_open_v2 may return a handle even
    // when it fails. db_.reset() then lets that handle go.
    db_.reset(raw);
    if (rc != SQLITE_OK) {
        spdlog::error("Local cloud: cannot open {}: {}", path, raw ? sqlite3_errmsg(raw) : "out of memory");
        db_.reset();
        return false;
    }
    // A statement waits up to 5000 ms for a lock held by another connection before it reports
    // busy.
    sqlite3_busy_timeout(raw, 5000);
    return createSchema();
}

bool CloudStore::createSchema()
{
    for (const char* statement : kSchema) {
        if (!exec(statement, {})) {
            spdlog::error("Local cloud: cannot create its tables: {}", sqlite3_errmsg(db()));
            return false;
        }
    }
    return true;
}

Account CloudStore::defaultAccount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    db::SqlRows rows;
    // The lock keeps two callers from both finding no row and both inserting. The first account is
    // the oldest by rowid.
    if (query("SELECT user_id, token FROM accounts ORDER BY rowid LIMIT 1", {}, rows) && !rows.empty())
        return {rows[0].at(0).text, rows[0].at(1).text};
    Account account{kDefaultUserId, randomToken()};
    if (account.token.empty() || !exec("INSERT INTO accounts(user_id, token) VALUES(?, ?)", {account.userId, account.token}))
        return {};
    return account;
}

std::string CloudStore::userForToken(const std::string& token)
{
    db::SqlRows rows;
    // An empty token is refused before any query is run.
    if (token.empty() || !query("SELECT user_id FROM accounts WHERE token = ?", {token}, rows) || rows.empty())
        return {};
    return rows[0].at(0).text;
}

bool CloudStore::query(const std::string& sql, const db::SqlValues& params, db::SqlRows& rows)
{
    // Returns false without running a query when open has not succeeded.
    return db_ && db::queryWithRetry(db(), sql, params, db::kReadAttempts, rows);
}

bool CloudStore::exec(const std::string& sql, const db::SqlValues& params)
{
    return db_ && db::execBoundWithRetry(db(), sql, params);
}

std::int64_t CloudStore::number(const std::string& sql, const db::SqlValues& params)
{
    db::SqlRows rows;
    // A failed query, a missing row and a real 0 all give 0.
    return query(sql, params, rows) && !rows.empty() ? rows[0].at(0).integer : 0;
}

std::string timeText(long long secondsSinceEpoch)
{
    const std::time_t seconds = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    // localtime_r uses the process's time zone. The 19 characters of the text plus the NUL fit in
    // 32 bytes.
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string nowText()
{
    return timeText(static_cast<long long>(std::time(nullptr)));
}

} // namespace qm::localcloud
