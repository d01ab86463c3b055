/*
 * Guards that keep the handler's reads and writes inside the sync roots, each refusal logged as
 * one error line. isPathComponent is the base test; acceptName adds the platform length limit in
 * front of it. acceptSyncPath finds the registered root holding the path and checks every piece
 * below it. acceptRootPath also admits paths under the cache folder and rejects any "." or ".."
 * piece.
 */
#include "Corvane/src/syncfile/SafeTargets.h"

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathLimits.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/store/SyncDataStore.h"

namespace qm {
namespace {

// Every piece of a relative path "\a\b" is a component; "" (the root itself) is fine.
bool isRelativeInside(const std::string& relative)
{
    // The remainder must start with a backslash; each pass takes the text up to the next one. For
    // "\a\b" the passes check "a" (0 to 2) and then "b" (2 to 4). "a\b" fails at once, and "\a\\b"
    // fails on its empty piece.
    size_t start = 0;
    while (start < relative.size()) {
        if (relative[start] != '\\')
            return false;
        const size_t end = relative.find('\\', start + 1);
        const size_t stop = end == std::string::npos ? relative.size() : end;
        if (!isPathComponent(relative.substr(start + 1, stop - start - 1)))
            return false;
        start = stop;
    }
    return true;
}

bool hasDotPiece(const std::string& path)
{
    // The added trailing backslash lets a final piece match like an inner one: "x\.." becomes
    // "x\..\", which holds "\..\".
    const std::string text = toBackslashes(path) + "\\";
    return text.find("\\.\\") != std::string::npos || text.find("\\..\\") != std::string::npos;
}

} // namespace

bool isPathComponent(const std::string& name)
{
    // The explicit length 4 keeps the NUL in the set; a plain literal would end before it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("\\/:\0", 4)) == std::string::npos;
}

bool acceptName(const std::string& name)
{
    if (!withinPathLimits(name, "Sync item refused"))
        return false;
    if (isPathComponent(name))
        return true;
    spdlog::error("Sync item refused, the name is not one path component. name={}", name);
    return false;
}

bool acceptSyncPath(const std::string& path)
{
    return acceptSyncPath(path, SyncDataStore::getInstance()->getSandboxRoots());
}

bool acceptSyncPath(const std::string& path, const std::vector<std::string>& roots)
{
    const std::string root = SyncDataStore::sandboxRootAmong(roots, path);
    // An empty root means no registered root holds the path.
    if (!root.empty() && isRelativeInside(SyncDataStore::relativePath(root, path)))
        return true;
    spdlog::error("Sync item refused, the path is outside every sync folder. path={}", path);
    return false;
}

bool mayTouchPlaceholder(const SyncTask& task)
{
    if (!providerRunning.load() || isTemporaryFile(task.path))
        return false;
    if (task.info.fileId == 0) {
        spdlog::error("Sync placeholder failed. fileId=0.");
        return false;
    }
    return true;
}

bool acceptRootPath(const std::string& path)
{
    SyncDataStore* store = SyncDataStore::getInstance();
    const std::string cachePath = store->getCachePath();
    // The cache folder itself is excluded; only paths below it count.
    const bool inRoot = !store->getSandboxRoot(path).empty() || (!cachePath.empty() && path != cachePath && isSubPathOf(cachePath, path));
    if (!hasDotPiece(path) && inRoot)
        return true;
    spdlog::error("Sync item refused, the path is outside every sync root. path={}", path);
    return false;
}

} // namespace qm
