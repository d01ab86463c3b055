// Custom sync folders whose local folder is gone (removed or moved away while the program was
// stopped). Such a folder is not started and not walked, so nothing of it is deleted on the
// service, and its tables are kept for the day the folder is back. The user is told: one log
// line when the loss is first seen (not again at each start while it lasts), and the window's
// error state with the folder's path once each start's pass has ended.
#pragma once

#include <string>

namespace qm {

class MissingSyncFolders {
public:
    // True when the registered folder is no folder on the disk now; it is then noted (and told
    // the first time). A folder that is there again is forgotten, so a later loss is told again.
    static bool check(const std::string& folder);
    // Whether check() found the folder missing in this run.
    static bool isMissing(const std::string& folder);
    // The window's error state for each missing folder.
    static void show();
};

} // namespace qm
