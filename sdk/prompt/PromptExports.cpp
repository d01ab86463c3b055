// getUpgradePromptJson, clearUpgradePrompt and confirmUpgradeFallback: the outer client's
// access to the upgrade prompt and the fallback confirmation. They write no entry line.
#include <cstdlib>
#include <cstring>
#include <string>

#include <spdlog/spdlog.h>

#include "CommonPart/system/SystemUtil.h"
#include "platform/win32.h"
#include "sdk/lumbra/LumbraExports.h"
#include "sdk/prompt/PromptFiles.h"

const char* getUpgradePromptJson()
{
    const std::string content = qm::sdk::readUpgradePrompt();
    spdlog::info("getUpgradePromptJson: {}", content);
    // The caller receives a strdup copy, which is empty text when the prompt file cannot be read.
    return ::strdup(content.c_str());
}

int clearUpgradePrompt()
{
    int result = 0;
    if (!qm::sdk::removeUpgradePrompt()) {
        // A prompt file that is already missing counts as cleared, so this branch means a real
        // deletion error.
        spdlog::warn("[UpgradePrompt] clear failed: {}", lastErrorText(GetLastError()));
        result = 1;
    }
    spdlog::info("clearUpgradePrompt: {}", result);
    return result;
}

int confirmUpgradeFallback(const char* channel)
{
    spdlog::info("confirmUpgradeFallback: {}", channel != nullptr ? channel : "");
    // A null or empty channel returns 1 without touching any file; 0 means the confirmation was
    // written.
    if (channel == nullptr || *channel == '\0')
        return 1;
    const int result = qm::sdk::writeFallbackConfirm(channel) ? 0 : 1;
    spdlog::info("confirmUpgradeFallback: {}", result);
    return result;
}
