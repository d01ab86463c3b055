// The registry file of the machine root and one transaction on it. Keys form a tree of rows
// (parent 0 is the top level); values belong to a key. Names are kept as written and found by
// their folded form (ASCII letters in upper case), which also gives the enumeration order.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/WinError.h"

struct sqlite3;

namespace standin::registry {

class StatementCache;

using KeyId = std::int64_t; // 0: no key (or, as a parent, the top level)

struct StoredValue {
    std::wstring name;
    DWORD type = 0;
    std::string data;
};

struct SubtreeKey {
    KeyId id = 0;
    bool readDenied = false;
};

// What the rows a key path resolves to depend on: the connection, the commits of other
// processes and this process's own key creations and deletions. While the stamp stays equal,
// a path resolves to the same rows.
struct ResolutionStamp {
    std::uint64_t connection = 0;
    std::int64_t dataVersion = -1;
    std::uint64_t keyChanges = 0;

    bool operator==(const ResolutionStamp& other) const
    {
        return connection == other.connection && dataVersion == other.dataVersion && keyChanges == other.keyChanges;
    }
};

// The folded form of a name, as stored and compared.
std::string foldName(const std::wstring& name);

class Store {
public:
    // Takes the process's connection to the file (opening, creating and seeding it when needed;
    // one call of the process at a time) and begins the call's transaction: BEGIN IMMEDIATE for
    // a write, so that concurrent writers queue behind the busy timeout.
    explicit Store(bool write);
    // A store for one statement that is its own transaction (a read only): no BEGIN is run.
    struct SingleStatement {};
    explicit Store(SingleStatement);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // ERROR_SUCCESS while every statement so far has succeeded.
    LSTATUS status() const { return status_; }
    // Ends the transaction: commits when the call succeeded, rolls back otherwise. Returns the
    // result of the call, or the store's failure when one happened.
    LSTATUS finish(LSTATUS result);

    // The stamp of this transaction; false when it cannot be read (nothing should be reused).
    bool resolutionStamp(ResolutionStamp& stamp);
    // A stricter stamp, cheap to read once a statement has read the file in this transaction: its
    // version changes with every commit, this process's own included.
    bool commitStamp(ResolutionStamp& stamp);

    KeyId child(KeyId parent, const std::wstring& name);
    KeyId createChild(KeyId parent, const std::wstring& name);
    // Names of the direct subkeys, in enumeration order.
    std::vector<std::wstring> childNames(KeyId key);
    bool hasChildren(KeyId key);
    bool readDenied(KeyId key);
    void setReadDenied(KeyId key, bool denied);

    std::optional<StoredValue> value(KeyId key, const std::wstring& name);
    // The value, and the commit stamp of the snapshot it was read in. False on failure.
    bool stampedValue(KeyId key, const std::wstring& name, ResolutionStamp& stamp, std::optional<StoredValue>& value);
    // Every value of the key, in enumeration order.
    std::vector<StoredValue> values(KeyId key);
    void setValue(KeyId key, const std::wstring& name, DWORD type, const std::string& data);
    bool deleteValue(KeyId key, const std::wstring& name);

    // Every key below the given one (not the key itself).
    std::vector<SubtreeKey> descendants(KeyId key);
    // Removes the keys with their values.
    void deleteKeys(const std::vector<KeyId>& keys);
    void deleteValues(KeyId key);

private:
    struct Connection;
    static Connection& connection();
    static StatementCache& cache();
    bool attach();
    bool reconnect(const std::string& path);
    bool initialise(std::chrono::steady_clock::time_point deadline);
    void enableWriteAheadLog(std::chrono::steady_clock::time_point deadline);
    bool execute(const char* sql);
    void fail(const char* what);

    std::unique_lock<std::mutex> lock_;
    sqlite3* db_ = nullptr;
    bool write_ = false;
    bool open_ = false; // a transaction is open
    LSTATUS status_ = ERROR_SUCCESS;
};

} // namespace standin::registry
