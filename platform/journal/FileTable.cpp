/*
 * Keeps each drive's file table in a SQLite file through one process-wide connection, guarded by
 * one mutex so threads take turns on it. Each call first reopens the connection if the path, the
 * file at that path or the process has changed. It then writes a batch of entries in one immediate
 * transaction, or reads one entry by reference. References are stored bit for bit as signed 64-bit
 * keys, and names as text.
 */
#include "platform/journal/FileTable.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>


namespace standin {
namespace {

// A connection that meets another connection's lock retries for up to 10 seconds before failing.
constexpr int kBusyTimeoutMs = 10000;

const char* const kSchema = "CREATE TABLE IF NOT EXISTS files(ref INTEGER PRIMARY KEY, parent INTEGER NOT NULL, "
                            "name TEXT NOT NULL, attributes INTEGER NOT NULL, in_use INTEGER NOT NULL)";
// Replacing an existing ref lets an item's later state, such as not in use after a delete,
// overwrite its earlier row.
const char* const kPut = "INSERT OR REPLACE INTO files(ref, parent, name, attributes, in_use) VALUES(?, ?, ?, ?, ?)";
const char* const kGet = "SELECT parent, name, attributes, in_use FROM files WHERE ref = ?";

// References use all 64 bits; SQLite keeps them as the signed value with the same bits.
sqlite3_int64 stored(std::uint64_t value)
{
    // E.g. 0xFFFF000000000005, with sequence 0xFFFF, is stored as a negative key, and unstored
    // returns it unchanged.
    sqlite3_int64 result = 0;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

std::uint64_t unstored(sqlite3_int64 value)
{
    std::uint64_t result = 0;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

// The process's connection to one table file, opened again when the file at the path was
// replaced, or after a fork (a parent's connection is left alone).
class TableConnection {
public:
    sqlite3* open(const std::string& path)
    {
        struct stat st {};
        // The connection is reused only when the same path still names the file first opened (same
        // device and inode) in the same process; a replaced or deleted table file forces a fresh
        // open.
        const bool same = db_ != nullptr && path_ == path && process_ == ::getpid() && ::stat(path.c_str(), &st) == 0 &&
                          st.st_dev == device_ && st.st_ino == inode_;
        if (same)
            return db_;
        // A connection inherited across fork is dropped without closing, so the child never acts
        // on the parent's open database.
        if (db_ != nullptr && process_ == ::getpid())
            sqlite3_close(db_);
        db_ = nullptr;
        sqlite3* db = nullptr;
        // SQLITE_OPEN_CREATE turns a missing table file into an empty one instead of an error.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            spdlog::error("journal file table {} cannot be opened: {}", path, db ? sqlite3_errmsg(db) : "no memory");
            // sqlite3_close accepts a null handle, so a failed allocation needs no special case.
            sqlite3_close(db);
            return nullptr;
        }
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        // Readers never wait for the recorder's writes, and a commit waits for no disk flush.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK || ::stat(path.c_str(), &st) != 0) {
            spdlog::error("journal file table {} cannot be set up: {}", path, sqlite3_errmsg(db));
            sqlite3_close(db);
            return nullptr;
        }
        db_ = db;
        path_ = path;
        process_ = ::getpid();
        device_ = st.st_dev;
        inode_ = st.st_ino;
        return db_;
    }

private:
    sqlite3* db_ = nullptr;
    std::string path_;
    pid_t process_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

std::mutex& tableMutex()
{
    // Never destroyed, so a thread still using the table while static objects are torn down at
    // exit finds it valid.
    static auto* mutex = new std::mutex(); // lives until the process ends
    return *mutex;
}

TableConnection& tableConnection()
{
    static auto* connection = new TableConnection(); // lives until the process ends
    return *connection;
}

bool writeAll(sqlite3* db, sqlite3_stmt* put, const std::vector<std::pair<std::uint64_t, FileTableEntry>>& entries)
{
    for (const auto& [ref, entry] : entries) {
        const std::string name = journalNameText(entry.name);
        // Resetting before binding lets one prepared statement serve every entry.
        sqlite3_reset(put);
        sqlite3_bind_int64(put, 1, stored(ref));
        sqlite3_bind_int64(put, 2, stored(entry.parentRef));
        // SQLITE_TRANSIENT makes SQLite copy the name, a local that is destroyed each iteration.
        sqlite3_bind_text(put, 3, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(put, 4, entry.attributes);
        sqlite3_bind_int(put, 5, entry.inUse ? 1 : 0);
        // A failed row leaves the transaction open for the caller to roll back.
        if (sqlite3_step(put) != SQLITE_DONE)
            return false;
    }
    // An empty batch commits an empty transaction and counts as written.
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

bool putFileTableEntries(const std::string& tablePath,
                         const std::vector<std::pair<std::uint64_t, FileTableEntry>>& entries)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    sqlite3* db = tableConnection().open(tablePath);
    if (db == nullptr)
        return false;
    sqlite3_stmt* put = nullptr;
    // BEGIN IMMEDIATE takes the write lock at the start, so any wait for another writer falls
    // under the busy timeout here rather than partway through the batch.
    bool written = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
                   sqlite3_prepare_v2(db, kPut, -1, &put, nullptr) == SQLITE_OK && writeAll(db, put, entries);
    // Runs on both paths; a statement that was never prepared is null, which sqlite3_finalize
    // ignores.
    sqlite3_finalize(put);
    if (!written) {
        spdlog::error("journal file table {} cannot be written: {}", tablePath, sqlite3_errmsg(db));
        // Rolling back the open transaction leaves the connection ready for the next call.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return written;
}

bool fileTableEntry(const std::string& tablePath, std::uint64_t ref, FileTableEntry& entry)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    sqlite3* db = tableConnection().open(tablePath);
    sqlite3_stmt* get = nullptr;
    // If the table file was missing, open creates it, and the lookup then finds nothing.
    if (db == nullptr || sqlite3_prepare_v2(db, kGet, -1, &get, nullptr) != SQLITE_OK) {
        sqlite3_finalize(get);
        return false;
    }
    sqlite3_bind_int64(get, 1, stored(ref));
    const bool found = sqlite3_step(get) == SQLITE_ROW;
    if (found) {
        entry.parentRef = unstored(sqlite3_column_int64(get, 0));
        const unsigned char* name = sqlite3_column_text(get, 1);
        // A null text pointer reads as an empty name.
        entry.name = journalName(name != nullptr ? reinterpret_cast<const char*>(name) : "");
        entry.attributes = static_cast<DWORD>(sqlite3_column_int64(get, 2));
        entry.inUse = sqlite3_column_int(get, 3) != 0;
    }
    sqlite3_finalize(get);
    return found;
}

} // namespace standin
