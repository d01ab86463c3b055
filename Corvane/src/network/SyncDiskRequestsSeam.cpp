// PLACEHOLDER until the sync-disk requests land: these two definitions send nothing. They log
// the request line with the body the real requests send, so that the change handler's callers
// can be followed. Delete this file when the real requests are merged.
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/network/SyncDiskRequests.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {

void NetworkManager::requestSyncFileDelete(std::list<FileChangeEvent>& events)
{
    nlohmann::json paths = nlohmann::json::array();
    for (const FileChangeEvent& event : events)
        paths.push_back(toForwardSlashes(SyncDataStore::getInstance()->serverPathFromLocalPath(event.path)));
    spdlog::info("Delete request: {}", nlohmann::json{{"filePathList", paths}}.dump());
}

void NetworkManager::requestSyncFileRename(const std::string& newPath)
{
    const nlohmann::json body{{"RequestSource", 1}, {"driveId", 0},
                              {"duplicate", 1},     {"fileId", SyncFileHandler::getPlaceholderFileId(newPath)},
                              {"fileName", getFileName(newPath)}, {"operatePlace", 1}};
    spdlog::info("Rename request: {}", body.dump());
}

} // namespace qm
