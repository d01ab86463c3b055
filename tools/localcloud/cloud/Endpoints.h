// The endpoints the local cloud serves, one function per endpoint file, and their paths; the
// host configuration names the same paths.
#pragma once

#include <vector>

#include "tools/localcloud/cloud/Endpoint.h"

namespace qm::localcloud {

inline constexpr const char* kTrafficPath = "/api/restful/goapi/v1/sync-disk/traffic";
inline constexpr const char* kSpacePath = "/api/restful/goapi/v1/sync-disk/space";
inline constexpr const char* kFolderListPath = "/api/restful/goapi/v1/sync-disk/file/data";
inline constexpr const char* kHistoryPath = "/api/restful/goapi/v1/sync-disk/file/log";
inline constexpr const char* kUsagePath = "/api/pc/mountDiscMessage/umengPointData";
inline constexpr const char* kFileListPath = "/api/restful/goapi/v1/sync-disk/file/list";
inline constexpr const char* kFileDeletePath = "/api/restful/goapi/v1/sync-disk/file/delete";
inline constexpr const char* kFileRenamePath = "/api/file/rename";
inline constexpr const char* kFileMovePath = "/api/file/mod_pid";
inline constexpr const char* kCreateSyncDirPath = "/api/restful/goapi/v1/sync-disk/create/sync-dir";
inline constexpr const char* kCheckSyncDirPath = "/api/restful/goapi/v1/sync-disk/check/sync-dir";
inline constexpr const char* kDownloadPath = "/api/file/download";
// The address the download request hands out, and the location it redirects to.
inline constexpr const char* kDownloadRedirectPath = "/dl/redirect";
inline constexpr const char* kDownloadLocationPath = "/dl/file";
// The upload service (the login value "uploadHost" names this server).
inline constexpr const char* kUploadPath = "/svc/mount/upload";
inline constexpr const char* kStopUploadPath = "/svc/mount/stop";

Endpoint trafficEndpoint();
Endpoint spaceEndpoint();
Endpoint folderListEndpoint();
Endpoint historyEndpoint();
Endpoint usageEndpoint();
Endpoint fileListEndpoint();
Endpoint fileDeleteEndpoint();
Endpoint fileRenameEndpoint();
Endpoint fileMoveEndpoint();
Endpoint createSyncDirEndpoint();
Endpoint checkSyncDirEndpoint();
Endpoint downloadAddressEndpoint();
Endpoint downloadRedirectEndpoint();
Endpoint downloadLocationEndpoint();
Endpoint uploadEndpoint();
Endpoint stopUploadEndpoint();

std::vector<Endpoint> cloudEndpoints();

} // namespace qm::localcloud
