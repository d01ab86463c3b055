// Small steps shared by the local operations of the sync file handler.
#pragma once

#include <string>
#include <vector>

namespace qm {

// The entries of one folder as full paths (folder, "\\", name), without "." and "..".
std::vector<std::string> folderEntries(const std::string& folder);
// Deletes a file or an empty folder; on failure the system's message in error.
bool removeItem(const std::string& path, std::string& error);

} // namespace qm
