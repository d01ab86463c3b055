// Creating a sync folder "dirName" at the top level: 5074 when a sync folder of that name
// exists, 5075 when the user has as many as the limit allows.
#include "CommonPart/text/BoundedJson.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {
namespace {

// The checks run in order: a malformed body gives HTTP 400, an existing sync folder 5074, the
// limit 5075, and only then a clashing file 5003. So a user at the limit gets 5075 even when the
// name clashes. Only the total of a one-item page of syncFolders is used.
HttpReply createSyncDir(CloudContext& context, const CloudCall& call)
{
    const nlohmann::json body = qm::parseJsonOrDiscarded(call.request.body);
    if (!body.is_object() || !body.contains("dirName") || !body["dirName"].is_string())
        return jsonReply(400, 400, "bad body");
    const std::string name = body["dirName"].get<std::string>();
    std::optional<CloudItem> existing = context.tree.find(call.user, "/" + name);
    if (existing && existing->syncFolder)
        return jsonReply(200, 5074, "the sync folder exists");
    if (context.tree.syncFolders(call.user, {}, 1, 1).total >= context.switches.settings().syncFolderLimit)
        return jsonReply(200, 5075, "no more sync folders allowed");
    if (existing && existing->type != 1)
        return jsonReply(200, 5003, "a file of that name exists");
    // An existing plain folder is turned into a sync folder in place; otherwise a new folder is
    // added. A failed add or a failed mark gives 5003.
    std::optional<CloudItem> folder = existing ? existing : context.tree.add(call.user, "/" + name, 1);
    if (!folder || !context.tree.setSyncFolder(call.user, folder->id, true))
        return jsonReply(200, 5003, "the name is not allowed");
    context.figures.addHistory(call.user, {0, folder->id, folder->name, "/" + name, historyOperation("add"), 0, 1, {}});
    return jsonReply(200, 0, "success",
                     {{"fileName", folder->name},
                      {"fileId", folder->id},
                      {"createAt", folder->createAt},
                      {"updateAt", folder->updateAt}});
}

} // namespace

Endpoint createSyncDirEndpoint()
{
    return {"POST", kCreateSyncDirPath, kCreateSyncDirPath, false, createSyncDir};
}

} // namespace qm::localcloud
