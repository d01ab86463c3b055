// The description strings of a program or library file's version information.
#pragma once

#include <map>
#include <string>
#include <vector>

// "FileDescription", "ProductName" and "ProductVersion" of the file, read through the first
// translation of its version information, in the ANSI code page. A name the file lacks is
// absent; a file without version information gives an empty map.
std::map<std::string, std::string> getFileDescMap(const std::wstring& path);

// The named strings of a version-information block (from GetFileVersionInfoW), read through
// the block's first translation.
std::map<std::string, std::string> constructFileDescMap(const void* block, const std::vector<std::string>& names);
