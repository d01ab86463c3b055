// The record of every request the local cloud received: kept whole in the process, and
// appended as one JSON line each to "requests.jsonl" with the token and signature values masked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/localcloud/server/HttpMessage.h"

namespace qm::localcloud {

struct RequestRecord {
    std::string time; // local time with milliseconds
    std::chrono::steady_clock::time_point received;
    HttpRequest request;
    int status = 0;
};

class RequestLog {
public:
    // The JSON-lines file (Linux path); empty keeps the records in the process only.
    explicit RequestLog(std::string path) : path_(std::move(path)) {}

    void add(const HttpRequest& request, const HttpReply& reply);
    std::vector<RequestRecord> records() const;
    // Forgets the records held in the process; the file keeps its lines.
    void forget();
    // Waits (bounded) until `count` requests of that path have been recorded; false at the limit.
    bool waitFor(const std::string& path, size_t count, std::chrono::milliseconds limit) const;

    // One line of the file: time, method, path, query, headers (in order, as pairs), body and
    // status, with "Authorization" and "auth-key" values (headers and query) as "***".
    static nlohmann::json maskedLine(const RequestRecord& record);
    // The lines of a request log file; unreadable lines are skipped.
    static std::vector<nlohmann::json> readFile(const std::string& path);

private:
    std::string path_;
    size_t countLocked(const std::string& path) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable recorded_;
    std::vector<RequestRecord> records_;
};

} // namespace qm::localcloud
