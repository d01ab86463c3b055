// Whether a local item may take the server's entry as it is: a listing marks an existing item
// in sync only when it holds no change of its own.
#pragma once

#include "CommonPart/database/SandboxRecords.h"
#include "Corvane/src/model/SyncTask.h"

namespace qm {

// True for a folder, for an in-sync placeholder, and for a plain file holding the entry's bytes
// (its size and content tag) or, unless `byContentOnly` (a listing: a time to the second cannot
// tell an edit in that second), of the entry's size with the write time its row stores or the
// entry's own. Otherwise one line names the item, which stays as it is (not in sync) for its
// upload.
bool holdsServerEntry(const SyncTask& task, const SandboxObject& row, bool byContentOnly);

// Whether the file at the path holds a change the service does not have yet, decided from the
// disk and the item's row (what was last sent or received) as they are now: it is not an in-sync
// placeholder, and it has no row or its size or content differs from the row's (its content tag,
// or without one its write time; a mark lost by a move alone is no change). A folder, a link, a
// dehydrated file and a missing item hold none.
bool holdsUnsentChange(const std::string& path, const SandboxObject& row);

// Whether the local file at the entry's path is not the entry's item and holds bytes the entry
// does not: neither the path's row nor the file's identity names the entry's id (both sides made
// the name, or the service made it anew), and the user's bytes are not the entry's.
bool meetsOtherItem(const SyncTask& task, const SandboxObject& row);

// Whether the service's entry is another version than the one the row says was last sent or
// received (its size or content tag differ); false when the row is not the entry's item.
bool isNewerServerVersion(const fileInfo_t& entry, const SandboxObject& row);

} // namespace qm
