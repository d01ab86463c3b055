// Pieces shared by the placeholder operations of the Cloud Files wrapper.
#pragma once

#include <string>

#include "platform/win32.h"

namespace CloudFiles {

// Opens the item and sets its pin state; the call's result, nothing logged.
HRESULT applyPinState(const std::string& path, CF_PIN_STATE pinState, CF_SET_PIN_FLAGS flags);
// The system text of a result for the log lines.
std::string resultText(HRESULT result);
// A "%Y-%m-%d %H:%M:%S" local time as a FILETIME count.
LARGE_INTEGER fileTimeOf(const std::string& text);

} // namespace CloudFiles
