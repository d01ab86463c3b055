/*
 * Registers the local cloud's control routes on a RawServer: two GET routes report the cloud's
 * info and its accepted connections, and each entry of kRoutes becomes a POST route. Each POST
 * body is parsed leniently as JSON, must be an object, and goes to a handler that changes the
 * LocalCloud's tree, figures, faults, switches or notification channel. JSON type errors thrown
 * inside a handler become a 400 reply. Tree changes are applied first, then recorded in the
 * history and pushed over the channel. Every reply is built by answer.
 */
#include "tools/localcloud/cloud/ControlApi.h"

#include "tools/localcloud/cloud/Endpoint.h"
#include "tools/localcloud/cloud/LocalCloud.h"
#include "tools/localcloud/cloud/TreeChangePush.h"
#include "tools/localcloud/server/RawServer.h"

namespace qm::localcloud {
namespace {

using Body = nlohmann::json;

// Merges "ok", and "error" on failure, into extra; a null extra turns into an object here. Status
// is 200 on success and 400 on failure. Dumping with the replace handler turns invalid UTF-8 in
// names or error text into replacement characters instead of throwing.
HttpReply answer(bool ok, nlohmann::json extra = nlohmann::json::object(), const std::string& error = {})
{
    extra["ok"] = ok;
    if (!ok)
        extra["error"] = error;
    HttpReply reply;
    reply.status = ok ? 200 : 400;
    reply.headers.push_back({"Content-Type", "application/json"});
    reply.body = extra.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return reply;
}

nlohmann::json itemJson(const CloudItem& item)
{
    return {{"fileId", item.id}, {"filename", item.name}, {"type", item.type},   {"size", item.size},
            {"etag", item.etag}, {"createAt", item.createAt}, {"updateAt", item.updateAt}};
}

std::optional<CloudItem> addItem(LocalCloud& cloud, const std::string& user, const Body& body)
{
    // Absent members default to an empty path, a file rather than a folder, empty content and no
    // lock.
    const std::string path = body.value("path", "");
    const bool folder = body.value("folder", false);
    const bool syncFolder = body.value("syncFolder", false);
    // Only a folder of the top level can be a sync folder; refused before anything is added.
    if (syncFolder && (!folder || splitServerPath(path).size() != 1))
        return std::nullopt;
    std::optional<CloudItem> item = cloud.tree().add(user, path, folder ? 1 : 0, body.value("content", ""));
    // The item is added before it is marked because marking needs its id. If marking fails,
    // nullopt is returned, so the caller reports failure and pushes nothing.
    if (item && syncFolder && !cloud.tree().setSyncFolder(user, item->id, true, body.value("lock", false)))
        return std::nullopt;
    // The copy returned by add was taken before marking, so the flag is set on it here for the
    // reply and the push.
    if (item)
        item->syncFolder = syncFolder;
    return item;
}

// Dispatches on op, and each op reads only its own members: "content" for change, "name" for
// rename, "to" for move. An unknown op, like a failed tree call, yields nullopt.
std::optional<CloudItem> changeTree(LocalCloud& cloud, const std::string& user, const std::string& op, const Body& body)
{
    const std::string path = body.value("path", "");
    if (op == "add")
        return addItem(cloud, user, body);
    if (op == "change")
        return cloud.tree().change(user, path, body.value("content", ""));
    if (op == "rename")
        return cloud.tree().rename(user, path, body.value("name", ""));
    if (op == "move")
        return cloud.tree().move(user, path, body.value("to", ""));
    if (op == "delete")
        return cloud.tree().remove(user, path);
    return std::nullopt;
}

HttpReply treeChange(LocalCloud& cloud, const Body& body)
{
    const std::string user = cloud.account().userId;
    const std::string op = body.value("op", "");
    std::optional<CloudItem> item = changeTree(cloud, user, op, body);
    if (!item)
        return answer(false, {}, "tree change " + op + " of " + body.value("path", "") + " failed");
    // A deleted item has no place in the tree any more, so the request's path is used. For the
    // other ops the path is looked up after the change, so a rename or move reports the item's new
    // location.
    const std::string path = op == "delete" ? body.value("path", "") : cloud.tree().pathOf(user, *item);
    cloud.figures().addHistory(user, {0, item->id, item->name, path, historyOperation(op), item->size, item->type, {}});
    // The push gets both the resulting path and the path the request named, so a move or rename
    // can carry the old and the new location.
    cloud.push(treeChangePush(op, *item, path, body.value("path", "")));
    return answer(true, {{"item", itemJson(*item)}, {"path", path}});
}

HttpReply setFigures(LocalCloud& cloud, const Body& body, bool traffic)
{
    const std::string user = cloud.account().userId;
    const std::int64_t total = body.value("total", std::int64_t{0});
    const std::int64_t used = body.value("used", std::int64_t{0});
    // Missing "total" or "used" count as 0. Only a stored traffic change is pushed; space is
    // stored without a push.
    const bool set = traffic ? cloud.figures().setTraffic(user, total, used) : cloud.figures().setSpace(user, total, used);
    if (set && traffic)
        cloud.push(trafficPush(total, used));
    return answer(set, {}, "figures not stored");
}

HttpReply setFault(LocalCloud& cloud, const Body& body)
{
    Fault fault;
    // A fault needs a known kind name and a non-empty path. Status defaults to 200 and every other
    // member to zero or empty; an empty method is passed on as it is.
    if (!Fault::kindFromName(body.value("kind", ""), fault.kind) || body.value("path", "").empty())
        return answer(false, {}, "unknown fault kind or no path");
    fault.status = body.value("status", 200);
    fault.code = body.value("code", 0LL);
    fault.message = body.value("message", "");
    fault.body = body.value("body", "");
    fault.keepBytes = body.value("keep", std::size_t{0});
    fault.bytesPerSecond = body.value("rate", std::size_t{0});
    cloud.setFault(body.value("method", ""), body.value("path", ""), fault);
    return answer(true);
}

// Every switch not named keeps its default.
HttpReply setSyncDisk(LocalCloud& cloud, const Body& body)
{
    SyncDiskSettings settings;
    settings.shortPage = body.value("shortPage", std::int64_t{0});
    settings.zeroIdEntries = body.value("zeroIds", std::int64_t{0});
    settings.backupDirs = body.value("backupDirs", std::vector<std::string>());
    // The fallback is the default of a fresh SyncDiskSettings, not the value stored now.
    settings.syncFolderLimit = body.value("syncFolderLimit", settings.syncFolderLimit);
    // The whole settings object replaces the stored one, so values from an earlier call are not
    // kept.
    cloud.switches().set(settings);
    return answer(true);
}

// Faults of the notification channel; members left out stay as they are.
HttpReply setWssFault(LocalCloud& cloud, const Body& body)
{
    // get throws a JSON type error on a wrong type, which the route wrapper turns into a 400
    // reply. Members checked earlier may already have been applied by then.
    if (body.contains("refused"))
        cloud.wss().setRefused(body.at("refused").get<bool>());
    if (body.contains("dropAfter"))
        cloud.wss().setDropAfterFrames(body.at("dropAfter").get<std::size_t>());
    if (body.contains("silent"))
        cloud.wss().setSilent(body.at("silent").get<bool>());
    return answer(true);
}

using ControlHandler = HttpReply (*)(LocalCloud&, const Body&);

// The handler is a plain function pointer, so each lambda in kRoutes must capture nothing.
struct ControlRoute {
    const char* path;
    ControlHandler handler;
};

const ControlRoute kRoutes[] = {
    {"/control/tree", treeChange},
    {"/control/traffic", [](LocalCloud& cloud, const Body& body) { return setFigures(cloud, body, true); }},
    {"/control/space", [](LocalCloud& cloud, const Body& body) { return setFigures(cloud, body, false); }},
    {"/control/fault", setFault},
    {"/control/sync-disk", setSyncDisk},
    {"/control/wss-fault", setWssFault},
    {"/control/certificate",
     [](LocalCloud& cloud, const Body& body) {
         // "valid" defaults to true, so an empty body restores a valid certificate.
         cloud.setInvalidTls(!body.value("valid", true));
         return answer(true);
     }},
    // A hostile server's push: "message" goes out over the channel as it is.
    {"/control/push",
     [](LocalCloud& cloud, const Body& body) {
         if (!body.contains("message") || !body.at("message").is_object())
             return answer(false, nlohmann::json::object(), "\"message\" must be an object");
         cloud.push(body.at("message"));
         return answer(true);
     }},
    {"/control/clear-faults",
     [](LocalCloud& cloud, const Body&) {
         // Resets faults, TLS and the sync-disk switches to a default-constructed state; the
         // channel settings made by wss-fault are left as they are.
         cloud.clearFaults();
         cloud.setInvalidTls(false);
         cloud.switches().set({});
         return answer(true);
     }},
};

} // namespace

void addControlHandlers(RawServer& control, LocalCloud& cloud)
{
    // The handlers capture cloud by reference, so cloud must outlive the control server's use of
    // them.
    control.on("GET", "/control/info", [&cloud](const HttpRequest&) { return answer(true, cloud.info()); });
    control.on("GET", "/control/connections", [&cloud](const HttpRequest&) {
        return answer(true, {{"accepted", cloud.acceptedConnections()}});
    });
    for (const ControlRoute& route : kRoutes) {
        // The pointer is copied into the lambda, so the lambda does not depend on the loop
        // variable.
        ControlHandler handler = route.handler;
        control.on("POST", route.path, [&cloud, handler](const HttpRequest& request) {
            // An empty body counts as "{}", so handlers see their defaults. Parsing without
            // exceptions gives a discarded value for invalid JSON, which is not an object and is
            // refused below.
            const Body body = Body::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
            if (!body.is_object())
                return answer(false, {}, "the body is not a JSON object");
            // Only nlohmann exceptions are caught here; any other exception leaves the handler.
            try {
                return handler(cloud, body);
            } catch (const nlohmann::json::exception& error) {
                return answer(false, {}, error.what());
            }
        });
    }
}

} // namespace qm::localcloud
