// The sync-disk file list: one page of the items directly in a folder ("fileId"), with the
// folder's total. The switches can make pages short and send entries without an id.
#include <algorithm>

#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {
namespace {

// withoutId sends fileId 0 instead of the item's id, which listFiles asks for on the first
// zeroIdEntries entries of a page.
nlohmann::json fileEntry(const CloudItem& item, bool withoutId)
{
    return {{"filename", item.name},         {"type", item.type},   {"size", item.size},
            {"fileId", withoutId ? 0 : item.id}, {"createAt", item.createAt}, {"updateAt", item.updateAt},
            {"etag", item.etag}};
}

HttpReply listFiles(CloudContext& context, const CloudCall& call)
{
    std::optional<Paging> paging = pagingOf(call.request);
    const std::string folderText = call.request.queryParam("fileId");
    // The folder id must be decimal digits only, at most 19 of them, so std::stoll never sees a
    // sign, a space or a letter.
    if (!paging || folderText.empty() || folderText.find_first_not_of("0123456789") != std::string::npos
        || folderText.size() > 19)
        return jsonReply(400, 400, "bad paging or folder");
    const std::int64_t folderId = std::stoll(folderText);
    const std::optional<CloudItem> folder = context.tree.byId(call.user, folderId);
    // Type 1 marks a folder; an unknown id or a file's id gets body code 5004 with HTTP 200.
    if (!folder || folder->type != 1)
        return jsonReply(200, 5004, "folder not found");
    const SyncDiskSettings settings = context.switches.settings();
    // A positive shortPage caps the page size, and the offset uses the capped size too: shortPage
    // 3 with pageSize 50 gives three items per page, and page 2 starts at item 3.
    const std::int64_t size = settings.shortPage > 0 ? std::min(settings.shortPage, paging->pageSize) : paging->pageSize;
    const ItemPage page = context.tree.children(call.user, folderId, (paging->page - 1) * size, size);
    nlohmann::json list = nlohmann::json::array();
    for (const CloudItem& item : page.items)
        list.push_back(fileEntry(item, static_cast<std::int64_t>(list.size()) < settings.zeroIdEntries));
    return pageReply(*paging, page.total, "infoList", std::move(list));
}

} // namespace

Endpoint fileListEndpoint()
{
    return {"GET", kFileListPath, kFileListPath, false, listFiles};
}

} // namespace qm::localcloud
