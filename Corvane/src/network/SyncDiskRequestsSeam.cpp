// SEAM, removed when the sync-disk requests land: definitions of the declared requests so that
// the engine links before them. Each one only logs that it was called.
#include <spdlog/spdlog.h>

#include "Corvane/src/network/SyncDiskRequests.h"

namespace qm {

void SyncDiskRequests::requestSyncFileList(std::int64_t, std::int64_t,
                                           const std::function<void(const std::list<fileInfo_t>&, const std::int64_t&)>&)
{
}

void SyncDiskRequests::requestSyncFileDelete(std::list<FileChangeEvent>& events)
{
    std::string paths;
    for (const FileChangeEvent& event : events)
        paths += (paths.empty() ? "" : "|") + event.path;
    spdlog::warn("[seam] requestSyncFileDelete {}", paths);
}

void SyncDiskRequests::requestSyncFileRename(const std::string& path)
{
    spdlog::warn("[seam] requestSyncFileRename {}", path);
}

void SyncDiskRequests::requestSyncFileMove(SyncTask& task)
{
    spdlog::warn("[seam] requestSyncFileMove {} <- {}", task.path, task.secondPath);
}

void SyncDiskRequests::requestSyncCreateDir(const std::string&, const std::function<void(const fileInfo_t&)>&) {}

void SyncDiskRequests::requestSyncCheckDir(const std::string&, const std::function<void(const int&, const std::string&)>&) {}

void SyncDiskRequests::parseDeleteResponse(const std::string&, const std::list<FileChangeEvent>&) {}

void SyncDiskRequests::parseRenameResponse(const std::string&, const std::string&) {}

void SyncDiskRequests::parseMoveResponse(const std::string&, const SyncTask&) {}

} // namespace qm
