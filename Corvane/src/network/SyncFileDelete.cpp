// Telling the server about items deleted locally: the request names the items it is given and
// its reply is read (which items to name is weighed above it, syncfile/DeletesToSend).
#include <optional>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/network/SyncDiskCall.h"
#include "Corvane/src/network/SyncDiskRequests.h"

namespace qm {
namespace {

// POSTed with the body only, and the signature stays out of the query. The request body is logged;
// the reply text is not.
constexpr SyncDiskCall kDeleteCall{"syncFileDelete", "/api/restful/goapi/v1/sync-disk/file/delete", true, false,
                                   "Delete request: {}", nullptr, "Delete response is empty.",
                                   "Delete request failed.{}"};

} // namespace

// Names the items in event order. An item outside every sync folder goes as an empty string, and
// an empty list still sends an empty filePathList.
SyncDiskRequests::DeleteOutcome SyncDiskRequests::sendSyncFileDelete(const std::list<FileChangeEvent>& events)
{
    nlohmann::json paths = nlohmann::json::array();
    for (const FileChangeEvent& event : events)
        paths.push_back(serverPathOf(event.path));
    const std::optional<std::string> reply =
        sendSyncDiskCall(kDeleteCall, {}, syncDiskBody({{"filePathList", std::move(paths)}}));
    return reply ? parseDeleteResponse(*reply) : DeleteOutcome::Failed;
}

// Failed when no object with a numeric code reads, Refused for any nonzero code, and Deleted for
// 0. The raw reply is logged when the message is empty. Nothing beyond code and message is read.
SyncDiskRequests::DeleteOutcome SyncDiskRequests::parseDeleteResponse(const std::string& reply)
{
    const std::optional<nlohmann::json> object = readSyncDiskReply(reply, "Delete response is invalid.");
    if (!object)
        return DeleteOutcome::Failed;
    if (replyCode(*object) != 0) {
        noteRefusal();
        const std::string message = replyMessage(*object);
        if (message.empty())
            spdlog::error("error message is empty.delete response: {}", reply);
        else
            spdlog::error("delete response: {}", message);
        return DeleteOutcome::Refused;
    }
    return DeleteOutcome::Deleted;
}

} // namespace qm
