// Where an item is after it, or a folder above it, got a new path (a rename or a move).
#pragma once

#include <string>

namespace qm {

// The path the item at `path` has once the item at `oldPath` is at `newPath`: the same piece
// below it under the new path; empty when `path` is neither `oldPath` nor below it.
std::string pathAfterMove(const std::string& path, const std::string& oldPath, const std::string& newPath);

} // namespace qm
