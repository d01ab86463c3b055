/*
 * Turns Linux names into text that has a UTF-16 form. sequenceAt checks one UTF-8 sequence at a
 * time, and windowsNameUtf8 copies each valid sequence and writes '?' for each byte that starts
 * none and for each '\'. windowsRelativePath applies this to every '/'-separated name and joins
 * the names with '\'.
 */
#include "platform/paths/WindowsNames.h"

#include "platform/text/CodePages.h"

namespace standin {
namespace {

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the byte there starts none
// (a stray continuation, an overlong form, a surrogate, a value above U+10FFFF, a cut sequence).
std::size_t sequenceAt(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // The allowed range of the second byte narrows per lead: after E0 it starts at A0 (no overlong
    // forms), after ED it ends at 9F (no surrogates), after F0 it starts at 90, and after F4 it
    // ends at 8F (nothing above U+10FFFF). C0, C1 and F5 upward start nothing.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text fails here, before any byte past the end is
    // read.
    if (at + length > text.size())
        return 0;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(static_cast<unsigned char>(text[at + i])))
            return 0;
    }
    return length;
}

} // namespace

std::string windowsNameUtf8(std::string_view linuxName)
{
    std::string name;
    name.reserve(linuxName.size());
    for (std::size_t at = 0; at < linuxName.size();) {
        const std::size_t length = sequenceAt(linuxName, at);
        if (length == 0 || linuxName[at] == '\\') {
            name.push_back('?');
            ++at;
            continue;
        }
        name.append(linuxName.substr(at, length));
        at += length;
    }
    return name;
}

std::wstring windowsName(std::string_view linuxName)
{
    return utf8ToUtf16(windowsNameUtf8(linuxName));
}

std::wstring windowsRelativePath(std::string_view linuxRelative)
{
    std::wstring path;
    for (std::size_t start = 0;;) {
        const std::size_t slash = linuxRelative.find('/', start);
        // With no further '/', substr takes the rest. An empty input gives an empty path, and a
        // trailing '/' leaves a trailing '\': "a/b/" gives "a\b\".
        path += windowsName(linuxRelative.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos)
            return path;
        path += L'\\';
        start = slash + 1;
    }
}

} // namespace standin
