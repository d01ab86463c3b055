/*
 * Stores the engine's own changes in a separate WAL database beside the shared one, through a kept
 * connection that creates the table and adds the columns older tables lack. insert writes a batch
 * in one transaction and returns its consecutive seqs. finish later stamps a removal's end
 * position or deletes the rows. finishWithNextInsert parks ranges in a process-wide list that the
 * next insert deletes inside its own transaction. The queries pick rows by kind and by the run
 * token, a random number made once per process.
 */
#include "Corvane/src/store/OwnChangeTable.h"

#include <mutex>
#include <random>
#include <utility>

#include <spdlog/spdlog.h>

#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/database/KeptConnection.h"
#include "CommonPart/database/SqlRunner.h"
#include "CommonPart/file/FileUtil.h"

namespace qm {
namespace {

const char* const kDatabaseName = "ownChanges.db";
// end_usn has no default, so a fresh row holds NULL there, and that NULL is what marks a row as
// open.
const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS ownChange (seq INTEGER PRIMARY KEY AUTOINCREMENT, run TEXT NOT NULL, "
    "kind TEXT NOT NULL, path TEXT NOT NULL, second_path TEXT NOT NULL DEFAULT '', "
    "file_id INTEGER NOT NULL DEFAULT 0, start_usn INTEGER NOT NULL DEFAULT 0, end_usn INTEGER, "
    "sent_size INTEGER NOT NULL DEFAULT -1, sent_hash TEXT NOT NULL DEFAULT '');";
// The column order here fixes the indexes 0 to 9 that select reads; the trailing space lets a
// WHERE clause be appended.
const char* const kColumns =
    "SELECT seq, run, kind, path, second_path, file_id, start_usn, end_usn, sent_size, sent_hash FROM ownChange ";

// The columns later versions added, with their definitions.
struct AddedColumn {
    const char* name;
    const char* definition;
};
const AddedColumn kAddedColumns[] = {
    {"sent_size", "INTEGER NOT NULL DEFAULT -1"},
    {"sent_hash", "TEXT NOT NULL DEFAULT ''"},
};

bool hasColumn(sqlite3* db, const AddedColumn& column)
{
    sqlite3_stmt* probe = nullptr;
    const std::string sql = std::string("SELECT ") + column.name + " FROM ownChange LIMIT 0;";
    // Preparing a zero-row SELECT of the column fails when the column is absent; finalize accepts
    // the null statement a failed prepare leaves.
    const bool has = sqlite3_prepare_v2(db, sql.c_str(), -1, &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    return has;
}

// A table an earlier version made lacks the upload's size or content hash: each column is added
// once (another connection may add it first).
void addMissingColumns(sqlite3* db)
{
    for (const AddedColumn& column : kAddedColumns) {
        const std::string add = std::string("ALTER TABLE ownChange ADD COLUMN ") + column.name + " " + column.definition;
        // A failed ALTER is checked again: if another connection added the column meanwhile, it
        // exists and no error is logged.
        if (!hasColumn(db, column) && !execWithRetry(db, add + ";") && !hasColumn(db, column))
            spdlog::error("Own change table cannot be given its column {}: {}", column.name, lastDbError(db));
    }
}

// Kept apart from brevan.db: written before every own change, it must cost no disk flush; a
// write-ahead log outlives a kill of the program.
sqlite3* openTable()
{
    int result = SQLITE_OK;
    sqlite3* db = openConnection(OwnChangeTable::databasePath(), kDatabaseOpenFlags, result);
    if (result != SQLITE_OK) {
        spdlog::error("Own change table cannot be opened: {}", lastDbError(db));
        return db;
    }
    // WAL with synchronous NORMAL lets a commit skip the disk flush, while committed rows still
    // survive a kill of the process.
    execLogged(db, "PRAGMA journal_mode=WAL;");
    execLogged(db, "PRAGMA synchronous=NORMAL;");
    if (!execWithRetry(db, kCreateTable))
        spdlog::error("Own change table cannot be created: {}", lastDbError(db));
    addMissingColumns(db);
    return db;
}

db::Connection connection()
{
    return db::keptConnection(OwnChangeTable::databasePath(), openTable);
}

// Reads with retries; on a missing connection or a failed query it logs and returns an empty list,
// the same as no rows.
std::vector<OwnChangeRow> select(const std::string& where, const db::SqlValues& params)
{
    std::vector<OwnChangeRow> rows;
    db::Connection db = connection();
    db::SqlRows found;
    if (!db || !db::queryWithRetry(db.get(), kColumns + where, params, db::kReadAttempts, found)) {
        spdlog::error("Own change rows cannot be read: {}", lastDbError(db.get()));
        return rows;
    }
    for (const db::SqlRow& row : found) {
        OwnChangeRow own;
        own.seq = row.at(0).integer;
        own.run = row.at(1).text;
        own.kind = row.at(2).text;
        own.path = row.at(3).text;
        own.secondPath = row.at(4).text;
        own.fileId = row.at(5).integer;
        own.startUsn = row.at(6).integer;
        if (!row.at(7).isNull)
            own.endUsn = row.at(7).integer;
        own.sentSize = row.at(8).integer;
        own.sentHash = row.at(9).text;
        rows.push_back(std::move(own));
    }
    return rows;
}

bool write(const std::string& sql, const db::SqlValues& params)
{
    db::Connection db = connection();
    return db && db::execBoundWithRetry(db.get(), sql, params);
}

const char* const kDeleteRange = "DELETE FROM ownChange WHERE seq BETWEEN ? AND ?;";

// The finished rows that go with the next insert (see finishWithNextInsert).
struct FinishedRows {
    std::mutex mutex;
    std::vector<OwnChangeTable::SeqRange> ranges;

    // Empties the list under the lock and hands its ranges to one insert, so two inserts never
    // delete the same range.
    std::vector<OwnChangeTable::SeqRange> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(ranges, {});
    }

    void putBack(const std::vector<OwnChangeTable::SeqRange>& taken)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ranges.insert(ranges.end(), taken.begin(), taken.end());
    }
};

FinishedRows& finishedRows()
{
    // Allocated once and never destroyed, so the list stays usable by threads still writing during
    // static destruction.
    static FinishedRows* const rows = new FinishedRows();
    return *rows;
}

} // namespace

OwnChangeTable::SeqRange OwnChangeTable::insert(std::vector<OwnChangeRow>& rows)
{
    SeqRange range;
    db::Connection db = connection();
    std::string error;
    // Fills an empty run with this run's token in the caller's own row; SQLITE_STATIC lets SQLite
    // read the rows' strings in place.
    const auto bindRow = [&rows](sqlite3_stmt* statement, std::size_t index) {
        OwnChangeRow& row = rows[index];
        if (row.run.empty())
            row.run = run();
        return sqlite3_bind_text(statement, 1, row.run.c_str(), -1, SQLITE_STATIC) == SQLITE_OK &&
               sqlite3_bind_text(statement, 2, row.kind.c_str(), -1, SQLITE_STATIC) == SQLITE_OK &&
               sqlite3_bind_text(statement, 3, row.path.c_str(), -1, SQLITE_STATIC) == SQLITE_OK &&
               sqlite3_bind_text(statement, 4, row.secondPath.c_str(), -1, SQLITE_STATIC) == SQLITE_OK &&
               sqlite3_bind_int64(statement, 5, row.fileId) == SQLITE_OK &&
               sqlite3_bind_int64(statement, 6, row.startUsn) == SQLITE_OK &&
               sqlite3_bind_int64(statement, 7, row.sentSize) == SQLITE_OK &&
               sqlite3_bind_text(statement, 8, row.sentHash.c_str(), -1, SQLITE_STATIC) == SQLITE_OK;
    };
    // An empty batch returns before taking the parked ranges, so they wait for an insert that
    // writes rows.
    if (rows.empty())
        return range;
    // The parked ranges are deleted in the same transaction as the new rows, so a failed write
    // loses neither.
    const std::vector<SeqRange> finished = finishedRows().take();
    const auto body = [&] {
        for (const SeqRange& done : finished)
            if (!db::execBound(db.get(), kDeleteRange, {done.first, done.last}))
                return false;
        return db::execEachRow(db.get(),
                               "INSERT INTO ownChange (run, kind, path, second_path, file_id, start_usn, sent_size, "
                               "sent_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?);",
                               rows.size(), bindRow);
    };
    // On failure the taken ranges are put back for a later insert, and the empty range is
    // returned.
    if (!db || !db::writeTransactionWithRetry(db.get(), body, error)) {
        finishedRows().putBack(finished);
        spdlog::error("Own change rows cannot be written: {}", error);
        return range;
    }
    // The transaction held the write lock: its rows got consecutive seqs.
    range.last = sqlite3_last_insert_rowid(db.get());
    // Example: three rows with last rowid 42 give first 40, and the rows get seqs 40, 41 and 42.
    range.first = range.last - static_cast<std::int64_t>(rows.size()) + 1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].seq = range.first + static_cast<std::int64_t>(i);
    return range;
}

bool OwnChangeTable::finish(SeqRange seqs, bool removal, std::int64_t endUsn)
{
    if (seqs.empty())
        return true;
    // A removal keeps its rows with end_usn set over the whole range, so journal passes can still
    // match them; rows of any other kind are deleted.
    const bool written = removal ? write("UPDATE ownChange SET end_usn = ? WHERE seq BETWEEN ? AND ?;",
                                         {endUsn, seqs.first, seqs.last})
                                 : write(kDeleteRange, {seqs.first, seqs.last});
    if (!written)
        spdlog::error("Own change rows cannot be finished: {} to {}", seqs.first, seqs.last);
    return written;
}

void OwnChangeTable::finishWithNextInsert(SeqRange seqs)
{
    // Only a non-empty range is parked; the next insert that writes rows deletes it.
    if (!seqs.empty())
        finishedRows().putBack({seqs});
}

std::vector<OwnChangeRow> OwnChangeTable::leftOpen(const std::string& thisRun)
{
    // Uploads are left to uploadLeftOpen and eraseUploadsLeftOpen; the rows come in seq order, the
    // order they were written.
    return select("WHERE end_usn IS NULL AND run <> ? AND kind <> 'upload' ORDER BY seq;", {thisRun});
}

bool OwnChangeTable::uploadLeftOpen(const std::string& path, const std::string& etag)
{
    // An empty etag returns false without a query; otherwise a single row of another run with this
    // path and hash is enough.
    return !etag.empty() &&
           !select("WHERE kind = 'upload' AND run <> ? AND path = ? AND sent_hash = ? LIMIT 1;", {run(), path, etag})
                .empty();
}

bool OwnChangeTable::eraseUploadsLeftOpen()
{
    const bool erased = write("DELETE FROM ownChange WHERE kind = 'upload' AND run <> ?;", {run()});
    if (!erased)
        spdlog::error("Own change rows cannot be removed.");
    return erased;
}

std::vector<OwnChangeRow> OwnChangeTable::removals()
{
    return select("WHERE kind IN ('delete', 'rename', 'move') ORDER BY seq;", {});
}

bool OwnChangeTable::erase(const std::vector<std::int64_t>& seqs)
{
    bool erased = true;
    // write is called before the && so that each seq is still tried after a failure; the result is
    // false if any delete failed.
    for (const std::int64_t seq : seqs)
        erased = write("DELETE FROM ownChange WHERE seq = ?;", {seq}) && erased;
    if (!erased)
        spdlog::error("Own change rows cannot be removed.");
    return erased;
}

const std::string& OwnChangeTable::run()
{
    // Made once per process from two draws of the random device, the first shifted into the upper
    // 32 bits, and written in decimal.
    static const std::string token = [] {
        std::random_device device;
        return std::to_string((static_cast<std::uint64_t>(device()) << 32) | device());
    }();
    return token;
}

std::string OwnChangeTable::databasePath()
{
    return getParentPath(sharedDatabasePath()) + "\\" + kDatabaseName;
}

} // namespace qm
