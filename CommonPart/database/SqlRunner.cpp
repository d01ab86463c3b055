/*
 * Runs SQL on an open SQLite connection. It prepares a statement or borrows a kept prepared one,
 * binds values in order, steps, and turns each result row into SqlCells. The Statement handle ends
 * a statement's use: it finalizes the statement, or for a kept one resets it and clears its
 * bindings so the kept connection can reuse it. The retry wrappers repeat whole attempts with a
 * fixed wait between them. The transaction helpers are ordinary bound statements, so a kept
 * connection keeps them prepared as well.
 */
#include "CommonPart/database/SqlRunner.h"

#include <chrono>
#include <thread>

#include "CommonPart/database/KeptConnection.h"

namespace qm::db {

namespace {

// A statement a kept connection keeps prepared is reset for its next use, any other finalized.
struct StatementFinalizer {
    bool kept = false;
    void operator()(sqlite3_stmt* statement) const
    {
        // Finalizing a kept statement would leave the kept connection holding a dead handle.
        // Resetting it and clearing its bindings instead returns it ready for the next bind, with
        // no values from this use left behind.
        if (!kept) {
            sqlite3_finalize(statement);
            return;
        }
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Statement prepare(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (keptStatement(db, sql, statement))
        return Statement(statement, StatementFinalizer{true});
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr)
        != SQLITE_OK) {
        // After a failed prepare the statement may still be set or may be null; sqlite3_finalize
        // accepts null. The empty handle returned tells the caller that preparing failed.
        sqlite3_finalize(statement);
        return Statement();
    }
    return Statement(statement);
}

bool bindAll(sqlite3_stmt* statement, const SqlValues& params)
{
    // SQLite numbers parameters from 1, so the first value binds to ?1. SQLITE_TRANSIENT makes
    // SQLite copy the text, so the bound string need not outlive the call.
    int index = 1;
    for (const SqlValue& value : params) {
        int rc;
        if (const auto* text = std::get_if<std::string>(&value))
            rc = sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                                   SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_int64(statement, index, std::get<std::int64_t>(value));
        if (rc != SQLITE_OK)
            return false;
        ++index;
    }
    return true;
}

SqlRow readRow(sqlite3_stmt* statement)
{
    const int count = sqlite3_column_count(statement);
    std::vector<SqlCell> cells(static_cast<std::size_t>(count));
    for (int column = 0; column < count; ++column) {
        SqlCell& cell = cells[static_cast<std::size_t>(column)];
        cell.isNull = sqlite3_column_type(statement, column) == SQLITE_NULL;
        if (cell.isNull)
            continue;
        // Both forms are read for every non-NULL cell: a text column holding "12" gives integer 12
        // and text "12", and an integer column holding 7 gives text "7". The byte count is taken
        // after the text so that it matches the text form, and it keeps text that contains zero
        // bytes.
        cell.integer = sqlite3_column_int64(statement, column);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        if (text != nullptr)
            cell.text.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    return SqlRow(std::move(cells));
}

// One attempt of a read: prepared, bound and stepped to its end.
bool queryOnce(sqlite3* db, const std::string& sql, const SqlValues& params, SqlRows& rows)
{
    rows.clear();
    Statement statement = prepare(db, sql);
    if (!statement || !bindAll(statement.get(), params))
        return false;
    for (;;) {
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_ROW) {
            rows.push_back(readRow(statement.get()));
            continue;
        }
        if (rc == SQLITE_DONE)
            return true;
        // A step that fails part-way drops the rows already read, so a caller never sees a partial
        // result.
        rows.clear();
        return false;
    }
}

bool execSimple(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

const SqlCell& SqlRow::at(std::size_t column) const
{
    // One shared NULL cell answers every column beyond the row, so callers can index without
    // checking the size.
    static const SqlCell kNull;
    return column < cells_.size() ? cells_[column] : kNull;
}

void retryWait()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryWaitMs));
}

bool queryWithRetry(sqlite3* db, const std::string& sql, const SqlValues& params, int attempts,
                    SqlRows& rows)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            retryWait();
        // Each attempt starts again from preparing, and queryOnce clears rows itself, so rows
        // never mix two attempts.
        if (queryOnce(db, sql, params, rows))
            return true;
    }
    rows.clear();
    return false;
}

ExecOutcome execBoundOnce(sqlite3* db, const std::string& sql, const SqlValues& params)
{
    Statement statement = prepare(db, sql);
    if (!statement)
        return ExecOutcome::NotPrepared;
    // Only SQLITE_DONE counts as success; a statement that returns a row is also reported as
    // Failed.
    if (!bindAll(statement.get(), params) || sqlite3_step(statement.get()) != SQLITE_DONE)
        return ExecOutcome::Failed;
    return ExecOutcome::Done;
}

bool execBound(sqlite3* db, const std::string& sql, const SqlValues& params)
{
    return execBoundOnce(db, sql, params) == ExecOutcome::Done;
}

bool execBoundEach(sqlite3* db, const std::string& sql, const std::vector<SqlValues>& rows)
{
    return execEachRow(db, sql, rows.size(),
                       [&rows](sqlite3_stmt* statement, std::size_t row) { return bindAll(statement, rows[row]); });
}

bool execEachRow(sqlite3* db, const std::string& sql, std::size_t count,
                 const std::function<bool(sqlite3_stmt*, std::size_t)>& bindRow)
{
    Statement statement = prepare(db, sql);
    if (!statement)
        return false;
    for (std::size_t row = 0; row < count; ++row) {
        if (!bindRow(statement.get(), row) || sqlite3_step(statement.get()) != SQLITE_DONE)
            return false;
        // Reset and cleared before the next row so that its bind starts from a clean statement. A
        // failure returns at once without this reset, and the Statement handle then resets or
        // finalizes the statement.
        sqlite3_reset(statement.get());
        sqlite3_clear_bindings(statement.get());
    }
    return true;
}

bool execBoundWithRetry(sqlite3* db, const std::string& sql, const SqlValues& params)
{
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        if (execBound(db, sql, params))
            return true;
        // The wait also follows the last failed attempt, so 200 failures take at least 2 seconds.
        retryWait();
    }
    return false;
}

ExecOutcome execBoundWhileLocked(sqlite3* db, const std::string& sql, const SqlValues& params,
                                 std::string& error)
{
    for (int attempt = 0;; ++attempt) {
        const ExecOutcome outcome = execBoundOnce(db, sql, params);
        if (outcome == ExecOutcome::Done)
            return outcome;
        // The message is read right after the failure, before a wait or another attempt can
        // replace it.
        error = sqlite3_errmsg(db);
        if (!lastFailureIsLock(db) || attempt + 1 >= kWriteAttempts)
            return outcome;
        retryWait();
    }
}

bool lastFailureIsLock(sqlite3* db)
{
    // Extended codes carry the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and
    // 517 & 0xFF is 5, which is SQLITE_BUSY.
    const int primary = sqlite3_extended_errcode(db) & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// A transaction's begin and end are statements like the others: kept prepared on a kept
// connection rather than parsed at each transaction.
bool beginImmediate(sqlite3* db)
{
    return execBound(db, "BEGIN IMMEDIATE;", {});
}

bool commit(sqlite3* db)
{
    return execBound(db, "COMMIT;", {});
}

void rollback(sqlite3* db)
{
    // sqlite3_get_autocommit returns 0 only inside an open transaction, so ROLLBACK is sent only
    // when a transaction is open. It runs through sqlite3_exec rather than a kept statement.
    if (sqlite3_get_autocommit(db) == 0)
        execSimple(db, "ROLLBACK;");
}

} // namespace qm::db
