// The sync-disk delete: every server path of "filePathList" is removed with what lies below it.
// A path that names nothing refuses the whole request before anything is removed.
#include "CommonPart/text/BoundedJson.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {
namespace {

HttpReply deleteFiles(CloudContext& context, const CloudCall& call)
{
    const nlohmann::json body = qm::parseJsonOrDiscarded(call.request.body);
    if (!body.is_object() || !body.contains("filePathList") || !body["filePathList"].is_array())
        return jsonReply(400, 400, "bad delete body");
    std::vector<std::string> paths;
    for (const nlohmann::json& path : body["filePathList"]) {
        if (!path.is_string() || !context.tree.find(call.user, path.get<std::string>()))
            return jsonReply(200, 5004, "file not found: " + path.dump());
        paths.push_back(path.get<std::string>());
    }
    for (const std::string& path : paths) {
        if (const std::optional<CloudItem> item = context.tree.remove(call.user, path))
            context.figures.addHistory(call.user, {0, item->id, item->name, path, historyOperation("delete"), item->size, item->type, {}});
    }
    return jsonReply(200, 0, "success");
}

} // namespace

Endpoint fileDeleteEndpoint()
{
    return {"POST", kFileDeletePath, kFileDeletePath, false, deleteFiles};
}

} // namespace qm::localcloud
