// The synchronous sync folder list: the first page of the user's sync folders, as the window's
// "data" object or entry by entry to a callback on the calling thread.
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/database/HostConfig.h"
#include "CommonPart/http/HttpClient.h"
#include "CommonPart/text/BoundedJson.h"
#include "Corvane/src/network/FileInfoJson.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/network/RequestFailure.h"
#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/network/ServiceAddresses.h"
#include "Corvane/src/network/TransferLimits.h"

namespace qm {

namespace {

using FolderEntries = std::vector<std::pair<bool, fileInfo_t>>;

// Sends the signed GET of the first page (with `announce`, the URL is logged after it); false,
// with the failure line and the failure noted for the caller, unless the service answered with
// status 200.
bool getFolderListPage(HttpClient& client, bool announce)
{
    NetworkManager::setRequestHeaders(client, NetworkManager::makeAuthKey(kFileDataSignedPath));
    applyStallBound(client);
    const std::string url = peekHostApiByName(kCloudStorageDiskGroup, "syncFolderList") + "?page=1&pageSize=50";
    const bool completed = client.get(url, kConnectTimeoutMs);
    if (announce)
        spdlog::critical("Request sync folder: {}", url);
    if (completed && client.responseCode() == 200)
        return true;
    spdlog::error("Request sync folder failed.{}", failureReason(client));
    noteFailure(client);
    return false;
}

// The reply as a JSON object with a numeric "code"; false, with one error line, otherwise.
bool parseFolderReply(const std::string& body, nlohmann::json& reply)
{
    if (body.empty()) {
        spdlog::error("Sync folder response is empty.");
        return false;
    }
    reply = qm::parseJsonOrDiscarded(body);
    if (reply.is_object() && reply.contains("code") && reply["code"].is_number())
        return true;
    spdlog::error("Sync folder response is invalid.");
    return false;
}

// Every entry of "data"."fileInfoList", read before any is handed on; false, with one error
// line, when the list is missing or an entry does not read.
bool readFolderEntries(const nlohmann::json& reply, FolderEntries& entries)
{
    try {
        const nlohmann::json& list = reply.at("data").at("fileInfoList");
        if (!list.is_array())
            throw nlohmann::json::type_error::create(302, "fileInfoList is not an array", &list);
        for (const nlohmann::json& entry : list)
            entries.emplace_back(entry.value("isLock", false), fileInfoFromJson(entry));
        return true;
    } catch (const nlohmann::json::exception& error) {
        spdlog::error("Sync folder response is invalid. {}", error.what());
        return false;
    }
}

} // namespace

void NetworkManager::requestSyncFolderList()
{
    HttpClient client;
    nlohmann::json reply;
    if (!getFolderListPage(client, false) || !parseFolderReply(client.responseBody(), reply))
        return;
    if (reply["code"].get<std::int64_t>() != 0) {
        const nlohmann::json message = reply.value("message", nlohmann::json());
        spdlog::error("Sync folder response::{}", message.is_string() ? message.get<std::string>() : message.dump());
        return;
    }
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_object()) {
        spdlog::error("Sync folder response is invalid.");
        return;
    }
    emit signalSyncFolder(data->dump());
}

bool NetworkManager::requestSyncFolderList(const std::function<void(const bool&, const fileInfo_t&)>& callback)
{
    HttpClient client;
    if (!getFolderListPage(client, true))
        return false;
    spdlog::critical("Sync folder response: {}", client.responseBody());
    nlohmann::json reply;
    if (!parseFolderReply(client.responseBody(), reply))
        return false;
    if (const std::int64_t code = reply["code"].get<std::int64_t>(); code != 0) {
        spdlog::error("Error code:{}", code);
        return false;
    }
    FolderEntries entries;
    if (!readFolderEntries(reply, entries))
        return false;
    for (const auto& [isLock, info] : entries)
        callback(isLock, info);
    return true;
}

} // namespace qm
