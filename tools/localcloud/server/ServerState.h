// What the server shares between its connections: the handlers by method and path, the faults
// switched on per endpoint, and the record of every request received.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tools/localcloud/server/Fault.h"
#include "tools/localcloud/server/HttpMessage.h"

namespace qm::localcloud {

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;
// Sees every request with the reply it got (on the server's thread).
using RequestObserver = std::function<void(const HttpRequest&, const HttpReply&)>;

class ServerState {
public:
    // Replaces the handler of method and path; an empty method serves every method.
    void setHandler(const std::string& method, const std::string& path, HttpHandler handler);
    // Serves requests that no handler takes (404 "no handler" without one).
    void setFallback(HttpHandler handler);
    void setObserver(RequestObserver observer);
    // An empty method applies the fault to every method of the path.
    void setFault(const std::string& method, const std::string& path, const Fault& fault);
    void clearFaults();

    // Records the request and returns its reply: the fault's, else the handler's (500 when the
    // handler throws).
    HttpReply dispatch(const HttpRequest& request);
    // Whether a hold fault is set for the request's endpoint now.
    bool holds(const HttpRequest& request) const;
    std::vector<HttpRequest> requests() const;
    // Forgets the requests recorded so far (a long run's memory).
    void forgetRequests();

private:
    using Key = std::pair<std::string, std::string>;
    template <class Table>
    static typename Table::const_iterator find(const Table& table, const HttpRequest& request);
    HttpReply handle(const HttpRequest& request) const;

    mutable std::mutex mutex_;
    std::map<Key, HttpHandler> handlers_;
    std::map<Key, Fault> faults_;
    HttpHandler fallback_;
    RequestObserver observer_;
    std::vector<HttpRequest> requests_;
};

} // namespace qm::localcloud
