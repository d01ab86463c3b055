// getExeDescInfo and checkPatchPathRWPermission: facts about program files and folders the
// outer client names.
#include <cstring>
#include <map>
#include <string>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/text/BoundedJson.h"
#include "CommonPart/text/TextConversion.h"
#include "CommonPart/version/FileVersion.h"
#include "sdk/lumbra/EntryLines.h"
#include "sdk/lumbra/LoggableJson.h"
#include "sdk/lumbra/LumbraExports.h"

namespace {

// Compact text; bytes that are no valid UTF-8 (a version string in another code page) are
// replaced, so the answer is always JSON.
std::string compactText(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The path of a request element; empty for an element that is no object or whose path is no
// string.
std::string requestedPath(const nlohmann::json& element)
{
    if (!element.is_object())
        return std::string();
    const auto path = element.find("path");
    return path != element.end() && path->is_string() ? path->get<std::string>() : std::string();
}

std::string checkPaths(const char* jsonArray)
{
    const std::string argument = qm::sdk::text(jsonArray);
    const nlohmann::json request = qm::parseJsonOrDiscarded(argument);
    if (request.is_discarded()) {
        spdlog::error("checkDirRWPermission parse json failed, {}", qm::sdk::loggableJson(argument));
        return "null";
    }
    if (!request.is_array()) {
        spdlog::error("parameter is not array");
        return std::string();
    }
    nlohmann::json answer = nlohmann::json::array();
    for (const auto& element : request) {
        const std::string path = requestedPath(element);
        if (!path.empty())
            answer.push_back({{"path", path}, {"result", canOpenForRead(path) && hasWriteAccess(path)}});
    }
    return answer.empty() ? "null" : compactText(answer);
}

} // namespace

const char* getExeDescInfo(const char* path)
{
    qm::sdk::logEntry("getExeDescInfo");
    spdlog::info("getExeDescInfo, 目标可执行文件路径: {}", qm::sdk::text(path));
    if (path == nullptr) {
        spdlog::info("getExeDesInfo, 目标可执行文件路径为空");
        return nullptr;
    }
    const std::map<std::string, std::string> strings = getFileDescMap(utf8ToWide(path));
    nlohmann::json description = nlohmann::json::object();
    for (const char* name : {"FileDescription", "ProductName", "ProductVersion"}) {
        const auto found = strings.find(name);
        if (found != strings.end())
            description[name] = found->second;
    }
    const std::string text = compactText(description);
    spdlog::info("getExeDescInfo file details: {}", text);
    return ::strdup(text.c_str());
}

char* checkPatchPathRWPermission(const char* jsonArray)
{
    qm::sdk::logEntryWithTail("checkPatchPathRWPermission", " | " + qm::sdk::loggableJson(qm::sdk::text(jsonArray)));
    return ::strdup(checkPaths(jsonArray).c_str());
}
