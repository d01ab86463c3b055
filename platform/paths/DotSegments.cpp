/*
 * Splits a backslash path into its root and the rest, and rebuilds the rest with "." and ".."
 * resolved. pathRoot recognises the "\\?\" and "\\.\" prefixes, UNC roots, drive roots and rooted
 * paths. resolveDotSegments walks the rest segment by segment, keeping views on a stack and
 * popping one for each "..".
 */
#include "platform/paths/DotSegments.h"

#include <vector>

namespace standin {
namespace {

bool isDriveLetter(wchar_t c)
{
    // ASCII letters only.
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool hasDrive(std::wstring_view path)
{
    return path.size() >= 2 && isDriveLetter(path[0]) && path[1] == L':';
}

// Length of "\\server\share\" (or as much of it as there is) at the start of a UNC path body.
size_t uncRootLength(std::wstring_view path, size_t start)
{
    // Example: "\\srv\sh\x" from 2 finds '\' at 5 and then 8, giving 9 and the root "\\srv\sh\";
    // "\\srv" alone is all root.
    size_t end = path.find(L'\\', start);
    if (end == std::wstring_view::npos)
        return path.size();
    end = path.find(L'\\', end + 1);
    return end == std::wstring_view::npos ? path.size() : end + 1;
}

size_t localRootLength(std::wstring_view path)
{
    // "C:\x" gives 3, "C:x" gives 2, "\x" gives 1 and "x" gives 0.
    if (hasDrive(path))
        return path.size() >= 3 && path[2] == L'\\' ? 3 : 2;
    return !path.empty() && path[0] == L'\\' ? 1 : 0;
}

} // namespace

std::wstring_view pathRoot(std::wstring_view path)
{
    if (path.substr(0, 4) == L"\\\\?\\" || path.substr(0, 4) == L"\\\\.\\") {
        std::wstring_view body = path.substr(4);
        if (body.substr(0, 4) == L"UNC\\")
            return path.substr(0, uncRootLength(path, 8));
        if (hasDrive(body))
            return path.substr(0, 4 + localRootLength(body));
        // Any other prefixed name keeps up to its first separator: "\\.\pipe\name" gives
        // "\\.\pipe\".
        const size_t separator = path.find(L'\\', 4);
        return separator == std::wstring_view::npos ? path : path.substr(0, separator + 1);
    }
    if (path.substr(0, 2) == L"\\\\")
        return path.substr(0, uncRootLength(path, 2));
    return path.substr(0, localRootLength(path));
}

std::wstring resolveDotSegments(std::wstring_view root, std::wstring_view rest, bool collapseEmpty)
{
    std::vector<std::wstring_view> kept;
    bool trailingSeparator = false;
    size_t start = 0;
    // Using <= makes a trailing '\' yield a final empty segment, and an empty rest yields one
    // empty segment.
    while (start <= rest.size()) {
        size_t end = rest.find(L'\\', start);
        const bool last = end == std::wstring_view::npos;
        if (last)
            end = rest.size();
        const std::wstring_view segment = rest.substr(start, end - start);
        if (segment == L"..") {
            // A ".." with nothing kept is dropped, so the path never climbs above the root.
            if (!kept.empty())
                kept.pop_back();
        } else if (segment == L"." || (segment.empty() && (collapseEmpty || last))) {
            // Only the last segment can set this, and only when it is empty: "a\.\" ends with a
            // separator, while "a\." does not.
            trailingSeparator = last && segment.empty() && !rest.empty();
        } else {
            kept.push_back(segment);
        }
        start = end + 1;
    }
    std::wstring result(root);
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            result += L'\\';
        result += kept[i];
    }
    // With nothing kept, no separator is added, so "C:\" and "" stay "C:\". Example: "C:\" with
    // "a\..\b\" gives "C:\b\".
    if (trailingSeparator && !kept.empty())
        result += L'\\';
    return result;
}

} // namespace standin
