/*
 * Keeps one SQLite connection per process to the machine root's registry.db, and wraps each
 * registry call in a Store that holds the process-wide mutex for its whole life, attaches to that
 * connection and opens a transaction. reconnect opens, sets up and seeds the file whenever the
 * path, the file's identity or the process has changed. The key and value methods run cached
 * statements; the first failing statement sets status_, after which every method returns at once
 * without touching the file. finish commits or rolls back, and the destructor rolls back any
 * transaction still open.
 */
#include "platform/registry/RegistryStore.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <spdlog/spdlog.h>

#include "platform/machine/MachineRoot.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStatements.h"
#include "platform/text/CodePages.h"

namespace standin::registry {
namespace {

constexpr int kBusyTimeoutMs = 30000;
// Setting up a connection (journal switch, tables, the user's hive) waits at most this long in
// all for other processes, so a file they hold in a state it cannot be set up in gives a clear
// error instead of a hang.
constexpr auto kSetUpWait = std::chrono::seconds(5);

using Clock = std::chrono::steady_clock;

// Key creations and deletions by this process (another process's show in the data version).
std::atomic<std::uint64_t> keyChanges{0};

// Remaining time before the deadline in milliseconds, clamped at 0, so a deadline already passed
// gives a busy timeout that does not wait.
int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// UNIQUE(parent, fold) and the (key, fold) primary key make names unique per parent whatever their
// ASCII case; the upsert in setValue relies on the second.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS reg_keys("
    " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
    " read_denied INTEGER NOT NULL DEFAULT 0, UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS reg_values("
    " key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL,"
    " data BLOB NOT NULL, PRIMARY KEY(key, fold));";

} // namespace

// Only ASCII letters are upper-cased, so L"Software" and L"SOFTWARE" both fold to "SOFTWARE",
// while every other character is compared exactly as written.
std::string foldName(const std::wstring& name)
{
    std::wstring folded = name;
    for (wchar_t& c : folded)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    return utf16ToUtf8(folded);
}

// The process keeps one connection to the file of the current machine root and lends it to
// one call at a time. It is opened again when the machine root or the file changes (a test's
// new machine) and in a child process after fork, which must not use its parent's connection.
struct Store::Connection {
    sqlite3* db = nullptr;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    pid_t process = 0;
    std::uint64_t serial = 0; // counts the connections this process opened
    StatementCache statements;

    // The stat check catches a file replaced or removed under the same path: a different device or
    // inode makes the connection stale even though the path matches.
    bool current(const std::string& wanted) const
    {
        struct stat st {};
        return db != nullptr && path == wanted && process == getpid() && ::stat(path.c_str(), &st) == 0 &&
               st.st_dev == device && st.st_ino == inode;
    }
    void drop()
    {
        // A connection opened by another process, the parent after fork, is only forgotten;
        // finalizing or closing it here would act on the parent's SQLite state.
        if (db != nullptr && process == getpid()) {
            statements.clear();
            sqlite3_close(db);
        } else {
            statements.abandon(); // a parent's connection is left alone
        }
        db = nullptr;
    }
};

namespace {

std::mutex& connectionMutex()
{
    static auto* mutex = new std::mutex(); // lives until the process ends
    return *mutex;
}

} // namespace

Store::Connection& Store::connection()
{
    static auto* shared = new Connection(); // lives until the process ends
    return *shared;
}

Store::Store(bool write) : lock_(connectionMutex()), write_(write)
{
    // open_ is set only when BEGIN succeeded, so the destructor rolls back only a transaction that
    // was really opened.
    if (attach() && execute(write_ ? "BEGIN IMMEDIATE" : "BEGIN"))
        open_ = true;
}

// No BEGIN is run, so each statement commits on its own and open_ stays false; the mutex is still
// held for the Store's life.
Store::Store(SingleStatement) : lock_(connectionMutex())
{
    attach();
}

// Takes the process's connection to the current file, opening it when needed.
bool Store::attach()
{
    Connection& shared = connection();
    const std::string path = machineFile("registry.db");
    if (!shared.current(path) && !reconnect(path))
        return false;
    db_ = shared.db;
    return true;
}

bool Store::reconnect(const std::string& path)
{
    Connection& shared = connection();
    shared.drop();
    // The new handle goes to db_ only; shared.db is set after set-up succeeds, so a failed set-up
    // leaves the shared connection empty and the next Store tries again.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        fail("open");
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    const Clock::time_point deadline = Clock::now() + kSetUpWait;
    // Every wait during set-up shares the one deadline, so the busy timeout here is what is left
    // of the five seconds.
    sqlite3_busy_timeout(db_, millisecondsUntil(deadline));
    struct stat st {};
    if (!initialise(deadline) || ::stat(path.c_str(), &st) != 0) {
        fail("set-up");
        const int code = sqlite3_errcode(db_);
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            spdlog::error("Registry store: {} could not be set up within {} s; another process holds it", path,
                          std::chrono::duration_cast<std::chrono::seconds>(kSetUpWait).count());
        // Statements prepared during initialise were cached against this handle in the shared
        // cache; they are finalized before the handle is closed.
        shared.statements.clear();
        sqlite3_close(db_);
        db_ = nullptr;
        open_ = false;
        return false;
    }
    // Once set up, ordinary calls wait up to 30 s for locks held by other processes.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    shared.db = db_;
    shared.path = path;
    shared.device = st.st_dev;
    shared.inode = st.st_ino;
    shared.process = getpid();
    // A new serial makes every stamp taken on an earlier connection differ from stamps taken on
    // this one.
    ++shared.serial;
    return true;
}

Store::~Store()
{
    // Ends a transaction left open by a Store dropped without finish, or by a COMMIT or ROLLBACK
    // that failed.
    if (open_)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Store::fail(const char* what)
{
    // Only the first failure is logged and kept; a Store that is not a write Store,
    // SingleStatement ones included, reports ERROR_CANTREAD.
    if (status_ == ERROR_SUCCESS) {
        spdlog::error("Registry store: {} failed: {}", what, db_ ? sqlite3_errmsg(db_) : "no connection");
        status_ = write_ ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

bool Store::execute(const char* sql)
{
    // After a failure no further statement runs, so a failed transaction never reaches COMMIT.
    if (status_ != ERROR_SUCCESS)
        return false;
    if (Statement(cache(), db_, sql).step() != SQLITE_DONE) {
        fail(sql);
        return false;
    }
    return true;
}

StatementCache& Store::cache()
{
    return connection().statements;
}

// Readers then never wait for a writer. The switch needs the file to itself and fails at once
// (instead of waiting) while another process is at it too: try until the set-up's deadline, and
// otherwise go on with the default journal, which works the same, only slower.
void Store::enableWriteAheadLog(std::chrono::steady_clock::time_point deadline)
{
    sqlite3_busy_timeout(db_, 0);
    bool switched = false;
    while (!(switched = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK) &&
           millisecondsUntil(deadline) > 0)
        usleep(10000);
    // Gives the rest of set-up whatever time is left before the deadline.
    sqlite3_busy_timeout(db_, millisecondsUntil(deadline));
    if (!switched)
        spdlog::warn("Registry store: write-ahead log not enabled: {}", sqlite3_errmsg(db_));
}

// Creates the tables and the fixed keys of a new file, and the current user's hive on the
// user's first call. Every creation here is idempotent, so processes racing on it agree.
bool Store::initialise(std::chrono::steady_clock::time_point deadline)
{
    if (!execute("PRAGMA synchronous=NORMAL"))
        return false;
    bool haveTables = false;
    {
        Statement tables(cache(), db_, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='reg_values'");
        haveTables = tables.step() == SQLITE_ROW && tables.integer(0) > 0;
    }
    const std::wstring user = currentUserKeyName();
    // Fast path: when the tables and the user's Software\Classes key already exist, nothing is
    // written and no write lock is taken; a failed lookup shows up in status_.
    if (haveTables && child(child(child(child(0, L"HKEY_USERS"), user), L"Software"), L"Classes") != 0)
        return status_ == ERROR_SUCCESS;
    // Only a file without tables, one just being created, gets the journal switch.
    if (!haveTables)
        enableWriteAheadLog(deadline);
    if (!execute("BEGIN IMMEDIATE"))
        return false;
    open_ = true;
    if (sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("schema");
    // createChild returns an existing row unchanged, so processes racing through this seeding end
    // with one row per key.
    const KeyId machine = createChild(0, L"HKEY_LOCAL_MACHINE");
    createChild(createChild(machine, L"SOFTWARE"), L"Classes");
    createChild(machine, L"SYSTEM");
    const KeyId users = createChild(0, L"HKEY_USERS");
    createChild(createChild(createChild(users, user), L"Software"), L"Classes");
    // If any earlier step failed, execute skips COMMIT and returns false, and open_ then stays
    // true.
    const bool ok = execute("COMMIT");
    open_ = !ok;
    return ok;
}

LSTATUS Store::finish(LSTATUS result)
{
    if (status_ == ERROR_SUCCESS && open_) {
        // A read Store always rolls back, as does any call whose result is not ERROR_SUCCESS.
        const bool commit = result == ERROR_SUCCESS && write_;
        execute(commit ? "COMMIT" : "ROLLBACK");
        // open_ stays true only when the COMMIT or ROLLBACK itself failed, leaving it to the
        // destructor.
        open_ = status_ != ERROR_SUCCESS;
    }
    return status_ != ERROR_SUCCESS ? status_ : result;
}

bool Store::resolutionStamp(ResolutionStamp& stamp)
{
    if (status_ != ERROR_SUCCESS)
        return false;
    // data_version changes when another connection commits but not on this connection's own
    // commits; keyChanges covers this process's key creations and deletions.
    Statement query(cache(), db_, "PRAGMA data_version");
    if (query.step() != SQLITE_ROW)
        return false;
    stamp = {connection().serial, query.integer(0), keyChanges.load()};
    return true;
}

KeyId Store::child(KeyId parent, const std::wstring& name)
{
    // The top-level key with an empty name is never looked up, so 0 keeps meaning no key.
    if (status_ != ERROR_SUCCESS || (parent == 0 && name.empty()))
        return 0;
    Statement query(cache(), db_, "SELECT id FROM reg_keys WHERE parent=?1 AND fold=?2");
    query.bind(1, parent).bind(2, foldName(name));
    const int rc = query.step();
    if (rc == SQLITE_ROW)
        return query.integer(0);
    if (rc != SQLITE_DONE)
        fail("key lookup");
    return 0;
}

KeyId Store::createChild(KeyId parent, const std::wstring& name)
{
    // An existing key comes back unchanged; after an earlier failure, existing is 0 and that is
    // returned.
    if (const KeyId existing = child(parent, name); existing != 0 || status_ != ERROR_SUCCESS)
        return existing;
    // The counter moves before the insert, so a stamp taken before this call never equals one
    // taken after it, whether or not the insert succeeds.
    ++keyChanges;
    Statement insert(cache(), db_, "INSERT INTO reg_keys(parent, name, fold) VALUES(?1, ?2, ?3)");
    insert.bind(1, parent).bind(2, utf16ToUtf8(name)).bind(3, foldName(name));
    if (insert.step() != SQLITE_DONE) {
        fail("key creation");
        return 0;
    }
    return sqlite3_last_insert_rowid(db_);
}

std::vector<std::wstring> Store::childNames(KeyId key)
{
    std::vector<std::wstring> names;
    if (status_ != ERROR_SUCCESS)
        return names;
    Statement query(cache(), db_, "SELECT name FROM reg_keys WHERE parent=?1 ORDER BY fold");
    query.bind(1, key);
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        names.push_back(utf8ToUtf16(query.text(0)));
    if (rc != SQLITE_DONE)
        fail("subkey listing");
    return names;
}

bool Store::hasChildren(KeyId key)
{
    if (status_ != ERROR_SUCCESS)
        return false;
    Statement query(cache(), db_, "SELECT 1 FROM reg_keys WHERE parent=?1 LIMIT 1");
    query.bind(1, key);
    const int rc = query.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail("subkey check");
    return rc == SQLITE_ROW;
}

bool Store::readDenied(KeyId key)
{
    if (status_ != ERROR_SUCCESS)
        return false;
    Statement query(cache(), db_, "SELECT read_denied FROM reg_keys WHERE id=?1");
    query.bind(1, key);
    const int rc = query.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail("key rights");
    // An id with no row reads as not denied.
    return rc == SQLITE_ROW && query.integer(0) != 0;
}

void Store::setReadDenied(KeyId key, bool denied)
{
    if (status_ != ERROR_SUCCESS)
        return;
    Statement update(cache(), db_, "UPDATE reg_keys SET read_denied=?2 WHERE id=?1");
    if (update.bind(1, key).bind(2, denied ? 1 : 0).step() != SQLITE_DONE)
        fail("key rights change");
}

std::optional<StoredValue> Store::value(KeyId key, const std::wstring& name)
{
    if (status_ != ERROR_SUCCESS)
        return std::nullopt;
    Statement query(cache(), db_, "SELECT name, type, data FROM reg_values WHERE key=?1 AND fold=?2");
    query.bind(1, key).bind(2, foldName(name));
    const int rc = query.step();
    if (rc == SQLITE_ROW)
        return StoredValue{utf8ToUtf16(query.text(0)), static_cast<DWORD>(query.integer(1)), query.text(2)};
    if (rc != SQLITE_DONE)
        fail("value lookup");
    return std::nullopt;
}

bool Store::stampedValue(KeyId key, const std::wstring& name, ResolutionStamp& stamp,
                         std::optional<StoredValue>& value)
{
    if (status_ != ERROR_SUCCESS)
        return false;
    Statement query(cache(), db_, "SELECT name, type, data FROM reg_values WHERE key=?1 AND fold=?2");
    query.bind(1, key).bind(2, foldName(name));
    const int rc = query.step(); // the statement's snapshot stays open until it is reset
    // commitStamp runs while the step's snapshot is still open, so the version belongs to the same
    // snapshot the value was read from.
    if ((rc != SQLITE_ROW && rc != SQLITE_DONE) || !commitStamp(stamp)) {
        fail("value lookup");
        return false;
    }
    value.reset();
    if (rc == SQLITE_ROW)
        value = StoredValue{utf8ToUtf16(query.text(0)), static_cast<DWORD>(query.integer(1)), query.text(2)};
    return true;
}

bool Store::commitStamp(ResolutionStamp& stamp)
{
    unsigned int version = 0;
    if (status_ != ERROR_SUCCESS ||
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
        return false;
    stamp = {connection().serial, static_cast<std::int64_t>(version), keyChanges.load()};
    return true;
}

std::vector<StoredValue> Store::values(KeyId key)
{
    std::vector<StoredValue> result;
    if (status_ != ERROR_SUCCESS)
        return result;
    Statement query(cache(), db_, "SELECT name, type, data FROM reg_values WHERE key=?1 ORDER BY fold");
    query.bind(1, key);
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        result.push_back({utf8ToUtf16(query.text(0)), static_cast<DWORD>(query.integer(1)), query.text(2)});
    if (rc != SQLITE_DONE)
        fail("value listing");
    return result;
}

void Store::setValue(KeyId key, const std::wstring& name, DWORD type, const std::string& data)
{
    if (status_ != ERROR_SUCCESS)
        return;
    // A value that exists keeps the spelling of its name, as on Windows.
    Statement upsert(cache(), db_,
                     "INSERT INTO reg_values(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                     " ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
    upsert.bind(1, key).bind(2, utf16ToUtf8(name)).bind(3, foldName(name)).bind(4, static_cast<std::int64_t>(type));
    upsert.bindBlob(5, data);
    if (upsert.step() != SQLITE_DONE)
        fail("value write");
}

bool Store::deleteValue(KeyId key, const std::wstring& name)
{
    if (status_ != ERROR_SUCCESS)
        return false;
    Statement remove(cache(), db_, "DELETE FROM reg_values WHERE key=?1 AND fold=?2");
    if (remove.bind(1, key).bind(2, foldName(name)).step() != SQLITE_DONE) {
        fail("value deletion");
        return false;
    }
    // True only when a row was removed; deleting a value that does not exist returns false without
    // failing the store.
    return sqlite3_changes(db_) > 0;
}

std::vector<SubtreeKey> Store::descendants(KeyId key)
{
    std::vector<SubtreeKey> result;
    if (status_ != ERROR_SUCCESS)
        return result;
    // The recursive query follows parent links from the key's children downwards, so the key
    // itself is not returned and no row order is imposed.
    Statement query(cache(), db_,
                    "WITH RECURSIVE below(id) AS (SELECT id FROM reg_keys WHERE parent=?1"
                    " UNION ALL SELECT k.id FROM reg_keys k JOIN below b ON k.parent=b.id)"
                    " SELECT k.id, k.read_denied FROM reg_keys k JOIN below b ON k.id=b.id");
    query.bind(1, key);
    int rc;
    while ((rc = query.step()) == SQLITE_ROW)
        result.push_back({query.integer(0), query.integer(1) != 0});
    if (rc != SQLITE_DONE)
        fail("subtree listing");
    return result;
}

void Store::deleteKeys(const std::vector<KeyId>& keys)
{
    // Counted once per call, before any deletion runs.
    ++keyChanges;
    for (KeyId key : keys) {
        if (status_ != ERROR_SUCCESS)
            return;
        // Each key loses its values before its own row; the loop stops at the first failure, and
        // the caller's finish then rolls back what was already deleted.
        deleteValues(key);
        Statement remove(cache(), db_, "DELETE FROM reg_keys WHERE id=?1");
        if (remove.bind(1, key).step() != SQLITE_DONE)
            fail("key deletion");
    }
}

void Store::deleteValues(KeyId key)
{
    if (status_ != ERROR_SUCCESS)
        return;
    Statement remove(cache(), db_, "DELETE FROM reg_values WHERE key=?1");
    if (remove.bind(1, key).step() != SQLITE_DONE)
        fail("value deletion");
}

} // namespace standin::registry
