// Two names in one folder that differ only in case. The disk keeps both; the file table compares
// paths without case and keeps one row for them, and the service may take them for one name.
// The name the table holds a row of stays synced; the other, its case twin, is not synced, so
// that neither name's row, change or deletion is lost to the other.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

// The synced path (its row's spelling) that `path`, or a folder on its way from its sync root,
// differs from only in case; empty when there is none. A row of `itemId` (not 0) is the item's
// own: renaming an item to another case of its name makes no twin.
std::string caseTwinOf(const std::string& path, std::int64_t itemId = 0);
// True, after one line and with the item marked as not synced, when the path is a case twin.
bool refuseCaseTwin(const std::string& path, std::int64_t itemId = 0);

} // namespace qm
