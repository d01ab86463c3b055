/*
 * Returns the sixteen endpoints, each built by the function of its own file, as one list in a
 * fixed order; an endpoint is in the list only once it has an entry here.
 */
#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {

std::vector<Endpoint> cloudEndpoints()
{
    return {trafficEndpoint(),         spaceEndpoint(),           folderListEndpoint(),    historyEndpoint(),
            usageEndpoint(),           fileListEndpoint(),        fileDeleteEndpoint(),    fileRenameEndpoint(),
            fileMoveEndpoint(),        createSyncDirEndpoint(),   checkSyncDirEndpoint(),  downloadAddressEndpoint(),
            downloadRedirectEndpoint(), downloadLocationEndpoint(),
            uploadEndpoint(),          stopUploadEndpoint()};
}

} // namespace qm::localcloud
