/*
 * Helpers for path and message text. The wide and UTF-8 conversions delegate to TextConversion,
 * and the path lookups call Windows twice (size, then fill) and fall back to their input. The
 * pipe-message splitters share one separator scanner.
 */
#include "CommonPart/text/StringUtil.h"

#include <vector>

#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"

namespace {

// The first buffer for GetModuleFileNameW, in characters; it grows by kNameBufferStep while the
// name fills it.
constexpr DWORD kFirstNameBuffer = 520;
constexpr DWORD kNameBufferStep = 260;

// Finds `count` separators one after the other and fills the outputs from them: output k takes
// the text between separators k and k+1, the last output the rest of the line without its
// final `droppedAtEnd` characters. Nothing is written unless every separator is there.
bool splitFields(const std::wstring& text, wchar_t separator, std::wstring* const* outputs, size_t count,
                 size_t droppedAtEnd)
{
    std::vector<size_t> positions;
    size_t from = 0;
    while (positions.size() < count) {
        const size_t found = text.find(separator, from);
        if (found == std::wstring::npos)
            return false;
        positions.push_back(found);
        from = found + 1;
    }
    // With count 2, "CMD:a:b" has ':' at 3 and 5, so the first output is "a" and the last is "b".
    // With '+' and one dropped character, "X+a+b;" gives "a" and "b".
    for (size_t k = 0; k + 1 < count; ++k)
        *outputs[k] = text.substr(positions[k] + 1, positions[k + 1] - positions[k] - 1);
    const size_t start = positions[count - 1] + 1;
    const size_t end = text.size() - std::min(droppedAtEnd, text.size());
    *outputs[count - 1] = start < end ? text.substr(start, end - start) : std::wstring();
    return true;
}

std::wstring fullPathOf(const std::wstring& path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetFullPathNameW(path.c_str(), size, buffer.data(), nullptr);
    // The second call answers the length without the null. A result as large as the buffer means
    // the buffer was too small, and the input is returned.
    if (length == 0 || length >= size)
        return path;
    return std::wstring(buffer.data(), length);
}

// The long form of `target`, or `fallback` when it cannot be obtained.
std::wstring longFormOf(const wchar_t* target, const std::wstring& fallback)
{
    const DWORD size = GetLongPathNameW(target, nullptr, 0);
    if (size == 0)
        return fallback;
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetLongPathNameW(target, buffer.data(), size);
    if (length == 0 || length >= size)
        return fallback;
    return std::wstring(buffer.data(), length);
}

} // namespace

// StringUtil holds no fields, so assignment has nothing to copy.
StringUtil& StringUtil::operator=(const StringUtil&)
{
    return *this;
}

StringUtil& StringUtil::operator=(StringUtil&&)
{
    return *this;
}

std::string StringUtil::toUtf8(const wchar_t* text, int length)
{
    if (text == nullptr)
        return {};
    const size_t count = length < 0 ? std::char_traits<wchar_t>::length(text) : static_cast<size_t>(length);
    return wideToUtf8(std::wstring(text, count));
}

std::wstring StringUtil::toUtf16(const char* text, int length)
{
    if (text == nullptr)
        return {};
    const size_t count = length < 0 ? std::char_traits<char>::length(text) : static_cast<size_t>(length);
    std::wstring result = utf8ToWide(std::string(text, count));
    // utf8ToWide keeps embedded nulls, so the result is cut at the first one here. This matches
    // toUtf8, where wideToUtf8 already stops at a null.
    if (const size_t null = result.find(L'\0'); null != std::wstring::npos)
        result.resize(null);
    return result;
}

std::wstring StringUtil::GetAppDirectory(HINSTANCE module)
{
    std::vector<wchar_t> buffer(kFirstNameBuffer);
    DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A name that fills the buffer exactly may have been cut, so the call is repeated with 260
    // more characters. A failure returns 0, which gives an empty name and so an empty folder.
    while (length == buffer.size()) {
        buffer.resize(buffer.size() + kNameBufferStep);
        length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    const std::wstring name(buffer.data(), length);
    const size_t lastSeparator = name.find_last_of(L'\\');
    const std::wstring folder = lastSeparator == std::wstring::npos ? std::wstring() : name.substr(0, lastSeparator + 1);
    return GetLongPathname(folder);
}

std::wstring StringUtil::GetLongPathname(const std::wstring& path)
{
    if (path.empty())
        return path;
    // A URL skips the relative branch and goes through canonicalisation.
    if (!PathIsURLW(path.c_str()) && PathIsRelativeW(path.c_str()))
        return fullPathOf(path);
    wchar_t canonical[MAX_PATH];
    // A path that does not exist has no long form, so such a path comes back as given.
    if (PathCanonicalizeW(canonical, path.c_str()))
        return longFormOf(canonical, path);
    // When canonicalisation fails, the long form is sought for the path exactly as given.
    return longFormOf(path.c_str(), path);
}

bool StringUtil::extractChunks(const std::wstring& text, std::wstring& first, std::wstring& second)
{
    std::wstring* const outputs[] = {&first, &second};
    return splitFields(text, L':', outputs, 2, 0);
}

bool StringUtil::extractChunks(const std::wstring& text, std::wstring& first, std::wstring& second,
                               std::wstring& third)
{
    std::wstring* const outputs[] = {&first, &second, &third};
    return splitFields(text, L':', outputs, 3, 0);
}

bool StringUtil::extractChunks(const std::wstring& text, std::wstring& first, std::wstring& second,
                               std::wstring& third, std::wstring& fourth)
{
    std::wstring* const outputs[] = {&first, &second, &third, &fourth};
    return splitFields(text, L':', outputs, 4, 0);
}

bool StringUtil::extractChunksAdd(const std::wstring& text, std::wstring& first, std::wstring& second)
{
    std::wstring* const outputs[] = {&first, &second};
    return splitFields(text, L'+', outputs, 2, 1);
}

bool StringUtil::isDescendantOf(const std::wstring& path, const std::wstring& ancestor)
{
    return isDescendantOf(path.data(), path.size(), ancestor.data(), ancestor.size());
}

bool StringUtil::isDescendantOf(const wchar_t* path, size_t pathLength, const wchar_t* ancestor,
                                size_t ancestorLength)
{
    if (ancestor == nullptr || ancestorLength == 0 || path == nullptr || pathLength < ancestorLength)
        return false;
    // A prefix only counts at a backslash: with ancestor "C:\a", "C:\a\b" matches but "C:\ab" does
    // not. An ancestor ending in a backslash accepts any path it starts.
    const bool boundary = pathLength == ancestorLength || path[ancestorLength] == L'\\' ||
                          ancestor[ancestorLength - 1] == L'\\';
    return boundary && std::wstring_view(path, ancestorLength) == std::wstring_view(ancestor, ancestorLength);
}

bool StringUtil::isDescendantOf(const wchar_t* path, size_t pathLength, const std::wstring& ancestor)
{
    return isDescendantOf(path, pathLength, ancestor.data(), ancestor.size());
}
