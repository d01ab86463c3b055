/*
 * Holds the removal rows read once by load and tests journal records against them by position span
 * and path; forgetPassed erases from the table the finished rows that a folder's stored position
 * has passed.
 */
#include "Corvane/src/offline/OwnRemovals.h"

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"

namespace qm {
namespace {

bool atOrBelow(const std::string& place, const std::string& path)
{
    // An empty place, such as the empty old path of a delete, matches nothing.
    return !place.empty() && isSubPathOf(place, path);
}

} // namespace

OwnRemovals OwnRemovals::load()
{
    OwnRemovals removals;
    removals.rows_ = OwnChangeTable::removals();
    return removals;
}

bool OwnRemovals::covers(const std::string& path, std::int64_t usn) const
{
    const std::string normal = normalPath(path);
    for (const OwnChangeRow& row : rows_) {
        // The span runs from start to end with the end excluded: start 100 and end 150 cover 149
        // but not 150, and an open row has no end.
        if (usn < row.startUsn || (row.endUsn && usn >= *row.endUsn))
            continue;
        if (atOrBelow(row.path, normal) || atOrBelow(row.secondPath, normal))
            return true;
    }
    return false;
}

void OwnRemovals::forgetPassed(const std::string& folder, std::int64_t storedUsn) const
{
    const std::string normalFolder = normalPath(folder);
    std::vector<std::int64_t> passed;
    for (const OwnChangeRow& row : rows_) {
        // Only rows with an end at or before the stored position qualify, so open rows are never
        // erased here.
        if (row.endUsn && *row.endUsn <= storedUsn && atOrBelow(normalFolder, row.path))
            passed.push_back(row.seq);
    }
    OwnChangeTable::erase(passed);
}

} // namespace qm
