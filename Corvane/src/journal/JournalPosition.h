// The change journal's position now: the number the next record of a drive's journal gets.
#pragma once

#include <cstdint>

namespace qm {

// 0 when the drive has no journal, and (one log line) when it cannot be read.
std::int64_t journalNextUsn(char driveLetter);

} // namespace qm
