// The shared database looked at before the program reads anything from it. A damaged file is
// set aside beside itself (kept, never deleted) and the next open makes a fresh one: the sync
// roots' tables come back from the start's listing, and the login values, which the outer
// client writes, are missing as at a first use until the user logs in again.
#include "Corvane/src/app/Brevan.h"

#include <QTimer>
#include <spdlog/spdlog.h>

#include "CommonPart/database/DamagedDatabase.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"

namespace qm {

namespace {

const char kDamagedCaption[] = "同步数据库已损坏";

// Told once the event loop runs, so that the start does not wait for the answer.
void tellDatabaseSetAside(const std::string& keptAs)
{
    const std::string text = "同步盘的数据库文件已损坏，已另存为 \"" + keptAs
                             + "\" 并重建。请重新登录，登录后同步将继续，未同步的文件不会丢失。";
    QTimer::singleShot(0, [text] {
        MessageBoxW(nullptr, utf8ToWide(text).c_str(), utf8ToWide(kDamagedCaption).c_str(), MB_OK | MB_ICONWARNING);
    });
}

} // namespace

bool Brevan::checkSharedDatabase()
{
    const std::string path = sharedDatabasePath();
    std::string problem;
    if (!db::isDamagedDatabase(path, problem))
        return true;
    spdlog::error("Database file is damaged. {} {}", path, problem);
    const std::string keptAs = db::setDatabaseAside(path);
    if (keptAs.empty())
        return false;
    spdlog::error("Damaged database set aside as {}; a new database is made, the login is needed again.", keptAs);
    tellDatabaseSetAside(keptAs);
    return false;
}

} // namespace qm
