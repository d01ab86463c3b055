/*
 * Finds the synced spelling that a path, or one of the folders on its way from its sync root,
 * differs from only in case, and refuses such a path with one log line and a not-supported mark.
 */
#include "Corvane/src/syncfile/CaseTwins.h"

#include <vector>

#include <spdlog/spdlog.h>

#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"

namespace qm {
namespace {

const char* const kNotSupportedText = "不支持同步到云";
constexpr int kNotSupportedIcon = 103;

} // namespace

std::string caseTwinOf(const std::string& path, std::int64_t itemId)
{
    const std::vector<std::string> roots = SyncDataStore::getInstance()->getSandboxRoots();
    const std::string root = SyncDataStore::sandboxRootAmong(roots, path);
    // A path outside every sync root, or the root itself, has no twin.
    if (root.empty() || path == root)
        return {};
    // Each folder from the root down, then the item: "\a", "\a\b", "\a\b\c.txt".
    const std::string relative = SyncDataStore::relativePath(root, path);
    // The relative path starts with a backslash, so the search starts at 1; the last piece, taken
    // at npos, is the whole path.
    for (size_t end = relative.find('\\', 1);; end = relative.find('\\', end + 1)) {
        const std::string piece = relative.substr(0, end);
        const SandboxObject row = SyncDataStore::getFileRecord(root + piece, roots);
        // The table found a row without case, so a spelling other than the piece's means a twin
        // unless the row is the item's own.
        if (!row.file_path.empty() && row.file_path != piece && (itemId == 0 || row.id != itemId))
            return root + row.file_path;
        if (end == std::string::npos)
            return {};
    }
}

bool refuseCaseTwin(const std::string& path, std::int64_t itemId)
{
    const std::string twin = caseTwinOf(path, itemId);
    if (twin.empty())
        return false;
    spdlog::warn("Not synced, its name differs only in case from the synced {}: {}", twin, path);
    CloudFiles::markNotSupported(path, 0, kNotSupportedText, kNotSupportedIcon);
    return true;
}

} // namespace qm
