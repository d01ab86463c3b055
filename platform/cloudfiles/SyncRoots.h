// The sync-root registrations of the machine, kept in the machine root and shared by every
// process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/cloudfiles/CfTypes.h"

namespace standin {

struct SyncRootRecord {
    std::wstring windowsPath;  // as registered
    std::string linuxPath;     // resolved, without links
    std::string providerName;  // UTF-8
    std::string providerVersion;
    std::string providerId;    // "{XXXXXXXX-...}"
    int hydrationPolicy = 0;
    int populationPolicy = 0;
    DWORD inSyncPolicy = 0;
    std::uint64_t rootInode = 0;
};

nlohmann::json recordToJson(const SyncRootRecord& record);

// Adds a registration; an existing one for the same folder is replaced when update is set and
// refused (ERROR_ALREADY_EXISTS as HRESULT) otherwise. A folder inside or around another
// registered root is refused (ERROR_CLOUD_FILE_INVALID_REQUEST).
HRESULT storeSyncRoot(const SyncRootRecord& record, bool update);
// Removes the registration of a folder; ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT when there is none.
HRESULT removeSyncRoot(const std::string& linuxPath);
std::vector<SyncRootRecord> syncRoots();
// The registration whose folder is the path or holds it (the innermost one).
bool syncRootOf(const std::string& linuxPath, SyncRootRecord& record);

// Whether a Linux path is the folder or lies inside it.
bool pathWithin(const std::string& linuxPath, const std::string& folder);

} // namespace standin
