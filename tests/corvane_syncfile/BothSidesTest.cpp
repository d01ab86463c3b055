// The engine's behaviour where the local row, the disk and the service's entry meet, one row per
// case: (intent, row, disk, service) -> action. A reader checks each row against what the
// program promises for changes on both sides.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corvane/src/syncfile/BothSides.h"

namespace {

using qm::Action;
using qm::DiskFacts;
using qm::Intent;
using qm::ServiceFacts;
using qm::Version;
using State = ServiceFacts::State;

constexpr std::int64_t kId = 7;
constexpr std::int64_t kOtherId = 8;
const std::string kTag = "0123456789abcdef0123456789abcdef";
const std::string kOtherTag = "fedcba9876543210fedcba9876543210";

// Rows: what was last sent or received for the item at the path.
SandboxObject rowOf(std::int64_t id, std::int64_t size, const std::string& tag, std::int64_t dir = 0)
{
    SandboxObject row;
    row.id = id;
    row.size = size;
    row.hash = tag;
    row.dir = dir;
    return row;
}
const SandboxObject kNoRow;
const SandboxObject kRow = rowOf(kId, 10, kTag);
const SandboxObject kPushedRow = rowOf(kId, 10, ""); // written from a push: no content tag
const SandboxObject kFolderRow = rowOf(kId, 0, "", 1);

// The service's side.
ServiceFacts listed(std::int64_t id, std::int64_t size, const std::string& tag, std::int32_t type = 0,
                    bool ownUpload = false)
{
    ServiceFacts service;
    service.state = State::Listed;
    service.entry.fileId = id;
    service.entry.size = size;
    service.entry.etag = tag;
    service.entry.type = type;
    service.ownUpload = ownUpload;
    return service;
}
ServiceFacts stateOnly(State state)
{
    ServiceFacts service;
    service.state = state;
    return service;
}
const ServiceFacts kSame = listed(kId, 10, kTag);
const ServiceFacts kNewer = listed(kId, 12, kOtherTag);
const ServiceFacts kSameSizeNewer = listed(kId, 10, kOtherTag);
const ServiceFacts kPushed = listed(kId, 10, ""); // a push: no content tag
const ServiceFacts kOtherItem = listed(kOtherId, 10, kOtherTag);
const ServiceFacts kOwnUpload = listed(kId, 14, kOtherTag, 0, true);
const ServiceFacts kFolder = listed(kId, 0, "", 1);
const ServiceFacts kAbsent = stateOnly(State::Absent);
// The row's item stands under another name of its folder (the service renamed it), and the name
// holds nothing, or another item.
ServiceFacts renamedAway(ServiceFacts atTheName)
{
    atTheName.renamed.fileId = kId;
    atTheName.renamed.size = 10;
    atTheName.renamed.etag = kTag;
    return atTheName;
}
const ServiceFacts kUnread = stateOnly(State::Unread);
// Nothing at the name, and a whole listing since found the item nowhere else.
ServiceFacts searchedWhole()
{
    ServiceFacts service = stateOnly(State::Absent);
    service.searchedWhole = true;
    return service;
}
// Nothing at the name; the same pass listed the placeholder's item elsewhere and made it there.
ServiceFacts listedElsewhere()
{
    ServiceFacts service = stateOnly(State::Absent);
    service.listedElsewhere = true;
    return service;
}

// The disk's side.
DiskFacts onDisk(std::int64_t placeholderId, bool inSync, bool unsentChange, bool holdsEntryBytes = false)
{
    DiskFacts disk;
    disk.exists = true;
    disk.placeholderId = placeholderId;
    disk.inSync = inSync;
    disk.unsentChange = unsentChange;
    disk.holdsEntryBytes = holdsEntryBytes;
    return disk;
}
DiskFacts dehydrated(std::int64_t placeholderId)
{
    DiskFacts disk = onDisk(placeholderId, true, false);
    disk.dehydrated = true;
    return disk;
}
// A placeholder of another synced item whose row stands elsewhere: the user's rename or move
// onto the name, not sent yet.
DiskFacts movedHere(DiskFacts disk)
{
    disk.movedHere = true;
    return disk;
}
// Nothing at the path; the item stands elsewhere, or nowhere.
DiskFacts away(qm::Away where)
{
    DiskFacts disk;
    disk.away = where;
    return disk;
}
// The user renamed or moved the item the row names away from the path (or a folder above it),
// and the service has not answered: what the disk holds here is not that item.
DiskFacts leftByUser(DiskFacts disk)
{
    disk.leftByUser = true;
    return disk;
}
DiskFacts folder(std::int64_t placeholderId)
{
    DiskFacts disk = onDisk(placeholderId, true, false);
    disk.folder = true;
    return disk;
}
const DiskFacts kGone;
const DiskFacts kInSync = onDisk(kId, true, false);
const DiskFacts kEdited = onDisk(kId, false, true);
const DiskFacts kNewFile = onDisk(0, false, true);
const DiskFacts kNewFileOfEntrysBytes = onDisk(0, false, true, true);
const DiskFacts kPlainUnchanged = onDisk(0, false, false); // the row's bytes, its mark lost

struct Case {
    const char* what;
    Intent intent;
    SandboxObject row;
    DiskFacts disk;
    ServiceFacts service;
    Action action;
};

} // namespace

TEST(BothSides, OneVersionRule)
{
    struct VersionCase {
        const char* what;
        SandboxObject row;
        ServiceFacts service;
        Version version;
    };
    const VersionCase cases[] = {
        {"the same id, size and tag", kRow, kSame, Version::Same},
        {"another size", kRow, kNewer, Version::Other},
        {"the same size, another tag", kRow, kSameSizeNewer, Version::Other},
        {"another item at the name", kRow, kOtherItem, Version::Other},
        {"no row", kNoRow, kSame, Version::Other},
        // A size and an update time that match are no proof of the same bytes.
        {"a pushed row meets a listed entry of its size", kPushedRow, kSame, Version::Unknown},
        {"a row meets a push of its size", kRow, kPushed, Version::Unknown},
        {"a pushed row meets a push of another size", kPushedRow, kNewer, Version::Other},
        {"folders of one id", kFolderRow, kFolder, Version::Same},
        {"a folder's row meets a file of its id", kFolderRow, kSame, Version::Other},
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(qm::versionOf(c.row, c.service.entry), c.version) << c.what;
}

TEST(BothSides, TheUsersDeleteGoesOnlyOverTheVersionItsRowNames)
{
    const Case cases[] = {
        {"the service holds the row's version", Intent::Delete, kRow, kGone, kSame, Action::Send},
        {"a newer version came meanwhile", Intent::Delete, kRow, kGone, kNewer, Action::BringBack},
        {"a newer version of the same size", Intent::Delete, kRow, kGone, kSameSizeNewer, Action::BringBack},
        {"the service made the name anew", Intent::Delete, kRow, kGone, kOtherItem, Action::BringBack},
        // A row without a tag deletes nothing the service may have changed.
        {"a pushed row, a listed entry of its size", Intent::Delete, kPushedRow, kGone, kSame, Action::BringBack},
        {"the engine's own upload is at the name", Intent::Delete, kRow, kGone, kOwnUpload, Action::Send},
        {"the service deleted it too", Intent::Delete, kRow, kGone, kAbsent, Action::Forget},
        {"the listing could not be read", Intent::Delete, kRow, kGone, kUnread, Action::Wait},
        {"a folder of the same id", Intent::Delete, kFolderRow, kGone, kFolder, Action::Send},
        // Decided on what the disk holds when it is sent: a name made again is an edit.
        {"the name was made again", Intent::Delete, kRow, kNewFile, kSame, Action::KeepLocal},
        {"made again, listing unread", Intent::Delete, kRow, kNewFile, kUnread, Action::KeepLocal},
        {"the service's version is back at the path", Intent::Delete, kRow, dehydrated(kId), kNewer, Action::Nothing},
        {"an in-sync placeholder of the row's id", Intent::Delete, kRow, kInSync, kSame, Action::Nothing},
        // Another synced item moved onto the name: its move weighs the item it replaces.
        {"another synced item moved onto the name", Intent::Delete, kRow, onDisk(kOtherId, true, false), kSame,
         Action::Nothing},
        // A folder made where a file was: the file's delete goes.
        {"a folder made at a file's name", Intent::Delete, kRow, folder(0), kSame, Action::Send},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::decide(c.intent, c.row, c.disk, c.service), c.action) << c.what;
}

TEST(BothSides, AnItemMovedOntoASyncedNameReplacesOnlyTheRowsVersion)
{
    const Case cases[] = {
        {"the replaced file is the row's version", Intent::Replace, kRow, kGone, kSame, Action::Send},
        {"the service changed the replaced file", Intent::Replace, kRow, kGone, kNewer, Action::ConflictCopy},
        {"same size, other bytes", Intent::Replace, kRow, kGone, kSameSizeNewer, Action::ConflictCopy},
        {"another device made the name", Intent::Replace, kRow, kGone, kOtherItem, Action::ConflictCopy},
        // Renamed onto a name nothing here held, the service refusing it: another device made it.
        {"a name only the service holds", Intent::Replace, kNoRow, kGone, kOtherItem, Action::ConflictCopy},
        {"a pushed row of unknown bytes", Intent::Replace, kPushedRow, kGone, kSame, Action::ConflictCopy},
        {"the service deleted the replaced file", Intent::Replace, kRow, kGone, kAbsent, Action::Forget},
        {"the listing could not be read", Intent::Replace, kRow, kGone, kUnread, Action::Wait},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::decide(c.intent, c.row, c.disk, c.service), c.action) << c.what;
}

TEST(BothSides, AnUploadGoesOnlyOverWhatItStartsFrom)
{
    const Case cases[] = {
        // Edits of a synced file.
        {"edit over the row's version", Intent::UploadEdit, kRow, kEdited, kSame, Action::Send},
        {"edit meets a newer version", Intent::UploadEdit, kRow, kEdited, kNewer, Action::ConflictCopy},
        {"edit meets a same-size newer version", Intent::UploadEdit, kRow, kEdited, kSameSizeNewer,
         Action::ConflictCopy},
        {"edit meets a re-made name", Intent::UploadEdit, kRow, kEdited, kOtherItem, Action::ConflictCopy},
        {"edit of a pushed row of unknown bytes", Intent::UploadEdit, kPushedRow, kEdited, kSame,
         Action::ConflictCopy},
        // A file still being written: the version on the service is the engine's own upload.
        {"edit over the engine's own upload", Intent::UploadEdit, kRow, kEdited, kOwnUpload, Action::Send},
        // Nothing at the name: the service moved the item into another folder or deleted it, and
        // the push was lost. A whole listing places or removes the item first; what it leaves at
        // the name goes up there.
        {"edit whose item is not at its name", Intent::UploadEdit, kRow, kEdited, kAbsent, Action::FindItem},
        {"edit whose item a whole listing found nowhere", Intent::UploadEdit, kRow, kEdited, searchedWhole(),
         Action::Send},
        {"edit, listing unread", Intent::UploadEdit, kRow, kEdited, kUnread, Action::Wait},
        // The service renamed the item and the push was lost: the edit follows it, no second item.
        {"edit of an item the service renamed", Intent::UploadEdit, kRow, kEdited, renamedAway(kAbsent),
         Action::FollowService},
        {"edit of an item renamed, its name made anew", Intent::UploadEdit, kRow, kEdited, renamedAway(kOtherItem),
         Action::FollowService},
        {"edit holding the service's bytes", Intent::UploadEdit, kRow, onDisk(kId, false, true, true), kNewer,
         Action::Send},
        // New files.
        {"new file on a free name", Intent::UploadNew, kNoRow, kNewFile, kAbsent, Action::Send},
        {"new file on a name the service holds", Intent::UploadNew, kNoRow, kNewFile, kOtherItem,
         Action::ConflictCopy},
        {"new file of the entry's bytes", Intent::UploadNew, kNoRow, kNewFileOfEntrysBytes, kOtherItem, Action::Send},
        {"new file, listing unread", Intent::UploadNew, kNoRow, kNewFile, kUnread, Action::Wait},
        {"new folder meets a folder", Intent::UploadNew, kNoRow, folder(0), kFolder, Action::Send},
        {"new folder, listing unread", Intent::UploadNew, kNoRow, folder(0), kUnread, Action::Send},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::decide(c.intent, c.row, c.disk, c.service), c.action) << c.what;
}

TEST(BothSides, AListingOrAPushMeetingALocalItem)
{
    const Case cases[] = {
        // The entry's own item.
        {"in sync, the row's version", Intent::Meet, kRow, kInSync, kSame, Action::TakeEntry},
        {"in sync, a newer version", Intent::Meet, kRow, kInSync, kNewer, Action::ReplaceByEntry},
        {"in sync, a same-size version pushed", Intent::Meet, kRow, kInSync, kPushed, Action::ReplaceByEntry},
        {"in sync, pushed row, bytes checked equal", Intent::Meet, kPushedRow, onDisk(kId, true, false, true), kSame,
         Action::TakeEntry},
        {"in sync, pushed row, bytes differ", Intent::Meet, kPushedRow, kInSync, kSame, Action::ReplaceByEntry},
        {"dehydrated, a newer version", Intent::Meet, kRow, dehydrated(kId), kNewer, Action::TakeEntry},
        {"edited, the row's version", Intent::Meet, kRow, kEdited, kSame, Action::KeepLocal},
        {"edited, a newer version", Intent::Meet, kRow, kEdited, kNewer, Action::ConflictCopy},
        {"edited, a same-size version pushed", Intent::Meet, kRow, kEdited, kPushed, Action::ConflictCopy},
        {"edited, pushed row of unknown bytes", Intent::Meet, kPushedRow, kEdited, kSame, Action::ConflictCopy},
        {"edited, the engine's own upload", Intent::Meet, kRow, kEdited, kOwnUpload, Action::KeepLocal},
        {"plain file of the row's bytes", Intent::Meet, kRow, kPlainUnchanged, kSame, Action::TakeEntry},
        {"plain file of the row's bytes, newer entry", Intent::Meet, kRow, kPlainUnchanged, kNewer,
         Action::ReplaceByEntry},
        // Another item at the entry's name.
        {"both sides made the name", Intent::Meet, kNoRow, kNewFile, kOtherItem, Action::ConflictCopy},
        {"both made it, same bytes", Intent::Meet, kNoRow, kNewFileOfEntrysBytes, kOtherItem, Action::TakeEntry},
        {"the engine's own upload, reply lost", Intent::Meet, kNoRow, kNewFile, listed(kOtherId, 3, kTag, 0, true),
         Action::KeepLocal},
        {"an in-sync placeholder of another id", Intent::Meet, kRow, kInSync, kOtherItem, Action::ReplaceByEntry},
        // The user renamed or moved another synced item onto the name; the service has not taken it.
        {"another item renamed onto the name", Intent::Meet, kRow, movedHere(dehydrated(kOtherId)), kSame,
         Action::KeepLocal},
        {"another item renamed onto it, hydrated", Intent::Meet, kRow, movedHere(onDisk(kOtherId, true, false)),
         kNewer, Action::KeepLocal},
        {"another folder renamed onto the name", Intent::Meet, kFolderRow, movedHere(folder(kOtherId)), kFolder,
         Action::KeepLocal},
        {"the rename went, the listing is late", Intent::Meet, kRow, movedHere(dehydrated(kOtherId)),
         listed(kOtherId, 10, kOtherTag), Action::TakeEntry},
        // Nothing at the entry's name.
        {"missing, nowhere else", Intent::Meet, kRow, kGone, kSame, Action::TakeEntry},
        {"missing, the user's rename or move not sent yet", Intent::Meet, kRow, away(qm::Away::ByUser), kSame,
         Action::Nothing},
        {"missing, the service moved it unheard", Intent::Meet, kNoRow, away(qm::Away::ByService), kSame,
         Action::FollowService},
        {"missing, the listing unread", Intent::Meet, kRow, away(qm::Away::ByService), kUnread, Action::Nothing},
        // A listing shows nothing at a local item's name.
        {"its placeholder, absent", Intent::Meet, kRow, kInSync, kAbsent, Action::RemoveHere},
        {"its edited file, absent (the delete keeps the edit)", Intent::Meet, kRow, kEdited, kAbsent, Action::RemoveHere},
        {"a plain item, absent", Intent::Meet, kNoRow, kNewFile, kAbsent, Action::Nothing},
        {"another item's placeholder, the user's rename not sent", Intent::Meet, kRow, onDisk(kOtherId, false, false),
         kAbsent, Action::Nothing},
        {"another item's placeholder, the service moved it away", Intent::Meet, kRow, onDisk(kOtherId, true, false),
         listedElsewhere(), Action::RemoveHere},
        {"its placeholder, the listing unread", Intent::Meet, kRow, kInSync, kUnread, Action::Nothing},
        // Folders.
        {"a folder meets its folder", Intent::Meet, kFolderRow, folder(kId), kFolder, Action::TakeEntry},
        {"a folder meets a file", Intent::Meet, kNoRow, folder(0), kOtherItem, Action::KeepLocal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::decide(c.intent, c.row, c.disk, c.service), c.action) << c.what;
}

// While the user's rename or move waits for the service, the row still names the moved item at
// its old path and the service still holds it there: nothing that stands at the old name now is
// that item, and nothing goes over it, replaces it or deletes it.
TEST(BothSides, ARenameOrMoveThatWaitsLeavesNothingOfTheItemAtItsOldName)
{
    const Case cases[] = {
        {"a new file at the old name", Intent::UploadEdit, kRow, leftByUser(kNewFile), kSame, Action::Wait},
        {"a new file below a folder renamed away", Intent::UploadNew, kNoRow, leftByUser(kNewFile), kAbsent,
         Action::Wait},
        {"a folder made again at the old name", Intent::UploadNew, kNoRow, leftByUser(folder(0)), kFolder,
         Action::Wait},
        {"another item renamed onto the old name", Intent::Replace, kRow, leftByUser(kGone), kSame, Action::Wait},
        {"a new file at the old name removed again", Intent::Delete, kRow, leftByUser(kGone), kSame,
         Action::Nothing},
        {"a listing meets the moved item at its old name", Intent::Meet, kRow, leftByUser(kNewFile), kSame,
         Action::Nothing},
        {"a newer version of the moved item at its old name", Intent::Meet, kRow, leftByUser(kNewFile), kNewer,
         Action::Nothing},
        // Renamed, then deleted: one delete of the item where the service holds it.
        {"the moved item deleted at its old place", Intent::Delete, kRow, kGone, kSame, Action::Send},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::decide(c.intent, c.row, c.disk, c.service), c.action) << c.what;
}
