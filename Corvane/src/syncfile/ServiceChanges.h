// The user's deletes, renames and moves sent to the service as they stand, nothing weighed (what
// to send is weighed before, in DeletesToSend, RenamesToSend and RenamePlan), and what the service
// confirmed applied to the rows and placeholders here. The requests are SyncDiskRequests'.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/src/model/FileChangeEvent.h"
#include "Corvane/src/model/FileInfo.h"
#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/network/SyncDiskRequests.h"

namespace qm {

class ServiceChanges {
public:
    using DeleteOutcome = SyncDiskRequests::DeleteOutcome;
    using SentOutcome = SyncDiskRequests::SentOutcome;
    // A move's answer. Done: the item's name on the service, nullopt when the answer named none.
    // Refused: the service's message.
    struct Moved {
        SentOutcome outcome = SentOutcome::Failed;
        std::optional<std::string> name;
        std::string message;
    };

    // Deletes exactly these items on the service; on success their rows go.
    static DeleteOutcome deleteItems(const std::list<FileChangeEvent>& events);
    // Renames the item of that id on the service to the path's name, and its row to the path.
    static SentOutcome rename(std::int64_t fileId, const std::string& path);
    // Moves the item of that id into the folder of task.path (old path task.secondPath).
    static Moved move(const SyncTask& task, std::int64_t fileId);
    // The service's record of the item renamed to the path, applied as a confirmed answer is.
    static void applyRenamed(const std::string& path, fileInfo_t record);
    // The service's records of the item moved to task.path, applied as a confirmed answer is; the
    // item's name on the service, nullopt for none.
    static std::optional<std::string> applyMoved(std::vector<fileInfo_t> records, const SyncTask& task);
};

} // namespace qm
