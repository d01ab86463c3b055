/*
 * Records every request served together with its reply status. add appends a masked JSON line to
 * the log file and keeps the whole record in memory, both under one mutex, then wakes waitFor,
 * which blocks until enough requests of one path have arrived. Masking hides Authorization and
 * auth-key in headers and in the query. readFile reads such a file back and skips lines that are
 * not JSON.
 */
#include "tools/localcloud/cloud/RequestLog.h"

#include <chrono>
#include <ctime>
#include <fstream>

#include "tools/localcloud/cloud/CloudStore.h"

namespace qm::localcloud {
namespace {

constexpr const char* kMask = "***";
// The download address request joins this name and the signature without '='.
const std::string kGluedSecretName = "auth-key";

bool isSecretName(const std::string& name)
{
    // Names are compared without case, so AUTH-KEY is masked too.
    return equalsIgnoreCase(name, "Authorization") || equalsIgnoreCase(name, "auth-key");
}

std::string maskedQuery(const std::string& query)
{
    std::string result;
    size_t start = 0;
    // Looping while start is at most the size keeps a trailing empty pair: "a=1&" comes back as
    // "a=1&", and an empty query comes back empty.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        std::string pair = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t equals = pair.find('=');
        if (equals != std::string::npos && isSecretName(pair.substr(0, equals)))
            pair = pair.substr(0, equals + 1) + kMask;
        else if (equals == std::string::npos && pair.rfind(kGluedSecretName, 0) == 0)
            pair = kGluedSecretName + kMask;
        result += (start == 0 ? "" : "&") + pair;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return result;
}

std::string timeWithMillis()
{
    const auto now = std::chrono::system_clock::now();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    char fraction[8];
    // The milliseconds beyond the whole second are appended as .mmm: 12345 ms gives second 12
    // followed by ".345".
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis % 1000));
    return timeText(millis / 1000) + fraction;
}

} // namespace

void RequestLog::add(const HttpRequest& request, const HttpReply& reply)
{
    RequestRecord record{timeWithMillis(), std::chrono::steady_clock::now(), request, reply.status};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!path_.empty()) {
            // The file is opened for each line and appended to, so lines from earlier runs stay.
            std::ofstream out(path_, std::ios::binary | std::ios::app);
            out << maskedLine(record).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        }
        records_.push_back(std::move(record));
    }
    // Notified after the lock is released, waking every waiting waitFor.
    recorded_.notify_all();
}

size_t RequestLog::countLocked(const std::string& path) const
{
    size_t count = 0;
    for (const RequestRecord& record : records_)
        count += record.request.path == path ? 1 : 0;
    return count;
}

bool RequestLog::waitFor(const std::string& path, size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before any waiting and again on each wake, so a count already
    // reached returns true at once.
    return recorded_.wait_for(lock, limit, [&] { return countLocked(path) >= count; });
}

std::vector<RequestRecord> RequestLog::records() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

void RequestLog::forget()
{
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
    // shrink_to_fit also gives back the vector's capacity, not just its size.
    records_.shrink_to_fit();
}

nlohmann::json RequestLog::maskedLine(const RequestRecord& record)
{
    const HttpRequest& request = record.request;
    nlohmann::json headers = nlohmann::json::array();
    for (const auto& [name, value] : request.headers)
        headers.push_back({name, isSecretName(name) ? std::string(kMask) : value});
    return {{"time", record.time},   {"method", request.method}, {"path", request.path},
            {"query", maskedQuery(request.query)}, {"headers", headers}, {"body", request.body},
            {"status", record.status}};
}

std::vector<nlohmann::json> RequestLog::readFile(const std::string& path)
{
    std::vector<nlohmann::json> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
        if (!parsed.is_discarded())
            lines.push_back(std::move(parsed));
    }
    return lines;
}

} // namespace qm::localcloud
