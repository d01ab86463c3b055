// The service's entry now at a local path, read from its folder's listing right before a request
// that would delete or replace the item a row names there. Requests go by path and carry no
// version, so this look is what keeps another device's newer version from being deleted or
// replaced on the strength of the local row alone.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CommonPart/database/SandboxRecords.h"
#include "Corvane/src/model/FileInfo.h"

namespace qm {

enum class ServiceEntryState {
    RowsVersion,   // the row's item in the version the row names
    OtherVersion,  // a newer version of it, or another item, holds the name
    Absent,        // the folder holds nothing of that name
    Unknown,       // the folder's listing could not be read
};

struct ServiceEntry {
    ServiceEntryState state = ServiceEntryState::Unknown;
    fileInfo_t entry;  // the listed entry, for RowsVersion and OtherVersion
};

// Looks paths' names up in their folders' listings and compares each entry with the item's row:
// the same id, and for a file the same size and content tag. A folder is listed once per look,
// so a batch of deletes in one folder costs one listing.
class ServiceEntryLook {
public:
    ServiceEntry at(const std::string& path, const SandboxObject& row);
    // The folder's entries, all pages; nullptr when its listing could not be read whole.
    const std::list<fileInfo_t>* entriesOf(std::int64_t folderId);
    // Whether the service's folder of that id holds only what the rows below `path` name, in
    // the versions they name. The paths of what is unchanged below it (a folder unchanged as a
    // whole by its own path) are added to `unchanged`; `answered` goes false when a listing on
    // the way could not be read.
    bool unchangedTree(std::int64_t folderId, const std::string& path, std::vector<std::string>& unchanged,
                       bool& answered);

private:
    std::map<std::int64_t, std::optional<std::list<fileInfo_t>>> listed;
};

// The service's version of an item the user deleted or replaced comes back at the path as a
// placeholder; nothing when another item stands there now (the caller keeps the user's aside).
void restoreServiceVersion(const std::string& path, const fileInfo_t& entry);
// The service's item is made again at the path at once, a folder with everything it holds.
void bringBackServiceItem(const std::string& path, const fileInfo_t& entry);

} // namespace qm
