/*
 * Keeps the rows of the temporary storage area table in the event database. It creates the table,
 * inserts or updates one entry by id, and hands every stored entry to a callback while deleting
 * it. Paths are held as wide strings in TempStorageEntry and stored as UTF-8 text, converted on
 * each write and read.
 */
#include "CommonPart/database/TempStorage.h"

#include "CommonPart/database/DatabaseNames.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/database/SqlRunner.h"
#include "CommonPart/text/TextConversion.h"

using qm::db::Connection;
using qm::db::SqlRows;
using qm::db::kTemporaryStorageAreaTable;

namespace {

TempStorageEntry entryFromRow(const qm::db::SqlRow& row)
{
    // Columns in table order: id, source_path, dest_path, size, dir, opType, time, account.
    TempStorageEntry entry;
    entry.id = row.at(0).integer;
    entry.source_path = utf8ToWide(row.at(1).text);
    entry.dest_path = utf8ToWide(row.at(2).text);
    // size is column 3 and dir is column 4, the reverse of the struct's field order.
    entry.size = row.at(3).integer;
    entry.dir = row.at(4).integer;
    entry.opType = row.at(5).text;
    entry.time = row.at(6).integer;
    entry.account = row.at(7).text;
    return entry;
}

} // namespace

bool createTempStorageTable()
{
    Connection db(openEventDatabase());
    // Runs once with no retry. id is the primary key, so the table holds one row per id, and the
    // NOCASE paths make comparisons ignore letter case.
    return db
        && sqlite3_exec(db.get(),
                        ("CREATE TABLE IF NOT EXISTS " + kTemporaryStorageAreaTable + "(" + "id INTEGER,"
                         + "source_path TEXT COLLATE NOCASE NOT NULL," + "dest_path TEXT COLLATE NOCASE,"
                         + "size INTEGER," + "dir INTEGER DEFAULT 0," + "opType TEXT," + "time INTEGER,"
                         + "account TEXT," + "PRIMARY KEY (id)" + ");")
                            .c_str(),
                        nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

bool upsertTempStorage(const TempStorageEntry& entry)
{
    Connection db(openEventDatabase());
    if (!db)
        return false;
    // Up to 5 rounds of look-up then write, each look-up making a single attempt. A wait follows
    // any round whose look-up or update failed.
    for (int attempt = 0; attempt < qm::db::kReadAttempts; ++attempt) {
        SqlRows rows;
        if (qm::db::queryWithRetry(db.get(), "SELECT * FROM " + kTemporaryStorageAreaTable + " WHERE id = ?",
                                   {entry.id}, 1, rows)) {
            // A new id stores its source path without a dest path. An existing row keeps its
            // source path and its dir from the first write; its dest path, size, opType, time and
            // account are replaced.
            if (rows.empty())
                return qm::db::execBoundWithRetry(
                    db.get(),
                    "INSERT OR REPLACE INTO " + kTemporaryStorageAreaTable
                        + "(id,source_path,size,dir,opType,time,account) VALUES(?,?,?,?,?,?,?)",
                    {entry.id, wideToUtf8(entry.source_path), entry.size, entry.dir, entry.opType, entry.time,
                     entry.account});
            if (qm::db::execBoundWithRetry(db.get(),
                                           "UPDATE " + kTemporaryStorageAreaTable
                                               + " SET dest_path = ?, size = ?, opType = ?, time = ?, account = ? WHERE id = ?",
                                           {wideToUtf8(entry.dest_path), entry.size, entry.opType, entry.time,
                                            entry.account, entry.id}))
                return true;
        }
        qm::db::retryWait();
    }
    return false;
}

// All rows are read first; then each is handed on and deleted, so that no delete runs while
// the read is still stepping through the table.
bool takeTempStorageEntries(const std::function<void(const TempStorageEntry&)>& callback)
{
    Connection db(openEventDatabase());
    if (!db)
        return false;
    SqlRows rows;
    // A failed read leaves rows empty, so nothing is handed on and the result is still true.
    qm::db::queryWithRetry(db.get(), "SELECT * FROM " + kTemporaryStorageAreaTable, {}, qm::db::kReadAttempts, rows);
    for (const auto& row : rows) {
        const TempStorageEntry entry = entryFromRow(row);
        callback(entry);
        // The delete follows the callback, so an entry is removed only after it was handed on. A
        // failed delete is ignored, and that row is read again on the next call.
        qm::db::execBoundWithRetry(db.get(), "DELETE FROM " + kTemporaryStorageAreaTable + " WHERE id = ?", {entry.id});
    }
    return true;
}
