// A placeholder whose data is not all present never leaves its sync root without it: the cloud
// filter has the data fetched before such a move completes, since outside the root nothing would
// ever fetch it. Here the move has already happened when the recorder hears of it, so the item
// goes back to where it was for the fetch (under a free name in the same folder when that one
// was taken meanwhile), and leaves again once its data is there (MissingDataFetches.h). Until
// then the data stays safe: the item's records are not journaled, so the service keeps its copy.
#pragma once

#include <string>
#include <vector>

namespace standin {

// Whether the move takes an item from inside a registered sync root to a place outside it.
bool leavesItsSyncRoot(const std::string& formerPath, const std::string& newPath);

// Whether the item (a file, or anything inside a folder) is a placeholder whose data is not all
// present.
bool holdsMissingData(const std::string& path);
// Those files (the item itself, or each such file inside the folder).
std::vector<std::string> filesMissingData(const std::string& path);

// Moves the item at `newPath` back to `formerPath`, or beside it under a free name; the path it
// is back at, "" (one log line) when it could not be moved back.
std::string moveBack(const std::string& newPath, const std::string& formerPath);

} // namespace standin
