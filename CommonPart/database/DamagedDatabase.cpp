#include "CommonPart/database/DamagedDatabase.h"

#include <ctime>

#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"

namespace qm::db {
namespace {

// A look at a file another process may be writing waits this long for its lock.
constexpr int kCheckBusyTimeoutMs = 2000;

bool isDamageCode(int result)
{
    const int primary = result & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// SQLite's verdict on an open connection: true with the problem when the quick check fails
// for damage or reports anything but "ok".
bool quickCheckFails(sqlite3* db, std::string& problem)
{
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db, "PRAGMA quick_check;", -1, &statement, nullptr);
    bool damaged = isDamageCode(result);
    if (result == SQLITE_OK) {
        result = sqlite3_step(statement);
        if (result == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            damaged = text == nullptr || std::string(text) != "ok";
            if (damaged && text != nullptr)
                problem = text;
        } else {
            damaged = isDamageCode(result);
        }
    }
    if (damaged && problem.empty())
        problem = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return damaged;
}

std::string timeSuffix()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, ".damaged-%Y%m%d-%H%M%S", &local);
    return text;
}

bool moveFile(const std::string& from, const std::string& to)
{
    return MoveFileExW(utf8ToWide(from).c_str(), utf8ToWide(to).c_str(), 0) != FALSE;
}

} // namespace

bool isDamagedDatabase(const std::string& windowsPath, std::string& problem)
{
    problem.clear();
    if (!pathExists(windowsPath))
        return false;
    int result = SQLITE_OK;
    sqlite3* db = openConnection(windowsPath, SQLITE_OPEN_READWRITE, result);
    bool damaged = isDamageCode(result);
    if (damaged) {
        problem = lastDbError(db);
    } else if (result == SQLITE_OK) {
        sqlite3_busy_timeout(db, kCheckBusyTimeoutMs);
        damaged = quickCheckFails(db, problem);
    }
    sqlite3_close(db);
    return damaged;
}

std::string setDatabaseAside(const std::string& windowsPath)
{
    std::string target = windowsPath + timeSuffix();
    for (int number = 2; pathExists(target); ++number)
        target = windowsPath + timeSuffix() + "-" + std::to_string(number);
    if (!moveFile(windowsPath, target)) {
        spdlog::error("Set damaged database aside failed. {} {}", windowsPath, lastErrorText(GetLastError()));
        return {};
    }
    // A journal left beside a new file would be played into it: the journals go with their file.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        if (pathExists(windowsPath + suffix) && !moveFile(windowsPath + suffix, target + suffix))
            spdlog::error("Set damaged database aside failed. {}{}", windowsPath, suffix);
    return target;
}

} // namespace qm::db
