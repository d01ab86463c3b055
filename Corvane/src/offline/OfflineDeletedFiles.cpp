// Files deleted while the program was not running, found in the change journal and confirmed by
// the file table, are held through the start's listing and then deleted on the server in one
// request, as far as the service still holds what their rows name.
#include <ctime>

#include <spdlog/spdlog.h>

#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/database/SqlRunner.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/journal/UsnVolumeJournal.h"
#include "Corvane/src/offline/OfflineSyncScanner.h"
#include "Corvane/src/offline/OwnRemovals.h"
#include "Corvane/src/store/SyncDataStore.h"

namespace {

constexpr std::uint32_t kDeleteOrNewName = USN_REASON_FILE_DELETE | USN_REASON_RENAME_NEW_NAME;
constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;

std::string nameOf(const UsnRecordInfo& record)
{
    const std::u16string name = record.name();
    return wideToUtf8(std::wstring(name.begin(), name.end()));
}

// The relative folder with its short components in long form (the sync folder's own form too).
void longForms(const std::string& folder, std::string& relativeDir, std::string& absoluteFolder)
{
    absoluteFolder = folder;
    if (relativeDir.find('~') == std::string::npos)
        return;
    const std::string longDir = getLongPathName(getShortPathName(folder) + "\\" + relativeDir);
    const std::string longFolder = getLongPathName(folder);
    if (longDir.size() >= longFolder.size() + 1 && longDir.compare(0, longFolder.size(), longFolder) == 0) {
        absoluteFolder = longFolder;
        relativeDir = longDir.substr(longFolder.size() + 1);
    }
}

// "%Y-%m-%d %H:%M:%S": digits where the fields are, one separator between them.
bool isTimeText(const std::string& text)
{
    if (text.size() != 19)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        if (separator == (text[i] >= '0' && text[i] <= '9'))
            return false;
    }
    return true;
}

// The file's last removal (its deletion, or its name taken away) tells whose it was.
bool removedByEngine(const std::list<UsnRecordInfo>& records, const std::string& absoluteDir,
                     const qm::OwnRemovals& own)
{
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (it->reason & (USN_REASON_FILE_DELETE | USN_REASON_RENAME_OLD_NAME))
            return own.covers(absoluteDir + nameOf(*it), it->usn);
    }
    return false;
}

} // namespace

void OfflineSyncScanner::syncDeletedFiles(sqlite3* db, const std::string& folder)
{
    const std::string table = sandboxObjectTableName(SyncDataStore::getInstance()->getSandboxRoot(folder));
    if (!tableExists(db, table)) {
        spdlog::error("syncDeletedFiles: no such db table {}", table);
        return;
    }
    UsnVolumeJournal journal(folder.empty() ? 'C' : folder[0]);
    journal.setFolder(folder);
    journal.enumDeletedRecords();
    journal.filterRecords();
    const qm::OwnRemovals own = qm::OwnRemovals::load();
    for (const auto& [ref, records] : journal.records()) {
        if (offlineSyncQuit.load())
            return;
        std::wstring wideDir;
        journal.buildRelativeDir(wideDir, ref);
        std::string relativeDir = wideToUtf8(wideDir);
        std::string absoluteFolder;
        longForms(folder, relativeDir, absoluteFolder);
        // A file whose newest name exists was renamed, not deleted; one whose newest record
        // here took its name away left the folder (see UsnVolumeJournal::keepFilesUnderFolder);
        // one the engine removed on the service's word is never sent back, whatever row outlived it.
        const bool left = (records.back().reason & USN_REASON_RENAME_OLD_NAME) != 0;
        if ((!left && !hasUsnReason(records, kDeleteOrNewName)) ||
            pathExists(absoluteFolder + "\\" + relativeDir + nameOf(records.back())) ||
            removedByEngine(records, absoluteFolder + "\\" + relativeDir, own))
            continue;
        for (const UsnRecordInfo& record : records) {
            const std::string relative = relativeDir + nameOf(record);
            const std::string absolute = absoluteFolder + "\\" + relative;
            if (!pathExists(absolute) && !isTemporaryFile(relative) &&
                syncDeletedFileFromDB(db, table, relative, record.timeStamp))
                held.hold(absolute, SyncDataStore::getInstance()->getFileRecord(absolute));
            if (offlineSyncQuit.load())
                return;
        }
    }
    // A stop during the reading leaves the records incomplete: the position stays where it was.
    if (offlineSyncQuit.load())
        return;
    journal.clearRecords();
    positions.emplace_back(folder, journal.newestUsn());
}

void OfflineSyncScanner::sendDeletions()
{
    if (offlineSyncQuit.load())
        return;
    // The positions move past the deletions only once they were sent: a kill before, or a look
    // at the service that got no answer, leaves them to the next start.
    if (!held.send())
        return;
    const qm::OwnRemovals own = qm::OwnRemovals::load();
    for (const auto& [folder, usn] : positions) {
        setLatestUsn(folder, usn);
        own.forgetPassed(folder, usn);
    }
    positions.clear();
}

bool OfflineSyncScanner::syncDeletedFileFromDB(sqlite3* db, const std::string& table, const std::string& relativePath,
                                               std::int64_t recordTime)
{
    qm::db::SqlRows rows;
    if (!qm::db::queryWithRetry(db, "SELECT id, mtime FROM " + table + " WHERE file_path = ?", {"\\" + relativePath},
                                1, rows)) {
        spdlog::error("syncDeletedFileFromDB: {}", lastDbError(db));
        return false;
    }
    // A row with a time that cannot be read is doubtful data: nothing is deleted for it.
    if (rows.empty() || !isTimeText(rows.front().at(1).text))
        return false;
    const std::time_t rowTime = parseLocalTime(rows.front().at(1).text);
    const std::time_t deletedAt = static_cast<std::time_t>(recordTime / kFileTimeTicksPerSecond - kSecondsFrom1601To1970);
    // The row's time holds whole seconds: a row written in the second of the removal (a rename
    // the service took just before an editor removed its backup name) is the removed item's.
    return rowTime <= deletedAt;
}
