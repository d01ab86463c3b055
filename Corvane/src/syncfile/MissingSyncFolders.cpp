/*
 * Tracks the sync folders found missing during this run in a process-wide set guarded by a mutex.
 * A per-folder configuration flag persists across starts, so the loss is logged once until the
 * folder returns. check updates both the set and the flag. isMissing reads the set, and show
 * copies it under the lock before emitting the error state for each folder.
 */
#include "Corvane/src/syncfile/MissingSyncFolders.h"

#include <mutex>
#include <set>

#include <QString>
#include <spdlog/spdlog.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/app/SignalStation.h"

namespace qm {
namespace {

std::mutex missingMutex;
std::set<std::string> missing;

// The configuration key that remembers, across starts, that the loss of the folder was told.
std::string toldKey(const std::string& folder)
{
    return "missingSyncFolderTold:" + folder;
}

} // namespace

bool MissingSyncFolders::check(const std::string& folder)
{
    const std::string key = toldKey(folder);
    if (isDirectory(folder)) {
        {
            std::lock_guard<std::mutex> lock(missingMutex);
            // Once the folder is present again it leaves the set and its flag is cleared, so a
            // later loss is logged again.
            missing.erase(folder);
        }
        // The flag is written only when it is set, so a folder that stays present costs no
        // configuration write.
        if (!getConfigValue(key.c_str()).empty())
            setConfigValue(key.c_str(), "");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(missingMutex);
        missing.insert(folder);
    }
    if (getConfigValue(key.c_str()).empty()) {
        spdlog::error("The local folder of a custom sync folder is missing: it is not synced until it is back, and "
                      "nothing of it is deleted on the service. {}",
                      folder);
        setConfigValue(key.c_str(), "1");
    }
    return true;
}

bool MissingSyncFolders::isMissing(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(missingMutex);
    return missing.count(folder) != 0;
}

void MissingSyncFolders::show()
{
    std::set<std::string> shown;
    {
        std::lock_guard<std::mutex> lock(missingMutex);
        // The copy lets the signals be emitted without holding the lock.
        shown = missing;
    }
    for (const std::string& folder : shown)
        emit SignalStation::getInstance()->signalsChangeSyncStateUI(SyncStateError, QString::fromStdString(folder));
}

} // namespace qm
