// Statement helpers of the database layer: values are always bound as parameters, reads
// collect their rows before anything is handed on, and the retry loops count a statement that
// cannot be prepared and a step that meets a lock (or any other error) alike as a failed attempt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <sqlite3.h>

namespace qm::db {

using SqlValue = std::variant<std::string, std::int64_t>;
using SqlValues = std::vector<SqlValue>;

// One column of a row as read: NULL reads as empty text and 0.
struct SqlCell {
    bool isNull = true;
    std::int64_t integer = 0;
    std::string text;
};

class SqlRow {
public:
    explicit SqlRow(std::vector<SqlCell> cells) : cells_(std::move(cells)) {}
    // A column beyond the row reads as NULL.
    const SqlCell& at(std::size_t column) const;
    std::size_t size() const { return cells_.size(); }

private:
    std::vector<SqlCell> cells_;
};

using SqlRows = std::vector<SqlRow>;

inline constexpr int kReadAttempts = 5;
inline constexpr int kWriteAttempts = 200;
inline constexpr int kRetryWaitMs = 10;

void retryWait();

// A connection that is closed when it goes out of scope; a thread's kept connection (see
// KeptConnection.h) is handed back to its thread instead.
struct ConnectionCloser {
    bool kept = false;
    void operator()(sqlite3* db) const;
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Runs one SELECT up to `attempts` times, 10 ms apart; an attempt succeeds when the statement
// prepares and every step up to the last row succeeds. `rows` holds the rows of the successful
// attempt (and nothing otherwise).
bool queryWithRetry(sqlite3* db, const std::string& sql, const SqlValues& params, int attempts,
                    SqlRows& rows);

enum class ExecOutcome { Done, NotPrepared, Failed };

// Runs one statement with bound values once.
ExecOutcome execBoundOnce(sqlite3* db, const std::string& sql, const SqlValues& params);
// True when it prepares and completes.
bool execBound(sqlite3* db, const std::string& sql, const SqlValues& params);

// Runs one statement once for each set of values, prepared once; false at the first failure.
bool execBoundEach(sqlite3* db, const std::string& sql, const std::vector<SqlValues>& rows);
// The same for `count` rows whose values `bindRow(statement, row)` binds (parameters from 1).
bool execEachRow(sqlite3* db, const std::string& sql, std::size_t count,
                 const std::function<bool(sqlite3_stmt*, std::size_t)>& bindRow);

// The same, up to 200 attempts with a 10 ms wait after each failed one.
bool execBoundWithRetry(sqlite3* db, const std::string& sql, const SqlValues& params);
// Runs one statement with bound values; only a failure caused by another connection's lock is
// tried again (up to 200 attempts, 10 ms apart). `error` holds SQLite's message of a failure.
ExecOutcome execBoundWhileLocked(sqlite3* db, const std::string& sql, const SqlValues& params,
                                 std::string& error);

// Whether the connection's last failure was a lock held by another connection or process.
bool lastFailureIsLock(sqlite3* db);

// A write transaction (BEGIN IMMEDIATE ... COMMIT) around `body`. An attempt whose body or
// commit fails is rolled back; it is tried again (up to 200 times, 10 ms apart) only when the
// failure was a lock. True when one committed; otherwise `error` holds SQLite's message of the
// last failure, read before the rollback.
template <typename Body>
bool writeTransactionWithRetry(sqlite3* db, Body&& body, std::string& error);

bool beginImmediate(sqlite3* db);
bool commit(sqlite3* db);
void rollback(sqlite3* db);

template <typename Body>
bool writeTransactionWithRetry(sqlite3* db, Body&& body, std::string& error)
{
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        const bool begun = beginImmediate(db);
        if (begun && body() && commit(db))
            return true;
        error = sqlite3_errmsg(db);
        const bool locked = lastFailureIsLock(db);
        if (begun)
            rollback(db);
        if (!locked)
            return false;
        retryWait();
    }
    return false;
}

} // namespace qm::db
