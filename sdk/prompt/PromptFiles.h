// The two small files the upgrade machinery and the outer client exchange in the common
// application-data folder: the upgrade prompt (read and removed here, never interpreted) and
// the fallback confirmation (written here, read back by consumeFallbackConfirm).
#pragma once

#include <string>

namespace qm::sdk {

std::wstring getUpgradePromptPath();
std::wstring getFallbackConfirmPath();

// The prompt file's bytes; empty text when it cannot be opened.
std::string readUpgradePrompt();
// True when the file is gone (removed now, or not there); otherwise false with the last error set.
bool removeUpgradePrompt();
// Writes the confirmation for the channel (UTF-8), replacing an earlier one.
bool writeFallbackConfirm(const std::string& channel);
// Takes a waiting confirmation: its channel, and the file deleted. False (the file kept) when
// there is none, when it is not confirmed or has no channel, or when it does not parse.
bool consumeFallbackConfirm(std::string& channel);

} // namespace qm::sdk
