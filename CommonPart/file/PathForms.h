// The one form in which the engine compares paths, and the test for links. Paths are UTF-8
// Windows-form text.
#pragma once

#include <string>

// No "\\?\" prefix, '\' separators, doubled separators collapsed, "." pieces dropped, ".."
// taking away the piece before it (never the drive), no trailing separator (but "C:\"), the
// drive letter in upper case. Names keep their case: the file system tells names apart by case.
std::string normalPath(const std::string& path);

// Whether the item itself is a link (symbolic link or junction); its target is not examined.
bool isLink(const std::string& path);
