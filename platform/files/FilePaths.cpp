/*
 * Checks a Windows path against the name rules, maps it with toLinuxPath, and chooses the Win32
 * error for a path that fails. resolveExistingPath adds an lstat, so a link is examined itself and
 * not its target. It sends a failure through setLastErrorForPath, which tells a missing item from
 * a missing folder by looking at the parent.
 */
#include "platform/files/FilePaths.h"

#include <cerrno>
#include <string_view>

#include <sys/stat.h>

#include "platform/base/LastError.h"
#include "platform/paths/PathMapping.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

// Control characters and <>:"| are refused everywhere; * and ? are refused only where
// wildcardsHere is false.
bool isForbidden(wchar_t c, bool wildcardsHere)
{
    if (c < 32)
        return true;
    switch (c) {
    case L'<': case L'>': case L':': case L'"': case L'|':
        return true;
    case L'*': case L'?':
        return !wildcardsHere;
    default:
        return false;
    }
}

bool validName(std::wstring_view path, bool allowWildcards)
{
    if (path.substr(0, 4) == L"\\\\?\\")
        path.remove_prefix(4);
    if (path.size() >= 2 && path[1] == L':')
        path.remove_prefix(2);
    const size_t lastSeparator = path.find_last_of(L"\\/");
    // lastStart is where the last segment begins. With allowWildcards, "C:\d\*.txt" passes and
    // "C:\*\x" fails.
    const size_t lastStart = lastSeparator == std::wstring_view::npos ? 0 : lastSeparator + 1;
    for (size_t i = 0; i < path.size(); ++i) {
        if (isForbidden(path[i], allowWildcards && i >= lastStart))
            return false;
    }
    return true;
}

} // namespace

bool resolveFilePath(LPCWSTR windowsPath, std::string& linuxPath, bool allowWildcards)
{
    if (windowsPath == nullptr || *windowsPath == 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::wstring_view path(windowsPath);
    if (!validName(path, allowWildcards)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    linuxPath = toLinuxPath(path);
    if (linuxPath.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

bool resolveExistingPath(LPCWSTR windowsPath, std::string& linuxPath, struct stat& st)
{
    if (!resolveFilePath(windowsPath, linuxPath))
        return false;
    if (::lstat(linuxPath.c_str(), &st) != 0) {
        setLastErrorForPath(errno, linuxPath);
        return false;
    }
    return true;
}

std::string linuxParent(const std::string& linuxPath)
{
    const size_t slash = linuxPath.find_last_of('/');
    // A path with no slash is relative to the working folder, so its parent is "."; "/a/b" gives
    // "/a".
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : linuxPath.substr(0, slash);
}

DWORD setLastErrorForPath(int err, const std::string& linuxPath)
{
    if (err == ENOENT) {
        struct stat st {};
        // stat follows links, so a parent that is a link to a folder counts as a folder.
        const bool folderThere = ::stat(linuxParent(linuxPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        const DWORD code = folderThere ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        SetLastError(code);
        return code;
    }
    // ENOTDIR means some earlier part of the path is not a folder, so it is reported as a missing
    // path.
    if (err == ENOTDIR) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return ERROR_PATH_NOT_FOUND;
    }
    return setLastErrorFromErrno(err);
}

} // namespace standin
