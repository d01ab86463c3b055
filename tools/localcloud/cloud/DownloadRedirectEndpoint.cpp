// The download address itself: a redirect to the file's location, whose "ref" parameter
// carries the file's plain address encrypted with the download key of the settings.
#include "CommonPart/constants/SharedConstants.h"
#include "tools/localcloud/cloud/DownloadReference.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace qm::localcloud {
namespace {

HttpReply redirect(CloudContext& context, const CloudCall& call)
{
    const std::string user = call.request.queryParam("user");
    const std::string fileId = call.request.queryParam("file_id");
    std::int64_t id = 0;
    if (user.empty() || !parseFileId(fileId, id))
        return HttpReply::text(404, "no such download");
    const std::string reference = encryptReference(originAddress(context.baseUrl, user, id), kDownloadKey.value());
    if (reference.empty())
        return HttpReply::text(500, "no download key");
    return HttpReply::redirect(context.baseUrl + kDownloadLocationPath + "?user=" + user + "&file_id=" + fileId +
                               "&ref=" + reference);
}

} // namespace

Endpoint downloadRedirectEndpoint()
{
    return {"GET", kDownloadRedirectPath, {}, false, redirect};
}

} // namespace qm::localcloud
