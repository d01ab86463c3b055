// The sync engine's stateless operations on local items: the cloud identity of placeholders,
// tests against the registered sync roots, and making items in-sync placeholders together with
// their database rows. Paths are UTF-8 Windows-form text.
#pragma once

#include <cstdint>
#include <string>

#include "Corvane/src/model/FileInfo.h"
#include "Corvane/src/model/SyncTask.h"

namespace qm {

class SyncFileHandler {
public:
    SyncFileHandler() = delete;

    // The cloud file id of a placeholder; 0 for anything else, and for an identity shorter than
    // 8 bytes.
    static std::int64_t getPlaceholderFileId(const std::string& path);
    // The cloud file id of the folder holding the path: a sync folder's server id, 0 for the
    // main sync folder, else the folder placeholder's identity (0 when it has none).
    static std::int64_t getParentFileId(const std::string& path);

    // Against the sync roots of every provider registered for the current Windows user.
    static bool containsSyncRoot(const std::string& path);
    static bool isInSyncRoot(const std::string& path);
    // A system folder itself, or a folder beside one whose path begins with it.
    static bool isSystemFolder(const std::string& path);

    // A sync folder as the server lists it becomes a folder placeholder under the cache path
    // that the engine fills itself, with its two tables.
    static void createSandboxPlaceholder(const fileInfo_t& info);
    // The task's item becomes an in-sync placeholder (a missing one is created, filled on
    // demand); true when its row was written.
    static bool createTaskPlaceholder(const SyncTask& task);
    static void createPlaceholder(const SyncTask& task, int unpopulated);
    // The bookkeeping after the server confirmed a local change or a server change was carried
    // out locally.
    static void applyTaskResult(const SyncTask& task, int unpopulated);
};

} // namespace qm
