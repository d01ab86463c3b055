// The names each watched folder holds, with the item at each name: what tells the recorder which
// item a rename replaces, as the kernel names only the item moved. Filled when a folder is walked
// and kept current from the recorded changes, in their order.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/filter/FolderMap.h"

namespace standin {

class FolderNames {
public:
    struct Named {
        std::uint64_t ino = 0;
        std::uint64_t reference = 0; // its file reference in the journal and the file table
        bool folder = false;
    };

    void clear() { names_.clear(); }
    // The folder's names as they stand on disk now (a folder walked afresh); what was known of it
    // before is dropped.
    void list(const FsObject& folder, const std::string& path);
    void put(const FsObject& folder, const std::string& name, const Named& named);
    // Drops the name when it still names the item `ino`.
    void drop(const FsObject& folder, const std::string& name, std::uint64_t ino);
    // The folder is gone: its names go with it.
    void forget(const FsObject& folder) { names_.erase(folder); }
    // The item at the name, nullptr when none is known.
    const Named* find(const FsObject& folder, const std::string& name) const;
    // Whether the item `ino` has a name other than this one (a hard link).
    bool namedElsewhere(std::uint64_t ino, const FsObject& folder, const std::string& name) const;
    // Every known name of the item `ino` of the file system `fsid`, as (folder, name); looks
    // through all the folders, so it is asked only for files with several names.
    std::vector<std::pair<FsObject, std::string>> namesOf(std::uint64_t fsid, std::uint64_t ino) const;

private:
    std::unordered_map<FsObject, std::unordered_map<std::string, Named>, FsObjectHash> names_;
};

} // namespace standin
