// The sync engine's stateless operations on local items: the cloud identity of placeholders,
// tests against the registered sync roots, and making items in-sync placeholders together with
// their database rows. Paths are UTF-8 Windows-form text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <QDir>
#include <QStringList>

#include "Corvane/src/model/FileInfo.h"
#include "Corvane/src/model/SyncTask.h"

namespace qm {

class HeldDeletions;
class MadeItems;

// What became of an upload's reply on the disk and in the database.
enum class UploadApplied {
    Done,       // marked in sync and its row written (or nothing of it is the engine's to touch)
    Changed,    // the file changed since it was read: nothing marked or written
    NotWritten, // the mark or the row could not be written (a full disk, a database that cannot be written)
};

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
    // A usn (not 0) marks the item only while it still has that USN; false then when it changed.
    static bool createPlaceholder(const SyncTask& task, int unpopulated, std::int64_t usn = 0);
    // The bookkeeping after the server confirmed a local change or a server change was carried
    // out locally.
    static void applyTaskResult(const SyncTask& task, int unpopulated);
    // The bookkeeping after the service took an upload of the file as it was at `usn` (its USN
    // when the upload began): the file is marked in sync and its row written only while it is
    // still that file: nothing is marked or written when it changed since. A mark that fails for
    // another cause does not keep the row from being written.
    static UploadApplied applyUploadResult(const SyncTask& task, std::int64_t usn);

    // Local operations that carry out server changes; every path must lie in a sync root.
    // Clears the read-only attribute and adds owner write; true for a missing item.
    static bool setWritable(const std::string& path);
    // True when the item is gone or never existed; a folder goes with its content.
    static bool deleteLocal(const std::string& path);
    static bool deleteTree(const std::string& folder);
    // The service's delete: as deleteLocal, but a file holding a change the service does not
    // have stays (with the folders above it), loses its identity and goes up as a new item.
    static bool deleteForServer(const std::string& path);
    // The service deleted the sync folder itself (its tables are gone): as deleteForServer, but
    // what stays becomes plain items that are no longer synced and nothing goes up; a line and
    // the window's error state tell the user when files stay. False after a line when the
    // folder could not be removed.
    static bool deleteSyncFolderForServer(const std::string& root);
    // A file or an empty folder, inside a change the caller recorded as its own (a move).
    static bool deleteLocalFile(const std::string& path);
    // Fails for a missing source and for an existing other item at the new path.
    static bool renameLocal(const std::string& oldPath, const std::string& newPath);
    // Fails when the target exists.
    static bool copyLocalFile(const std::string& source, const std::string& target);
    // The server's move of task.secondPath to task.path: one rename on the same drive, else
    // the tree is made again at the new place with its cloud identities.
    static bool moveLocal(const SyncTask& task);

    // Scans of the cloud's folders and of the disk.
    //
    // Roots map sync folder ids to their local paths and are walked in id order. A fetch lists
    // each folder page by page (breadth first when recursive) and makes a placeholder with
    // its row for every entry; cancelFetchPlaceholders stops it between entries. The fetch at
    // start also removes what the service no longer holds (see GoneItems); the placeholders it
    // makes new are added to `made` when one is given (see MadeItems); the items `held` holds
    // back are left out (see HeldDeletions).
    static void fetchPlaceholders(std::map<std::int64_t, std::string> roots, bool recursive, bool atStart = false,
                                  MadeItems* made = nullptr, const HeldDeletions* held = nullptr);
    // A folder the platform asks to populate is fetched from then on, as any folder of the
    // service is (not recursive); given before a sync root is connected.
    static void answerFolderPopulation();
    // The recursive fetch after the push channel came back (see CatchUpListing): it removes what
    // the service no longer holds as the fetch at start does, and leaves out the items whose
    // deletion or rename by the user waits for the service's answer. True when every folder was
    // listed whole.
    static bool listMissedChanges(const std::map<std::int64_t, std::string>& roots);
    // Queues an upload for every item that is not an in-sync placeholder with an identity;
    // the items of `made` are taken as in sync unread. cancelUnsyncedScan stops it between
    // entries.
    static void scanUnsyncedFiles(std::map<std::int64_t, std::string> roots, const MadeItems* made = nullptr);
    // A start's pass: the recursive fetch at start (leaving out what `held` holds back), then
    // `afterListing`, then the scan, which takes what the fetch made new as in sync unread (see
    // MadeItems); `watched` when the monitor watched the roots before the pass began
    // (qm::monitorWatches).
    static void passAtStart(const std::map<std::int64_t, std::string>& roots, bool watched = false,
                            const HeldDeletions* held = nullptr, const std::function<void()>& afterListing = {});
    // Deletes the shortcuts of the sync folder that name no sync root of the current user.
    static void clearDirtyShortcuts();
    // Marks the items at the top of the sync folder that are neither sync folders nor shortcuts.
    static void markUnsupportedItems();
    // The in-sync placeholder files below the folder whose content is not (hydratable) or is
    // (dehydratable) on the disk; hidden items, temporary files and files directly in the sync
    // folder are left out.
    static void collectHydratable(QDir folder, QStringList& paths);
    static void collectDehydratable(QDir folder, QStringList& paths);
    // Switches the folder placeholder's on-demand population and stores it in its row.
    static bool setPopulation(const std::string& folder, bool onDemand);
};

} // namespace qm
