// The download address of a file: GET with the query
// "requestSource=1&file_id=<id>&auth-key<signature>" (the signature glued to the parameter
// name, no '=') and the header asking to skip the signature check. A request of another form
// is refused; the header is required but not obeyed: the signature and the token are checked.
#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "tools/localcloud/cloud/DownloadReference.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/Signature.h"

namespace qm::localcloud {
namespace {

const std::string kQueryHead = "requestSource=1&file_id=";
const std::string kGluedAuthKey = "&auth-key";

// The file id text and the signature of a query of the request's form; false for any other.
bool splitQuery(const std::string& query, std::string& fileId, std::string& signature)
{
    const size_t at = query.find(kGluedAuthKey);
    if (query.rfind(kQueryHead, 0) != 0 || at == std::string::npos)
        return false;
    fileId = query.substr(kQueryHead.size(), at - kQueryHead.size());
    signature = query.substr(at + kGluedAuthKey.size());
    return !signature.empty() && signature.find_first_of("=&") == std::string::npos;
}

HttpReply downloadAddress(CloudContext& context, const CloudCall& call)
{
    const HttpRequest& request = call.request;
    std::string fileIdText;
    std::string signature;
    if (!splitQuery(request.query, fileIdText, signature) || request.header("X-qm-KOR-SKIP-Sign") != "skip")
        return jsonReply(401, 401, "request form refused");
    if (!signatureValid(signature, kDownloadPath, request.header("platform"), request.header("app-version"),
                        kSignatureSalt.value()))
        return jsonReply(401, 401, "signature refused");
    const std::string user = context.store.userForToken(request.header("Authorization"));
    if (user.empty())
        return jsonReply(401, 401, "token refused");
    std::int64_t fileId = 0;
    if (!parseFileId(fileIdText, fileId))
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
