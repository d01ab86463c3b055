// The engine's own removals (deletes, renames, moves) as the change journal's pass sees them:
// a record of a path at or below one of them, written while it ran, is the engine's, not the
// user's. Read once per pass from the engine's own table; removals left open by a kill cover
// every record after their start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvane/src/store/OwnChangeTable.h"

namespace qm {

class OwnRemovals {
public:
    static OwnRemovals load();

    // Whether the record (a path in any form, its journal position) is one of them.
    bool covers(const std::string& path, std::int64_t usn) const;
    // Forgets the finished removals in the folder whose records all lie before the position
    // stored for it: the journal is never read there again.
    void forgetPassed(const std::string& folder, std::int64_t storedUsn) const;

private:
    std::vector<OwnChangeRow> rows_;
};

} // namespace qm
