// Creating a sync folder on the server.
#include <spdlog/spdlog.h>

#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/network/SyncDiskCall.h"
#include "Corvane/src/network/SyncDiskRequests.h"

namespace qm {
namespace {

// POSTed without a query, so the signature travels only in the request headers; the body carries
// the folder name, and both the request body and the reply text are logged with these lines.
constexpr SyncDiskCall kCreateDirCall{"syncCreateDir",
                                      "/api/restful/goapi/v1/sync-disk/create/sync-dir",
                                      true,
                                      false,
                                      "Request create sandbox: {}",
                                      "Response create sandbox: {}",
                                      "Create sandbox response is empty.",
                                      "Create sandbox request failed.{}"};

// Reads the created folder from the reply's "data"; a missing or mistyped member throws a json
// exception that the caller catches. type is fixed at 1 instead of being read, and size keeps its
// default.
fileInfo_t createdRecord(const nlohmann::json& data)
{
    fileInfo_t record;
    record.filename = data.at("fileName").get<std::string>();
    record.fileId = data.at("fileId").get<std::int64_t>();
    record.type = 1;
    record.createAt = data.at("createAt").get<std::string>();
    record.updateAt = data.at("updateAt").get<std::string>();
    return record;
}

} // namespace

void SyncDiskRequests::requestSyncCreateDir(const std::string& name, const std::function<void(const fileInfo_t&)>& callback)
{
    const std::optional<std::string> text = sendSyncDiskCall(kCreateDirCall, {}, syncDiskBody({{"dirName", name}}));
    if (!text)
        return;
    const std::optional<nlohmann::json> reply = readSyncDiskReply(*text, "Create sandbox response is invalid.");
    if (!reply)
        return;
    // A numeric code other than 0 is the service refusing. The callback never runs on this or any
    // earlier failure, so the caller hears nothing when the folder is not created.
    if (replyCode(*reply) != 0) {
        noteRefusal();
        spdlog::error("create syncDir response: {}", replyMessage(*reply));
        return;
    }
    fileInfo_t record;
    try {
        record = createdRecord(reply->at("data"));
    } catch (const nlohmann::json::exception& error) {
        spdlog::error("Create sandbox response is invalid. {}", error.what());
        return;
    }
    callback(record);
}

} // namespace qm
