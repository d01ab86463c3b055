#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {

std::vector<Endpoint> cloudEndpoints()
{
    return {trafficEndpoint(), spaceEndpoint(), folderListEndpoint(), historyEndpoint(), usageEndpoint()};
}

} // namespace qm::localcloud
