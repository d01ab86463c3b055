// What a folder holds, read once: the names with their inode numbers and types as the folder
// lists them ("." and ".." left out). Empty when the folder cannot be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct FolderEntry {
    std::string name;
    std::uint64_t ino = 0;
    unsigned char type = 0; // DT_* of dirent.h; DT_UNKNOWN where the file system does not say
};

std::vector<FolderEntry> entriesOf(const std::string& folder);

} // namespace standin
