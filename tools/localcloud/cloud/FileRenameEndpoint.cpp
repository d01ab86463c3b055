// The rename of an item known by "fileId" to "fileName"; signed in the query and the header.
#include "CommonPart/text/BoundedJson.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {
namespace {

HttpReply renameFile(CloudContext& context, const CloudCall& call)
{
    const nlohmann::json body = qm::parseJsonOrDiscarded(call.request.body);
    if (!body.is_object() || !body.contains("fileId") || !body["fileId"].is_number_integer()
        || !body.contains("fileName") || !body["fileName"].is_string())
        return jsonReply(400, 400, "bad rename body");
    const std::optional<CloudItem> item = context.tree.byId(call.user, body["fileId"].get<std::int64_t>());
    if (!item)
        return jsonReply(200, 5004, "file not found");
    // The tree renames by path, so the item's current path is built from its id first; no result,
    // meaning the name is taken or refused, gives body code 5003.
    const std::optional<CloudItem> renamed =
        context.tree.rename(call.user, context.tree.pathOf(call.user, *item), body["fileName"].get<std::string>());
    if (!renamed)
        return jsonReply(200, 5003, "the name is taken or not allowed");
    // The path is taken again from the renamed item, so the history records the new name.
    const std::string path = context.tree.pathOf(call.user, *renamed);
    context.figures.addHistory(call.user, {0, renamed->id, renamed->name, path, historyOperation("rename"), renamed->size, renamed->type, {}});
    // The dates go out beside Info under FormatCreateAt and FormatUpdateAt, not inside it.
    return jsonReply(200, 0, "success",
                     {{"Info", {{"FileId", renamed->id}, {"FileName", renamed->name}, {"Type", renamed->type}}},
                      {"FormatCreateAt", renamed->createAt},
                      {"FormatUpdateAt", renamed->updateAt}});
}

} // namespace

Endpoint fileRenameEndpoint()
{
    // Signed like the move: the auth-key is checked in the query and in the header.
    return {"POST", kFileRenamePath, kFileRenamePath, true, renameFile, true};
}

} // namespace qm::localcloud
