// The version-information block that GetFileVersionInfoW hands out, and the look-ups of
// VerQueryValueA in it. The layout is this stand-in's own: a header, the translation array of
// {WORD language, WORD code page}, a table of {name, value} offsets and the
// null-terminated UTF-8 texts they point to. The strings are filed under the first translation.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/version/VersionData.h"

namespace standin {

std::vector<char> buildVersionBlock(const VersionData& data);

// The value of a sub-block ("\VarFileInfo\Translation", "\StringFileInfo\llllcccc\Name"):
// a pointer into the block and its length (bytes for the translation array, characters with
// the null for a string). False when the block lacks the value or is not a version block.
bool findVersionValue(const void* block, const std::string& subBlock, void*& value, UINT& length);

} // namespace standin
