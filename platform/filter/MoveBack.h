// A placeholder whose data is not all present never leaves its sync root: the cloud filter
// refuses such a move, since outside the root nothing would ever fetch the data. Here the move
// has already happened when the recorder hears of it, so it is undone: the item goes back to
// where it was (under a free name in the same folder when that one was taken meanwhile). Until
// then the data stays safe: the item's records are not journaled, so the service keeps its copy.
#pragma once

#include <string>

namespace standin {

// Whether the move takes an item from inside a registered sync root to a place outside it.
bool leavesItsSyncRoot(const std::string& formerPath, const std::string& newPath);

// Whether the item (a file, or anything inside a folder) is a placeholder whose data is not all
// present.
bool holdsMissingData(const std::string& path);

// Moves the item at `newPath` back to `formerPath`, or beside it under a free name; the path it
// is back at, "" (one log line) when it could not be moved back.
std::string moveBack(const std::string& newPath, const std::string& formerPath);

} // namespace standin
