// SEAM: stands in for the folder listing of the scans until it lands; removed on merge.
// It only reports each call, so the callers can be exercised.
#include <spdlog/spdlog.h>

#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {

void SyncFileHandler::fetchPlaceholders(std::map<std::int64_t, std::string> roots, bool recursive)
{
    for (const auto& [folderId, path] : roots)
        spdlog::warn("fetchPlaceholders seam: folderId={}, path={}, recursive={}", folderId, path, recursive);
}

} // namespace qm
