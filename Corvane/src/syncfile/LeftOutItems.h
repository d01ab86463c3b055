// What the engine leaves out of the sync. A link is never synced, and a temporary item (a file,
// or a folder by its extension) is marked "not supported" instead of being uploaded, with
// nothing of a temporary folder entered. A file hidden by its attributes (a name's leading dot
// is an ordinary name) is left out of the changes seen while the engine runs, while the walks at
// the start take hidden items like any other: a hidden file made or changed while running is
// thus uploaded by the next start, and nothing of it is lost.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace qm {

enum class LeftOut { No, Hidden, Link, Temporary, InTemporary };

// The rule for a change seen while the engine runs, on the item's own attributes as a folder
// search or GetFileAttributesW reported them (INVALID_FILE_ATTRIBUTES for an item that is gone:
// nothing is left out then). An item below a temporary folder of its sync root is InTemporary.
// A link is logged once here.
LeftOut leftOutOf(const std::string& path, DWORD attributes);
// The same with the attributes read now.
LeftOut leftOutOf(const std::string& path);
// The rule of the walks at the start (the unsynced-item scan): hidden items are walked and
// synced; a link and a temporary item are left out. The walk itself does not enter a folder
// it leaves out.
LeftOut leftOutOfWalk(const std::string& path, DWORD attributes);

// Marks a temporary item "not supported" (the file manager shows it), in place of its upload.
void markTemporary(const std::string& path);

} // namespace qm
