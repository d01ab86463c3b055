// What the test server shares between its connections: the handlers by method and path and
// the record of every request received.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/doubles/https/HttpMessage.h"

namespace qmtest {

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

class ServerState {
public:
    // Replaces the handler of method and path; an empty method serves every method.
    void setHandler(const std::string& method, const std::string& path, HttpHandler handler);
    // Records the request and returns its handler's reply (404 without a handler, 500 when the
    // handler throws).
    HttpReply dispatch(const HttpRequest& request);
    std::vector<HttpRequest> requests() const;

private:
    HttpHandler findHandler(const HttpRequest& request) const;

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, HttpHandler> handlers_;
    std::vector<HttpRequest> requests_;
};

} // namespace qmtest
