// The check of a folder that may become a sync folder: "dirName" and the header "mac-addr" are
// required; the answer carries the folders of the automatic backup that the switches name.
#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {
namespace {

HttpReply checkSyncDir(CloudContext& context, const CloudCall& call)
{
    if (call.request.decodedQueryParam("dirName").empty() || call.request.header("mac-addr").empty())
        return jsonReply(400, 400, "no folder name or no mac-addr");
    return jsonReply(200, 0, "success", {{"backupDiskDirList", context.switches.settings().backupDirs}});
}

} // namespace

Endpoint checkSyncDirEndpoint()
{
    return {"GET", kCheckSyncDirPath, kCheckSyncDirPath, false, checkSyncDir};
}

} // namespace qm::localcloud
