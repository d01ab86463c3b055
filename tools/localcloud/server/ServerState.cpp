/*
 * Keeps the endpoint tables under one mutex and turns each request into a reply. dispatch records
 * the request and looks up a fault for its endpoint. It calls the handler through handle unless
 * the fault needs no handler reply, lets the fault reshape the reply, then shows the request and
 * reply to the observer. Handlers, faults and the observer are copied out under the lock and
 * called after it is released, so a handler or observer can call the setters without blocking on
 * the non-recursive mutex.
 */
#include "tools/localcloud/server/ServerState.h"

#include <exception>
#include <optional>

namespace qm::localcloud {

void ServerState::setHandler(const std::string& method, const std::string& path, HttpHandler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[{method, path}] = std::move(handler);
}

void ServerState::setFallback(HttpHandler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = std::move(handler);
}

void ServerState::setObserver(RequestObserver observer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

void ServerState::setFault(const std::string& method, const std::string& path, const Fault& fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[{method, path}] = fault;
}

void ServerState::clearFaults()
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

template <class Table>
typename Table::const_iterator ServerState::find(const Table& table, const HttpRequest& request)
{
    auto exact = table.find({request.method, request.path});
    // An exact method match wins; otherwise the key with an empty method serves every method of
    // the path. For example, a GET on "/a" with only {"", "/a"} set finds that entry.
    return exact != table.end() ? exact : table.find({std::string(), request.path});
}

HttpReply ServerState::handle(const HttpRequest& request) const
{
    HttpHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = find(handlers_, request);
        // The std::function is copied so the call runs unlocked; a handler replaced meanwhile
        // still finishes with the copy taken here.
        handler = found != handlers_.end() ? found->second : fallback_;
    }
    if (!handler)
        return HttpReply::text(404, "no handler");
    try {
        return handler(request);
    } catch (const std::exception& error) {
        return HttpReply::text(500, error.what());
    }
}

HttpReply ServerState::dispatch(const HttpRequest& request)
{
    std::optional<Fault> fault;
    RequestObserver observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        auto found = find(faults_, request);
        if (found != faults_.end())
            fault = found->second;
        observer = observer_;
    }
    HttpReply reply;
    // When the fault needs no handler reply, the handler is never called and apply receives a
    // default-constructed reply.
    if (!fault || fault->needsHandlerReply())
        reply = handle(request);
    if (fault)
        reply = fault->apply(std::move(reply));
    if (observer)
        observer(request, reply);
    return reply;
}

bool ServerState::holds(const HttpRequest& request) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = find(faults_, request);
    return found != faults_.end() && found->second.kind == Fault::Kind::Hold;
}

std::vector<HttpRequest> ServerState::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ServerState::forgetRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    // clear keeps the vector's capacity, so shrink_to_fit is also called to ask for that memory
    // back.
    requests_.shrink_to_fit();
}

} // namespace qm::localcloud
