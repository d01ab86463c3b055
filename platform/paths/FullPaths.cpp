/*
 * Implements the Windows path-name calls. A name is made absolute against the current folder, then
 * its dot segments are resolved. GetLongPathNameW and GetShortPathNameW return the name unchanged
 * once it is found to exist in the mapped Linux tree. copyPathResult gives every call the same
 * buffer rule: the needed size with the null when the buffer is too small, the length without it
 * when copied.
 */
#include "platform/paths/FullPaths.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <sys/stat.h>

#include "platform/base/LastError.h"
#include "platform/paths/DotSegments.h"
#include "platform/paths/PathMapping.h"

namespace {

wchar_t upper(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool hasDrive(std::wstring_view path)
{
    return path.size() >= 2 && upper(path[0]) >= L'A' && upper(path[0]) <= L'Z' && path[1] == L':';
}

bool startsWith(std::wstring_view text, std::wstring_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The path made absolute (not yet resolved); empty when it needs the current directory and
// that lies on no drive.
std::wstring absoluteForm(const std::wstring& text)
{
    // A UNC path or one starting "X:\" is already absolute.
    if (startsWith(text, L"\\\\") || (hasDrive(text) && text.size() >= 3 && text[2] == L'\\'))
        return text;
    const std::wstring current = standin::currentWindowsFolder();
    // A current folder shorter than "C:" lies on no drive.
    if (current.size() < 2)
        return {};
    if (hasDrive(text)) {
        const std::wstring rest = text.substr(2);
        // A drive other than the current one is taken from its root: with current "C:\w", "D:x"
        // gives "D:\x", while "c:x" gives "C:\w\x".
        if (upper(text[0]) != upper(current[0]))
            return text.substr(0, 2) + L"\\" + rest;
        return rest.empty() ? current : current + L"\\" + rest;
    }
    // A rooted name takes the current drive: "\x" gives "C:\x".
    if (text[0] == L'\\')
        return current.substr(0, 2) + text;
    return current + L"\\" + text;
}

// The full path of a non-empty name, or empty when it cannot be formed.
std::wstring fullPathOf(std::wstring_view name)
{
    // A verbatim name is returned as it stands, with no slash change or resolution.
    if (startsWith(name, L"\\\\?\\"))
        return std::wstring(name);
    std::wstring text(name);
    for (wchar_t& c : text)
        if (c == L'/')
            c = L'\\';
    // Slashes are turned first, so "//./x" is recognised as a device path and returned unresolved.
    if (startsWith(text, L"\\\\.\\") || startsWith(text, L"\\\\?\\"))
        return text;
    const std::wstring absolute = absoluteForm(text);
    if (absolute.empty())
        return {};
    const std::wstring_view view(absolute);
    const std::wstring_view root = standin::pathRoot(view);
    // collapseEmpty merges doubled separators.
    return standin::resolveDotSegments(root, view.substr(root.size()), true);
}

// Whether the path names an existing item; sets the last error when it does not.
bool existsOrSetError(std::wstring_view path)
{
    const std::string linuxPath = standin::toLinuxPath(path);
    if (linuxPath.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    struct stat st {};
    // lstat treats a link whose target is missing as an existing item.
    if (::lstat(linuxPath.c_str(), &st) == 0)
        return true;
    const int err = errno;
    if (err == ENOTDIR) {
        SetLastError(ERROR_PATH_NOT_FOUND);
    } else if (err == ENOENT) {
        // A missing item under an existing folder is ERROR_FILE_NOT_FOUND; under a missing folder
        // it is ERROR_PATH_NOT_FOUND.
        const size_t slash = linuxPath.find_last_of('/');
        const std::string parent = slash == 0 ? std::string("/") : linuxPath.substr(0, slash);
        struct stat parentStat {};
        const bool parentIsFolder = ::stat(parent.c_str(), &parentStat) == 0 && S_ISDIR(parentStat.st_mode);
        SetLastError(parentIsFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    } else {
        standin::setLastErrorFromErrno(err);
    }
    return false;
}

DWORD existingPath(LPCWSTR path, LPWSTR buffer, DWORD size)
{
    if (path == nullptr || path[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::wstring text(path);
    if (!existsOrSetError(text))
        return 0;
    return standin::copyPathResult(text, buffer, size);
}

} // namespace

namespace standin {

DWORD copyPathResult(const std::wstring& text, LPWSTR buffer, DWORD size)
{
    const DWORD length = static_cast<DWORD>(text.size());
    // Example: for 5 units, size 5 gives 6 with nothing written; size 6 copies 6 units, the null
    // included, and gives 5.
    if (buffer == nullptr || size <= length)
        return length + 1;
    std::memmove(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return length;
}

} // namespace standin

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD size, LPWSTR buffer, LPWSTR* filePart)
{
    if (fileName == nullptr || fileName[0] == 0) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    const std::wstring full = fullPathOf(fileName);
    if (full.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    const DWORD result = standin::copyPathResult(full, buffer, size);
    // Only a copy returns exactly the length, so filePart is set only when the buffer was filled.
    if (filePart != nullptr && result == full.size()) {
        const size_t lastSeparator = full.find_last_of(L'\\');
        // A name ending in '\' has no file part, so it gets null.
        const bool endsWithSeparator = lastSeparator == full.size() - 1;
        *filePart = endsWithSeparator || lastSeparator == std::wstring::npos ? nullptr : buffer + lastSeparator + 1;
    }
    return result;
}

DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size)
{
    return existingPath(shortPath, longPath, size);
}

DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size)
{
    return existingPath(longPath, shortPath, size);
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer)
{
    const std::wstring current = standin::currentWindowsFolder();
    // No current folder on any drive gives ERROR_PATH_NOT_FOUND.
    if (current.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return standin::copyPathResult(current, buffer, size);
}
