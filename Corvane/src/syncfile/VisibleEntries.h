// The listing of a folder as Explorer's views see it: files and folders without "." and "..",
// unsorted, hidden and system items left out.
#pragma once

#include <string>
#include <vector>

namespace qm {

// Names of the entries directly in the folder (a Windows path); empty when it cannot be listed.
std::vector<std::string> visibleEntries(const std::string& folder);

} // namespace qm
