// Placeholders changed while the program was not running: compared with the rows the file
// tables hold for them, they become one plan of moves and renames (see RenamePlan.h); their
// changed bytes are uploaded after the start's listing.
#include <spdlog/spdlog.h>

#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/database/SqlRunner.h"
#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/offline/OfflineSyncScanner.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/RenamePlan.h"

void OfflineSyncScanner::syncChangedFiles(sqlite3* db, const ChangedItems& changed)
{
    RecordedRows rows;
    findPathFromAllTable(db, changed, rows);
    // Each item from where its row stands (a row may come from another folder's table: an item
    // that went to another sync folder is a move) to where it stands now. Changed bytes go up
    // after the start's listing (its scan of items not in sync), once the item stands where the
    // service now keeps it: sent from here, an item the service renamed meanwhile would go up as
    // a new one under its old name.
    std::vector<qm::RenameStep> steps;
    for (const auto& [id, row] : rows) {
        const auto local = changed.find(id);
        if (local != changed.end() && local->second != row.folder + row.filePath)
            steps.push_back({id, row.folder + row.filePath, local->second});
    }
    if (!offlineSyncQuit.load())
        qm::sendRenamePlan(std::move(steps));
}

void OfflineSyncScanner::findPathFromAllTable(sqlite3* db, const ChangedItems& changed, RecordedRows& rows)
{
    if (changed.empty())
        return;
    std::string ids;
    for (const auto& entry : changed)
        ids += (ids.empty() ? "" : ",") + std::to_string(entry.first);
    for (auto& entry : DirIterator(rootPath)) {
        if (entry.name() == "." || entry.name() == "..")
            continue;
        if (offlineSyncQuit.load())
            return;
        const std::string folder = SyncDataStore::getInstance()->getSandboxRoot(entry.path());
        const std::string table = sandboxObjectTableName(folder);
        if (folder.empty() || !tableExists(db, table))
            continue;
        // The ids are numbers made here; the table name is a digest.
        const std::string sql = "SELECT id, file_path, mtime FROM " + table + " WHERE id in (" + ids + ");";
        qm::db::SqlRows found;
        if (!qm::db::queryWithRetry(db, sql, {}, 1, found)) {
            spdlog::error("findPathFromAllTable(), sql -> {} : {}", sql, lastDbError(db));
            continue;
        }
        for (const qm::db::SqlRow& row : found)
            rows[row.at(0).integer] = RecordedRow{row.at(0).integer, row.at(1).text, row.at(2).text, folder};
    }
}

bool OfflineSyncScanner::tableExists(sqlite3* db, const std::string& name)
{
    qm::db::SqlRows rows;
    return qm::db::queryWithRetry(db, "SELECT name FROM sqlite_master WHERE type='table' AND name=?;", {name}, 1,
                                  rows) &&
           !rows.empty();
}
