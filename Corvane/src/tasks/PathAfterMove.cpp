/*
 * Rewrites a path at or below a moved item so that it lies under the item's new path.
 */
#include "Corvane/src/tasks/PathAfterMove.h"

#include "CommonPart/file/FileUtil.h"

namespace qm {

std::string pathAfterMove(const std::string& path, const std::string& oldPath, const std::string& newPath)
{
    if (oldPath.empty() || !isSubPathOf(oldPath, path))
        return {};
    return newPath + path.substr(oldPath.size());
}

} // namespace qm
