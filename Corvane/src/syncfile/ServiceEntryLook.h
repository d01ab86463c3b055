// The service's entry now at a local path, read from its folder's listing right before a
// decision that would send a local change over it. Requests go by path and carry no version, so
// this look is what keeps another device's newer version from being deleted or replaced on the
// strength of the local row alone. A folder is listed once per look, so a batch of changes in
// one folder costs one listing.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CommonPart/database/SandboxRecords.h"
#include "Corvane/src/model/FileInfo.h"
#include "Corvane/src/syncfile/BothSides.h"

namespace qm {

class ServiceEntryLook {
public:
    // The entry at the path's name in its folder's listing. A folder that is gone here (deleted
    // with the item) is known by its row; a folder without a cloud identity is new here and
    // holds nothing on the service. With the id of the item's row, the listing is also searched
    // for that item under another name (ServiceFacts::renamed).
    ServiceFacts at(const std::string& path, std::int64_t rowId = 0);
    // The entry at the place the rows name for the path: its folder is the one the parent's row
    // names, also where another item now stands at that folder's name here (`rm -rf b; mv a b`:
    // b's removed items are looked for in b's listing, not in a's).
    ServiceFacts atRowsPlace(const std::string& path);
    // The folder's entries, all pages; nullptr when its listing could not be read whole.
    const std::list<fileInfo_t>* entriesOf(std::int64_t folderId);
    // Whether the service's folder of that id holds only what the rows below `path` name, in
    // the versions they name. The paths of what is unchanged below it (a folder unchanged as a
    // whole by its own path) are added to `unchanged`; `answered` goes false when a listing on
    // the way could not be read.
    bool unchangedTree(std::int64_t folderId, const std::string& path, std::vector<std::string>& unchanged,
                       bool& answered);
    // Whether the listing read for the path's folder was asked for before the last push about the
    // item of that id: it may show an older version of the item than the push told.
    bool olderThanPushOf(const std::string& path, std::int64_t id) const;
    // Drops what was read, so that the next look lists again.
    void forget()
    {
        listed.clear();
        pushesBefore.clear();
    }
    // Drops the listings that could not be read, so that the next look tries them again.
    void forgetUnread();
    // The calling thread's look for a burst of items (each within a short pause of the last):
    // each folder is read once in a burst, and again after a pause; a listing that could not be
    // read is tried again at the next look.
    static ServiceEntryLook& burst();

private:
    // The entry of that name in the folder of that id (0: a folder new here, -1: unknown).
    ServiceFacts inFolder(std::int64_t folderId, const std::string& path, std::int64_t rowId);

    std::map<std::int64_t, std::optional<std::list<fileInfo_t>>> listed;
    std::map<std::int64_t, std::uint64_t> pushesBefore; // PushedItems::stamp() when each was asked for
};

// A pushed file's row gets the content tag its folder's listing names for it (a push carries
// none), while the local file holds no bytes but that version's: it is dehydrated, or holds
// exactly the tagged bytes. Only a listing asked for after the push tells the tag: one read
// before it may name an older version of the same size. Nothing when the listing names another
// version.
void recordPushedTag(const std::string& path, const fileInfo_t& pushed);

// The service's item is made again at the path at once, a folder with everything it holds; an
// item standing there meets it as a listing's entry would.
void bringBackServiceItem(const std::string& path, const fileInfo_t& entry);

// The service renamed the item at the path to the entry's name in the same folder, and the
// engine never heard: the local item and its row move there as a listing's entry takes them, what
// the item holds included. The item's new path, or empty (with a line) when it did not move.
std::string followServiceRename(const std::string& path, const fileInfo_t& entry);

} // namespace qm
