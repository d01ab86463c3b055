// The roots of paths, and the mapping between local and server paths.
#include "Corvane/src/store/SyncDataStore.h"

#include <charconv>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/file/FileUtil.h"

namespace {

std::vector<SandboxInfo> registeredRoots()
{
    std::vector<SandboxInfo> roots;
    listSandboxes(roots);
    return roots;
}

// The pieces of a server path after its leading '/'; false for a path that could name
// anything but an item below a root: no leading '/', a '\', ':' or NUL anywhere, an empty
// piece other than a trailing one, or a "." or ".." piece.
bool splitServerPath(const std::string& serverPath, std::vector<std::string>& pieces)
{
    if (serverPath.empty() || serverPath.front() != '/'
        || serverPath.find_first_of(std::string("\\:\0", 3)) != std::string::npos)
        return false;
    size_t start = 1;
    for (;;) {
        const size_t end = serverPath.find('/', start);
        const std::string piece = serverPath.substr(start, end == std::string::npos ? end : end - start);
        const bool last = end == std::string::npos;
        if ((piece.empty() && (!last || pieces.empty())) || piece == "." || piece == "..")
            return false;
        pieces.push_back(piece);
        if (last)
            return true;
        start = end + 1;
    }
}

} // namespace

bool SyncDataStore::createSandboxTables(std::int64_t sandboxId, const std::string& root)
{
    if (root.empty())
        return false;
    if (!sandboxTablesExist(root)) {
        std::lock_guard<std::mutex> lock(remadeMutex);
        remadeRoots.insert(root);
    }
    return ::createSandboxTables(sandboxId, root);
}

bool SyncDataStore::dropSandboxTables(const std::string& root)
{
    if (root.empty())
        return false;
    {
        std::lock_guard<std::mutex> lock(remadeMutex);
        remadeRoots.insert(root);
    }
    return ::dropSandboxTables(root);
}

bool SyncDataStore::tablesRemade(const std::string& root)
{
    std::lock_guard<std::mutex> lock(remadeMutex);
    return remadeRoots.count(root) != 0;
}

std::int64_t SyncDataStore::getSandboxId(const std::string& root)
{
    for (const SandboxInfo& info : registeredRoots()) {
        if (info.name != root || info.id.empty())
            continue;
        std::int64_t id = -1;
        const char* end = info.id.data() + info.id.size();
        const auto parsed = std::from_chars(info.id.data(), end, id);
        if (parsed.ec == std::errc() && parsed.ptr == end)
            return id;
        spdlog::error("getSandboxId: invalid sandbox id of {}", root);
        return -1;
    }
    return -1;
}

std::string SyncDataStore::getSandboxRoot(const std::string& path)
{
    return sandboxRootAmong(getSandboxRoots(), path);
}

// The listing is read again only when its stamp changed: a root's tables made or dropped, or
// another database file, by any thread or process.
std::vector<std::string> SyncDataStore::getSandboxRoots()
{
    SandboxListStamp stamp;
    const bool stamped = readSandboxListStamp(stamp);
    if (stamped) {
        std::lock_guard<std::mutex> lock(rootsMutex);
        if (rootsStamp && *rootsStamp == stamp)
            return rootNames;
    }
    std::vector<SandboxInfo> roots;
    const bool listed = listSandboxes(roots);
    std::vector<std::string> names;
    for (const SandboxInfo& info : roots)
        names.push_back(info.name);
    // Read after its stamp: a change in between makes the next stamp differ.
    if (stamped && listed) {
        std::lock_guard<std::mutex> lock(rootsMutex);
        rootsStamp = stamp;
        rootNames = names;
    }
    return names;
}

std::string SyncDataStore::sandboxRootAmong(const std::vector<std::string>& roots, const std::string& path)
{
    for (const std::string& root : roots)
        if (isSubPathOf(root, path))
            return root;
    return {};
}

bool SyncDataStore::isSameSandbox(const std::string& a, const std::string& b)
{
    std::string rootA;
    std::string rootB;
    for (const std::string& root : getSandboxRoots()) {
        if (isSubPathOf(root, a))
            rootA = root;
        if (isSubPathOf(root, b))
            rootB = root;
    }
    return rootA == rootB;
}

std::string SyncDataStore::relativePath(const std::string& root, const std::string& path)
{
    return path.size() > root.size() ? path.substr(root.size()) : std::string();
}

std::string SyncDataStore::localPathFromServerPath(const std::string& serverPath)
{
    std::vector<std::string> pieces;
    if (!splitServerPath(serverPath, pieces))
        return {};
    for (const std::string& root : getSandboxRoots()) {
        const std::string name = getFileName(root);
        if (name != pieces.front() || root.size() <= name.size())
            continue;
        const std::string parent = root.substr(0, root.size() - name.size() - 1);
        std::string local = parent + toBackslashes(serverPath);
        // "/Sync/" names the folder itself: the local path carries no trailing separator, the
        // form every other path of the engine has.
        if (local.back() == '\\')
            local.pop_back();
        return isSubPathOf(root, local) ? local : std::string();
    }
    return {};
}

std::string SyncDataStore::serverPathFromLocalPath(const std::string& localPath)
{
    return serverPathFromLocalPath(getSandboxRoots(), localPath);
}

std::string SyncDataStore::serverPathFromLocalPath(const std::vector<std::string>& roots, const std::string& localPath)
{
    const std::string root = sandboxRootAmong(roots, localPath);
    if (root.empty())
        return {};
    return "\\" + getFileName(root) + relativePath(root, localPath);
}
