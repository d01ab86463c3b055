/*
 * Turns a Fault into the reply the server sends. kindFromName maps control-interface names to
 * kinds. needsHandlerReply tells the caller whether the endpoint's handler must run first. apply
 * then builds the reply from the fault's own fields, or adjusts the handler's reply through
 * HttpReply's fault hooks.
 */
#include "tools/localcloud/server/Fault.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

namespace qm::localcloud {
namespace {

struct KindName {
    const char* name;
    Fault::Kind kind;
};

// Scanned in order by kindFromName; "status" and "body" both give Kind::Status.
constexpr KindName kKindNames[] = {
    {"status", Fault::Kind::Status},     {"json", Fault::Kind::JsonCode}, {"body", Fault::Kind::Status},
    {"hang", Fault::Kind::Hang},         {"truncate", Fault::Kind::Truncate},
    {"slow", Fault::Kind::Slow},         {"drop", Fault::Kind::Drop},
    {"hold", Fault::Kind::Hold},         {"stall", Fault::Kind::Stall},
};

// Example: a 100-byte body with keepBytes 40 declares 100 and sends 40. A 10-byte body with
// keepBytes 40 sends all 10 but declares 56. Either way the declared length is larger than what is
// sent.
HttpReply cut(HttpReply reply, size_t keepBytes)
{
    // A declared length beyond what is sent, even for an empty body.
    const size_t declared = reply.body.size() > keepBytes ? reply.body.size() : keepBytes + 16;
    reply.body.resize(std::min(keepBytes, reply.body.size()));
    reply.declaredLength = static_cast<long long>(declared);
    return reply;
}

} // namespace

bool Fault::kindFromName(const std::string& name, Kind& kind)
{
    for (const KindName& row : kKindNames) {
        if (name == row.name) {
            kind = row.kind;
            return true;
        }
    }
    return false;
}

bool Fault::needsHandlerReply() const
{
    // Truncate and Stall need the handler only when the fault carries no body of its own to cut.
    return kind == Kind::Slow || kind == Kind::Hold || ((kind == Kind::Truncate || kind == Kind::Stall) && body.empty());
}

HttpReply Fault::apply(HttpReply handlerReply) const
{
    HttpReply reply;
    switch (kind) {
    case Kind::Status:
        reply = HttpReply::text(status, body);
        break;
    case Kind::JsonCode:
        // Status stays at the default 200 whatever the fault's status field holds.
        reply.headers.push_back({"Content-Type", "application/json"});
        reply.body = nlohmann::json{{"code", code}, {"message", message}}.dump();
        break;
    case Kind::Hang:
        reply.hang = true;
        break;
    case Kind::Truncate:
    case Kind::Stall:
        // With no body set the handler's reply is cut; otherwise a 200 text reply holding body is
        // cut.
        reply = cut(body.empty() ? std::move(handlerReply) : HttpReply::text(200, body), keepBytes);
        reply.stallAfterBody = kind == Kind::Stall;
        break;
    case Kind::Slow:
        reply = std::move(handlerReply);
        // A rate of 0 becomes 1 byte per second, since 0 in HttpReply means sending at once.
        reply.bytesPerSecond = bytesPerSecond == 0 ? 1 : bytesPerSecond;
        break;
    case Kind::Drop:
        reply.drop = true;
        break;
    case Kind::Hold:
        reply = std::move(handlerReply);
        reply.held = true;
        break;
    }
    return reply;
}

} // namespace qm::localcloud
