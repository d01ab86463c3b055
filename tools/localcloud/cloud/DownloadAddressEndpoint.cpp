// The download address of a file: GET with "requestSource", "file_id" and the signature glued
// to the parameter name ("&auth-key<signature>", no '='). The signature and the token are
// checked here; the header asking to skip the check is only recorded with the request.
#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "tools/localcloud/cloud/DownloadReference.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/Signature.h"

namespace qm::localcloud {
namespace {

const std::string kAuthKeyName = "auth-key";

// The signature of the query: the text after "auth-key" (or after "auth-key=").
std::string authKeyOf(const HttpRequest& request)
{
    std::string rest = "&" + request.query;
    const size_t at = rest.find("&" + kAuthKeyName);
    if (at == std::string::npos)
        return {};
    rest = rest.substr(at + 1 + kAuthKeyName.size());
    if (!rest.empty() && rest.front() == '=')
        rest.erase(0, 1);
    return rest.substr(0, rest.find('&'));
}

HttpReply downloadAddress(CloudContext& context, const CloudCall& call)
{
    const HttpRequest& request = call.request;
    if (!signatureValid(authKeyOf(request), kDownloadPath, request.header("platform"), request.header("app-version"),
                        kSignatureSalt.value()))
        return jsonReply(401, 401, "signature refused");
    const std::string user = context.store.userForToken(request.header("Authorization"));
    if (user.empty())
        return jsonReply(401, 401, "token refused");
    std::int64_t fileId = 0;
    if (!parseFileId(request.queryParam("file_id"), fileId))
        return jsonReply(200, 1, "bad file id");
    const std::optional<CloudItem> item = context.tree.byId(user, fileId);
    if (!item || item->type != 0)
        return jsonReply(200, 1, "file not found");
    const std::string url =
        context.baseUrl + kDownloadRedirectPath + "?user=" + user + "&file_id=" + std::to_string(fileId);
    return jsonReply(200, 0, "ok", {{"filename", item->name}, {"url", url}});
}

} // namespace

Endpoint downloadAddressEndpoint()
{
    return {"GET", kDownloadPath, {}, false, downloadAddress};
}

} // namespace qm::localcloud
