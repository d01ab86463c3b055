#include "platform/text/CodePages.h"

#include <cstring>

#include "platform/base/LastError.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isSupported(UINT codePage)
{
    return codePage == CP_UTF8 || codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP;
}

void appendUtf16(std::wstring& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<wchar_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one code point at text[i], advancing i past it. An ill-formed sequence yields
// U+FFFD for its maximal valid prefix (at least one byte), as the Unicode standard recommends.
char32_t decodeUtf8(std::string_view text, size_t& i, bool& invalid)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++i;
        invalid = true;
        return kReplacement;
    }
    size_t k = i + 1;
    for (int n = 1; n < length; ++n, ++k) {
        if (k >= text.size()) {
            i = k;
            invalid = true;
            return kReplacement;
        }
        const unsigned char b = byte(k);
        const unsigned char lo = n == 1 ? low : 0x80;
        const unsigned char hi = n == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            i = k;
            invalid = true;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i = k;
    return cp;
}

std::wstring decodeAll(std::string_view text, bool& invalid)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        appendUtf16(out, decodeUtf8(text, i, invalid));
    return out;
}

std::string encodeAll(std::wstring_view text, bool& invalid)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = static_cast<char32_t>(text[i]) & 0xFFFF;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
            const char32_t next = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            invalid = true;
            appendUtf8(out, kReplacement);
            continue;
        }
        appendUtf8(out, unit);
    }
    return out;
}

size_t wideLength(LPCWSTR text)
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

template <typename Char>
int copyOut(const std::basic_string<Char>& converted, Char* target, int capacity)
{
    const int needed = static_cast<int>(converted.size());
    if (capacity == 0)
        return needed;
    if (capacity < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(target, converted.data(), converted.size() * sizeof(Char));
    return needed;
}

} // namespace

UINT GetACP()
{
    return CP_UTF8;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int byteCount, LPWSTR wide, int wideCount)
{
    if (!isSupported(codePage) || text == nullptr || byteCount == 0 || wideCount < 0 ||
        (wideCount > 0 && wide == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t length = byteCount < 0 ? std::strlen(text) + 1 : static_cast<size_t>(byteCount);
    bool invalid = false;
    const std::wstring converted = decodeAll(std::string_view(text, length), invalid);
    if (invalid && (flags & MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return copyOut(converted, wide, wideCount);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR text, int byteCount,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar)
{
    if (!isSupported(codePage) || wide == nullptr || wideCount == 0 || byteCount < 0 ||
        (byteCount > 0 && text == nullptr) ||
        (codePage == CP_UTF8 && (defaultChar != nullptr || usedDefaultChar != nullptr))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t length = wideCount < 0 ? wideLength(wide) + 1 : static_cast<size_t>(wideCount);
    bool invalid = false;
    const std::string converted = encodeAll(std::wstring_view(wide, length), invalid);
    if (invalid && (flags & WC_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (usedDefaultChar != nullptr)
        *usedDefaultChar = FALSE; // every character has a UTF-8 form
    return copyOut(converted, text, byteCount);
}

namespace standin {

std::wstring utf8ToUtf16(std::string_view text)
{
    bool invalid = false;
    return decodeAll(text, invalid);
}

std::string utf16ToUtf8(std::wstring_view text)
{
    bool invalid = false;
    return encodeAll(text, invalid);
}

std::wstring fromUtf16Literal(std::u16string_view text)
{
    return std::wstring(text.begin(), text.end());
}

} // namespace standin
