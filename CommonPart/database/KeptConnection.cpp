#include "CommonPart/database/KeptConnection.h"

#include <sys/stat.h>
#include <unistd.h>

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
    ~ThreadConnection() { drop(); }

    Connection lend()
    {
        if (lent_)
            return Connection(openDatabase());
        FileIdentity current;
        const bool exists = current.read(sqliteFilePath(sharedDatabasePath()));
        if (db_ == nullptr || owner_ != ::getpid() || !exists || !(current == file_)) {
            drop();
            sqlite3* opened = openDatabase();
            // A file that is not there after the open (the open failed) is not kept.
            if (!file_.read(sqliteFilePath(sharedDatabasePath())))
                return Connection(opened);
            db_ = opened;
            owner_ = ::getpid();
        }
        lent_ = true;
        return Connection(db_, ConnectionCloser{true});
    }

    void handBack(sqlite3* db)
    {
        if (db != db_) {
            sqlite3_close(db);
            return;
        }
        lent_ = false;
        if (sqlite3_get_autocommit(db_) == 0)
            drop();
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

ThreadConnection& threadConnection()
{
    thread_local ThreadConnection connection;
    return connection;
}

} // namespace

Connection keptDatabase()
{
    return threadConnection().lend();
}

void ConnectionCloser::operator()(sqlite3* db) const
{
    if (kept)
        threadConnection().handBack(db);
    else
        sqlite3_close(db);
}

} // namespace qm::db
