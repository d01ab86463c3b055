#include "CommonPart/database/SandboxTables.h"

#include <spdlog/spdlog.h>

#include "CommonPart/database/DatabaseNames.h"
#include "CommonPart/database/DatabaseOpen.h"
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

// Runs one bound write on a fresh connection of the shared database.
bool writeWithRetry(const std::string& sql, const qm::db::SqlValues& params)
{
    Connection db(openDatabase());
    return db && qm::db::execBoundWithRetry(db.get(), sql, params);
}

// The condition that selects a path's row and every row below it (any letter case).
const std::string kPathAndBelow = "file_path = ? OR file_path LIKE ? ESCAPE '!'";

} // namespace

bool insertSandboxObject(const std::string& table, const SandboxObject& object)
{
    return isFileTable(table)
        && writeWithRetry("INSERT OR REPLACE INTO " + table
                              + "(id,file_path,version,dir,hash,ctime,mtime,size, unpopulated) VALUES(?,?,?,?,?,?,?,?,?)",
                          {object.id, object.file_path, object.version, object.dir, object.hash, object.ctime,
                           object.mtime, object.size, object.unpopulated});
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

void renameSandboxObject(const std::string& table, const std::int64_t& id, const SandboxObject& object)
{
    if (!isFileTable(table))
        return;
    Connection db(openDatabase());
    if (!db)
        return;
    SqlRows rows;
    qm::db::queryWithRetry(db.get(), "SELECT file_path FROM " + table + " WHERE id = ?", {id}, qm::db::kReadAttempts,
                           rows);
    if (rows.empty())
        return;
    const std::string oldPath = rows.front().at(0).text;
    qm::db::execBoundWithRetry(db.get(), "UPDATE " + table + " SET file_path = ?, mtime = ? WHERE id = ?",
                               {object.file_path, object.mtime, id});
    if (object.dir == 0)
        return;
    // Every selected row begins with the old path in some letter case: that prefix, and only
    // it, becomes the new path.
    qm::db::execBoundWithRetry(db.get(),
                               "UPDATE " + table + " SET file_path = ? || substr(file_path, length(?) + 1) WHERE "
                                   + kPathAndBelow,
                               {object.file_path, oldPath, oldPath, qm::db::belowFolderPattern(oldPath)});
}

bool moveSandboxObjects(const std::string& fromTable, const std::string& toTable, const std::string& path)
{
    if (!isFileTable(fromTable) || !isFileTable(toTable))
        return false;
    Connection db(openDatabase());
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
    Connection db(openDatabase());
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

bool setSandboxObjectUnpopulated(const std::string& table, const std::string& path, const int& flag)
{
    return isFileTable(table)
        && writeWithRetry("UPDATE " + table + " SET unpopulated = ? WHERE file_path = ?",
                          {static_cast<std::int64_t>(flag), path});
}
