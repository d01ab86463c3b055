// Removal of a whole tree that cannot be led outside it: every folder is opened relative to the
// folder that holds it and without following links, and its entries are removed relative to
// that open folder. An entry swapped for a link during the walk is removed as a link; its target
// is never entered.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace standin {

// Called for each item that could not be removed: its Windows path, whether it is a folder, and
// the Win32 error. The walk goes on with the next item.
using RemovalFailure = std::function<void(const std::wstring& path, bool folder, DWORD error)>;

// Removes the file, link or folder tree at a Windows path. Read-only files and files held open
// without delete sharing stay, as DeleteFileW leaves them. True when nothing is left at the
// path (also when nothing was there).
bool removeTree(const std::wstring& path, const RemovalFailure& onFailure);

// The entry names of an open folder, "." and ".." left out; empty when it cannot be listed.
std::vector<std::string> entryNamesAt(int folderFd);

} // namespace standin
