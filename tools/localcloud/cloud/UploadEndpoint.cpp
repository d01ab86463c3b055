// The upload service: reads the file named by "absPath" (a Windows path of this machine, read
// through the machine root's drive mapping), stores it at "sandboxPath" and answers its id and
// etag. A file already there is replaced under its id; an existing folder is answered as is.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "CommonPart/text/BoundedJson.h"
#include "platform/paths/PathMapping.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {
namespace {

bool textMember(const nlohmann::json& body, const char* name)
{
    return body.contains(name) && body[name].is_string();
}

// Reads the whole file in binary. A file that cannot be opened, or a read error, gives no value;
// an empty file gives an empty string.
std::optional<std::string> readWhole(const std::string& linuxPath)
{
    std::ifstream in(linuxPath, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return content;
}

// A new path is added as a file, and an existing file is replaced through change, keeping its id.
// An existing folder at the path gives no value, which upload answers with code 5003.
std::optional<CloudItem> storeFile(CloudContext& context, const std::string& user, const std::string& path,
                                   const std::string& content)
{
    const std::optional<CloudItem> existing = context.tree.find(user, path);
    if (!existing)
        return context.tree.add(user, path, 0, content);
    return existing->type == 0 ? context.tree.change(user, path, content) : std::nullopt;
}

// An existing folder is answered as it is; a file at that path gives no value.
std::optional<CloudItem> storeFolder(CloudContext& context, const std::string& user, const std::string& path)
{
    const std::optional<CloudItem> existing = context.tree.find(user, path);
    if (!existing)
        return context.tree.add(user, path, 1);
    return existing->type == 1 ? existing : std::nullopt;
}

// Answers 400 for a malformed body. Otherwise it answers HTTP 200 with code 5002 for a sandbox
// path with no parts, 5004 for a missing or unmapped local file, 5005 for a read failure and 5003
// for a refused add or change. Success carries the item's id and etag.
HttpReply upload(CloudContext& context, const CloudCall& call)
{
    const nlohmann::json body = qm::parseJsonOrDiscarded(call.request.body);
    if (!body.is_object() || !textMember(body, "absPath") || !textMember(body, "sandboxPath"))
        return jsonReply(400, 400, "bad upload body");
    const std::string serverPath = body["sandboxPath"].get<std::string>();
    if (splitServerPath(serverPath).empty())
        return jsonReply(200, 5002, "bad sandbox path");
    // An empty mapping result means the Windows path has no Linux counterpart, and it is answered
    // as not found.
    const std::string local = standin::toLinuxPathUtf8(body["absPath"].get<std::string>());
    std::error_code error;
    if (local.empty() || !std::filesystem::exists(local, error))
        return jsonReply(200, 5004, "file not found");
    std::optional<CloudItem> item;
    // A directory stores only the folder item; its contents are not read or uploaded.
    if (std::filesystem::is_directory(local, error)) {
        item = storeFolder(context, call.user, serverPath);
    } else {
        const std::optional<std::string> content = readWhole(local);
        if (!content)
            return jsonReply(200, 5005, "file not readable");
        item = storeFile(context, call.user, serverPath, *content);
    }
    if (!item)
        return jsonReply(200, 5003, "the name is taken or not allowed");
    return jsonReply(200, 0, "success", {{"id", item->id}, {"etag", item->etag}});
}

} // namespace

Endpoint uploadEndpoint()
{
    return {"POST", kUploadPath, std::string("POST") + kUploadPath, false, upload};
}

} // namespace qm::localcloud
