/*
 * Does pure text work on Windows-form paths, with no system calls: adding and stripping the
 * long-path prefix, swapping separators, normalising, testing pieces and splitting names.
 * normalPath first asks isNormalForm, so a path already in normal form comes back without being
 * split. Otherwise the prefix is stripped, separators become '\', and a drive letter is
 * upper-cased. A leading '\' is kept, the rest is split into pieces, and "." and ".." are
 * resolved. Every comparison is byte-wise and case-sensitive.
 */
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"

#include <vector>

namespace {

constexpr const char* kLongPrefix = "\\\\?\\";
// Compared with the UTF-8 byte count, not with characters.
constexpr size_t kLongPathLimit = 260;

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string replaced(std::string text, char from, char to)
{
    for (char& c : text)
        if (c == from)
            c = to;
    return text;
}

std::vector<std::string> pieces(const std::string& path)
{
    // Example: "a", '\', '\', "b" splits into "a", "" and "b"; empty text yields one empty piece.
    std::vector<std::string> result;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find('\\', start);
        if (end == std::string::npos) {
            result.push_back(path.substr(start));
            return result;
        }
        result.push_back(path.substr(start, end - start));
        start = end + 1;
    }
}

// A path that normalPath would give back unchanged: "X:\a\b" or "\a\b" with an upper-case
// drive letter, backslashes only, and no empty, "." or ".." piece. Most paths the engine handles
// are in this form already.
bool isNormalForm(const std::string& path)
{
    size_t at = 0;
    if (path.size() >= 2 && path[1] == ':') {
        // A lower-case drive letter still needs upper-casing, so the path is not normal.
        if (path[0] >= 'a' && path[0] <= 'z')
            return false;
        at = 2;
    }
    // After any drive there must be a root '\' and no '/', so "C:" and "C:a" take the full path
    // through normalPath.
    if (at >= path.size() || path[at] != '\\' || path.find('/') != std::string::npos)
        return false;
    // "C:\" or "\" alone is already normal.
    if (at + 1 == path.size())
        return true;
    for (size_t start = at + 1;;) {
        const size_t end = path.find('\\', start);
        const size_t stop = end == std::string::npos ? path.size() : end;
        const size_t length = stop - start;
        // Rejects empty pieces (doubled or trailing '\') and "." or ".."; names such as ".a" or
        // "..." pass.
        if (length == 0 || (path[start] == '.' && (length == 1 || (length == 2 && path[start + 1] == '.'))))
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

} // namespace

std::string toLongPath(const std::string& path)
{
    // Example: a 261-byte "C:\..." becomes "\\?\C:\..."; a 260-byte path stays as it is.
    if (path.size() > kLongPathLimit && !startsWith(path, kLongPrefix))
        return kLongPrefix + path;
    return path;
}

std::string stripLongPathPrefix(const std::string& path)
{
    // 4 is the length of the prefix.
    return startsWith(path, kLongPrefix) ? path.substr(4) : path;
}

std::string toBackslashes(const std::string& path)
{
    return replaced(path, '/', '\\');
}

std::string toForwardSlashes(const std::string& path)
{
    return replaced(path, '\\', '/');
}

std::string normalPath(const std::string& path)
{
    if (isNormalForm(path))
        return path;
    std::string rest = toBackslashes(stripLongPathPrefix(path));
    std::string head;
    if (rest.size() >= 2 && rest[1] == ':') {
        head = rest.substr(0, 2);
        if (head[0] >= 'a' && head[0] <= 'z')
            head[0] = static_cast<char>(head[0] - 'a' + 'A');
        rest = rest.substr(2);
    }
    // The root '\' goes into head, so a relative "a\b" stays relative.
    if (!rest.empty() && rest.front() == '\\')
        head += '\\';
    std::vector<std::string> kept;
    for (const std::string& piece : pieces(rest)) {
        // A ".." with nothing kept is dropped. Example: "c:/a/./b/../c/" gives head "C:\" and
        // pieces "", "a", ".", "b", "..", "c", "", so kept ends as a, c and the result is
        // "C:\a\c".
        if (piece == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (!piece.empty() && piece != ".") {
            kept.push_back(piece);
        }
    }
    std::string result = head;
    for (size_t i = 0; i < kept.size(); ++i)
        result += (i == 0 ? "" : "\\") + kept[i];
    return result;
}

bool isDriveRoot(const std::string& path)
{
    if (path.empty())
        return false;
    std::string rest = path;
    if (const size_t prefix = rest.find(kLongPrefix); prefix != std::string::npos)
        rest = rest.substr(prefix + 4);
    // Example: "\\?\D:\" leaves "D:\", three characters.
    if (rest.size() != 3)
        return false;
    const char letter = rest[0];
    return ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) && rest[1] == ':';
}

bool isUnderWindowsTemp(const std::string& path)
{
    // A plain prefix test on the text as given, case included.
    return startsWith(path, "C:\\Windows\\Temp");
}

bool isSubPathOf(const std::string& ancestor, const std::string& path)
{
    // The ancestor's pieces begin the path's: its text begins the path and ends where a piece does.
    return path.compare(0, ancestor.size(), ancestor) == 0 &&
           (path.size() == ancestor.size() || path[ancestor.size()] == '\\');
}

std::string getFileName(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string getExtension(const std::string& path)
{
    const size_t dot = path.rfind('.');
    // A dot at index 0 gives no extension, so ".profile" gives "" and "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0)
        return {};
    return path.substr(dot + 1);
}

std::string getParentPath(const std::string& path)
{
    std::string text = toBackslashes(path);
    // Trailing separators go first, so "C:\a\b\" gives "C:\a"; a path with no '\' gives empty
    // text.
    while (!text.empty() && text.back() == '\\')
        text.pop_back();
    const size_t slash = text.rfind('\\');
    return slash == std::string::npos ? std::string() : text.substr(0, slash);
}
