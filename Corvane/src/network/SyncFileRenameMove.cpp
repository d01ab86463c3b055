// The rename and move requests of a placeholder, and their answers: a confirmed one's records go
// back to the caller, which applies them (syncfile/ServiceChanges.cpp), a refusal likewise, to be
// weighed there (syncfile/RenamesToSend.cpp).
// A refused rename takes the item out of sync with the server's message as its Explorer state.
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/network/SyncDiskCall.h"
#include "Corvane/src/network/SyncDiskRequests.h"

namespace qm {
namespace {

// Both calls POST a body and also carry the auth key as the query. Request bodies are logged;
// replies are not.
constexpr SyncDiskCall kRenameCall{"syncFileRename", "/api/file/rename", true, true, "Rename request: {}", nullptr,
                                   "Rename response is empty.", "Rename request failed.{}"};
constexpr SyncDiskCall kMoveCall{"syncFileMove", "/api/file/mod_pid", true, true, "Move request: {}", nullptr,
                                 "Move response is empty.", "Move request failed.{}"};
// Passed to markNotSupported as the icon of a refused rename.
constexpr int kRefusedIcon = 102;

// "FileName", "FileId" and "Type" of a confirmed item, with the local file's size.
fileInfo_t confirmedRecord(const nlohmann::json& info, const std::string& path)
{
    fileInfo_t record;
    record.filename = info.at("FileName").get<std::string>();
    record.fileId = info.at("FileId").get<std::int64_t>();
    record.type = info.at("Type").get<std::int32_t>();
    // The size comes from the local file at path, not from the reply.
    record.size = getFileSize(path);
    return record;
}

// The rename's record: the item from "data"."Info", its times from "data".
fileInfo_t renamedRecord(const nlohmann::json& data, const std::string& path)
{
    fileInfo_t record = confirmedRecord(data.at("Info"), path);
    // Rename times come from "data" under Format-prefixed names, unlike the move's per-entry
    // CreateAt and UpdateAt.
    record.createAt = data.at("FormatCreateAt").get<std::string>();
    record.updateAt = data.at("FormatUpdateAt").get<std::string>();
    return record;
}

// One record per entry of "data"."Info", all read before any is applied.
std::vector<fileInfo_t> movedRecords(const nlohmann::json& info, const std::string& path)
{
    std::vector<fileInfo_t> records;
    // A throw on any entry abandons the whole list, so the caller gets either every record or
    // none.
    for (const nlohmann::json& entry : info) {
        fileInfo_t record = confirmedRecord(entry, path);
        record.createAt = entry.at("CreateAt").get<std::string>();
        record.updateAt = entry.at("UpdateAt").get<std::string>();
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace

SyncDiskRequests::RenameReply SyncDiskRequests::renameOnService(std::int64_t fileId, const std::string& path)
{
    // fileId picks the item and only the name from getFileName(path) is sent, so the item keeps
    // its parent folder on the service.
    const nlohmann::json body{{"RequestSource", 1}, {"driveId", 0},     {"duplicate", 1},
                              {"fileId", fileId},   {"fileName", getFileName(path)},
                              {"operatePlace", 1}};
    const std::optional<std::string> reply = sendSyncDiskCall(kRenameCall, {}, syncDiskBody(body));
    // A send failure gives the default RenameReply: outcome Failed with an empty record.
    return reply ? parseRenameResponse(*reply, path) : RenameReply{};
}

SyncDiskRequests::RenameReply SyncDiskRequests::parseRenameResponse(const std::string& reply, const std::string& path)
{
    const std::optional<nlohmann::json> object = readSyncDiskReply(reply, "Rename response is invalid.");
    if (!object)
        return {};
    // A refusal marks the item before logging, which a move's refusal does not do, and returns no
    // record.
    if (replyCode(*object) != 0) {
        noteRefusal();
        const std::string message = replyMessage(*object);
        markRefused(path, message);
        spdlog::error("Rename response: {}", message);
        return {SentOutcome::Refused, {}};
    }
    try {
        // Done only when Info, its three members and both times all read. Any missing one gives
        // Failed, never a partial record.
        return {SentOutcome::Done, renamedRecord(object->at("data"), path)};
    } catch (const nlohmann::json::exception& error) {
        spdlog::error("Rename response is invalid. {}", error.what());
        return {};
    }
}

SyncDiskRequests::MoveReply SyncDiskRequests::moveOnService(const SyncTask& task, std::int64_t fileId,
                                                            std::int64_t parentFileId)
{
    // fileIdList is the one-element array [{"FileId": fileId}], matching fileNum 1.
    const nlohmann::json body{{"RequestSource", 1},
                              {"event", "fileMove"},
                              {"fileIdList", {{{"FileId", fileId}}}},
                              {"fileNum", 1},
                              {"operatePlace", 1},
                              {"parentFileId", parentFileId}};
    const std::optional<std::string> reply = sendSyncDiskCall(kMoveCall, {}, syncDiskBody(body));
    // The default MoveReply is Failed with no records and no message.
    return reply ? parseMoveResponse(*reply, task) : MoveReply{};
}

SyncDiskRequests::MoveReply SyncDiskRequests::parseMoveResponse(const std::string& reply, const SyncTask& task)
{
    std::vector<fileInfo_t> records;
    try {
        const std::optional<nlohmann::json> object = readSyncDiskReply(reply, "JSON parsing error:");
        if (!object)
            return {};
        if (replyCode(*object) != 0) {
            noteRefusal();
            const std::string message = replyMessage(*object);
            spdlog::error("Move response: {}", message);
            // The message travels back for the caller to weigh. Unlike a rename, the file is left
            // unmarked.
            return {SentOutcome::Refused, {}, message};
        }
        const nlohmann::json& info = object->at("data").at("Info");
        // A non-array Info is Failed, while an empty array is Done with no records.
        if (!info.is_array()) {
            spdlog::error("Info is not an array");
            return {};
        }
        // Every record takes its size from task.path, so all of them carry the same size.
        records = movedRecords(info, task.path);
    } catch (const nlohmann::json::exception& error) {
        spdlog::error("JSON parsing error: {}", error.what());
        return {};
    } catch (const std::exception& error) {
        spdlog::error("Error processing sync tasks: {}", error.what());
        return {};
    }
    return {SentOutcome::Done, std::move(records), {}};
}

void SyncDiskRequests::markRefused(const std::string& path, const std::string& message)
{
    CloudFiles::markNotSupported(path, 0, message, kRefusedIcon);
}

} // namespace qm
