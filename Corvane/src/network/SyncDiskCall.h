// Sending a sync-disk request through libcurl and reading the common members of its reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace qm {

// What a request sends and the lines it logs; a line left null is not written.
struct SyncDiskCall {
    const char* apiName;
    const char* signedPath;
    bool post;
    // The signature also travels in the query ("?auth-key=").
    bool signatureInQuery;
    const char* requestLine;   // info, after sending, with the body
    const char* responseLine;  // info, once the status is read, with the reply text
    const char* emptyLine;     // error
    const char* failedLine;    // error, with the reason (failureReason)
};

// Sends the signed request (GET with the query, or POST with the body) with the connection
// bound and the stall bound; the reply text when the status is 200 and the text is not empty,
// otherwise nullopt after the call's line.
std::optional<std::string> sendSyncDiskCall(const SyncDiskCall& call, const std::string& query,
                                            const std::string& body = {});

// "/" + the sync folder's name + the path below it, with forward slashes ("/Docs/a.txt");
// empty outside every sync folder, by its text or by where it really lies (isSyncTarget).
std::string serverPathOf(const std::string& localPath);

// A request body: compact, members in name order, UTF-8 unescaped.
std::string syncDiskBody(const nlohmann::json& body);

// The reply as a JSON object with a numeric "code"; nullopt, with `invalidLine` and the reason
// logged, otherwise.
std::optional<nlohmann::json> readSyncDiskReply(const std::string& reply, const char* invalidLine);
std::int64_t replyCode(const nlohmann::json& reply);
// "message" as text; empty when absent or not a text.
std::string replyMessage(const nlohmann::json& reply);

} // namespace qm
