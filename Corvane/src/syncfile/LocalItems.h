// Small steps shared by the local operations of the sync file handler.
#pragma once

#include <string>
#include <vector>

namespace qm {

// The entries of one folder as full paths (folder, "\\", name), without "." and "..".
std::vector<std::string> folderEntries(const std::string& folder);
// Deletes a file or an empty folder; on failure the system's message in error.
bool removeItem(const std::string& path, std::string& error);

// A file copied for the server is written under a temporary name beside its target first.
inline constexpr const char* kPartialCopySuffix = ".qmpart.~tmp";
std::string partialCopyPath(const std::string& target);

} // namespace qm
