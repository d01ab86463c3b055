// Explorer's newer context menu played against a root command, as one JSON object.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/win32.h"

namespace qmtest {

// Asks the root as Explorer does (GetTitle, GetIcon, GetState, GetFlags, EnumSubCommands),
// walks the enumerator one command at a time asking each the same, invokes the sub-command at
// index `pick` (none when negative) with the same items, and releases everything. The items
// are the paths joined by '|' (no Windows name holds one); none at all for an empty text.
// Texts are freed as Explorer frees them.
nlohmann::json playExplorerCommand(IExplorerCommand* root, const std::wstring& joinedPaths, int pick);

} // namespace qmtest
