// Whether a local item may take the server's entry as it is: a listing marks an existing item
// in sync only when it holds no change of its own.
#pragma once

#include "CommonPart/database/SandboxRecords.h"
#include "Corvane/src/model/SyncTask.h"

namespace qm {

// True for a folder, for an in-sync placeholder, and for a plain file of the entry's size whose
// write time is the one its row stores or the entry's own. Otherwise one line names the item,
// which stays as it is (not in sync) for its upload.
bool holdsServerEntry(const SyncTask& task, const SandboxObject& row);

} // namespace qm
