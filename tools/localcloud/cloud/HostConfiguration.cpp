/*
 * Builds the allHostConfig JSON that points a client at one base URL. Each row of the table pairs
 * a sync-disk api name with its endpoint path, and the loop joins that path to baseUrl under the
 * name. The same baseUrl is the only backup domain and the electron baseDomain.
 */
#include "tools/localcloud/cloud/HostConfiguration.h"

#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {
namespace {

struct ApiRow {
    const char* name;
    const char* path;
};

constexpr ApiRow kSyncDiskApis[] = {
    {"syncFileList", kFileListPath},       {"syncFileDelete", kFileDeletePath},
    {"syncFileRename", kFileRenamePath},   {"syncFileMove", kFileMovePath},
    {"syncCreateDir", kCreateSyncDirPath}, {"syncCheckDir", kCheckSyncDirPath},
    {"syncFlow", kTrafficPath},            {"syncSpace", kSpacePath},
    {"syncFolderList", kFolderListPath},   {"syncHistoryList", kHistoryPath},
    {"syncFileDownload", kDownloadPath},
};

} // namespace

nlohmann::json hostConfiguration(const std::string& baseUrl)
{
    nlohmann::json syncDisk = nlohmann::json::object();
    for (const ApiRow& row : kSyncDiskApis)
        syncDisk[row.name] = baseUrl + row.path;
    return {{"selectDomain", 0},
            {"backupDomain", nlohmann::json::array({baseUrl})},
            {"interfaceapi", {{"cloudStorageDisk", syncDisk}, {"electron", {{"baseDomain", baseUrl}}}}}};
}

} // namespace qm::localcloud
