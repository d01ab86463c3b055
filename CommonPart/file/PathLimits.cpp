/*
 * Measures UTF-8 path text in UTF-16 units without decoding it, counting by lead bytes only. It
 * then checks both the longest component and the whole path against the limits declared in the
 * header, and logs a refusal.
 */
#include "CommonPart/file/PathLimits.h"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace qm {
namespace {

// Only the first 64 bytes of a refused path are logged, so a huge path cannot flood the log.
constexpr std::size_t kShownBytes = 64;

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

// A UTF-8 lead byte of four gives a surrogate pair; continuation bytes give nothing.
std::size_t unitsOf(unsigned char byte)
{
    // Example: "é" is C3 A9, giving 1 + 0 = 1 unit; a four-byte character with lead F0 gives 2.
    if ((byte & 0xC0) == 0x80)
        return 0;
    return byte >= 0xF0 ? 2 : 1;
}

// The longest piece between separators, in UTF-16 units.
std::size_t longestName(const std::string& path)
{
    std::size_t longest = 0;
    std::size_t current = 0;
    for (char c : path) {
        // A separator resets the running count; "ab\cde" gives a longest name of 3.
        current = isSeparator(c) ? 0 : current + unitsOf(static_cast<unsigned char>(c));
        longest = std::max(longest, current);
    }
    return longest;
}

} // namespace

std::size_t utf16Length(const std::string& utf8)
{
    std::size_t units = 0;
    for (char c : utf8)
        units += unitsOf(static_cast<unsigned char>(c));
    return units;
}

bool withinPathLimits(const std::string& path, const char* source)
{
    const std::size_t name = longestName(path);
    const std::size_t whole = utf16Length(path);
    // Both limits are inclusive: exactly 255 and 32767 units pass.
    if (name <= kMaxNameUnits && whole <= kMaxPathUnits)
        return true;
    spdlog::error("{}: refused a path longer than the platform allows. units={},longest name={},start={}", source,
                  whole, name, path.substr(0, kShownBytes));
    return false;
}

} // namespace qm
