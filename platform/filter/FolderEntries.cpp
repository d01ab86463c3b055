/*
 * Lists a folder once through opendir and readdir, keeping each entry's inode and listed type; a
 * folder that cannot be opened yields an empty list.
 */
#include "platform/filter/FolderEntries.h"

#include <dirent.h>

namespace standin {

std::vector<FolderEntry> entriesOf(const std::string& folder)
{
    std::vector<FolderEntry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The type is passed on as listed, so callers must handle DT_UNKNOWN themselves.
        if (name != "." && name != "..")
            entries.push_back(FolderEntry{name, entry->d_ino, entry->d_type});
    }
    ::closedir(dir);
    return entries;
}

} // namespace standin
