// The sync-disk file requests of the network manager: list a cloud folder page by page,
// delete, rename and move items on the server after a local change, create a sync folder and
// ask whether a local folder may become one. None of them uses a member of the manager; they
// are static, callable through the manager or on their own. All but the check are synchronous
// libcurl requests on the calling thread; the check waits for its Qt reply in a local event
// loop, bounded by the check bound.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>

#include "Corvane/src/model/FileChangeEvent.h"
#include "Corvane/src/model/FileInfo.h"
#include "Corvane/src/model/SyncTask.h"

namespace qm {

class ServiceEntryLook;

class SyncDiskRequests {
public:
    // One page (from 1) of up to 1000 entries of the cloud folder: the entries with a file id,
    // in reply order, and the folder's total. Called at most once, not at all on a failure.
    static void requestSyncFileList(std::int64_t folderId, std::int64_t page,
                                    const std::function<void(const std::list<fileInfo_t>&, const std::int64_t&)>& callback);
    // Tells the server that the items were deleted locally; on success their rows go. Only
    // items with a row under exactly that path, whose version the service still holds, are
    // named; a newer version comes back locally. A refused batch is sent again item by item.
    static void requestSyncFileDelete(std::list<FileChangeEvent>& events);
    // The same, on the listings a caller has already read to weigh the items.
    static void requestSyncFileDelete(std::list<FileChangeEvent>& events, ServiceEntryLook& look);
    // Tells the server the new name of the placeholder at the path; nothing for an item
    // without a cloud id. Over a synced file whose version the service still holds, that file
    // is deleted first; over one the service changed, or over a name another item of the
    // service holds (the service refuses it), the item moves aside as a conflict copy.
    static void requestSyncFileRename(const std::string& path);
    // Renames the item of that id on the service to the path's name, and its row to the path;
    // nothing is weighed (the item may stand elsewhere: a free temporary name of a planned swap).
    // False when the service refused the name.
    static bool renameOnService(std::int64_t fileId, const std::string& path);
    // Moves the item at task.path (old path task.secondPath) below the folder that now holds it,
    // under its new name, replacing a synced file there as a rename does.
    static void requestSyncFileMove(SyncTask& task);
    // Creates a sync folder of that name; the callback gets its record, only on success.
    static void requestSyncCreateDir(const std::string& name, const std::function<void(const fileInfo_t&)>& callback);
    // Whether the folder may become a sync folder: the callback runs exactly once, before the
    // call returns, with 0, 6001, -1 or the service's own refusal code and its message.
    static void requestSyncCheckDir(const std::string& path,
                                    const std::function<void(const int&, const std::string&)>& callback);

private:
    enum class DeleteOutcome { Deleted, Refused, Failed };
    static DeleteOutcome sendSyncFileDelete(const std::list<FileChangeEvent>& events);
    static DeleteOutcome parseDeleteResponse(const std::string& reply, const std::list<FileChangeEvent>& events);
    // False when the service refused the name.
    static bool parseRenameResponse(const std::string& reply, const std::string& path);
    // The service's name of the moved item; nullopt when the move was refused.
    static std::optional<std::string> parseMoveResponse(const std::string& reply, const SyncTask& task);
    // Sends the move of the item of that id into the folder of task.path; the service's name of
    // the moved item, nullopt when the move went nowhere.
    static std::optional<std::string> moveOnService(const SyncTask& task, std::int64_t fileId);
    // After a refused move, another item of the service may hold the name in that folder (another
    // device made it meanwhile, its push lost or not yet here): that item keeps the name and
    // comes here, and the moved item becomes its conflict copy, still the same item, renamed on
    // the service where it stands and then moved. The moved name; nullopt when it is not that.
    static std::optional<std::string> moveAsConflictCopy(SyncTask& task, std::int64_t fileId);
    // The path a renamed or moved item takes over a synced file at its new path; empty when
    // nothing may be sent.
    static std::string takeReplacedName(const std::string& path, std::int64_t fileId);
};

} // namespace qm
