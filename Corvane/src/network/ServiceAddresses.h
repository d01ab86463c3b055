// Signed paths and host-configuration names of the cloud service's requests.
#pragma once

namespace qm {

// The host configuration group of the sync-disk requests.
inline constexpr const char* kCloudStorageDiskGroup = "cloudStorageDisk";

inline constexpr const char* kTrafficSignedPath = "/api/restful/goapi/v1/sync-disk/traffic";
inline constexpr const char* kSpaceSignedPath = "/api/restful/goapi/v1/sync-disk/space";
inline constexpr const char* kFileDataSignedPath = "/api/restful/goapi/v1/sync-disk/file/data";
inline constexpr const char* kFileLogSignedPath = "/api/restful/goapi/v1/sync-disk/file/log";

// Connection set-up limit of the libcurl requests.
inline constexpr long kConnectTimeoutMs = 30000;

} // namespace qm
