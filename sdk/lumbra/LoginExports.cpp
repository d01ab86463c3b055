// mainInit, mainLogin, mainLogout and mainQuit: the outer client's start, login and end.
#include <exception>
#include <string>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/text/BoundedJson.h"
#include "sdk/base64/Base64.h"
#include "sdk/lumbra/EntryLines.h"
#include "sdk/lumbra/LoggableJson.h"
#include "sdk/lumbra/LumbraExports.h"
#include "sdk/lumbra/MaintenancePipe.h"
#include "sdk/lumbra/SdkLog.h"
#include "sdk/lumbra/SdkState.h"
#include "sdk/lumbra/ServiceStart.h"

namespace qm::sdk {
namespace {

constexpr const char* kStartArgument = "1";

int initialise(const std::string& json)
{
    const nlohmann::json params = qm::parseJson(json);
    if (!params.is_object() || !params.contains("hostConfPath")) {
        spdlog::error("hostConfPath not found");
        return -1;
    }
    const std::string hostPath = params["hostConfPath"].get<std::string>();
    keepHostConfigDbPath(hostPath);
    createHostConfigTable(hostPath);
    if (params.contains("electronDbPath")) {
        const nlohmann::json& value = params["electronDbPath"];
        const std::string electronPath = value.is_null() ? std::string() : value.get<std::string>();
        keepElectronDbPath(electronPath);
        if (!electronPath.empty())
            createElectronConfigTable(electronPath);
    } else {
        spdlog::error("electronDbPath not found");
    }
    if (!params.contains("cppPath")) {
        spdlog::error("cppPath not found");
        return 0;
    }
    const std::string cppPath = params["cppPath"].get<std::string>();
    if (cppPath.empty())
        return 0;
    if (isMaintenanceServiceLive() && isUpgradeServiceLive())
        return 0;
    return launchServicesAndWait(cppPath, productServices(), kStartArgument);
}

int login(const std::string& json)
{
    nlohmann::json params;
    try {
        params = qm::parseJson(json);
    } catch (const nlohmann::json::parse_error& error) {
        spdlog::error("mainLogin() json parsing error: {}, params: {}", loggableParseError(error), loggableJson(json));
        return -1;
    }
    if (params.is_null())
        params = nlohmann::json::object();
    if (!params.is_object()) {
        spdlog::error("mainLogin() json is not an object, params: {}", loggableJson(json));
        return -1;
    }
    params["hostConfigDbPath"] = hostConfigDbPath();
    const std::string message = "Service_LoginCloud:" + encodeBase64(params.dump()) + ":\n";
    if (!isMaintenanceServiceLive())
        return 5;
    const DirectSend sent = sendDirect(message, true, "MaintenanceService is running, sending login msg to Service");
    return sent == DirectSend::Sent ? 0 : 5;
}

int plainSend(const wchar_t* message)
{
    return PipeMessenger::sendMaintenanceService(message) ? 0 : -1;
}

} // namespace
} // namespace qm::sdk

int mainInit(const char* json)
{
    const std::string params = qm::sdk::text(json);
    try {
        qm::sdk::logEntryWithTail("mainInit", " | " + qm::sdk::loggableJson(params));
        return qm::sdk::initialise(params);
    } catch (const std::exception&) {
        spdlog::error("mainInit failed, params: {}", qm::sdk::loggableJson(params));
        return -1;
    }
}

int mainLogin(const char* json)
{
    try {
        const std::string params = qm::sdk::text(json);
        qm::sdk::logEntryWithTail("mainLogin", " | " + qm::sdk::loggableJson(params));
        return qm::sdk::login(params);
    } catch (const std::exception& error) {
        spdlog::error("mainLogin failed: {}", qm::sdk::loggableParseError(error));
        return -1;
    }
}

int mainLogout()
{
    try {
        qm::sdk::logEntry("mainLogout");
        return qm::sdk::plainSend(L"Service_LogoutCloud");
    } catch (const std::exception&) {
        return -1;
    }
}

int mainQuit()
{
    int result = -1;
    try {
        qm::sdk::logEntry("mainQuit");
        result = qm::sdk::plainSend(L"Service_QuitCloud");
    } catch (const std::exception&) {
    }
    qm::sdk::closeSdkLog();
    return result;
}
