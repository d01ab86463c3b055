#include "CommonPart/database/CommittedValues.h"

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "CommonPart/database/DatabaseHeader.h"
#include "CommonPart/database/KeptConnection.h"
#include "CommonPart/database/KeyValueAccess.h"
#include "CommonPart/database/SqlRunner.h"

namespace qm::db {
namespace {

// Enough for every setting the programs read; a process that reads more starts again.
constexpr std::size_t kKeptValues = 256;

// The committed state of a database file, as far as a read without a transaction can tell it.
struct FileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t changeCounter = 0;

    bool operator==(const FileState& other) const
    {
        return device == other.device && inode == other.inode && changeCounter == other.changeCounter;
    }
};

// The state of `file`, the connection's main database file. False when it cannot be told: a
// connection other than a thread's kept one (whose file is known), a transaction of the
// connection's own, a journal beside the file (a write under way, or one a crash left to be
// rolled back), a file not in rollback-journal mode. The journal is looked for before the
// header is read: a write that begins after the look has not committed when the header is read.
bool readFileState(sqlite3* db, const std::string& file, FileState& state)
{
    if (sqlite3_get_autocommit(db) == 0 || file.empty() || !keptFile(db, state.device, state.inode))
        return false;
    struct stat info {};
    if (::stat((file + "-journal").c_str(), &info) == 0)
        return false;
    DatabaseHeader header;
    if (!readRollbackHeader(db, header))
        return false;
    state.changeCounter = header.changeCounter();
    return true;
}

struct KeptValue {
    FileState state;
    std::string value;
};

class KeptValues {
public:
    bool find(const std::string& entry, const FileState& state, std::string& value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto kept = values_.find(entry);
        if (kept == values_.end() || !(kept->second.state == state))
            return false;
        value = kept->second.value;
        return true;
    }

    void keep(const std::string& entry, const FileState& state, const std::string& value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (values_.size() >= kKeptValues && values_.find(entry) == values_.end())
            values_.clear();
        values_[entry] = KeptValue{state, value};
    }

private:
    std::mutex mutex_;
    std::map<std::string, KeptValue> values_; // by file, table and key
};

KeptValues& keptValues()
{
    static KeptValues* const values = new KeptValues();
    return *values;
}

// A table of at most this many rows is read whole on a miss: the reads of its other keys that
// follow (a request reads several settings) then find their values kept too.
constexpr std::size_t kRowsOfAWholeRead = 64;

// The table's rows (key and value), at most kRowsOfAWholeRead + 1 of them: `whole` when that
// is all of them. False when the table could not be read.
bool readWholeTable(sqlite3* db, const std::string& table, SqlRows& rows, bool& whole)
{
    const std::string sql = "SELECT key, value FROM " + table + " LIMIT " + std::to_string(kRowsOfAWholeRead + 1) + ";";
    if (!queryWithRetry(db, sql, {}, kReadAttempts, rows))
        return false;
    whole = rows.size() <= kRowsOfAWholeRead;
    return true;
}

// The key's value among the rows read; false when they do not hold it.
bool valueAmong(const SqlRows& rows, const std::string& key, std::string& value)
{
    for (const SqlRow& row : rows) {
        if (row.at(0).text == key) {
            value = row.at(1).text;
            return true;
        }
    }
    return false;
}

std::string entryOf(const std::string& file, const std::string& table, const std::string& key)
{
    return file + '\n' + table + '\n' + key;
}

} // namespace

bool readCommittedKeyValue(sqlite3* db, const std::string& table, const std::string& key, std::string& value)
{
    const char* name = sqlite3_db_filename(db, "main");
    const std::string file = name != nullptr ? name : "";
    FileState before;
    const bool known = readFileState(db, file, before);
    const std::string entry = entryOf(file, table, key);
    if (known && keptValues().find(entry, before, value))
        return true;
    // A key missing from a table read whole has no row: its value is empty.
    SqlRows rows;
    bool whole = false;
    value.clear();
    if (known && !readWholeTable(db, table, rows, whole))
        return false;
    if (!valueAmong(rows, key, value) && !whole && !readKeyValue(db, table, key, value))
        return false;
    FileState after;
    if (!known || !readFileState(db, file, after) || !(after == before))
        return true;
    if (whole)
        for (const SqlRow& row : rows)
            keptValues().keep(entryOf(file, table, row.at(0).text), before, row.at(1).text);
    keptValues().keep(entry, before, value);
    return true;
}

} // namespace qm::db
