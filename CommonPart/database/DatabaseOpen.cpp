/*
 * Opens the SQLite files of the database folder under the common application-data folder:
 * brevan.db, syncEvent.db, and the host and client configuration databases at a caller's path.
 * Every opener goes through openConnection, which maps the Windows path and sets the busy
 * time-out. openDatabase and openEventDatabase first create the folder, owner-only when new.
 * execWithRetry, execLogged and the error helpers work on any connection these return.
 */
#include "CommonPart/database/DatabaseOpen.h"

#include <sys/stat.h>

#include <spdlog/spdlog.h>

#include "CommonPart/database/DatabaseNames.h"
#include "CommonPart/database/SqlRunner.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/paths/PathMapping.h"

namespace {

sqlite3* openAt(const std::string& windowsPath)
{
    // The open's status is dropped here; callers of openAt get the handle even when the open
    // failed.
    int result = SQLITE_OK;
    return openConnection(windowsPath, kDatabaseOpenFlags, result);
}

std::string databaseFolder()
{
    return wideToUtf8(getCommonAppDataPath()) + qm::db::kDatabaseFolderSuffix;
}

// Creates the database folder; a folder created here is readable by its owner only, as it
// holds the login values.
bool createDatabaseFolder(const std::string& folder)
{
    const bool existed = pathExists(folder);
    // The folder is sampled before creation so that only a folder made by this call has its mode
    // narrowed; an existing folder keeps its permissions.
    if (!createDirectories(folder))
        return false;
    if (!existed)
        ::chmod(standin::toLinuxPathUtf8(folder).c_str(), S_IRWXU);
    return true;
}

} // namespace

sqlite3* openConnection(const std::string& windowsPath, int flags, int& result)
{
    sqlite3* db = nullptr;
    result = sqlite3_open_v2(qm::db::sqliteFilePath(windowsPath).c_str(), &db, flags, nullptr);
    // SQLite can hand back a handle after a failed open, so the time-out is set on any non-null
    // handle.
    if (db != nullptr)
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

std::string sharedDatabasePath()
{
    // Every access of the shared database names it: the known folder it lies in is the same
    // for the whole process, and the folder is made when a connection opens it (openDatabase).
    static const std::string path = databaseFolder() + qm::db::kSharedDatabaseName;
    return path;
}

sqlite3* openDatabase()
{
    const std::string folder = databaseFolder();
    if (!createDatabaseFolder(folder))
        spdlog::error("Create database file path failed.{}", folder);
    const std::string path = folder + qm::db::kSharedDatabaseName;
    // A missing file is only logged: SQLITE_OPEN_CREATE in the flags lets the open below create
    // it.
    if (!pathExists(path))
        spdlog::error("Database file does't exist. {}", path);
    int result = SQLITE_OK;
    sqlite3* db = openConnection(path, kDatabaseOpenFlags, result);
    if (result != SQLITE_OK)
        spdlog::error("Open sql failed.{}", lastDbError(db));
    return db;
}

sqlite3* openEventDatabase()
{
    const std::wstring folder = getCommonAppDataPath() + utf8ToWide(qm::db::kDatabaseFolderSuffix);
    createDatabaseFolder(wideToUtf8(folder));
    return openAt(wideToUtf8(folder + utf8ToWide(qm::db::kEventDatabaseName)));
}

sqlite3* openHostConfigDatabase(const std::string& path)
{
    const std::string folder = getParentPath(path);
    if (!createDirectories(folder))
        spdlog::error("创建host config db文件夹失败: {}", folder);
    return openAt(path);
}

sqlite3* openElectronConfigDatabase(const std::string& path)
{
    const std::string folder = getParentPath(path);
    if (!createDirectories(folder))
        spdlog::error("创建elec config db文件夹失败: {}", folder);
    sqlite3* db = openAt(path);
    // WAL and NORMAL are applied on every open; execLogged does nothing on a null handle, so a
    // failed open skips them.
    execLogged(db, "PRAGMA journal_mode=WAL;");
    execLogged(db, "PRAGMA synchronous=NORMAL;");
    return db;
}

bool execWithRetry(sqlite3* db, std::string statement)
{
    for (int attempt = 0; attempt < qm::db::kWriteAttempts; ++attempt) {
        // The first statement must compile; then the whole text runs.
        sqlite3_stmt* first = nullptr;
        // Preparing the first statement rejects text that does not compile before sqlite3_exec
        // runs anything; the prepared statement is only a check and is finalized at once.
        const bool prepared = sqlite3_prepare_v2(db, statement.c_str(), -1, &first, nullptr) == SQLITE_OK;
        sqlite3_finalize(first);
        if (prepared && sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        // The wait also follows the last failed attempt, before false is returned.
        qm::db::retryWait();
    }
    return false;
}

void execLogged(sqlite3* db, const std::string& statement)
{
    if (db == nullptr)
        return;
    char* error = nullptr;
    if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        spdlog::error("sqlite exec failed, reason: {}", error != nullptr ? error : "sqlite3_exec failed");
    // sqlite3_free accepts the null left when exec succeeded.
    sqlite3_free(error);
}

std::string lastDbError(sqlite3* db)
{
    return db != nullptr ? std::string(sqlite3_errmsg(db)) : std::string();
}

std::wstring changeCountText(sqlite3* db)
{
    return db != nullptr ? utf8ToWide(std::to_string(sqlite3_changes(db))) : std::wstring();
}
