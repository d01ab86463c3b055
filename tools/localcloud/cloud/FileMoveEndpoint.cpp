// The move of the items of "fileIdList" into the folder "parentFileId" (0: the top level);
// signed in the query and the header. An unknown item or folder refuses the whole request.
#include "CommonPart/text/BoundedJson.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {
namespace {

// Capitalised keys, unlike the file list, for the Info array of the move reply.
nlohmann::json movedEntry(const CloudItem& item)
{
    return {{"FileId", item.id},           {"FileName", item.name},        {"Type", item.type},
            {"CreateAt", item.createAt},   {"UpdateAt", item.updateAt}};
}

// The server paths of the listed items; empty when one is unknown.
std::vector<std::string> itemPaths(CloudContext& context, const std::string& user, const nlohmann::json& list)
{
    std::vector<std::string> paths;
    for (const nlohmann::json& entry : list) {
        // An entry without FileId is looked up as id 0, and an entry that is not an object makes
        // value() throw a json exception, which serve turns into a 400.
        const std::optional<CloudItem> item = context.tree.byId(user, entry.value("FileId", std::int64_t{0}));
        if (!item)
            return {};
        paths.push_back(context.tree.pathOf(user, *item));
    }
    return paths;
}

HttpReply moveFiles(CloudContext& context, const CloudCall& call)
{
    const nlohmann::json body = qm::parseJsonOrDiscarded(call.request.body);
    if (!body.is_object() || !body.contains("fileIdList") || !body["fileIdList"].is_array()
        || !body.contains("parentFileId") || !body["parentFileId"].is_number_integer())
        return jsonReply(400, 400, "bad move body");
    const std::int64_t parentId = body["parentFileId"].get<std::int64_t>();
    const std::optional<CloudItem> parent = context.tree.byId(call.user, parentId);
    // All paths are taken before any move, so each item is moved from where it stood when the
    // request arrived.
    const std::vector<std::string> paths = itemPaths(context, call.user, body["fileIdList"]);
    // An empty fileIdList also yields no paths and is refused like an unknown item; parent 0 needs
    // no lookup because it names the top level.
    if ((parentId != 0 && (!parent || parent->type != 1)) || paths.empty())
        return jsonReply(200, 5004, "file not found");
    const std::string folderPath = parentId == 0 ? "/" : context.tree.pathOf(call.user, *parent);
    nlohmann::json info = nlohmann::json::array();
    for (const std::string& path : paths) {
        const std::optional<CloudItem> moved = context.tree.move(call.user, path, folderPath);
        // A refused move ends the loop, but items moved before it stay moved and their history is
        // already written.
        if (!moved)
            return jsonReply(200, 5003, "cannot move " + path);
        // The history gets the item's path after the move.
        context.figures.addHistory(
            call.user, {0, moved->id, moved->name, context.tree.pathOf(call.user, *moved), historyOperation("move"), moved->size, moved->type, {}});
        info.push_back(movedEntry(*moved));
    }
    return jsonReply(200, 0, "success", {{"Info", std::move(info)}});
}

} // namespace

Endpoint fileMoveEndpoint()
{
    // The two true values have the auth-key checked in the query and again in the header.
    return {"POST", kFileMovePath, kFileMovePath, true, moveFiles, true};
}

} // namespace qm::localcloud
