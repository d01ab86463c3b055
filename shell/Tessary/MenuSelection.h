// The classic menu's side of the selection: the paths Explorer hands over, and the entry a
// command names.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"
#include "shell/menu/MenuItems.h"

namespace qm::shell {

// The data object's file list (CF_HDROP) as paths joined by U+001E; empty when it has none or
// when one path cannot be read.
std::wstring selectedPathsOf(IDataObject* selection);
// The entry an invocation names: by the extended structure's wide verb (an entry's id), else
// by the verb's offset into the entries; null when it names none or is an ANSI verb string.
const MenuItem* invokedEntry(const CMINVOKECOMMANDINFO* info, const std::vector<MenuItem>& items);

} // namespace qm::shell
