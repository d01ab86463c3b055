/*
 * Finds, reads, removes and writes the upgrade prompt file and the fallback confirmation file
 * under the common application-data folder. The prompt passes through as raw bytes. The
 * confirmation is written as indented JSON through replaceFileBytes. consumeFallbackConfirm reads
 * it back and deletes it only when it parses and holds a boolean true "confirmed" and a non-empty
 * channel.
 */
#include "sdk/prompt/PromptFiles.h"

#include <ctime>
#include <exception>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/BoundedJson.h"
#include "platform/win32.h"
#include "sdk/prompt/FileBytes.h"

namespace qm::sdk {
namespace {

// The confirmation as its reader expects it: indented by 2, members in this order, lines ending
// with CR LF like the launcher's version file beside it, and no line break after the brace.
std::string confirmationText(const std::string& channel)
{
    nlohmann::ordered_json value;
    value["channel"] = channel;
    value["confirmed"] = true;
    // Whole seconds from std::time.
    value["confirmed_at"] = static_cast<long long>(std::time(nullptr));
    // The replace handler turns invalid UTF-8 in the channel into replacement characters instead
    // of throwing.
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string crlf;
    // Each LF gets a CR before it; dump writes no final line break, so none is added here.
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}

bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

std::wstring getUpgradePromptPath()
{
    return getCommonAppDataPath() + L"\\OmbrixBrevan\\upgrade_prompt.json";
}

std::wstring getFallbackConfirmPath()
{
    return getCommonAppDataPath() + L"\\OmbrixBrevan\\upgrade_fallback_confirm.json";
}

std::string readUpgradePrompt()
{
    std::string content;
    if (!readFileBytes(getUpgradePromptPath(), content))
        content.clear();
    return content;
}

bool removeUpgradePrompt()
{
    if (DeleteFileW(getUpgradePromptPath().c_str()))
        return true;
    // A file or folder that is already missing counts as success, so clearing twice succeeds both
    // times.
    return isMissing(GetLastError());
}

bool writeFallbackConfirm(const std::string& channel)
{
    if (!replaceFileBytes(getFallbackConfirmPath(), confirmationText(channel))) {
        spdlog::error("[FallbackConfirm] write failed");
        return false;
    }
    spdlog::info("[FallbackConfirm] pending confirm channel={}", channel);
    return true;
}

bool consumeFallbackConfirm(std::string& channel)
{
    channel.clear();
    std::string content;
    if (!readFileBytes(getFallbackConfirmPath(), content))
        return false;
    try {
        // A parse error, or value() on a non-object or on a channel that is not a string, throws
        // into the catch below and keeps the file.
        const nlohmann::json value = qm::parseJson(content);
        const auto confirmed = value.find("confirmed");
        // Only a JSON boolean true is accepted; the string "true" or the number 1 is refused.
        if (confirmed == value.end() || !confirmed->is_boolean() || !confirmed->get<bool>())
            return false;
        const std::string found = value.value("channel", std::string());
        if (found.empty())
            return false;
        channel = found;
    } catch (const std::exception& e) {
        spdlog::error("[FallbackConfirm] parse failed: {}", e.what());
        return false;
    }
    // The deletion's result is not checked; the channel is returned either way.
    DeleteFileW(getFallbackConfirmPath().c_str());
    spdlog::info("[FallbackConfirm] consumed channel={}", channel);
    return true;
}

} // namespace qm::sdk
