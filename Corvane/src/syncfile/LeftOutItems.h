// What the engine leaves out of the sync: one rule for a change seen while it runs and for the
// start's walk. A file hidden by its attributes (a name's leading dot is an ordinary name), a
// link, and a temporary file, which is marked "not supported" instead of being uploaded.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace qm {

enum class LeftOut { No, Hidden, Link, Temporary };

// The item's own attributes as a folder search or GetFileAttributesW reported them
// (INVALID_FILE_ATTRIBUTES for an item that is gone: nothing is left out then). A link is
// logged once here.
LeftOut leftOutOf(const std::string& path, DWORD attributes);
// The same with the attributes read now.
LeftOut leftOutOf(const std::string& path);

} // namespace qm
