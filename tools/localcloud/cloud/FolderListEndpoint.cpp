// The sync folder list (one page of the user's sync folders) and the search in the sync folders.
#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {
namespace {

// A search result also names its folder's path ("dirPath", "/" for a sync folder).
nlohmann::json folderEntry(CloudContext& context, const std::string& user, const CloudItem& item, bool search)
{
    const std::string path = context.tree.pathOf(user, item);
    nlohmann::json entry{{"fileId", item.id},         {"filename", item.name},   {"devicePath", path},
                         {"type", item.type},         {"size", item.size},       {"parentFileId", item.parentId},
                         {"etag", item.etag},         {"createAt", item.createAt}, {"updateAt", item.updateAt},
                         {"isLock", item.isLock}};
    if (search)
        entry["dirPath"] = path.substr(0, path.rfind('/')).empty() ? "/" : path.substr(0, path.rfind('/'));
    return entry;
}

HttpReply listFolders(CloudContext& context, const CloudCall& call)
{
    std::optional<Paging> paging = pagingOf(call.request);
    if (!paging)
        return jsonReply(400, 400, "bad paging");
    const std::string search = call.request.decodedQueryParam("searchData");
    ItemPage page = search.empty() ? context.tree.syncFolders(call.user, {}, paging->page, paging->pageSize)
                                   : context.tree.searchSynced(call.user, search, paging->page, paging->pageSize);
    nlohmann::json list = nlohmann::json::array();
    for (const CloudItem& item : page.items)
        list.push_back(folderEntry(context, call.user, item, !search.empty()));
    return pageReply(*paging, page.total, "fileInfoList", std::move(list));
}

} // namespace

Endpoint folderListEndpoint()
{
    return {"GET", kFolderListPath, kFolderListPath, false, listFolders};
}

} // namespace qm::localcloud
