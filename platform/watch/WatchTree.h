// The inotify watches of one watched folder tree and what is known of its items: the watch
// descriptor of each folder, and for each item (by path relative to the root, '/'-separated,
// "" for the root) its inode and attributes, so removals and old names keep their file id. Items
// found by the scan of a watch's start carry only the attributes their kind gives (no stored
// ones): a start over a large tree reads no extended attribute of its files.
//
// A file that has names outside the tree too (hard links) is watched itself as well: a folder's
// watch hears only of writes made through its own names, and a write through any name is a
// change of the file's data under each of its names here.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/files/FileFacts.h"

namespace standin {

// For tests: the most watch descriptors one tree may hold (0: only the system's limit).
void setWatchDescriptorLimit(std::size_t limit);

class WatchTree {
public:
    struct Item {
        std::uint64_t inode = 0;
        DWORD attributes = 0;
        bool directory = false;
        // What the data looked like when last read: a change that no write told of (through a
        // shared mapping) shows at the close.
        std::uint64_t size = 0;
        FILETIME lastWriteTime{};
        // The writes through names outside the tree counted on the file when last read
        // (WritesElsewhere.h); not read by a start's scan.
        std::uint64_t writesElsewhere = 0;
    };
    // An item found in a folder when it was watched, with its facts at that time.
    struct Found {
        std::string relative;
        FileFacts facts;
    };

    WatchTree(int inotifyFd, std::string rootLinuxPath, bool subtree);

    // Watches the root (and with subtree its folders) and records every item. False with errno
    // set when the root cannot be watched.
    bool start();

    // Watches a folder of the tree and its subfolders and records their items; the items found
    // are appended to `found` (parents before children) when given.
    // False when a watch could not be added (the system's or the test limit).
    bool addFolder(const std::string& relative, std::vector<Found>* found);

    bool isRoot(int wd) const { return wd == rootWd_; }
    // The relative folder of a watch descriptor; false for an unknown one.
    bool folderOf(int wd, std::string& relative) const;
    // The names in the tree of the file a file's own watch descriptor watches; false when the
    // descriptor is no such watch.
    bool namesOfFile(int wd, std::vector<std::string>& names) const;
    void forgetWatch(int wd);

    const Item* item(const std::string& relative) const;
    // Reads the item from the file system, leaving its facts in `facts`; false when it is gone.
    bool refresh(const std::string& relative, Item& item, FileFacts& facts);
    // Notes the count of writes through names outside the tree read from the item now; true when
    // it differs from the one noted before.
    bool noteWritesElsewhere(const std::string& relative, std::uint64_t count);
    void removeItems(const std::string& relative); // the item and everything below it
    void moveItems(const std::string& from, const std::string& to);

    std::string linuxPath(const std::string& relative) const;
    bool subtree() const { return subtree_; }

private:
    bool addWatch(const std::string& relative);
    void scan(const std::string& relative, std::vector<Found>* found, bool& complete);
    // Records the item with only its kind; false when it is gone.
    bool note(const std::string& relative, Item& item);
    void keep(const std::string& relative, Item& item, const FileFacts& facts);
    // The file's own watch for a file with names outside the tree, and the bookkeeping of its
    // names here as they come and go.
    void watchLinkedFile(const std::string& relative, std::uint64_t inode);
    void dropLinkedName(const std::string& relative, std::uint64_t inode);
    void renameLinkedName(const std::string& from, const std::string& to, std::uint64_t inode);

    int fd_;
    std::string root_;
    bool subtree_;
    int rootWd_ = -1;
    std::unordered_map<int, std::string> folders_;
    std::map<std::string, Item> items_;
    struct LinkedFile {
        int wd = -1;
        std::set<std::string> names;
    };
    std::unordered_map<std::uint64_t, LinkedFile> linked_; // by inode
    std::unordered_map<int, std::uint64_t> fileWatches_;   // watch descriptor -> inode
};

// "a/b" + "c" -> "a/b/c"; "" + "c" -> "c".
std::string joinRelative(const std::string& folder, const std::string& name);
// The folder part of a relative path ("" for a name in the root).
std::string relativeParent(const std::string& relative);

} // namespace standin
