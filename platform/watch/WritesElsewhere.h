// A write of a file's data through a name outside a watched tree (a hard link elsewhere on the
// file system) reaches none of the tree's folder watches. The machine's filter, which hears such
// writes, counts them in an attribute of the file, set through its name in the tree: the folder
// watch hears of the attribute change there and reports the write.
#pragma once

#include <cstdint>
#include <string>

namespace standin {

// Counts one more such write of the file at the path (set by name, without opening the file);
// false when the attribute cannot be written.
bool noteWriteElsewhere(const std::string& linuxPath);
// The count so far (0 for a file without one).
std::uint64_t writesElsewhereOf(const std::string& linuxPath);

} // namespace standin
