/*
 * Names, creates, lists and drops the two tables each sync root owns in the kept database, and
 * reads and writes the root's latest USN in its key/value table. Every table name is a fixed
 * prefix plus a cached digest of the root text, so the same text always reaches the same tables.
 * Each call borrows a connection through Connection and gives it back when the call returns. Reads
 * and writes go through the retrying helpers of SqlRunner. Bulk drops and the root listing first
 * list names from sqlite_master and then act on each name, so one table that fails is passed over
 * rather than ending the pass.
 */
#include "CommonPart/database/SandboxTables.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/database/DatabaseHeader.h"
#include "CommonPart/database/DatabaseNames.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/database/KeptConnection.h"
#include "CommonPart/database/SqlRunner.h"
#include "CommonPart/digest/Md5.h"
#include "CommonPart/file/FileUtil.h"

using qm::db::Connection;
using qm::db::SqlRows;

namespace {

const std::string kLatestUsnKey = "latestUSN";

// The digest of each root is worked out once: every access of a root's tables names them.
std::string rootDigest(const std::string& root)
{
    // At most 64 digests are kept. When the 65th distinct root arrives, the whole map is emptied
    // and only that root's digest is stored, so memory stays bounded and a dropped root is simply
    // hashed again on its next use.
    constexpr std::size_t kKept = 64;
    // The mutex lets several threads share the static map; the lock is held while hashing as well,
    // not only around the look-up.
    static std::mutex mutex;
    static std::map<std::string, std::string> digests;
    std::lock_guard<std::mutex> lock(mutex);
    const auto known = digests.find(root);
    if (known != digests.end())
        return known->second;
    if (digests.size() >= kKept)
        digests.clear();
    return digests.emplace(root, Md5(root).hexdigest()).first->second;
}

// The names of every sync-root table, listed once; false when the listing fails.
bool listSandboxTableNames(sqlite3* db, const std::string& sql, std::vector<std::string>& names)
{
    SqlRows rows;
    // One attempt only. On failure the helper leaves rows empty, so nothing is added to names and
    // the result is false.
    if (!qm::db::queryWithRetry(db, sql, {}, 1, rows))
        return false;
    for (const auto& row : rows) {
        // A NULL name reads as empty text and is not listed.
        if (!row.at(0).text.empty())
            names.push_back(row.at(0).text);
    }
    return true;
}

const std::string kListAllSandboxTables =
    "SELECT name FROM sqlite_master WHERE type= 'table' AND (name LIKE 'sbConfig%' OR name LIKE 'sbObject%');";

// Drops every listed sync-root table whose name is not kept; a failed drop is skipped.
bool dropListedTables(const std::set<std::string>& keep)
{
    Connection db(qm::db::keptDatabase());
    std::vector<std::string> names;
    // Without a connection or a listing nothing is dropped and the result is false.
    if (!db || !listSandboxTableNames(db.get(), kListAllSandboxTables, names))
        return false;
    for (const auto& name : names) {
        // A failed drop is ignored and the loop goes on, so the result is still true. With an
        // empty keep set, as dropAllSandboxTables passes, every matching table is dropped.
        if (keep.count(name) == 0)
            execWithRetry(db.get(), "DROP TABLE IF EXISTS " + qm::db::quoteIdentifier(name));
    }
    return true;
}

} // namespace

std::string sandboxConfigTableName(const std::string& root)
{
    return qm::db::kSandboxConfigPrefix + rootDigest(root);
}

std::string sandboxObjectTableName(const std::string& root)
{
    return qm::db::kSandboxObjectPrefix + rootDigest(root);
}

bool createSandboxTables(const std::int64_t& sandboxId, const std::string& root)
{
    Connection db(qm::db::keptDatabase());
    if (!db)
        return false;
    const std::string config = sandboxConfigTableName(root);
    const std::string objects = sandboxObjectTableName(root);
    // The four steps run in order and stop at the first failure: the config table, its two key
    // rows, the file table, then the id index. Because key is UNIQUE, INSERT OR REPLACE on a
    // repeated call overwrites sandbox_id and sandbox_name and leaves one row per key. file_path
    // is the NOCASE primary key, so two paths that differ only in letter case share one row.
    return execWithRetry(db.get(), "CREATE TABLE IF NOT EXISTS " + config
                                       + "(id INTEGER PRIMARY KEY, key TEXT UNIQUE NOT NULL,value TEXT);")
        && qm::db::execBoundWithRetry(db.get(), "INSERT OR REPLACE INTO " + config + " (key,value) VALUES(?, ?),(?, ?);",
                                      {std::string("sandbox_id"), std::to_string(sandboxId),
                                       std::string("sandbox_name"), root})
        && execWithRetry(db.get(), "CREATE TABLE IF NOT EXISTS " + objects + "(" + "id INTEGER,"
                                       + "file_path TEXT COLLATE NOCASE NOT NULL," + "version INTEGER,"
                                       + "dir INTEGER DEFAULT 0," + "hash TEXT," + "ctime TEXT," + "mtime TEXT,"
                                       + "size INTEGER," + "unpopulated INTEGER," + "PRIMARY KEY (file_path)" + ");")
        // Look-ups by the service's id (an upload's reply, a rename) read one row, not the table;
        // a table made before the index gets it here, at the root's next start.
        && execWithRetry(db.get(), "CREATE INDEX IF NOT EXISTS " + objects + "_id ON " + objects + "(id);");
}

bool dropSandboxTables(const std::string& root)
{
    Connection db(qm::db::keptDatabase());
    // A missing connection gives false before any drop. The object table is dropped only after the
    // config table's drop succeeded.
    return db && execWithRetry(db.get(), "DROP TABLE IF EXISTS '" + sandboxConfigTableName(root) + "'")
        && execWithRetry(db.get(), "DROP TABLE IF EXISTS '" + sandboxObjectTableName(root) + "'");
}

bool dropAllSandboxTables()
{
    return dropListedTables({});
}

bool dropSandboxTablesExcept(std::map<std::int64_t, std::string> keep)
{
    // Only the root texts in the map's values are used; the ids play no part. Both table names of
    // each kept root are collected, so neither of its tables is dropped.
    std::set<std::string> kept;
    for (const auto& entry : keep) {
        kept.insert(sandboxConfigTableName(entry.second));
        kept.insert(sandboxObjectTableName(entry.second));
    }
    return dropListedTables(kept);
}

bool sandboxTablesExist(const std::string& root)
{
    Connection db(qm::db::keptDatabase());
    SqlRows rows;
    // True only when the query ran and found the root's config table; the object table is not
    // checked.
    return db
        && qm::db::queryWithRetry(db.get(), "SELECT name FROM sqlite_master WHERE type= 'table' and name = ?;",
                                  {sandboxConfigTableName(toBackslashes(root))}, 1, rows)
        && !rows.empty();
}

bool listSandboxes(std::vector<SandboxInfo>& out)
{
    Connection db(qm::db::keptDatabase());
    std::vector<std::string> names;
    if (!db
        || !listSandboxTableNames(db.get(), "SELECT name FROM sqlite_master WHERE type= 'table' AND name LIKE 'sbConfig%';",
                                  names))
        return false;
    for (const auto& name : names) {
        SandboxInfo info;
        SqlRows rows;
        // A failed read leaves rows empty; the table then yields no id and is skipped below.
        // Column 1 is the key and column 2 the value, as createSandboxTables lays them out.
        qm::db::queryWithRetry(db.get(), "SELECT * FROM " + qm::db::quoteIdentifier(name), {}, qm::db::kReadAttempts,
                               rows);
        for (const auto& row : rows) {
            if (row.at(1).text == "sandbox_id")
                info.id = row.at(2).text;
            else if (row.at(1).text == "sandbox_name")
                info.name = toBackslashes(row.at(2).text);
        }
        // Only config tables with a non-empty sandbox_id are listed. The result is true even when
        // some tables were skipped.
        if (!info.id.empty())
            out.push_back(info);
    }
    return true;
}

bool SandboxListStamp::operator==(const SandboxListStamp& other) const
{
    return path == other.path && device == other.device && inode == other.inode && schemaVersion == other.schemaVersion;
}

bool readSandboxListStamp(SandboxListStamp& stamp)
{
    Connection db(qm::db::keptDatabase());
    if (!db)
        return false;
    // The header's number, read without a transaction: a schema change writes the new number
    // before its commit ends, so a changed number is seen no later than the change; one read
    // from a change that is then rolled back only makes the next check differ again.
    std::int64_t version = -1;
    qm::db::DatabaseHeader header;
    SqlRows rows;
    if (qm::db::readRollbackHeader(db.get(), header)) {
        version = header.schemaVersion();
    } else {
        if (!qm::db::queryWithRetry(db.get(), "PRAGMA schema_version;", {}, 1, rows) || rows.empty())
            return false;
        version = rows.front().at(0).integer;
    }
    // Read while the connection is lent: its open file cannot give its inode to another file.
    struct stat info {};
    // Device and inode tell a replaced file from the same file at the same path, so two stamps
    // differ after a file swap even when the version matches.
    stamp.path = qm::db::sqliteFilePath(sharedDatabasePath());
    if (::stat(stamp.path.c_str(), &info) != 0)
        return false;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.schemaVersion = version;
    return true;
}

std::int64_t getLatestUsn(const std::string& root)
{
    const std::string text = getTableValue(sandboxConfigTableName(root), kLatestUsnKey);
    // A missing key reads as empty text and gives 0.
    if (text.empty())
        return 0;
    errno = 0;
    char* end = nullptr;
    // Worked cases: "42" gives 42, and "42x" also gives 42 because some digits were read. "x"
    // gives 0, and a number beyond the 64-bit range sets ERANGE and gives 0.
    const long long number = std::strtoll(text.c_str(), &end, 10);
    return (end == text.c_str() || errno == ERANGE) ? 0 : static_cast<std::int64_t>(number);
}

bool setLatestUsn(const std::string& root, std::int64_t number)
{
    // Stored as decimal text under the same key that getLatestUsn reads.
    return setTableValue(sandboxConfigTableName(root), kLatestUsnKey, std::to_string(number));
}
