#include "CommonPart/database/KeptConnection.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "CommonPart/database/DatabaseNames.h"
#include "CommonPart/database/DatabaseOpen.h"

namespace qm::db {
namespace {

// The file a connection was opened on, told apart from a later file at the same path.
struct FileIdentity {
    std::string linuxPath;
    dev_t device = 0;
    ino_t inode = 0;

    bool read(const std::string& path)
    {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        linuxPath = path;
        device = info.st_dev;
        inode = info.st_ino;
        return true;
    }

    bool operator==(const FileIdentity& other) const
    {
        return linuxPath == other.linuxPath && device == other.device && inode == other.inode;
    }
};

class ThreadConnection {
public:
    ThreadConnection() = default;
    ThreadConnection(const ThreadConnection&) = delete;
    ThreadConnection& operator=(const ThreadConnection&) = delete;
    ~ThreadConnection() { drop(); }

    Connection lend(const std::string& windowsPath, const ConnectionOpener& open)
    {
        if (lent_)
            return Connection(open());
        FileIdentity current;
        const bool exists = current.read(sqliteFilePath(windowsPath));
        if (db_ == nullptr || owner_ != ::getpid() || !exists || !(current == file_)) {
            drop();
            sqlite3* opened = open();
            // A file that is not there after the open (the open failed) is not kept.
            if (!file_.read(sqliteFilePath(windowsPath)))
                return Connection(opened);
            db_ = opened;
            owner_ = ::getpid();
        }
        lent_ = true;
        return Connection(db_, ConnectionCloser{true});
    }

    // Null when `db` is not this one's lent connection.
    std::map<std::string, sqlite3_stmt*>* statementsOf(sqlite3* db)
    {
        return lent_ && db != nullptr && db == db_ ? &statements_ : nullptr;
    }

    // Kept for the connection's life, a bounded number: a connection that has prepared many
    // (one per table of many roots) starts again.
    bool prepareKept(const std::string& sql, sqlite3_stmt*& statement)
    {
        constexpr std::size_t kKeptStatements = 64;
        if (statements_.size() >= kKeptStatements)
            finalizeStatements();
        statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            statement = nullptr;
            return false;
        }
        statements_.emplace(sql, statement);
        return true;
    }

    // Null when `db` is not this one's lent connection.
    const FileIdentity* fileOf(sqlite3* db) const { return lent_ && db != nullptr && db == db_ ? &file_ : nullptr; }

    // False when the connection is not this one's.
    bool handBack(sqlite3* db)
    {
        if (db == nullptr || db != db_)
            return false;
        lent_ = false;
        if (sqlite3_get_autocommit(db_) == 0)
            drop();
        return true;
    }

private:
    // A connection opened before a fork belongs to the parent: the child leaves it alone.
    void drop()
    {
        if (db_ != nullptr && owner_ == ::getpid()) {
            finalizeStatements();
            sqlite3_close(db_);
        }
        statements_.clear();
        db_ = nullptr;
        file_ = FileIdentity();
    }

    void finalizeStatements()
    {
        for (const auto& [sql, statement] : statements_)
            sqlite3_finalize(statement);
        statements_.clear();
    }

    sqlite3* db_ = nullptr;
    pid_t owner_ = 0;
    FileIdentity file_;
    bool lent_ = false;
    std::map<std::string, sqlite3_stmt*> statements_; // by their SQL text
};

using ThreadConnections = std::map<std::string, ThreadConnection>;

// The kept connections of each thread, closed when the thread ends. A thread-local object with
// a destructor would keep a module that holds this code from being unloaded (its static
// objects, its log's last lines among them, would then never be destroyed), so a thread key
// does the closing; the key goes with the module (closing the connections of the thread that
// unloads it or ends the program), and connections of other threads still running then stay
// open until the process ends.
class ConnectionKey {
public:
    ConnectionKey() { valid_ = ::pthread_key_create(&key_, &ConnectionKey::closeAll) == 0; }
    ~ConnectionKey()
    {
        if (!valid_)
            return;
        // The thread that ends the program or unloads the module closes its own connections
        // here: a key's destructor never runs for it.
        closeAll(::pthread_getspecific(key_));
        ::pthread_setspecific(key_, nullptr);
        ::pthread_key_delete(key_);
        valid_ = false;
    }
    ConnectionKey(const ConnectionKey&) = delete;
    ConnectionKey& operator=(const ConnectionKey&) = delete;

    // The calling thread's connections; without a key (none could be made), a map that lives
    // as long as the thread is not kept, and every operation opens its own connection.
    ThreadConnections* current()
    {
        if (!valid_)
            return nullptr;
        auto* connections = static_cast<ThreadConnections*>(::pthread_getspecific(key_));
        if (connections == nullptr) {
            connections = new ThreadConnections();
            if (::pthread_setspecific(key_, connections) != 0) {
                delete connections;
                return nullptr;
            }
        }
        return connections;
    }

private:
    static void closeAll(void* connections) { delete static_cast<ThreadConnections*>(connections); }

    pthread_key_t key_{};
    bool valid_ = false;
};

ThreadConnections* threadConnections()
{
    static ConnectionKey key;
    return key.current();
}

} // namespace

Connection keptConnection(const std::string& windowsPath, const ConnectionOpener& open)
{
    ThreadConnections* connections = threadConnections();
    if (connections == nullptr)
        return Connection(open());
    return (*connections)[windowsPath].lend(windowsPath, open);
}

Connection keptDatabase()
{
    return keptConnection(sharedDatabasePath(), [] { return openDatabase(); });
}

bool keptStatement(sqlite3* db, const std::string& sql, sqlite3_stmt*& statement)
{
    ThreadConnections* connections = threadConnections();
    if (connections == nullptr)
        return false;
    for (auto& [path, connection] : *connections) {
        std::map<std::string, sqlite3_stmt*>* statements = connection.statementsOf(db);
        if (statements == nullptr)
            continue;
        const auto kept = statements->find(sql);
        if (kept != statements->end())
            statement = kept->second;
        else
            connection.prepareKept(sql, statement);
        return true;
    }
    return false;
}

bool keptFile(sqlite3* db, std::uint64_t& device, std::uint64_t& inode)
{
    ThreadConnections* connections = threadConnections();
    if (connections == nullptr)
        return false;
    for (const auto& [path, connection] : *connections) {
        const FileIdentity* file = connection.fileOf(db);
        if (file == nullptr)
            continue;
        device = static_cast<std::uint64_t>(file->device);
        inode = static_cast<std::uint64_t>(file->inode);
        return true;
    }
    return false;
}

void ConnectionCloser::operator()(sqlite3* db) const
{
    ThreadConnections* connections = kept ? threadConnections() : nullptr;
    if (connections != nullptr) {
        for (auto& [path, connection] : *connections)
            if (connection.handBack(db))
                return;
    }
    sqlite3_close(db);
}

} // namespace qm::db
