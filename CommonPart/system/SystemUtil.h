// System utilities shared by every deliverable.
#pragma once

#include <string>

#include "platform/win32.h"

// The system's message text for an error code, in UTF-8, unchanged (as a rule it ends in
// CR LF). Empty for a code without a message.
std::string lastErrorText(DWORD code);
