// The sync folder list and the folder search: one page of the user's sync folders.
#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {
namespace {

nlohmann::json folderEntry(const CloudItem& item)
{
    return {{"fileId", item.id},         {"filename", item.name},   {"type", item.type},
            {"size", item.size},         {"etag", item.etag},       {"createAt", item.createAt},
            {"updateAt", item.updateAt}, {"isLock", item.isLock}};
}

HttpReply listFolders(CloudContext& context, const CloudCall& call)
{
    std::optional<Paging> paging = pagingOf(call.request);
    if (!paging)
        return jsonReply(400, 400, "bad paging");
    ItemPage page = context.tree.syncFolders(call.user, call.request.decodedQueryParam("searchData"), paging->page,
                                             paging->pageSize);
    nlohmann::json list = nlohmann::json::array();
    for (const CloudItem& item : page.items)
        list.push_back(folderEntry(item));
    return pageReply(*paging, page.total, "fileInfoList", std::move(list));
}

} // namespace

Endpoint folderListEndpoint()
{
    return {"GET", kFolderListPath, kFolderListPath, false, listFolders};
}

} // namespace qm::localcloud
