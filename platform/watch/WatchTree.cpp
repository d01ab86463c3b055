/*
 * Keeps the inotify watches and the last known facts of the items under one watched root, keyed by
 * path relative to it. Folder watches map their descriptors to relative folders. A file with more
 * than one link gets a watch of its own, shared by all its names here. keep, removeItems and
 * moveItems update items, folder watches and linked names together, so a removed or renamed folder
 * carries everything below it along. start must run first; addFolder extends the tree when a
 * folder appears and can report what it found.
 */
#include "platform/watch/WatchTree.h"

#include <atomic>
#include <cerrno>

#include <dirent.h>
#include <sys/inotify.h>

#include "platform/files/FileFacts.h"
#include "platform/files/FileTypes.h"

namespace standin {
namespace {

// 0 means no limit. Only folder watches count against it.
std::atomic<std::size_t> descriptorLimit{0};

// Attribute changes of the items (IN_ATTRIB) are read too: a write time set by a program, and a
// name of a file made elsewhere, which the machine's filter tells by writing the file's state
// again under its name here, are seen then.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// A file with several links is watched itself, so writes through a name outside the watched
// folders are heard as well.
constexpr std::uint32_t kFileWatchMask = IN_MODIFY | IN_CLOSE_WRITE | IN_DONT_FOLLOW;

bool isBelow(const std::string& path, const std::string& prefix)
{
    // The character after the prefix must be '/': "a/bc" is not below "a/b", and a path equal to
    // the prefix is not below it.
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 && path[prefix.size()] == '/';
}

std::vector<std::string> listNames(const std::string& linuxFolder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(linuxFolder.c_str());
    // A folder that cannot be opened gives an empty list, as if it held nothing.
    if (dir == nullptr)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

} // namespace

void setWatchDescriptorLimit(std::size_t limit)
{
    descriptorLimit = limit;
}

std::string joinRelative(const std::string& folder, const std::string& name)
{
    // The empty relative path is the root: ("", "x") gives "x", and ("a", "x") gives "a/x".
    return folder.empty() ? name : folder + "/" + name;
}

std::string relativeParent(const std::string& relative)
{
    const size_t slash = relative.rfind('/');
    // "a/b/c" gives "a/b", and a top-level "c" gives the root's "".
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

WatchTree::WatchTree(int inotifyFd, std::string rootLinuxPath, bool subtree)
    : fd_(inotifyFd), root_(std::move(rootLinuxPath)), subtree_(subtree)
{
}

std::string WatchTree::linuxPath(const std::string& relative) const
{
    return relative.empty() ? root_ : root_ + "/" + relative;
}

bool WatchTree::addWatch(const std::string& relative)
{
    const std::size_t limit = descriptorLimit;
    if (limit != 0 && folders_.size() >= limit) {
        // Set by hand, so callers see the same ENOSPC as when the kernel's own watch limit is
        // reached.
        errno = ENOSPC;
        return false;
    }
    const int wd = ::inotify_add_watch(fd_, linuxPath(relative).c_str(), kWatchMask);
    if (wd < 0)
        return false;
    // inotify gives the same descriptor again for an inode already watched, so a re-added folder
    // takes its new relative path.
    folders_[wd] = relative;
    if (relative.empty())
        rootWd_ = wd;
    return true;
}

bool WatchTree::start()
{
    // The root is watched before it is listed, so an item made while the listing runs still
    // arrives as an event.
    if (!addWatch(""))
        return false;
    Item root;
    FileFacts facts;
    // Keeps the root's facts under the empty path; a failure here is not treated as an error.
    refresh("", root, facts);
    bool complete = true;
    scan("", nullptr, complete);
    if (!complete)
        errno = ENOSPC;
    return complete;
}

bool WatchTree::addFolder(const std::string& relative, std::vector<Found>* found)
{
    if (!addWatch(relative))
        return errno == ENOENT || errno == ENOTDIR; // gone again: nothing lost
    bool complete = true;
    scan(relative, found, complete);
    return complete;
}

void WatchTree::scan(const std::string& relative, std::vector<Found>* found, bool& complete)
{
    for (const std::string& name : listNames(linuxPath(relative))) {
        const std::string child = joinRelative(relative, name);
        Item item;
        FileFacts facts;
        // Items found where nothing is reported need only their kind: a rebuild of a large
        // tree reads no stored attributes of its files.
        if (found != nullptr ? !refresh(child, item, facts) : !note(child, item))
            continue;
        if (found != nullptr)
            found->push_back(Found{child, facts});
        // Reparse-point folders are never entered, as keep does not count them as directories.
        if (item.directory && subtree_) {
            if (addWatch(child))
                scan(child, found, complete);
            else if (errno != ENOENT && errno != ENOTDIR)
                complete = false;
        }
    }
}

bool WatchTree::folderOf(int wd, std::string& relative) const
{
    auto it = folders_.find(wd);
    if (it == folders_.end())
        return false;
    relative = it->second;
    return true;
}

bool WatchTree::namesOfFile(int wd, std::vector<std::string>& names) const
{
    const auto watch = fileWatches_.find(wd);
    if (watch == fileWatches_.end())
        return false;
    // A file watch whose linked entry is gone still returns true, with names left as they were.
    const auto file = linked_.find(watch->second);
    if (file != linked_.end())
        names.assign(file->second.names.begin(), file->second.names.end());
    return true;
}

void WatchTree::forgetWatch(int wd)
{
    // File watches are looked up first. Neither branch removes the kernel watch; only the tables
    // are updated.
    if (const auto watch = fileWatches_.find(wd); watch != fileWatches_.end()) {
        linked_.erase(watch->second);
        fileWatches_.erase(watch);
        return;
    }
    folders_.erase(wd);
    if (wd == rootWd_)
        rootWd_ = -1;
}

const WatchTree::Item* WatchTree::item(const std::string& relative) const
{
    auto it = items_.find(relative);
    return it == items_.end() ? nullptr : &it->second;
}

bool WatchTree::refresh(const std::string& relative, Item& item, FileFacts& facts)
{
    if (!factsOfPath(linuxPath(relative), facts))
        return false;
    keep(relative, item, facts);
    return true;
}

bool WatchTree::note(const std::string& relative, Item& item)
{
    FileFacts facts;
    // Only the kind is read, so the stored attributes hold just what kindOfPath fills in.
    if (!kindOfPath(linuxPath(relative), facts))
        return false;
    keep(relative, item, facts);
    return true;
}

void WatchTree::keep(const std::string& relative, Item& item, const FileFacts& facts)
{
    item.inode = facts.inode;
    item.attributes = facts.attributes;
    item.size = facts.size;
    item.lastWriteTime = facts.lastWriteTime;
    item.directory = (item.attributes & FILE_ATTRIBUTE_DIRECTORY) && !(item.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    Item& kept = items_[relative];
    // A new entry has inode 0 and drops nothing. For a name whose inode went from 5 to 7, the name
    // is taken out of inode 5's linked names.
    if (kept.inode != 0 && kept.inode != item.inode)
        dropLinkedName(relative, kept.inode);
    // The count of writes elsewhere carries over only while the path keeps its inode; a new file
    // there starts from 0.
    item.writesElsewhere = kept.inode == item.inode ? kept.writesElsewhere : 0;
    kept = item;
    if (!item.directory && !(item.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && facts.links > 1)
        watchLinkedFile(relative, item.inode);
}

void WatchTree::watchLinkedFile(const std::string& relative, std::uint64_t inode)
{
    LinkedFile& file = linked_[inode];
    // No watch is held for the inode yet, so one is added; its later names join the same watch.
    if (file.wd < 0) {
        const int wd = ::inotify_add_watch(fd_, linuxPath(relative).c_str(), kFileWatchMask);
        if (wd < 0) {
            // Writes through its names here are still heard by their folders' watches.
            linked_.erase(inode);
            return;
        }
        file.wd = wd;
        fileWatches_[wd] = inode;
    }
    file.names.insert(relative);
}

void WatchTree::dropLinkedName(const std::string& relative, std::uint64_t inode)
{
    const auto file = linked_.find(inode);
    // The kernel watch is removed only when the last name of the inode here goes.
    if (file == linked_.end() || file->second.names.erase(relative) == 0 || !file->second.names.empty())
        return;
    ::inotify_rm_watch(fd_, file->second.wd);
    fileWatches_.erase(file->second.wd);
    linked_.erase(file);
}

void WatchTree::renameLinkedName(const std::string& from, const std::string& to, std::uint64_t inode)
{
    const auto file = linked_.find(inode);
    if (file != linked_.end() && file->second.names.erase(from) != 0)
        file->second.names.insert(to);
}

bool WatchTree::noteWritesElsewhere(const std::string& relative, std::uint64_t count)
{
    const auto it = items_.find(relative);
    // True only when the count changed, so each count is acted on once; an unknown path gives
    // false.
    if (it == items_.end() || it->second.writesElsewhere == count)
        return false;
    it->second.writesElsewhere = count;
    return true;
}

void WatchTree::removeItems(const std::string& relative)
{
    if (const auto it = items_.find(relative); it != items_.end()) {
        dropLinkedName(it->first, it->second.inode);
        items_.erase(it);
    }
    // The trailing '/' keeps the sibling "ab" when "a" is removed.
    const std::string prefix = relative + "/";
    for (auto it = items_.lower_bound(prefix); it != items_.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
        dropLinkedName(it->first, it->second.inode);
        it = items_.erase(it);
    }
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (it->second == relative || isBelow(it->second, relative)) {
            ::inotify_rm_watch(fd_, it->first);
            if (it->first == rootWd_)
                rootWd_ = -1;
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
}

void WatchTree::moveItems(const std::string& from, const std::string& to)
{
    std::vector<std::pair<std::string, Item>> moved;
    if (auto it = items_.find(from); it != items_.end()) {
        moved.emplace_back(to, it->second);
        items_.erase(it);
    }
    const std::string prefix = from + "/";
    for (auto it = items_.lower_bound(prefix); it != items_.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
        // Moving "a" to "b" gives "a/x" the path "b/x".
        moved.emplace_back(to + it->first.substr(from.size()), it->second);
        it = items_.erase(it);
    }
    // A replaced target goes, but the moved folder's own watches stay.
    std::unordered_map<int, std::string> movedFolders;
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (it->second == from || isBelow(it->second, from)) {
            movedFolders[it->first] = to + it->second.substr(from.size());
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
    // Clears a replaced target and anything under it; the moved entries are already out of both
    // tables.
    removeItems(to);
    for (auto& entry : moved) {
        // Recovers the old path: "b/x" gives back "a/x", and "b" itself gives back "a".
        const std::string former = entry.first == to ? from : from + entry.first.substr(to.size());
        renameLinkedName(former, entry.first, entry.second.inode);
        items_[entry.first] = entry.second;
    }
    for (auto& folder : movedFolders)
        folders_[folder.first] = folder.second;
}

} // namespace standin
