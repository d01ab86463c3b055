/*
 * Builds a LoginSeed from the local cloud's control info and writes it. seedFromServiceInfo
 * requires nonempty text members and an https apiUrl, from which all the hosts and the host
 * configuration are derived. loginObject maps the seed onto the shared login keys; writeLoginSeed
 * adds hostConfigDbPath, writes the login values, then writes the host configuration.
 */
#include "tools/qmclient/seed/LoginSeed.h"


#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "tools/localcloud/cloud/HostConfiguration.h"
#include "tools/qmclient/login/LoginValues.h"

namespace qm::client {
namespace {

// A missing, non-text or empty member clears complete and gives empty text; nothing sets complete
// back to true, so one flag collects the result of several calls.
std::string text(const nlohmann::json& info, const char* name, bool& complete)
{
    auto found = info.find(name);
    if (found == info.end() || !found->is_string() || found->get<std::string>().empty()) {
        complete = false;
        return {};
    }
    return found->get<std::string>();
}

} // namespace

std::optional<LoginSeed> seedFromServiceInfo(const nlohmann::json& info)
{
    if (!info.is_object())
        return std::nullopt;
    bool complete = true;
    LoginSeed seed;
    const std::string apiUrl = text(info, "apiUrl", complete);
    seed.userId = text(info, "userId", complete);
    seed.token = text(info, "token", complete);
    seed.cppPath = text(info, "cppPath", complete);
    if (!complete || apiUrl.rfind("https://", 0) != 0)
        return std::nullopt;
    seed.host = seed.pcHost = seed.uploadHost = apiUrl;
    // The channel's "host:port": the client puts "wss://" in front of it itself.
    bool hasWsHost = true;
    // A separate flag keeps a missing wsHost from failing the whole seed.
    seed.wsHost = text(info, "wsHost", hasWsHost);
    if (!hasWsHost)
        seed.wsHost = apiUrl.substr(8);
    seed.hostConfig = localcloud::hostConfiguration(apiUrl);
    return seed;
}

nlohmann::json loginObject(const LoginSeed& seed)
{
    return {{kUserIdKey, seed.userId},     {kPlatformKey, seed.platform},     {kVersionKey, seed.version},
            {kTokenKey, seed.token},       {kHostKey, seed.host},             {kPcHostKey, seed.pcHost},
            {kWsHostKey, seed.wsHost},     {kUploadHostKey, seed.uploadHost}, {kCachePathKey, seed.cachePath},
            {kAppPathKey, seed.appPath},   {kCppPathKey, seed.cppPath}};
}

bool writeHostConfig(const LoginSeed& seed)
{
    return createHostConfigTable(seed.hostConfigDbPath)
        && setHostConfigValue(kAllHostConfigKey, seed.hostConfig.dump(), seed.hostConfigDbPath);
}

bool writeLoginSeed(const LoginSeed& seed)
{
    nlohmann::json login = loginObject(seed);
    login[kHostConfigDbPathKey] = seed.hostConfigDbPath;
    // The host configuration is written only after every login value was stored.
    return writeLoginValues(login) && writeHostConfig(seed);
}

} // namespace qm::client
