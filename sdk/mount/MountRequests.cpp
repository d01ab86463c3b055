// Requests to the maintenance service about the mount provider and its driver. A field that
// could end the request line early (CR, LF or NUL) is refused, since the service reads one
// request per line.
#include <exception>
#include <string>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/text/BoundedJson.h"
#include "CommonPart/text/TextConversion.h"
#include "sdk/lumbra/EntryLines.h"
#include "sdk/lumbra/LoggableJson.h"
#include "sdk/lumbra/LumbraExports.h"
#include "sdk/mount/DriveLetters.h"
#include "sdk/mount/RequestFields.h"

using qm::sdk::text;

namespace {

// Holds the three request members, read from the keys action, driveLetter and driveName.
struct MountRequest {
    std::string action;
    std::string letter;
    std::string name;
};

// The request's three members; false (with its error line) when one is missing or mistyped.
bool readRequest(const nlohmann::json& request, MountRequest& out)
{
    try {
        // at throws when a key is missing and get throws when the value is not a string; both
        // derive from json::exception and are caught below.
        out.action = request.at("action").get<std::string>();
        out.letter = request.at("driveLetter").get<std::string>();
        out.name = request.at("driveName").get<std::string>();
        return true;
    } catch (const nlohmann::json::exception& error) {
        spdlog::error("launchMountCloud() 失败: {}", error.what());
        return false;
    }
}

bool send(const std::string& message)
{
    // Uses the plain send, with no check of the pipe server's account.
    return PipeMessenger::sendMaintenanceService(utf8ToWide(message));
}

// The request is taken by value, so replacing "auto" changes only this copy.
int startOrStop(MountRequest request)
{
    if (request.letter == "auto") {
        request.letter = qm::sdk::findFreeDriveLetter();
        // When no letter is free the field stays empty; for the name "Cloud" the line becomes
        // "StartMountCloud::Cloud".
        if (request.letter.empty())
            spdlog::warn("launchMountCloud: no free drive letter from D to Z, the service chooses");
    }
    if (request.action == "open") {
        // Both fields go into the request line, so each must pass the line-field check; "off"
        // sends neither field and skips the check.
        if (!qm::sdk::isLineField(request.letter) || !qm::sdk::isLineField(request.name))
            return -1;
        if (send("StartMountCloud:" + request.letter + ":" + request.name))
            return 0;
        spdlog::error("Send service message failed.");
        return -1;
    }
    if (request.action == "off") {
        if (send("StopMountCloud"))
            return 0;
        spdlog::error("Send mount client message failed.");
        return -1;
    }
    // Any action other than "open" or "off" sends nothing and still returns 0.
    return 0;
}

// An existing absolute path; false with its error line otherwise. A relative path would name
// another item in the service's own working folder than the one found here.
bool isPackagePath(const std::string& path)
{
    // Existence is checked first, so a missing file logs "not found" even when its path is also
    // relative.
    if (!pathExists(path)) {
        spdlog::error("MSI file not found: {}", path);
        return false;
    }
    // Only drive-letter forms such as "C:\\pkg\\a.msi" or "C:/a.msi" count; "a.msi" and
    // "\\\\host\\share\\a.msi" are refused.
    const bool absolute = path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    if (!absolute) {
        spdlog::error("MSI path refused, not an absolute path: {}", path);
        return false;
    }
    return qm::sdk::isLineField(path);
}

} // namespace

int launchMountCloud(const char* json)
{
    qm::sdk::logEntryWithTail("launchMountCloud", " | " + qm::sdk::loggableJson(text(json)));
    nlohmann::json request;
    try {
        // Any parse error returns -1 before a member is read; the error line uses
        // loggableParseError rather than the raw message.
        request = qm::parseJson(text(json));
    } catch (const nlohmann::json::exception& error) {
        spdlog::error("manageMountedDrives() json parsing error: {}", qm::sdk::loggableParseError(error));
        return -1;
    }
    MountRequest fields;
    // A missing or mistyped member returns -1; readRequest has already logged the error line.
    if (!readRequest(request, fields))
        return -1;
    return startOrStop(fields);
}

int installMountDriver(const char* msiPath)
{
    qm::sdk::logEntry("installMountDriver", {msiPath});
    // Checked before the std::string is built, since constructing one from null is undefined.
    if (msiPath == nullptr) {
        spdlog::error("Param is null");
        return -1;
    }
    const std::string path = msiPath;
    spdlog::info("Starting winfsp installation: {}", path);
    try {
        if (!isPackagePath(path))
            return -1;
        // The path follows the first colon of the line, with its own drive colon included.
        return send("InstallDokany:" + path) ? 0 : -1;
    } catch (const std::exception& error) {
        spdlog::error("installMountDriver failed.Error:{}", error.what());
        return -1;
    }
}

int setMountDriveLetter(const char* letter)
{
    qm::sdk::logEntry("setMountDriveLetter");
    const std::string value = text(letter);
    if (!qm::sdk::isLineField(value))
        return -1;
    // The value "E" gives the line "Service_SetMountDriveLetter:E:", with a trailing colon.
    if (!send("Service_SetMountDriveLetter:" + value + ":")) {
        spdlog::error("setMountDriveLetter: Send service message failed.");
        return -1;
    }
    spdlog::info("setMountDriveLetter succ: {}", value);
    return 0;
}

int setMountDriveName(const char* name)
{
    qm::sdk::logEntry("setMountDriveName");
    const std::string value = text(name);
    if (!qm::sdk::isLineField(value))
        return -1;
    // Same shape as the letter request: a failed send returns -1, and success logs the value.
    if (!send("Service_SetMountDriveName:" + value + ":")) {
        spdlog::error("Send service message failed.");
        return -1;
    }
    spdlog::info("setMountDriveName succ: {}", value);
    return 0;
}
