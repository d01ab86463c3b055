// The lengths the platform allows: a name (one path component) of at most 255 UTF-16 units, a
// whole path of at most the long-path limit. Text from outside (a pipe line, a push, a listing)
// is measured against them before any other work.
#pragma once

#include <cstddef>
#include <string>

namespace qm {

constexpr std::size_t kMaxNameUnits = 255;
constexpr std::size_t kMaxPathUnits = 32767;

// The length of UTF-8 text in UTF-16 units.
std::size_t utf16Length(const std::string& utf8);
// Every '\'- or '/'-separated piece of the path within the name limit and the whole within the
// path limit; otherwise one error line naming the source and the start of the text.
bool withinPathLimits(const std::string& path, const char* source);

} // namespace qm
