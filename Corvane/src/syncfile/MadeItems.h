// The placeholders a start's pass made new and in sync, with the facts it gave them, kept by a
// 64-bit print of their path and its length (a tree's worth of paths in a few bytes each).
// The look for unsynced files that follows the pass takes an item that the directory listing
// still shows as made (the same kind, creation time, and a file's size and write time) as in
// sync without opening it: the pass knows what it made, a write or a replacement since shows in
// those facts, and the monitor, whose watch was armed before the pass, sees the rest. A folder
// the pass made holds nothing the service has lost. When the monitor watched the roots before
// the pass began, a folder still as made is not gone into either: it was made empty, so all it
// holds came from the pass or arrived under the watch, which reports it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "Corvane/src/model/FileInfo.h"
#include "platform/win32.h"

namespace qm {

class MadeItems {
public:
    // `path` was just created as an in-sync placeholder of `info` by this pass.
    void add(const std::string& path, const fileInfo_t& info);
    // Whether this pass made the item at `path` (the same text it was added with).
    bool holds(const std::string& path) const;
    // Whether the listing's facts of the item at `path` are still those this pass gave it.
    bool stillAsMade(const std::string& path, const WIN32_FIND_DATAW& found) const;
    // Whether the folder at `path`, by its facts, is still as this pass made it, empty: its
    // write time moves with every name made, removed or renamed in it.
    bool stillEmpty(const std::string& path, const WIN32_FILE_ATTRIBUTE_DATA& facts) const;
    // Whether the monitor watched the roots before the pass began; false unless set.
    void setWatched(bool watched) { watched_ = watched; }
    bool watched() const { return watched_; }

private:
    struct Made {
        std::uint32_t pathLength = 0;
        bool folder = false;
        std::int64_t size = 0;
        std::int64_t creationTime = 0; // FILETIME ticks
        std::int64_t writeTime = 0;
    };
    const Made* find(const std::string& path) const;
    // The item was made at `path` and still has its kind, creation time and no link.
    const Made* sameItem(const std::string& path, DWORD attributes, const FILETIME& creationTime) const;

    std::unordered_map<std::uint64_t, Made> byPrint_;
    bool watched_ = false;
};

} // namespace qm
