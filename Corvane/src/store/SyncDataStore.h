// The engine's single entry to the per-sync-root tables: the root of a path, relative and
// server paths, the file rows of a root, and the cache path (the main sync folder) under its
// mutex. Paths are UTF-8 Windows-form text with backslashes.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CommonPart/database/SandboxRecords.h"
#include "CommonPart/database/SandboxTables.h"
#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/thread/SingletonInstance.h"

class SyncDataStore : public SingletonInstance<SyncDataStore> {
    friend class SingletonInstance<SyncDataStore>;

public:
    // Copies the login values and the cache path from brevanConfig; one error line per empty
    // value, none of them stops the program.
    void loadLoginInfo();

    std::string getCachePath();
    void setCachePath(const std::string& path);

    bool createSandboxTables(std::int64_t sandboxId, const std::string& root);
    bool dropSandboxTables(const std::string& root);
    // Whether the root's tables were made anew or dropped since the program started: its rows
    // then say nothing of what the service held before.
    bool tablesRemade(const std::string& root);
    // The id of the registered root whose path equals `root`; -1 when there is none or its id
    // text is not a decimal number.
    std::int64_t getSandboxId(const std::string& root);
    // The first registered root that is the path or a component-wise ancestor of it; empty
    // when none is.
    std::string getSandboxRoot(const std::string& path);
    // The registered roots in the order getSandboxRoot tries them, read once for many paths;
    // the database is listed again only when a root's tables were made or dropped, or the
    // file was replaced, since the last listing (by any thread or process).
    std::vector<std::string> getSandboxRoots();
    // getSandboxRoot over roots read before.
    static std::string sandboxRootAmong(const std::vector<std::string>& roots, const std::string& path);
    bool isSameSandbox(const std::string& a, const std::string& b);

    bool insertFileRecord(const SyncTask& task, int unpopulated);
    // A task's file and the population flag its row gets.
    struct PendingRecord {
        SyncTask task;
        int unpopulated = 0;
    };
    // The rows of many files, as insertFileRecord writes them, each root's rows in one
    // transaction; false when a row could not be written. The `populatedFolders` (local paths)
    // are marked populated as setUnpopulated(folder, 0) marks them, in their roots'
    // transactions, after the rows.
    bool insertFileRecords(const std::vector<PendingRecord>& records, const std::vector<std::string>& roots,
                           const std::vector<std::string>& populatedFolders = {});
    bool deleteFileRecord(const std::string& path, int dir);
    bool updateFileRecord(const SyncTask& task);
    // Moves the rows of task.secondPath (and below) to task.path; between two roots the rows
    // leave the source table and are stored under the destination's relative paths.
    bool moveFileData(const SyncTask& task);
    SandboxObject getFileRecord(const std::string& path);
    // The same over the registered roots read before.
    static SandboxObject getFileRecord(const std::string& path, const std::vector<std::string>& roots);
    // Whether a row other than the one of `path` holds the cloud file id, in any root; `holder`
    // names that row's local path.
    bool idHeldElsewhere(std::int64_t id, const std::string& path, std::string& holder);
    // The rows holding any of the ids in the roots read before: id -> (root, relative path),
    // each id's rows in the roots' order. One query per root for them all.
    using IdRows = std::multimap<std::int64_t, std::pair<std::string, std::string>>;
    static IdRows rowsOfIds(const std::vector<std::int64_t>& ids, const std::vector<std::string>& roots);
    // Whether a row of `rows` other than the one of `path` holds `id`; `holder` names the first
    // such row's local path.
    static bool heldElsewhere(const IdRows& rows, std::int64_t id, const std::string& path,
                              const std::vector<std::string>& roots, std::string& holder);
    bool setUnpopulated(const std::string& path, int value);
    // The rows of the root's item at `path` and below it (the root itself: all its rows); -1
    // when the table could not be read.
    std::int64_t countFileRecords(const std::string& root, const std::string& path);

    // The local path of a server path ("/S/a/b.txt"), only when it names an item inside a
    // registered root whose folder name is its first piece; empty for anything else.
    std::string localPathFromServerPath(const std::string& serverPath);
    // "\" + root folder name + relative path; empty outside every root.
    std::string serverPathFromLocalPath(const std::string& localPath);
    // The same over the registered roots read before.
    static std::string serverPathFromLocalPath(const std::vector<std::string>& roots, const std::string& localPath);

    // The path without the text of its root: "" for the root itself, else "\..." .
    static std::string relativePath(const std::string& root, const std::string& path);

private:
    SyncDataStore() = default;

    std::mutex cachePathMutex;
    std::string cachePath;
    std::mutex remadeMutex;
    std::set<std::string> remadeRoots;
    // The last listing of the roots and the stamp it was read after (see getSandboxRoots).
    std::mutex rootsMutex;
    std::optional<SandboxListStamp> rootsStamp;
    std::vector<std::string> rootNames;
};
