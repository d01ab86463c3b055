// The usage-statistics event: unsigned; a body that is a JSON object with "eventCode" is taken.
#include "CommonPart/text/BoundedJson.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {
namespace {

HttpReply takeEvent(CloudContext&, const CloudCall& call)
{
    const nlohmann::json body = qm::parseJsonOrDiscarded(call.request.body);
    if (!body.is_object() || !body.contains("eventCode") || !body["eventCode"].is_string())
        return jsonReply(400, 400, "bad event");
    return jsonReply(200, 0, "success");
}

} // namespace

Endpoint usageEndpoint()
{
    return {"POST", kUsagePath, {}, false, takeEvent};
}

} // namespace qm::localcloud
