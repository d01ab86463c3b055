/*
 * Keeps, for each folder identity, a map from each name to the inode, file reference and folder
 * flag of the item it names. list rebuilds one folder from disk, while put and drop follow single
 * changes. namedElsewhere and namesOf scan every folder.
 */
#include "platform/filter/FolderNames.h"

#include <sys/stat.h>

#include "platform/filter/FolderEntries.h"

#include "platform/journal/FileReference.h"

namespace standin {

void FolderNames::list(const FsObject& folder, const std::string& path)
{
    auto& names = names_[folder];
    names.clear();
    for (const FolderEntry& entry : entriesOf(path)) {
        const std::string child = path + "/" + entry.name;
        struct stat st {};
        // An entry removed between the listing and lstat is left out; lstat describes a symlink
        // itself, not its target.
        if (::lstat(child.c_str(), &st) == 0)
            names[entry.name] = Named{st.st_ino, fileReference(st.st_ino, sequenceOfPath(child)), S_ISDIR(st.st_mode)};
    }
}

void FolderNames::put(const FsObject& folder, const std::string& name, const Named& named)
{
    names_[folder][name] = named;
}

void FolderNames::drop(const FsObject& folder, const std::string& name, std::uint64_t ino)
{
    const auto names = names_.find(folder);
    if (names == names_.end())
        return;
    const auto it = names->second.find(name);
    // The inode check keeps a late drop from removing a name that another item has taken since.
    if (it != names->second.end() && it->second.ino == ino)
        names->second.erase(it);
}

const FolderNames::Named* FolderNames::find(const FsObject& folder, const std::string& name) const
{
    const auto names = names_.find(folder);
    if (names == names_.end())
        return nullptr;
    const auto it = names->second.find(name);
    return it == names->second.end() ? nullptr : &it->second;
}

bool FolderNames::namedElsewhere(std::uint64_t ino, const FsObject& folder, const std::string& name) const
{
    for (const auto& [key, names] : names_) {
        for (const auto& [other, named] : names) {
            // The match is by inode alone over every folder; only the asked folder and name pair
            // is skipped.
            if (named.ino == ino && !(key == folder && other == name))
                return true;
        }
    }
    return false;
}

std::vector<std::pair<FsObject, std::string>> FolderNames::namesOf(std::uint64_t fsid, std::uint64_t ino) const
{
    std::vector<std::pair<FsObject, std::string>> found;
    for (const auto& [key, names] : names_) {
        if (key.fsid != fsid)
            continue;
        for (const auto& [name, named] : names) {
            // Folders are left out, so only the names of files are returned.
            if (named.ino == ino && !named.folder)
                found.emplace_back(key, name);
        }
    }
    return found;
}

} // namespace standin
