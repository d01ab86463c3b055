#include "platform/text/CodePages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/LastError.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isSupported(UINT codePage)
{
    return codePage == CP_UTF8 || codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP;
}

// Stores the code point's UTF-16 units at out (when not null); answers their count.
size_t putUtf16(wchar_t* out, char32_t cp)
{
    if (cp < 0x10000) {
        if (out != nullptr)
            out[0] = static_cast<wchar_t>(cp);
        return 1;
    }
    if (out != nullptr) {
        cp -= 0x10000;
        out[0] = static_cast<wchar_t>(0xD800 + (cp >> 10));
        out[1] = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    }
    return 2;
}

// Stores the code point's UTF-8 bytes at out (when not null); answers their count.
size_t putUtf8(char* out, char32_t cp)
{
    const size_t length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (out == nullptr)
        return length;
    static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (size_t k = length - 1; k > 0; --k) {
        out[k] = static_cast<char>(0x80 | (cp & 0x3F));
        cp >>= 6;
    }
    out[0] = static_cast<char>(kLead[length] | cp);
    return length;
}

constexpr size_t kBlock = 16;

#if defined(__SSE2__)

// Whether the kBlock bytes at text are all ASCII; if so they are stored widened at out (when
// not null).
bool copyAsciiBlock(const char* text, wchar_t* out)
{
    static_assert(sizeof(wchar_t) == 4, "four units per register");
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    if (_mm_movemask_epi8(bytes) != 0)
        return false;
    if (out != nullptr) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        auto* target = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(target, _mm_unpacklo_epi16(low, zero));
        _mm_storeu_si128(target + 1, _mm_unpackhi_epi16(low, zero));
        _mm_storeu_si128(target + 2, _mm_unpacklo_epi16(high, zero));
        _mm_storeu_si128(target + 3, _mm_unpackhi_epi16(high, zero));
    }
    return true;
}

// Whether the kBlock units at text are all ASCII (0 to 0x7F); if so they are stored narrowed at
// out (when not null).
bool copyAsciiBlock(const wchar_t* text, char* out)
{
    const auto* source = reinterpret_cast<const __m128i*>(text);
    const __m128i a = _mm_loadu_si128(source);
    const __m128i b = _mm_loadu_si128(source + 1);
    const __m128i c = _mm_loadu_si128(source + 2);
    const __m128i d = _mm_loadu_si128(source + 3);
    const __m128i above = _mm_and_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), _mm_set1_epi32(~0x7F));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(above, _mm_setzero_si128())) != 0xFFFF)
        return false;
    if (out != nullptr)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
    return true;
}

#else

template <typename In, typename Out>
bool copyAsciiBlock(const In* text, Out* out)
{
    using Code = std::make_unsigned_t<In>;
    Code any = 0;
    for (size_t k = 0; k < kBlock; ++k)
        any |= static_cast<Code>(text[k]);
    if (any >= 0x80)
        return false;
    if (out != nullptr)
        for (size_t k = 0; k < kBlock; ++k)
            out[k] = static_cast<Out>(text[k]);
    return true;
}

#endif

// Copies the run of ASCII characters (code below 0x80) at the start of text into out (when not
// null), a block at a time; answers its length.
template <typename In, typename Out>
size_t copyAscii(const In* text, size_t size, Out* out)
{
    using Code = std::make_unsigned_t<In>;
    size_t n = 0;
    while (n + kBlock <= size && copyAsciiBlock(text + n, out != nullptr ? out + n : nullptr))
        n += kBlock;
    for (; n < size && static_cast<Code>(text[n]) < 0x80; ++n)
        if (out != nullptr)
            out[n] = static_cast<Out>(text[n]);
    return n;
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

// The code point of the unit at text[i] (with the next one for a surrogate pair), advancing i
// past it. An unpaired surrogate, or a value that is no UTF-16 unit at all (above 0xFFFF or
// negative), becomes U+FFFD.
char32_t decodeUtf16(std::wstring_view text, size_t& i, bool& invalid)
{
    const std::uint32_t unit = static_cast<std::uint32_t>(text[i++]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i < text.size()) {
        const std::uint32_t next = static_cast<std::uint32_t>(text[i]);
        if (next >= 0xDC00 && next <= 0xDFFF) {
            ++i;
            return 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        }
    }
    if (unit > 0xFFFF || (unit >= 0xD800 && unit <= 0xDFFF)) {
        invalid = true;
        return kReplacement;
    }
    return unit;
}

// Converts text into out, or only counts the output units when out is null: ASCII runs are
// copied whole, every other character is decoded and put one at a time.
template <typename In, typename Out>
size_t transcode(std::basic_string_view<In> text, Out* out, bool& invalid,
                 char32_t (*decode)(std::basic_string_view<In>, size_t&, bool&), size_t (*put)(Out*, char32_t))
{
    size_t written = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t run = copyAscii(text.data() + i, text.size() - i, out != nullptr ? out + written : nullptr);
        written += run;
        i += run;
        if (i < text.size())
            written += put(out != nullptr ? out + written : nullptr, decode(text, i, invalid));
    }
    return written;
}

// UTF-8 to UTF-16; out holds at least one unit per byte.
size_t decodeInto(std::string_view text, wchar_t* out, bool& invalid)
{
    return transcode(text, out, invalid, decodeUtf8, putUtf16);
}

// UTF-16 to UTF-8; out holds at least three bytes per unit.
size_t encodeInto(std::wstring_view text, char* out, bool& invalid)
{
    return transcode(text, out, invalid, decodeUtf16, putUtf8);
}

// Counts elements up to the null element; nothing here reads what the elements mean.
size_t wideLength(LPCWSTR text)
{
    return std::char_traits<wchar_t>::length(text);
}

// The conversion into the caller's buffer of capacity units, as the Windows converters do it:
// capacity 0 asks for the size; a buffer too small fails with ERROR_INSUFFICIENT_BUFFER; with
// strict set, invalid input fails with ERROR_NO_UNICODE_TRANSLATION and nothing is written.
// maxPerUnit bounds the output per input unit, so a large enough buffer is written in one pass.
template <typename In, typename Out>
int convertInto(In input, Out* target, int capacity, bool strict, size_t maxPerUnit,
                size_t (*convert)(In, Out*, bool&))
{
    bool invalid = false;
    if (capacity == 0 || strict || static_cast<size_t>(capacity) < input.size() * maxPerUnit) {
        const size_t needed = convert(input, nullptr, invalid);
        if (invalid && strict) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        if (capacity == 0)
            return static_cast<int>(needed);
        if (static_cast<size_t>(capacity) < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
    }
    return static_cast<int>(convert(input, target, invalid));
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
    return convertInto(std::string_view(text, length), wide, wideCount, (flags & MB_ERR_INVALID_CHARS) != 0, 1,
                       decodeInto);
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
    const int result = convertInto(std::wstring_view(wide, length), text, byteCount,
                                   (flags & WC_ERR_INVALID_CHARS) != 0, 3, encodeInto);
    if (result != 0 && usedDefaultChar != nullptr)
        *usedDefaultChar = FALSE; // every character has a UTF-8 form
    return result;
}

namespace standin {

std::wstring utf8ToUtf16(std::string_view text)
{
    std::wstring out(text.size(), L'\0');
    bool invalid = false;
    out.resize(decodeInto(text, out.data(), invalid));
    return out;
}

std::string utf16ToUtf8(std::wstring_view text)
{
    std::string out(text.size() * 3, '\0');
    bool invalid = false;
    out.resize(encodeInto(text, out.data(), invalid));
    return out;
}

std::wstring fromUtf16Literal(std::u16string_view text)
{
    return std::wstring(text.begin(), text.end());
}

} // namespace standin
