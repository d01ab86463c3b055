// The user's renames and moves the service has not answered yet: queued, waiting out a pause
// after a passing failure, being sent, or refused and on the failed list for the window's retry.
// Until one is answered, the item's row still names its old path and the service still holds the
// item there. Every decision about a path asks here whether what the row names is what the disk
// holds: at the old name nothing of the moved item stands, it stands at the new one, and a
// folder's move counts for everything below it.
#pragma once

#include <optional>
#include <string>

#include "Corvane/src/model/SyncTask.h"

namespace qm {

class UnsentMoves {
public:
    // The unsent rename or move that took the item at `path`, or a folder above it, away from
    // there (its old path holds `path`).
    static std::optional<SyncTask> awayFrom(const std::string& path);
    // The unsent rename or move that put the item at `path`, or a folder above it, there (its new
    // path holds `path`).
    static std::optional<SyncTask> onto(const std::string& path);
    // Whether an unsent rename or move took an item out of `folder` or from below it: the
    // folder's delete must not reach the service before it.
    static bool outOf(const std::string& folder);
    // The unsent rename or move of the item now at exactly `path`, taken out of every list: the
    // user's later change of the item (its delete) folds it in.
    static std::optional<SyncTask> takeOnto(const std::string& path);
    // Where the service holds the item at `path`: `path` carried back through the unsent rename
    // or move above it; `path` itself when none is unsent.
    static std::string servicePathOf(const std::string& path);
};

} // namespace qm
