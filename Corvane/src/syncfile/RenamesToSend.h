// The user's renames and moves of placeholders told to the service, weighed against what the
// service holds before and after their requests (SyncDiskRequests sends them).
#pragma once

#include <string>

#include "Corvane/src/model/SyncTask.h"

namespace qm {

// Tells the service the new name of the placeholder at the path; nothing for an item without a
// cloud id. Over a synced file whose version the service still holds, that file is deleted
// first; over one the service changed, or over a name another item of the service holds (the
// service refuses it), the item moves aside as a conflict copy.
void tellServiceOfRename(const std::string& path);
// Moves the item at task.path (old path task.secondPath) below the folder that now holds it,
// under its new name, replacing a synced file there as a rename does. New folders above it go
// to the service first.
void tellServiceOfMove(SyncTask& task);

} // namespace qm
