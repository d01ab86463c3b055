#include "platform/filter/FolderNames.h"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/journal/FileReference.h"

namespace standin {

void FolderNames::list(const FsObject& folder, const std::string& path)
{
    auto& names = names_[folder];
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string child = path + "/" + name;
        struct stat st {};
        if (::lstat(child.c_str(), &st) != 0)
            continue;
        names[name] = Named{st.st_ino, fileReference(st.st_ino, sequenceOfPath(child)), S_ISDIR(st.st_mode)};
    }
    ::closedir(dir);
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

} // namespace standin
