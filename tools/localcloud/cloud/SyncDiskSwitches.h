// Switches of the sync-disk endpoints that tests and the control interface set: short pages of
// the file list, entries without an id, the folders of the automatic backup that the check
// answers with, and the number of sync folders a user may have. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qm::localcloud {

struct SyncDiskSettings {
    // 0: pages as asked; else each page holds at most this many entries (page n starts at
    // entry (n - 1) * shortPage) while "total" stays the folder's whole count.
    std::int64_t shortPage = 0;
    // The first this many entries of each page are sent with "fileId" 0.
    std::int64_t zeroIdEntries = 0;
    // The check's "backupDiskDirList" (local Windows paths).
    std::vector<std::string> backupDirs;
    // Creating a sync folder beyond this many is refused with 5075.
    std::int64_t syncFolderLimit = 20;
};

class SyncDiskSwitches {
public:
    SyncDiskSettings settings() const;
    void set(const SyncDiskSettings& settings);

private:
    mutable std::mutex mutex_;
    SyncDiskSettings settings_;
};

} // namespace qm::localcloud
