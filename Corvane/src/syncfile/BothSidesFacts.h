// The facts that the decision of both sides' state (BothSides.h) takes, read from the disk at
// the moment of the decision.
#pragma once

#include <string>

#include "Corvane/src/syncfile/BothSides.h"

namespace qm {

// What the disk holds at the path, against the item's row and, where given, the service's
// entry at that name (whether the file holds exactly its bytes; only hashed where the answer
// can matter).
DiskFacts diskFactsAt(const std::string& path, const SandboxObject& row, const fileInfo_t* entry = nullptr);

// Whether the file at the path holds a change the service does not have yet, decided from the
// disk and the item's row (what was last sent or received) as they are now: it is not an in-sync
// placeholder, and it has no row or its size or content differs from the row's (its content tag,
// or without one its write time; a mark lost by a move alone is no change). A folder, a link, a
// dehydrated file and a missing item hold none.
bool holdsUnsentChange(const std::string& path, const SandboxObject& row);

// The version the row names (what was last sent or received), on the entry given (its id and
// name).
fileInfo_t rowsVersion(const SandboxObject& row, fileInfo_t info);

} // namespace qm
