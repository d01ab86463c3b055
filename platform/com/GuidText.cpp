/*
 * Converts GUIDs to and from the 38-character braced form of 8-4-4-4-12 hex digits.
 * StringFromGUID2 writes uppercase digits field by field with putHex. CLSIDFromString parses with
 * readHex and expect, which move a cursor through the text and fail at the first wrong character.
 */
#include "platform/com/GuidText.h"

#include <cstdint>

namespace {

constexpr int kGuidTextLength = 38;

wchar_t hexDigit(unsigned value)
{
    return static_cast<wchar_t>(value < 10 ? L'0' + value : L'A' + (value - 10));
}

int hexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Writes `digits` hexadecimal digits of the value, most significant first.
LPWSTR putHex(LPWSTR out, std::uint64_t value, int digits)
{
    // Example: the value 0x1A with 4 digits writes 0, 0, 1, A.
    for (int i = digits - 1; i >= 0; --i)
        *out++ = hexDigit(static_cast<unsigned>((value >> (4 * i)) & 0xFu));
    return out;
}

bool readHex(LPCWSTR& in, int digits, std::uint64_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        // Reading stops at the first non-digit, so a short text fails at its terminating zero and
        // is not read past.
        const int digit = hexValue(in[i]);
        if (digit < 0)
            return false;
        value = (value << 4) | static_cast<unsigned>(digit);
    }
    in += digits;
    return true;
}

bool expect(LPCWSTR& in, wchar_t c)
{
    if (*in != c)
        return false;
    ++in;
    return true;
}

bool parseGuid(LPCWSTR in, GUID& guid)
{
    std::uint64_t value = 0;
    if (!expect(in, L'{') || !readHex(in, 8, value))
        return false;
    guid.Data1 = static_cast<std::uint32_t>(value);
    if (!expect(in, L'-') || !readHex(in, 4, value))
        return false;
    guid.Data2 = static_cast<std::uint16_t>(value);
    if (!expect(in, L'-') || !readHex(in, 4, value))
        return false;
    guid.Data3 = static_cast<std::uint16_t>(value);
    if (!expect(in, L'-'))
        return false;
    for (int i = 0; i < 8; ++i) {
        // Data4's first two bytes form the fourth group; a dash before the third byte starts the
        // last group of twelve digits.
        if (i == 2 && !expect(in, L'-'))
            return false;
        if (!readHex(in, 2, value))
            return false;
        guid.Data4[i] = static_cast<std::uint8_t>(value);
    }
    // Anything after the closing brace makes the text invalid.
    return expect(in, L'}') && *in == 0;
}

} // namespace

int StringFromGUID2(REFGUID guid, LPWSTR text, int size)
{
    // The text needs 38 characters plus the zero, so size must be at least 39; the returned count
    // includes that zero.
    if (text == nullptr || size <= kGuidTextLength)
        return 0;
    LPWSTR out = text;
    *out++ = L'{';
    out = putHex(out, guid.Data1, 8);
    *out++ = L'-';
    out = putHex(out, guid.Data2, 4);
    *out++ = L'-';
    out = putHex(out, guid.Data3, 4);
    *out++ = L'-';
    for (int i = 0; i < 8; ++i) {
        if (i == 2)
            *out++ = L'-';
        out = putHex(out, guid.Data4[i], 2);
    }
    *out++ = L'}';
    *out = 0;
    return kGuidTextLength + 1;
}

HRESULT CLSIDFromString(LPCWSTR text, CLSID* clsid)
{
    if (text == nullptr || clsid == nullptr)
        return E_INVALIDARG;
    GUID parsed{};
    if (!parseGuid(text, parsed))
        return CO_E_CLASSSTRING;
    *clsid = parsed;
    return S_OK;
}
