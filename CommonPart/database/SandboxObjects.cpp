#include "CommonPart/database/SandboxTables.h"

#include <algorithm>
#include <set>

#include <spdlog/spdlog.h>

#include "CommonPart/database/DatabaseNames.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/database/KeptConnection.h"
#include "CommonPart/database/SqlRunner.h"

using qm::db::Connection;
using qm::db::SqlRows;

namespace {

// Every table name given by a caller must be a sync root's file table.
bool isFileTable(const std::string& table)
{
    if (qm::db::isSandboxObjectTableName(table))
        return true;
    spdlog::error("[DB] Refused table name: {}", table);
    return false;
}

// Runs one bound write on the thread's kept connection of the shared database.
bool writeWithRetry(const std::string& sql, const qm::db::SqlValues& params)
{
    Connection db(qm::db::keptDatabase());
    return db && qm::db::execBoundWithRetry(db.get(), sql, params);
}

// The condition that selects a path's row and every row below it (any letter case).
const std::string kPathAndBelow = "file_path = ? OR file_path LIKE ? ESCAPE '!'";

} // namespace

namespace {

std::string insertStatement(const std::string& table)
{
    return "INSERT OR REPLACE INTO " + table
        + "(id,file_path,version,dir,hash,ctime,mtime,size, unpopulated) VALUES(?,?,?,?,?,?,?,?,?)";
}

// An item of the service has one row: the row a listing writes for an id replaces the rows of
// that id at other paths (the item found at a new place).
std::string otherRowsOfIdStatement(const std::string& table)
{
    return "DELETE FROM " + table + " WHERE id = ?1 AND ?1 > 0 AND file_path <> ?2";
}

std::string unpopulatedStatement(const std::string& table)
{
    return "UPDATE " + table + " SET unpopulated = ? WHERE file_path = ?";
}

bool bindText(sqlite3_stmt* statement, int index, const std::string& text)
{
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) == SQLITE_OK;
}

// The values of insertStatement, bound in place: a page of rows is written without copying them.
bool bindInsertValues(sqlite3_stmt* statement, const SandboxObject& object)
{
    return sqlite3_bind_int64(statement, 1, object.id) == SQLITE_OK && bindText(statement, 2, object.file_path)
        && sqlite3_bind_int64(statement, 3, object.version) == SQLITE_OK
        && sqlite3_bind_int64(statement, 4, object.dir) == SQLITE_OK && bindText(statement, 5, object.hash)
        && bindText(statement, 6, object.ctime) && bindText(statement, 7, object.mtime)
        && sqlite3_bind_int64(statement, 8, object.size) == SQLITE_OK
        && sqlite3_bind_int64(statement, 9, object.unpopulated) == SQLITE_OK;
}

} // namespace

bool insertSandboxObject(const std::string& table, const SandboxObject& object)
{
    if (!isFileTable(table))
        return false;
    Connection db(qm::db::keptDatabase());
    if (!db)
        return false;
    const std::string sql = insertStatement(table);
    const auto bindRow = [&object](sqlite3_stmt* statement, std::size_t) { return bindInsertValues(statement, object); };
    for (int attempt = 0; attempt < qm::db::kWriteAttempts; ++attempt) {
        if (attempt > 0)
            qm::db::retryWait();
        if (qm::db::execEachRow(db.get(), sql, 1, bindRow))
            return true;
        // Only a lock passes while waiting here; any other failure (a full disk) stays.
        if (!qm::db::lastFailureIsLock(db.get()))
            return false;
    }
    return false;
}

bool insertSandboxObjects(const std::string& table, const std::vector<SandboxObject>& objects,
                          const std::vector<std::string>& populated)
{
    if (!isFileTable(table))
        return false;
    if (objects.empty() && populated.empty())
        return true;
    Connection db(qm::db::keptDatabase());
    if (!db)
        return false;
    const std::string sql = insertStatement(table);
    const auto bindRow = [&objects](sqlite3_stmt* statement, std::size_t row) {
        return bindInsertValues(statement, objects[row]);
    };
    const auto bindIdAndPath = [&objects](sqlite3_stmt* statement, std::size_t row) {
        return sqlite3_bind_int64(statement, 1, objects[row].id) == SQLITE_OK
            && bindText(statement, 2, objects[row].file_path);
    };
    std::string error;
    const bool written = qm::db::writeTransactionWithRetry(
        db.get(),
        [&] {
            if (!qm::db::execEachRow(db.get(), otherRowsOfIdStatement(table), objects.size(), bindIdAndPath)
                || !qm::db::execEachRow(db.get(), sql, objects.size(), bindRow))
                return false;
            for (const std::string& folder : populated) {
                if (!qm::db::execBound(db.get(), unpopulatedStatement(table), {std::int64_t{0}, folder}))
                    return false;
            }
            return true;
        },
        error);
    if (!written)
        spdlog::error("[DB] Inserting {} rows failed, {}", objects.size(), error);
    return written;
}

bool deleteSandboxObject(const std::string& table, const SandboxObject& object)
{
    if (!isFileTable(table))
        return false;
    if (object.dir == 0)
        return writeWithRetry("DELETE FROM " + table + " WHERE (file_path = ?)", {object.file_path});
    return writeWithRetry("DELETE FROM " + table + " WHERE " + kPathAndBelow,
                          {object.file_path, qm::db::belowFolderPattern(object.file_path)});
}

namespace {

// The statements of one rename, run inside its transaction. `found` tells whether `id` has a row.
bool renameRows(sqlite3* db, const std::string& table, std::int64_t id, const SandboxObject& object,
                const std::string& knownOldPath, bool& found)
{
    SqlRows rows;
    found = false;
    // The task's old path, when a row of the id stands there, is the one renamed.
    if (!qm::db::queryWithRetry(db, "SELECT file_path FROM " + table + " WHERE id = ?1 ORDER BY file_path = ?2 DESC",
                                {id, knownOldPath}, 1, rows))
        return false;
    if (rows.empty())
        return true;
    found = true;
    const std::string oldPath = rows.front().at(0).text;
    // An item of the service has one row. Rows of its id at other paths were left when a
    // listing found the item at a new place: they would make the update below fail and stay
    // behind as files of the user's that read as deleted.
    if (!qm::db::execBound(db, "DELETE FROM " + table + " WHERE id = ?1 AND file_path <> ?2", {id, oldPath}))
        return false;
    const std::string newPattern = qm::db::belowFolderPattern(object.file_path);
    const std::string oldPattern = qm::db::belowFolderPattern(oldPath);
    // Rows an earlier item left under the new name give way, as the item itself now holds it;
    // the moved rows themselves (a rename in letter case only) stay.
    const std::string staleAtNewPath =
        object.dir == 0 ? "file_path = ?1" : "(file_path = ?1 OR file_path LIKE ?2 ESCAPE '!')";
    if (!qm::db::execBound(db,
                           "DELETE FROM " + table + " WHERE " + staleAtNewPath
                               + " AND NOT (file_path = ?3 OR file_path LIKE ?4 ESCAPE '!')",
                           {object.file_path, newPattern, oldPath, oldPattern}))
        return false;
    if (!qm::db::execBound(db, "UPDATE " + table + " SET file_path = ?, mtime = ? WHERE id = ?",
                           {object.file_path, object.mtime, id}))
        return false;
    if (object.dir == 0)
        return true;
    // Every selected row begins with the old path in some letter case: that prefix, and only
    // it, becomes the new path.
    return qm::db::execBound(db,
                             "UPDATE " + table + " SET file_path = ? || substr(file_path, length(?) + 1) WHERE "
                                 + kPathAndBelow,
                             {object.file_path, oldPath, oldPath, oldPattern});
}

} // namespace

bool renameSandboxObject(const std::string& table, const std::int64_t& id, const SandboxObject& object,
                         const std::string& oldPath)
{
    if (!isFileTable(table))
        return false;
    Connection db(qm::db::keptDatabase());
    if (!db)
        return false;
    bool found = false;
    std::string error;
    const bool written = qm::db::writeTransactionWithRetry(
        db.get(), [&] { return renameRows(db.get(), table, id, object, oldPath, found) && found; }, error);
    if (!written && found)
        spdlog::error("[DB] Rename sandbox object failed. id={},path={},{}", id, object.file_path, error);
    return written;
}

bool moveSandboxObjects(const std::string& fromTable, const std::string& toTable, const std::string& path)
{
    if (!isFileTable(fromTable) || !isFileTable(toTable))
        return false;
    Connection db(qm::db::keptDatabase());
    const qm::db::SqlValues params{path, qm::db::belowFolderPattern(path)};
    return db
        && qm::db::execBoundWithRetry(db.get(),
                                      "INSERT OR REPLACE INTO " + toTable
                                          + " (id, file_path, version, dir, hash, mtime, ctime, size, unpopulated)"
                                            " SELECT id, file_path, version, dir, hash, mtime, ctime, size, unpopulated FROM "
                                          + fromTable + " WHERE " + kPathAndBelow,
                                      params)
        && qm::db::execBoundWithRetry(db.get(), "DELETE FROM " + fromTable + " WHERE " + kPathAndBelow, params);
}

SandboxObject getSandboxObject(const std::string& table, const std::string& path)
{
    SandboxObject object;
    if (!isFileTable(table))
        return object;
    Connection db(qm::db::keptDatabase());
    SqlRows rows;
    if (!db
        || !qm::db::queryWithRetry(db.get(), "SELECT * FROM " + table + " WHERE file_path = ?", {path},
                                   qm::db::kReadAttempts, rows)
        || rows.empty())
        return object;
    const qm::db::SqlRow& row = rows.front();
    object.id = row.at(0).integer;
    object.file_path = row.at(1).text;
    object.dir = row.at(3).integer;
    object.hash = row.at(4).text;
    object.ctime = row.at(5).text;
    object.mtime = row.at(6).text;
    object.size = row.at(7).integer;
    object.unpopulated = row.at(8).integer;
    return object;
}

std::vector<std::string> getSandboxObjectPathsOfId(const std::string& table, std::int64_t id)
{
    std::vector<std::string> paths;
    for (auto& [rowId, path] : getSandboxObjectPathsOfIds(table, {id}))
        paths.push_back(std::move(path));
    return paths;
}

std::vector<std::pair<std::int64_t, std::string>> getSandboxObjectPathsOfIds(const std::string& table,
                                                                             const std::vector<std::int64_t>& ids)
{
    std::vector<std::pair<std::int64_t, std::string>> found;
    Connection db(isFileTable(table) && !ids.empty() ? qm::db::keptDatabase() : nullptr);
    if (!db)
        return found;
    // The ids go in as one JSON array, each looked up by the index: one statement for any
    // number of ids, without the temporary table an IN list of values is sorted into.
    const std::set<std::int64_t> distinct(ids.begin(), ids.end());
    std::string list = "[";
    for (const std::int64_t id : distinct)
        list += (list.size() > 1 ? "," : "") + std::to_string(id);
    list += "]";
    SqlRows rows;
    if (!qm::db::queryWithRetry(db.get(),
                                "SELECT o.id, o.file_path FROM json_each(?) AS wanted JOIN " + table +
                                    " AS o ON o.id = wanted.value",
                                {list}, qm::db::kReadAttempts, rows))
        return found;
    for (const qm::db::SqlRow& row : rows)
        found.emplace_back(row.at(0).integer, row.at(1).text);
    return found;
}

std::int64_t countSandboxObjects(const std::string& table, const std::string& path)
{
    Connection db(isFileTable(table) ? qm::db::keptDatabase() : nullptr);
    const bool whole = path.empty();
    const std::string sql = "SELECT COUNT(*) FROM " + table
        + (whole ? std::string()
                 : " WHERE file_path = ?1 OR substr(file_path, 1, length(?1) + 1) = (?1 || '\\') COLLATE NOCASE");
    SqlRows rows;
    if (!db || !qm::db::queryWithRetry(db.get(), sql, whole ? qm::db::SqlValues() : qm::db::SqlValues{path},
                                       qm::db::kReadAttempts, rows) || rows.empty())
        return -1;
    return rows.front().at(0).integer;
}

bool setSandboxObjectUnpopulated(const std::string& table, const std::string& path, const int& flag)
{
    return isFileTable(table)
        && writeWithRetry(unpopulatedStatement(table), {static_cast<std::int64_t>(flag), path});
}
