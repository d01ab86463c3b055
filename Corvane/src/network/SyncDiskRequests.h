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
#include <vector>

#include "Corvane/src/model/FileChangeEvent.h"
#include "Corvane/src/model/FileInfo.h"
#include "Corvane/src/model/SyncTask.h"

namespace qm {

class SyncDiskRequests {
public:
    // One page (from 1) of up to 1000 entries of the cloud folder: the entries with a file id,
    // in reply order, and the folder's total. Called at most once, not at all on a failure.
    static void requestSyncFileList(std::int64_t folderId, std::int64_t page,
                                    const std::function<void(const std::list<fileInfo_t>&, const std::int64_t&)>& callback);
    // Sends the delete of exactly these items, nothing weighed and nothing applied.
    enum class DeleteOutcome { Deleted, Refused, Failed };
    static DeleteOutcome sendSyncFileDelete(const std::list<FileChangeEvent>& events);
    // What became of a rename or move sent: confirmed, refused by the service (what a refusal
    // means is the caller's to weigh), or no usable answer.
    enum class SentOutcome { Done, Refused, Failed };
    // A rename's answer. Done: the service's record of the item under its new name.
    struct RenameReply {
        SentOutcome outcome = SentOutcome::Failed;
        fileInfo_t record;
    };
    // A move's answer. Done: the service's records of the moved item (none when the answer named
    // none). Refused: the service's message.
    struct MoveReply {
        SentOutcome outcome = SentOutcome::Failed;
        std::vector<fileInfo_t> records;
        std::string message;
    };
    // Renames the item of that id on the service to the path's name; nothing is weighed (the item
    // may stand elsewhere: a free temporary name of a planned swap). A refused name takes the item
    // out of sync with the service's message.
    static RenameReply renameOnService(std::int64_t fileId, const std::string& path);
    // Sends the move of the item of that id into the service folder `parentFileId` (the folder of
    // task.path; old path task.secondPath); nothing is weighed, nothing is marked on a refusal.
    static MoveReply moveOnService(const SyncTask& task, std::int64_t fileId, std::int64_t parentFileId);
    // Takes the item out of sync with the service's refusal as its Explorer state.
    static void markRefused(const std::string& path, const std::string& message);
    // Creates a sync folder of that name; the callback gets its record, only on success.
    static void requestSyncCreateDir(const std::string& name, const std::function<void(const fileInfo_t&)>& callback);
    // Whether the folder may become a sync folder: the callback runs exactly once, before the
    // call returns, with 0, 6001, -1 or the service's own refusal code and its message.
    static void requestSyncCheckDir(const std::string& path,
                                    const std::function<void(const int&, const std::string&)>& callback);

private:
    static DeleteOutcome parseDeleteResponse(const std::string& reply);
    static RenameReply parseRenameResponse(const std::string& reply, const std::string& path);
    static MoveReply parseMoveResponse(const std::string& reply, const SyncTask& task);
};

} // namespace qm
