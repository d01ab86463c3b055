// One request that the local cloud serves: its method and path, how it is checked, and its
// handler. Each endpoint lives in a file of its own and is listed in Endpoints.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/localcloud/cloud/CloudFigures.h"
#include "tools/localcloud/cloud/CloudTree.h"
#include "tools/localcloud/cloud/SyncDiskSwitches.h"
#include "tools/localcloud/server/HttpMessage.h"

namespace qm::localcloud {

// What a handler may use.
struct CloudContext {
    CloudStore& store;
    CloudTree& tree;
    CloudFigures& figures;
    SyncDiskSwitches& switches;
    std::string baseUrl;
};

// A request that passed its checks, with the user its token belongs to (empty for unsigned
// endpoints).
struct CloudCall {
    const HttpRequest& request;
    std::string user;
};

using EndpointHandler = std::function<HttpReply(CloudContext&, const CloudCall&)>;

struct Endpoint {
    std::string method;
    std::string path;
    // The path the client signs; empty for an unsigned endpoint (no signature, no token).
    std::string signedPath;
    // The signature travels in the query parameter "auth-key" instead of the header.
    bool signatureInQuery = false;
    EndpointHandler handler;
    // With signatureInQuery: the header carries the same signature, and both are checked.
    bool signatureAlsoInHeader = false;
};

// A JSON reply: {"code": code, "message": message, "data": data} (no "data" when it is null).
HttpReply jsonReply(int status, long long code, const std::string& message,
                    const nlohmann::json& data = nullptr);

// The paging of a list request: "page" (from 1) and "pageSize" (1 to 1000), 1 and 50 when
// absent; nullopt when either is not a number in range.
struct Paging {
    std::int64_t page = 1;
    std::int64_t pageSize = 50;
};
std::optional<Paging> pagingOf(const HttpRequest& request);

// The reply of a list request: {"total", "page", "pageSize", listName: list} as "data".
HttpReply pageReply(const Paging& paging, std::int64_t total, const char* listName, nlohmann::json list);

} // namespace qm::localcloud
