// The sync history and the history search: one page of the user's history, newest first.
#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {
namespace {

nlohmann::json historyEntry(const HistoryEntry& entry)
{
    return {{"id", entry.id},         {"fileId", entry.fileId}, {"filename", entry.filename},
            {"path", entry.path},     {"opType", entry.opType}, {"size", entry.size},
            {"type", entry.type},     {"time", entry.time}};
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
