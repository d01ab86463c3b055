/*
 * Checks that a path lies inside a sync root both by its text and by where links on the disk lead.
 * isSyncTarget finds the path's root and checks each relative piece. liesReallyInsideFrom then
 * walks piece by piece from the root, or from a folder already checked, reading attributes. It
 * resolves each folder link with realFolderPath and compares it with the root's real location. The
 * accept functions wrap these checks with one error line each. acceptRootPath also admits paths
 * below the cache folder and refuses "." and ".." pieces.
 */
#include "Corvane/src/targets/SafeTargets.h"

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "CommonPart/text/TextConversion.h"
#include "CommonPart/file/PathLimits.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "platform/files/FinalPaths.h"
#include "platform/win32.h"

namespace qm {
namespace {

// Every piece of a relative path "\a\b" is a component; "" (the root itself) is fine.
bool isRelativeInside(const std::string& relative)
{
    // Each piece must begin with a backslash. For example, "\a\b" gives piece "a" (start 0, stop
    // 2), then "b" (start 2, stop 4). A path such as "a\b" fails at once, and a doubled backslash
    // yields an empty piece that isPathComponent refuses.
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
    // The trailing backslash lets a final piece match too. For example, "C:\a\.." becomes
    // "C:\a\..\" and is found by the "\..\" search.
    const std::string text = toBackslashes(path) + "\\";
    return text.find("\\.\\") != std::string::npos || text.find("\\..\\") != std::string::npos;
}

// The folder's real location (every link on the way followed) in normal form; empty when it
// cannot be opened.
std::string realFolderPath(const std::string& folder)
{
    const std::wstring wide = utf8ToWide(toLongPath(folder));
    // Access 0 with FILE_FLAG_BACKUP_SEMANTICS opens a folder handle only to query its final path.
    // All share modes are passed so that other programs' open handles do not block the query.
    HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    // When the buffer is too small, the call returns the size it needs, terminator included, so a
    // second call is made with exactly that size.
    if (length >= buffer.size()) {
        buffer.assign(length, L'\0');
        length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    }
    CloseHandle(handle);
    // A zero length is a failure, and a length still at or above the buffer size means the path
    // changed between calls; both give empty, which callers treat as not inside.
    if (length == 0 || length >= buffer.size())
        return {};
    buffer.resize(length);
    return normalPath(wideToUtf8(buffer));
}

// The pieces of the path below the root, or false when the path is not the root or below it.
bool piecesBelow(const std::string& root, const std::string& path, std::vector<std::string>& pieces)
{
    if (!isSubPathOf(root, path))
        return false;
    const std::string relative = SyncDataStore::relativePath(root, path);
    size_t start = 0;
    while (start < relative.size()) {
        // Empty pieces from doubled or leading backslashes are skipped. The root itself yields no
        // pieces but still returns true.
        const size_t end = relative.find('\\', start);
        const size_t stop = end == std::string::npos ? relative.size() : end;
        if (stop > start)
            pieces.push_back(relative.substr(start, stop - start));
        start = stop + 1;
    }
    return true;
}

std::string sandboxRootOrCache(const std::string& path)
{
    SyncDataStore* store = SyncDataStore::getInstance();
    const std::string root = store->getSandboxRoot(path);
    if (!root.empty())
        return root;
    const std::string cachePath = store->getCachePath();
    // The cache folder counts as a root only for paths strictly below it; the cache path itself
    // gives empty.
    return !cachePath.empty() && path != cachePath && isSubPathOf(cachePath, path) ? cachePath : std::string();
}

} // namespace

bool liesReallyInside(const std::string& root, const std::string& path)
{
    return liesReallyInsideFrom(root, root, path);
}

bool liesReallyInsideFrom(const std::string& root, const std::string& checkedFolder, const std::string& path,
                          DWORD* itemAttributes)
{
    std::vector<std::string> pieces;
    if (!piecesBelow(normalPath(checkedFolder), normalPath(path), pieces))
        return false;
    // When the path is the checked folder itself, the loop never runs, so its attributes are read
    // here. Otherwise INVALID_FILE_ATTRIBUTES is preset, and it stays when the item does not
    // exist.
    if (itemAttributes != nullptr)
        *itemAttributes = pieces.empty() ? GetFileAttributesW(utf8ToWide(toLongPath(path)).c_str())
                                         : INVALID_FILE_ATTRIBUTES;
    std::string realRoot;
    std::string current = checkedFolder;
    for (const std::string& piece : pieces) {
        current += "\\" + piece;
        const DWORD attributes = GetFileAttributesW(utf8ToWide(toLongPath(current)).c_str());
        // Once one piece is missing, every deeper piece is missing too, so no link can stand on
        // the rest of the way.
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return true; // nothing more of the path exists
        // The address comparison picks out the last piece, the item itself, whose attributes the
        // caller asked for.
        if (itemAttributes != nullptr && &piece == &pieces.back())
            *itemAttributes = attributes;
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        // A link to a file or a broken link is never gone through; a folder link only to a
        // place inside the root.
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        // The root's real location is resolved once and only when a link is met, so a walk without
        // links makes no handle calls.
        if (realRoot.empty())
            realRoot = realFolderPath(root);
        const std::string real = realFolderPath(current);
        // If either side cannot be resolved, the path is refused.
        if (realRoot.empty() || real.empty() || !isSubPathOf(realRoot, real))
            return false;
    }
    return true;
}

bool isSyncTarget(const std::string& path, const std::vector<std::string>& roots)
{
    return isSyncTarget(path, roots, std::string());
}

bool isSyncTarget(const std::string& path, const std::vector<std::string>& roots, const std::string& checkedFolder,
                  DWORD* itemAttributes)
{
    const std::string root = SyncDataStore::sandboxRootAmong(roots, path);
    if (root.empty() || !isRelativeInside(SyncDataStore::relativePath(root, path)))
        return false;
    // checkedFolder is used only when it lies in the path's root and the path lies in it;
    // otherwise the walk starts from the root.
    const bool fromChecked = !checkedFolder.empty() && isSubPathOf(normalPath(root), normalPath(checkedFolder)) &&
                             isSubPathOf(normalPath(checkedFolder), normalPath(path));
    return liesReallyInsideFrom(root, fromChecked ? checkedFolder : root, path, itemAttributes);
}

bool isSyncTarget(const std::string& path)
{
    return isSyncTarget(path, SyncDataStore::getInstance()->getSandboxRoots());
}

bool skipLink(const std::string& path)
{
    // isLink's answer is turned into the reparse bit, so both overloads share one test and one
    // warning line.
    return skipLink(path, isLink(path) ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
}

bool skipLink(const std::string& path, DWORD foundAttributes)
{
    if (!(foundAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    spdlog::warn("Not synchronised, the item is a link: {}", path);
    return true;
}

bool isPathComponent(const std::string& name)
{
    // The string is built with length 4 so that NUL is among the searched characters; the literal
    // alone would end at the NUL.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("\\/:\0", 4)) == std::string::npos;
}

bool acceptName(const std::string& name)
{
    // The length limit is checked first; a name that is too long gets only that check's line.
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
    return acceptSyncPath(path, roots, std::string(), nullptr);
}

bool acceptSyncPath(const std::string& path, const std::vector<std::string>& roots, const std::string& checkedFolder,
                    DWORD* itemAttributes)
{
    if (isSyncTarget(path, roots, checkedFolder, itemAttributes))
        return true;
    spdlog::error("Sync item refused, the path is outside every sync folder. path={}", path);
    return false;
}

bool mayTouchPlaceholder(const SyncTask& task)
{
    // With no provider running, or for a temporary file, the task is refused without a line; only
    // a zero fileId is logged.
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
    // The root is looked up from the normal form, while liesReallyInside receives the raw path and
    // normalises it itself.
    const std::string root = sandboxRootOrCache(normalPath(path));
    if (!hasDotPiece(path) && !root.empty() && liesReallyInside(root, path))
        return true;
    spdlog::error("Sync item refused, the path is outside every sync root. path={}", path);
    return false;
}

} // namespace qm
