/*
 * Text-only path checks: a URL-scheme test, a relative-path test and dot-segment resolution.
 * PathCanonicalizeW splits off the root with pathRoot, resolves the rest with resolveDotSegments
 * and copies the result with its null into the caller's buffer.
 */
#include "platform/paths/ShellPaths.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/LastError.h"
#include "platform/paths/DotSegments.h"

namespace {

bool isAsciiLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool isSchemeCharacter(wchar_t c)
{
    return isAsciiLetter(c) || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
}

} // namespace

BOOL PathIsURLW(LPCWSTR path)
{
    if (path == nullptr || !isAsciiLetter(path[0]))
        return FALSE;
    size_t i = 1;
    // The scan stops at the null, which is no scheme character. "C:\x" stops at i = 1 and fails
    // the two-character minimum, while "ab:x" reaches i = 2 and gives TRUE.
    while (isSchemeCharacter(path[i]))
        ++i;
    return i >= 2 && path[i] == L':' ? TRUE : FALSE;
}

BOOL PathIsRelativeW(LPCWSTR path)
{
    if (path == nullptr || path[0] == 0)
        return TRUE;
    if (path[0] == L'\\')
        return FALSE;
    // path[2] is read only after path[1] == ':' holds, so a short text is not overrun. "C:x", "C:"
    // and "/x" have no drive root and count as relative.
    const bool driveRoot = isAsciiLetter(path[0]) && path[1] == L':' && path[2] == L'\\';
    return driveRoot ? FALSE : TRUE;
}

BOOL PathCanonicalizeW(LPWSTR out, LPCWSTR path)
{
    if (out == nullptr || path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::wstring_view text(path);
    // Both this check and the one on the result keep size + 1 units, null included, within
    // MAX_PATH.
    if (text.size() >= MAX_PATH) {
        out[0] = 0;
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    const std::wstring_view root = standin::pathRoot(text);
    std::wstring result = standin::resolveDotSegments(root, text.substr(root.size()), false);
    if (result.empty())
        result = L"\\";
    if (result.size() >= MAX_PATH) {
        out[0] = 0;
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    std::memcpy(out, result.c_str(), (result.size() + 1) * sizeof(wchar_t));
    return TRUE;
}
