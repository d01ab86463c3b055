// The "." and ".." resolution shared by the path functions of the stand-in.
#pragma once

#include <string>
#include <string_view>

namespace standin {

// The root part of a backslash path: "C:\", "C:" (drive-relative), "\\server\share\",
// "\" or empty for a relative path. "\\?\" and "\\.\" prefixes belong to the root, with the
// drive or UNC root after them.
std::wstring_view pathRoot(std::wstring_view path);

// root + the segments of rest joined by '\', where "." is dropped and ".." drops the segment
// before it (never the root). With collapseEmpty, empty segments (doubled separators) are
// dropped too. A trailing separator of rest stays.
std::wstring resolveDotSegments(std::wstring_view root, std::wstring_view rest, bool collapseEmpty);

} // namespace standin
