// One page of a cloud folder's entries.
#include <spdlog/spdlog.h>

#include "Corvane/src/network/FileInfoJson.h"
#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/network/SyncDiskCall.h"
#include "Corvane/src/network/SyncDiskRequests.h"

namespace qm {
namespace {

// A GET whose query carries page, size and folder. Nothing is logged on success; only the empty
// and failed lines are written.
constexpr SyncDiskCall kFileListCall{"syncFileList", "/api/restful/goapi/v1/sync-disk/file/list", false, false,
                                     nullptr, nullptr, "File list response is empty.", "Request file list failed.{}"};
constexpr std::int64_t kFileListPageSize = 1000;
constexpr const char* kInvalidLine = "File list response is invalid.";

struct FileListPage {
    std::list<fileInfo_t> entries;
    std::int64_t total = 0;
};

// The page's entries with a file id and the total; nullopt, with one line, when the service
// refused or the reply does not read.
std::optional<FileListPage> readFileListPage(const nlohmann::json& reply)
{
    if (replyCode(reply) != 0) {
        noteRefusal();
        spdlog::error("Request file list failed:{}", replyMessage(reply));
        return std::nullopt;
    }
    FileListPage page;
    try {
        const nlohmann::json& list = reply.at("data").at("infoList");
        // Throwing here sends a non-array infoList into the same catch as a missing member, so
        // every unreadable shape gives nullopt.
        if (!list.is_array())
            throw nlohmann::json::type_error::create(302, "infoList is not an array", &list);
        for (const nlohmann::json& entry : list) {
            fileInfo_t info = fileInfoFromJson(entry);
            info.etag = entry.value("etag", std::string());
            // Entries without a file id are dropped with a line, so the page can hold fewer
            // entries than the reply listed.
            if (info.fileId != 0)
                page.entries.push_back(std::move(info));
            else
                spdlog::error("fileId=0.{}", info.filename);
        }
        // total is the service's figure, not the count kept. A missing total voids the whole page
        // even when every entry read.
        page.total = reply.at("data").at("total").get<std::int64_t>();
    } catch (const nlohmann::json::exception& error) {
        spdlog::error("{} {}", kInvalidLine, error.what());
        return std::nullopt;
    }
    return page;
}

} // namespace

void SyncDiskRequests::requestSyncFileList(
    std::int64_t folderId, std::int64_t page,
    const std::function<void(const std::list<fileInfo_t>&, const std::int64_t&)>& callback)
{
    // e.g. folderId 42 and page 2 give "?page=2&pageSize=1000&fileId=42".
    const std::string query = "?page=" + std::to_string(page) + "&pageSize=" + std::to_string(kFileListPageSize)
        + "&fileId=" + std::to_string(folderId);
    const std::optional<std::string> text = sendSyncDiskCall(kFileListCall, query);
    if (!text)
        return;
    const std::optional<nlohmann::json> reply = readSyncDiskReply(*text, kInvalidLine);
    if (!reply)
        return;
    // The callback runs only once every entry and the total have read. A failure at any step
    // returns without calling it.
    if (const std::optional<FileListPage> result = readFileListPage(*reply))
        callback(result->entries, result->total);
}

} // namespace qm
