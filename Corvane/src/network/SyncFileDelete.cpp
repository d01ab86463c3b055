// Telling the server about items deleted locally.
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/network/SyncDiskCall.h"
#include "Corvane/src/network/SyncDiskRequests.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {
namespace {

constexpr SyncDiskCall kDeleteCall{"syncFileDelete", "/api/restful/goapi/v1/sync-disk/file/delete", true, false,
                                   "Delete request: {}", nullptr, "Delete response is empty.",
                                   "Delete request failed.{}"};
constexpr std::uint32_t kDirectoryAttribute = 0x10;

} // namespace

void SyncDiskRequests::requestSyncFileDelete(std::list<FileChangeEvent>& events)
{
    std::list<FileChangeEvent> sent;
    nlohmann::json paths = nlohmann::json::array();
    for (const FileChangeEvent& event : events) {
        FileChangeEvent local = event;
        local.path = toBackslashes(event.path);
        const std::string serverPath = serverPathOf(local.path);
        if (serverPath.empty()) {
            spdlog::error("Delete skipped, the path is outside every sync folder. path={}", local.path);
            continue;
        }
        paths.push_back(serverPath);
        sent.push_back(std::move(local));
    }
    if (sent.empty())
        return;
    const std::optional<std::string> reply =
        sendSyncDiskCall(kDeleteCall, {}, syncDiskBody({{"filePathList", std::move(paths)}}));
    if (reply)
        parseDeleteResponse(*reply, sent);
}

void SyncDiskRequests::parseDeleteResponse(const std::string& reply, const std::list<FileChangeEvent>& events)
{
    const std::optional<nlohmann::json> object = readSyncDiskReply(reply, "Delete response is invalid.");
    if (!object)
        return;
    if (replyCode(*object) != 0) {
        const std::string message = replyMessage(*object);
        if (message.empty())
            spdlog::error("error message is empty.delete response: {}", reply);
        else
            spdlog::error("delete response: {}", message);
        return;
    }
    for (const FileChangeEvent& event : events) {
        SyncTask task;
        task.kind = SyncTaskKind::ServerDelete;
        task.path = event.path;
        task.info.filename = getFileName(event.path);
        task.info.type = (event.attributes & kDirectoryAttribute) != 0 ? 1 : 0;
        SyncFileHandler::applyTaskResult(task, 0);
    }
}

} // namespace qm
