/*
 * Carries the common path of a sync-disk request. sendSyncDiskCall signs, bounds and sends a
 * request as its SyncDiskCall descriptor says and hands back the reply text. readSyncDiskReply,
 * replyCode and replyMessage then read the members every reply shares. syncDiskBody builds request
 * bodies, and serverPathOf turns a local path into the path the server knows. Callers send first,
 * then pass the text through readSyncDiskReply before calling replyCode, which relies on the
 * numeric code checked there.
 */
#include "Corvane/src/network/SyncDiskCall.h"

#include <spdlog/spdlog.h>

#include "CommonPart/database/HostConfig.h"
#include "CommonPart/http/HttpClient.h"
#include "CommonPart/text/BoundedJson.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/network/RequestFailure.h"
#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/network/ServiceAddresses.h"
#include "Corvane/src/network/TransferLimits.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/targets/SafeTargets.h"

namespace qm {

std::optional<std::string> sendSyncDiskCall(const SyncDiskCall& call, const std::string& query,
                                            const std::string& body)
{
    HttpClient client;
    const std::string authKey = NetworkManager::makeAuthKey(call.signedPath);
    NetworkManager::setRequestHeaders(client, authKey);
    applyStallBound(client);
    std::string url = peekHostApiByName(kCloudStorageDiskGroup, call.apiName);
    // With signatureInQuery the auth key becomes the whole query and the query argument is
    // dropped. Otherwise the query is appended as given, e.g. "?page=1&pageSize=1000&fileId=42"
    // for a file list.
    url += call.signatureInQuery ? "?auth-key=" + authKey : query;
    bool completed = false;
    if (call.post) {
        client.setUrl(url);
        completed = client.post(body, kConnectTimeoutMs);
    } else {
        completed = client.get(url, kConnectTimeoutMs);
    }
    if (call.requestLine != nullptr)
        spdlog::info(fmt::runtime(call.requestLine), body);
    // A transport failure and any status other than 200 both end here. The request line above is
    // written first either way.
    if (!completed || client.responseCode() != 200) {
        spdlog::error(fmt::runtime(call.failedLine), failureReason(client));
        noteFailure(client);
        return std::nullopt;
    }
    if (call.responseLine != nullptr)
        spdlog::info(fmt::runtime(call.responseLine), client.responseBody());
    if (client.responseBody().empty()) {
        spdlog::error(call.emptyLine);
        notePassingFailure();
        return std::nullopt;
    }
    return client.responseBody();
}

std::string serverPathOf(const std::string& localPath)
{
    // A local path is named to the server only when it really lies in a sync folder.
    const std::vector<std::string> roots = SyncDataStore::getInstance()->getSandboxRoots();
    if (!isSyncTarget(localPath, roots))
        return {};
    std::string path = SyncDataStore::serverPathFromLocalPath(roots, localPath);
    // e.g. "\Docs\a.txt" becomes "/Docs/a.txt".
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string syncDiskBody(const nlohmann::json& body)
{
    // ensure_ascii false keeps UTF-8 as it is. The replace handler puts U+FFFD in place of invalid
    // UTF-8 instead of throwing.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<nlohmann::json> readSyncDiskReply(const std::string& reply, const char* invalidLine)
{
    nlohmann::json object = qm::parseJsonOrDiscarded(reply);
    if (object.is_object() && object.contains("code") && object["code"].is_number())
        return object;
    spdlog::error("{} {}", invalidLine, reply);
    noteRefusal();
    return std::nullopt;
}

std::int64_t replyCode(const nlohmann::json& reply)
{
    return reply.at("code").get<std::int64_t>();
}

std::string replyMessage(const nlohmann::json& reply)
{
    const auto message = reply.find("message");
    return message != reply.end() && message->is_string() ? message->get<std::string>() : std::string();
}

} // namespace qm
