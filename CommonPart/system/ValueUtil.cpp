/*
 * Compares dotted version strings as numbers, clamps 64-bit counts to a DWORD and formats a new
 * GUID as text.
 */
#include "CommonPart/system/SystemUtil.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CommonPart/text/TextConversion.h"

namespace {

// The C library's integer reading: blanks and a sign, then digits up to the first other
// character; 0 without digits.
int leadingNumber(const std::string& piece)
{
    errno = 0;
    const long value = std::strtol(piece.c_str(), nullptr, 10);
    // Values that do not fit an int are clamped to its limits rather than wrapped.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

std::vector<int> versionNumbers(const std::string& text)
{
    std::vector<int> numbers;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        // Each piece between dots becomes one number, so "" gives [0], "1..2" gives [1, 0, 2] and
        // "1.2." gives [1, 2, 0].
        numbers.push_back(leadingNumber(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start)));
        if (dot == std::string::npos)
            return numbers;
        start = dot + 1;
    }
}

} // namespace

DWORD clampToDword(std::uint64_t& value)
{
    if (value > 0xFFFFFFFFull)
        value = 0xFFFFFFFFull;
    return static_cast<DWORD>(value & 0xFFFFFFFFull);
}

int compareVersion(const std::string& a, const std::string& b)
{
    const std::vector<int> first = versionNumbers(trim(a));
    const std::vector<int> second = versionNumbers(trim(b));
    for (size_t i = 0; i < first.size() && i < second.size(); ++i) {
        if (first[i] > second[i])
            return 1;
        if (first[i] < second[i])
            return -1;
    }
    // When the shared components are equal, the longer list is the greater, so "1.2.0" against
    // "1.2" gives 1. "1.10" against "1.9" also gives 1, because components compare as numbers.
    if (first.size() == second.size())
        return 0;
    return first.size() > second.size() ? 1 : -1;
}

std::string newGuidString()
{
    GUID guid{};
    // An empty string is the answer when no GUID could be made.
    if (FAILED(CoCreateGuid(&guid)))
        return {};
    char text[40] = {};
    // Upper-case hex without braces, 36 characters. Data4 bytes 0 and 1 form the fourth group, and
    // bytes 2 to 7 form the twelve-digit fifth, printed as four digits then eight.
    std::snprintf(text, sizeof(text), "%08lX-%04X-%04X-%04X-%04X%08lX", static_cast<unsigned long>(guid.Data1),
                  static_cast<unsigned>(guid.Data2), static_cast<unsigned>(guid.Data3),
                  static_cast<unsigned>(guid.Data4[0] << 8 | guid.Data4[1]),
                  static_cast<unsigned>(guid.Data4[2] << 8 | guid.Data4[3]),
                  static_cast<unsigned long>(static_cast<std::uint32_t>(guid.Data4[4]) << 24 |
                                             static_cast<std::uint32_t>(guid.Data4[5]) << 16 |
                                             static_cast<std::uint32_t>(guid.Data4[6]) << 8 | guid.Data4[7]));
    return text;
}
