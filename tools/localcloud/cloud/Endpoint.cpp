/*
 * Helpers shared by the endpoints: JSON replies of code, message and optional data; paging read
 * from the query; and the list reply built from that paging.
 */
#include "tools/localcloud/cloud/Endpoint.h"

#include <cstdlib>

namespace qm::localcloud {
namespace {

// An absent parameter gives the fallback. A non-digit, more than 18 digits, zero, or a value above
// highest gives nullopt; for example, pageSize=0 and pageSize=1001 are both refused.
std::optional<std::int64_t> numberParam(const HttpRequest& request, const char* name, std::int64_t fallback,
                                        std::int64_t highest)
{
    const std::string text = request.queryParam(name);
    if (text.empty())
        return fallback;
    if (text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::int64_t value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < 1 || value > highest)
        return std::nullopt;
    return value;
}

} // namespace

HttpReply jsonReply(int status, long long code, const std::string& message, const nlohmann::json& data)
{
    nlohmann::json body{{"code", code}, {"message", message}};
    // Null data leaves "data" out; an empty object or array is still written.
    if (!data.is_null())
        body["data"] = data;
    HttpReply reply;
    reply.status = status;
    reply.headers.push_back({"Content-Type", "application/json"});
    reply.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return reply;
}

std::optional<Paging> pagingOf(const HttpRequest& request)
{
    // Pages are capped at 2^40.
    std::optional<std::int64_t> page = numberParam(request, "page", 1, std::int64_t{1} << 40);
    std::optional<std::int64_t> pageSize = numberParam(request, "pageSize", 50, 1000);
    if (!page || !pageSize)
        return std::nullopt;
    return Paging{*page, *pageSize};
}

HttpReply pageReply(const Paging& paging, std::int64_t total, const char* listName, nlohmann::json list)
{
    return jsonReply(200, 0, "success",
                     {{"total", total}, {"page", paging.page}, {"pageSize", paging.pageSize}, {listName, std::move(list)}});
}

} // namespace qm::localcloud
