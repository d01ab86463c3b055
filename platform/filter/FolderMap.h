// The folders of the recorded drives by identity (file system, inode), with their Linux paths:
// what tells the recorder's events of the drives from those of every other program on the same
// file systems. Filled by walking the drives, kept current from the recorded changes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace standin {

struct FsObject {
    std::uint64_t fsid = 0;
    std::uint64_t ino = 0;
    bool operator==(const FsObject& other) const { return fsid == other.fsid && ino == other.ino; }
};

struct FsObjectHash {
    std::size_t operator()(const FsObject& o) const { return std::hash<std::uint64_t>()(o.ino * 31 + o.fsid); }
};

struct RecordedDrive {
    char letter = 0;
    std::string folder; // Linux path, no trailing '/'
    FsObject root;
};

struct MappedFolder {
    char drive = 0;
    std::string path;
    std::uint64_t parent = 0;    // a drive's root is its own parent
    std::uint64_t reference = 0; // its file reference (FileReference.h)
};

class FolderMap {
public:
    // Walks the drives afresh; `visit` is called for every folder found, roots included.
    void build(const std::vector<RecordedDrive>& drives, const std::function<void(const FsObject&, const MappedFolder&)>& visit);
    const MappedFolder* find(const FsObject& folder) const;
    // The file reference of a mapped folder; the bare inode number of one not mapped.
    std::uint64_t referenceOf(const FsObject& folder) const;
    // Notes the folder's place without walking it (a folder no longer there).
    void place(const FsObject& folder, const MappedFolder& entry) { folders_[folder] = entry; }
    // Adds the folder at `path` and every folder below it; same `visit` as build.
    void addTree(const FsObject& folder, const MappedFolder& entry,
                 const std::function<void(const FsObject&, const MappedFolder&)>& visit);
    // Drops the folder and every folder below it.
    void removeTree(const FsObject& folder);
    // The folder now lies at `path` under `parent`, on `drive`: it and every folder below it follow.
    void moveTree(const FsObject& folder, char drive, const std::string& path, std::uint64_t parent);

private:
    void walk(std::uint64_t fsid, char drive, const std::string& path, std::uint64_t ino,
              const std::function<void(const FsObject&, const MappedFolder&)>& visit);

    std::unordered_map<FsObject, MappedFolder, FsObjectHash> folders_;
    std::vector<std::string> driveRoots_; // never walked into from another drive
};

} // namespace standin
