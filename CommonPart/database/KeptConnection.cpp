#include "CommonPart/database/KeptConnection.h"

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
        if (db_ != nullptr && owner_ == ::getpid())
            sqlite3_close(db_);
        db_ = nullptr;
        file_ = FileIdentity();
    }

    sqlite3* db_ = nullptr;
    pid_t owner_ = 0;
    FileIdentity file_;
    bool lent_ = false;
};

// The calling thread's kept connections, by the database's Windows path.
std::map<std::string, ThreadConnection>& threadConnections()
{
    thread_local std::map<std::string, ThreadConnection> connections;
    return connections;
}

} // namespace

Connection keptConnection(const std::string& windowsPath, const ConnectionOpener& open)
{
    return threadConnections()[windowsPath].lend(windowsPath, open);
}

Connection keptDatabase()
{
    return keptConnection(sharedDatabasePath(), [] { return openDatabase(); });
}

void ConnectionCloser::operator()(sqlite3* db) const
{
    if (kept) {
        for (auto& [path, connection] : threadConnections())
            if (connection.handBack(db))
                return;
    }
    sqlite3_close(db);
}

} // namespace qm::db
