/*
 * Maps each folder of the recorded drives, by (file system, inode), to its drive letter, path,
 * parent inode and file reference. build and addTree fill the map by a depth-first walk that calls
 * visit as each folder is added, parents before children. removeTree and moveTree reach a folder's
 * descendants only through their path prefixes on the same file system, so the map stays right
 * only while each stored path is current.
 */
#include "platform/filter/FolderMap.h"

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

#include "platform/filter/FolderEntries.h"
#include "platform/journal/FileReference.h"

namespace standin {

void FolderMap::build(const std::vector<RecordedDrive>& drives,
                      const std::function<void(const FsObject&, const MappedFolder&)>& visit)
{
    folders_.clear();
    driveRoots_.clear();
    // All roots are gathered before any walk, so a drive whose folder lies inside another drive's
    // folder is never walked as part of the outer one, whatever the order of drives.
    for (const auto& drive : drives)
        driveRoots_.push_back(drive.folder);
    for (const auto& drive : drives) {
        const MappedFolder root{drive.letter, drive.folder, drive.root.ino, fileReferenceOfPath(drive.folder)};
        folders_[drive.root] = root;
        visit(drive.root, root);
        walk(drive.root.fsid, drive.letter, drive.folder, drive.root.ino, visit);
    }
}

const MappedFolder* FolderMap::find(const FsObject& folder) const
{
    const auto it = folders_.find(folder);
    return it == folders_.end() ? nullptr : &it->second;
}

std::uint64_t FolderMap::referenceOf(const FsObject& folder) const
{
    const MappedFolder* found = find(folder);
    return found != nullptr ? found->reference : folder.ino;
}

void FolderMap::addTree(const FsObject& folder, const MappedFolder& entry,
                        const std::function<void(const FsObject&, const MappedFolder&)>& visit)
{
    folders_[folder] = entry;
    visit(folder, entry);
    walk(folder.fsid, entry.drive, entry.path, folder.ino, visit);
}

void FolderMap::removeTree(const FsObject& folder)
{
    const auto it = folders_.find(folder);
    if (it == folders_.end())
        return;
    // The trailing slash keeps a sibling such as /d/ab from matching the prefix of /d/a.
    const std::string prefix = it->second.path + "/";
    folders_.erase(it);
    for (auto child = folders_.begin(); child != folders_.end();) {
        if (child->first.fsid == folder.fsid && child->second.path.rfind(prefix, 0) == 0)
            child = folders_.erase(child);
        else
            ++child;
    }
}

void FolderMap::moveTree(const FsObject& folder, char drive, const std::string& path, std::uint64_t parent)
{
    const auto it = folders_.find(folder);
    if (it == folders_.end())
        return;
    const std::string prefix = it->second.path + "/";
    // The file reference is kept, since a move does not change which folder this is.
    it->second = MappedFolder{drive, path, parent, it->second.reference};
    for (auto& [key, entry] : folders_) {
        if (key.fsid == folder.fsid && entry.path.rfind(prefix, 0) == 0) {
            // Example: moving /d/a to /d/x turns /d/a/b/c into /d/x/b/c by swapping the old prefix
            // for the new path.
            entry.path = path + "/" + entry.path.substr(prefix.size());
            entry.drive = drive;
        }
    }
}

void FolderMap::walk(std::uint64_t fsid, char drive, const std::string& path, std::uint64_t ino,
                     const std::function<void(const FsObject&, const MappedFolder&)>& visit)
{
    std::vector<std::pair<std::string, std::uint64_t>> children;
    for (const FolderEntry& entry : entriesOf(path)) {
        const std::string child = path + "/" + entry.name;
        struct stat st {};
        // Where the listing gives DT_UNKNOWN, lstat decides; lstat does not follow links, so a
        // symlink to a folder is never walked.
        const bool folder = entry.type == DT_DIR ||
                            (entry.type == DT_UNKNOWN && ::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        if (folder && std::find(driveRoots_.begin(), driveRoots_.end(), child) == driveRoots_.end())
            children.emplace_back(child, entry.ino);
    }
    // Each child is stored and visited before its own subtree is walked, so visit always sees a
    // parent before its children.
    for (const auto& [child, childIno] : children) {
        const FsObject key{fsid, childIno};
        const MappedFolder entry{drive, child, ino, fileReference(childIno, sequenceOfPath(child))};
        folders_[key] = entry;
        visit(key, entry);
        walk(fsid, drive, child, childIno, visit);
    }
}

} // namespace standin
