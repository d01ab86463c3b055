// The Windows form of one Linux name.
//
// A Linux name may hold what no Windows name can: a '\', which separates names there, and bytes
// that are not UTF-8, which have no UTF-16 form. Such a byte is shown as '?', a character the
// file calls refuse in a name (ERROR_INVALID_NAME): the item is still listed and reported, so a
// program can see it and refuse it by its name, but no call on that form ever reaches it or
// another item. Every other name keeps its text.
#pragma once

#include <string>
#include <string_view>

namespace standin {

std::string windowsNameUtf8(std::string_view linuxName);
std::wstring windowsName(std::string_view linuxName);

// The same for a Linux path relative to a folder: each of its names as above, joined by '\'.
std::wstring windowsRelativePath(std::string_view linuxRelative);

} // namespace standin
