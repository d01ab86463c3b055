// Stop upload: an upload of this service completes within its own request, so by the time a
// stop arrives there is nothing left running for "absPath"; the stop is acknowledged.
#include "CommonPart/text/BoundedJson.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {
namespace {

HttpReply stopUpload(CloudContext&, const CloudCall& call)
{
    const nlohmann::json body = qm::parseJsonOrDiscarded(call.request.body);
    if (!body.is_object() || !body.contains("absPath") || !body["absPath"].is_string() || !body.contains("sandboxPath")
        || !body["sandboxPath"].is_string())
        return jsonReply(400, 400, "bad stop body");
    return jsonReply(200, 0, "success");
}

} // namespace

Endpoint stopUploadEndpoint()
{
    return {"POST", kStopUploadPath, std::string("POST") + kStopUploadPath, false, stopUpload};
}

} // namespace qm::localcloud
