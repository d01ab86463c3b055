#include "CommonPart/text/TextConversion.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <cstdlib>
#include <cstring>

#include "platform/win32.h"

namespace {

// Converts the units up to the first null character (the whole text when count is -1), in
// one pass into a buffer of the largest size the text can take (three bytes per unit).
std::string fromWide(UINT codePage, const wchar_t* text, int count)
{
    const size_t units = count < 0 ? std::char_traits<wchar_t>::length(text) + 1 : static_cast<size_t>(count);
    if (units == 0 || units > static_cast<size_t>(INT_MAX) / 3)
        return {};
    std::string result(units * 3, '\0');
    const int size = WideCharToMultiByte(codePage, 0, text, static_cast<int>(units), result.data(),
                                         static_cast<int>(result.size()), nullptr, nullptr);
    if (size <= 0)
        return {};
    result.resize(static_cast<size_t>(size));
    if (auto null = result.find('\0'); null != std::string::npos)
        result.resize(null);
    return result;
}

// One pass into a buffer of the largest size the text can take (one unit per byte).
std::wstring toWide(UINT codePage, const char* text, int count)
{
    if (count <= 0)
        return {};
    std::wstring result(static_cast<size_t>(count), L'\0');
    const int size = MultiByteToWideChar(codePage, 0, text, count, result.data(), count);
    if (size <= 0)
        return {};
    result.resize(static_cast<size_t>(size));
    return result;
}

} // namespace

// The length is known: the text is not searched for its end. A null character inside still
// ends the result.
std::string wideToUtf8(const std::wstring& text)
{
    return fromWide(CP_UTF8, text.data(), static_cast<int>(std::min<size_t>(text.size(), INT_MAX)));
}

std::wstring utf8ToWide(const std::string& text)
{
    return utf8ToWide(text.data(), text.size());
}

std::wstring utf8ToWide(const char* text, size_t size)
{
    return toWide(CP_UTF8, text, static_cast<int>(std::min<size_t>(size, INT_MAX)));
}

std::wstring ansiToWide(const std::string& text)
{
    std::wstring result = toWide(CP_ACP, text.data(), static_cast<int>(text.size()));
    if (auto null = result.find(L'\0'); null != std::wstring::npos)
        result.resize(null);
    return result;
}

std::string wideToAnsi(const std::wstring& text)
{
    return fromWide(CP_ACP, text.data(), static_cast<int>(std::min<size_t>(text.size(), INT_MAX)));
}

char* wideToUtf8Buffer(const wchar_t* text)
{
    const std::string utf8 = text != nullptr ? fromWide(CP_UTF8, text, -1) : std::string();
    char* buffer = new char[utf8.size() + 1];
    std::memcpy(buffer, utf8.c_str(), utf8.size() + 1);
    return buffer;
}

std::uint32_t parseUnsigned(const std::wstring& text, int base)
{
    // strtoll on the UTF-8 form follows the C rules (white space, sign, "0x" for base 16)
    // and is 64 bits wide here, so the 32-bit limits are checked explicitly.
    const std::string narrow = wideToUtf8(text);
    const char* begin = narrow.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, base);
    if (end == begin || errno == ERANGE || value < 0 || value >= 0x80000000LL)
        return 0;
    return static_cast<std::uint32_t>(value);
}

std::string trim(const std::string& text)
{
    static const char* const blanks = " \n\r\t\f\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}
