/*
 * Keeps the handler table and the request record behind one mutex, which is taken for each access
 * but never while a handler runs.
 */
#include "tests/doubles/https/ServerState.h"

#include <exception>

namespace qmtest {

void ServerState::setHandler(const std::string& method, const std::string& path, HttpHandler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[{method, path}] = std::move(handler);
}

HttpHandler ServerState::findHandler(const HttpRequest& request) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An exact method match wins over an any-method entry at the same path; the handler comes back
    // as a copy so it can run after the lock is released.
    auto exact = handlers_.find({request.method, request.path});
    if (exact != handlers_.end())
        return exact->second;
    auto anyMethod = handlers_.find({std::string(), request.path});
    return anyMethod != handlers_.end() ? anyMethod->second : HttpHandler();
}

HttpReply ServerState::dispatch(const HttpRequest& request)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before lookup, so requests answered with 404 or 500 are in the record too.
        requests_.push_back(request);
    }
    HttpHandler handler = findHandler(request);
    if (!handler)
        return HttpReply::text(404, "no handler");
    // Only exceptions derived from std::exception become a 500 reply; others propagate to the
    // caller.
    try {
        // Runs without the lock, so a handler may call setHandler or requests without deadlocking.
        return handler(request);
    } catch (const std::exception& error) {
        return HttpReply::text(500, error.what());
    }
}

std::vector<HttpRequest> ServerState::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

} // namespace qmtest
