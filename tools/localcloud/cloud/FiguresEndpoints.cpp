// The traffic and space requests: the user's figures.
#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {

Endpoint trafficEndpoint()
{
    // Signed with the route itself as the signed path, so serve checks the signature and login
    // token and fills call.user before the lambda runs; false keeps the signature in the auth-key
    // header.
    return {"GET", kTrafficPath, kTrafficPath, false, [](CloudContext& context, const CloudCall& call) {
                Figures figures = context.figures.figures(call.user);
                // The HTTP status and the body code are given separately; body code 0 marks
                // success.
                return jsonReply(200, 0, "success", {{"total", figures.trafficTotal}, {"useTraffic", figures.trafficUsed}});
            }};
}

Endpoint spaceEndpoint()
{
    return {"GET", kSpacePath, kSpacePath, false, [](CloudContext& context, const CloudCall& call) {
                Figures figures = context.figures.figures(call.user);
                return jsonReply(200, 0, "success", {{"total", figures.spaceTotal}, {"useSpace", figures.spaceUsed}});
            }};
}

} // namespace qm::localcloud
