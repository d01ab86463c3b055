// The program's databases looked at before the program reads anything from them: the shared
// database, the own change table beside it and the host configuration database it names. A
// damaged file is set aside beside itself (kept, never deleted) and the next open makes a fresh
// one. The sync roots' tables come back from the start's listing; the own change records of
// earlier runs are gone, so the start takes what it finds for the user's changes; the login
// values and the server addresses, which the outer client writes, are missing as at a first use
// until the user logs in again.
#include "Corvane/src/app/Brevan.h"

#include <QTimer>
#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/database/DamagedDatabase.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/store/OwnChangeTable.h"
#include "platform/win32.h"

namespace qm {

namespace {

// A database checked at start and what the user is told when it was set aside.
struct CheckedDatabase {
    std::string path;       // Windows form
    const char* caption;    // the message box's caption
    const char* held;       // what the file held, as the message names it
    bool loginNeeded;       // whether its values come back only with the next login
};

// Told once the event loop runs, so that the start does not wait for the answer.
void tellDatabaseSetAside(const CheckedDatabase& database, const std::string& keptAs)
{
    const std::string next = database.loginNeeded ? "请重新登录，登录后同步将继续" : "同步将继续";
    const std::string text = std::string("同步盘的") + database.held + "已损坏，已另存为 \"" + keptAs + "\" 并重建。"
                             + next + "，未同步的文件不会丢失。";
    const std::string caption = database.caption;
    QTimer::singleShot(0, [text, caption] {
        MessageBoxW(nullptr, utf8ToWide(text).c_str(), utf8ToWide(caption).c_str(), MB_OK | MB_ICONWARNING);
    });
}

// False when the file was found damaged (and set aside where it could be).
bool checkDatabase(const CheckedDatabase& database)
{
    std::string problem;
    if (database.path.empty() || !db::isDamagedDatabase(database.path, problem))
        return true;
    spdlog::error("Database file is damaged. {} {}", database.path, problem);
    const std::string keptAs = db::setDatabaseAside(database.path);
    if (keptAs.empty())
        return false;
    spdlog::error("Damaged database set aside as {}; a new database is made{}.", keptAs,
                  database.loginNeeded ? ", the login is needed again" : "");
    tellDatabaseSetAside(database, keptAs);
    return false;
}

} // namespace

void Brevan::checkDatabases()
{
    const bool sharedSound = checkDatabase({sharedDatabasePath(), "同步数据库已损坏", "数据库文件", true});
    checkDatabase({OwnChangeTable::databasePath(), "同步变更记录已损坏", "变更记录文件", false});
    // Named by the shared database: a fresh one names none until the next login.
    if (sharedSound)
        checkDatabase({getConfigValue(kHostConfigDbPathKey.c_str()), "服务器配置已损坏", "服务器配置文件", true});
}

} // namespace qm
