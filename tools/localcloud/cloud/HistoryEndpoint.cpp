// The sync history and the history search: one page of the user's history, newest first.
#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {
namespace {

// The keys the sync space window reads.
nlohmann::json historyEntry(const HistoryEntry& entry)
{
    return {{"fileName", entry.filename}, {"newFilePath", entry.path},          {"fileType", entry.type},
            {"fileId", entry.fileId},     {"createAt", entry.time},             {"operationType", entry.opType},
            {"size", entry.size}};
}

HttpReply listHistory(CloudContext& context, const CloudCall& call)
{
    std::optional<Paging> paging = pagingOf(call.request);
    if (!paging)
        return jsonReply(400, 400, "bad paging");
    HistoryPage page = context.figures.history(call.user, call.request.decodedQueryParam("searchData"), paging->page,
                                               paging->pageSize);
    nlohmann::json list = nlohmann::json::array();
    for (const HistoryEntry& entry : page.entries)
        list.push_back(historyEntry(entry));
    return pageReply(*paging, page.total, "infoList", std::move(list));
}

} // namespace

Endpoint historyEndpoint()
{
    return {"GET", kHistoryPath, kHistoryPath, false, listHistory};
}

} // namespace qm::localcloud
