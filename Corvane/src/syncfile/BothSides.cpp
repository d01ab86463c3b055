#include "Corvane/src/syncfile/BothSides.h"

namespace qm {
namespace {

using State = ServiceFacts::State;

bool isFolder(const fileInfo_t& entry)
{
    return entry.type != 0;
}

// The local item at the path is the entry's: its placeholder carries the entry's id, or a plain
// item stands where the row names the entry.
bool isEntrysItem(const SandboxObject& row, const DiskFacts& disk, const fileInfo_t& entry)
{
    return disk.placeholderId == entry.fileId || (disk.placeholderId == 0 && row.id == entry.fileId);
}

// The service's entry is the one the user's change starts from: the row's version, or what the
// engine sent itself.
bool startsFromEntry(const SandboxObject& row, const ServiceFacts& service)
{
    return service.ownUpload || versionOf(row, service.entry) == Version::Same;
}

// A listing or a push meets the entry's own item at its path.
Action meetOwnItem(const SandboxObject& row, const DiskFacts& disk, const ServiceFacts& service)
{
    const bool same = startsFromEntry(row, service);
    if (disk.unsentChange)
        return same ? Action::KeepLocal : Action::ConflictCopy;
    if (same || disk.dehydrated || disk.holdsEntryBytes)
        return Action::TakeEntry;
    return Action::ReplaceByEntry;
}

// A listing or a push meets another item at the entry's path: both sides made the name, or the
// service made it anew.
Action meetOtherItem(const DiskFacts& disk, const ServiceFacts& service)
{
    if (disk.holdsEntryBytes)
        return Action::TakeEntry;
    if (disk.unsentChange)
        return service.ownUpload ? Action::KeepLocal : Action::ConflictCopy;
    return Action::ReplaceByEntry;
}

// A listing or a push meets nothing at the entry's path.
Action meetMissing(const DiskFacts& disk)
{
    switch (disk.away) {
    case Away::ByUser:
        // The user's rename or move goes on by its own request; nothing is made at the old name.
        return Action::Nothing;
    case Away::ByService:
        return Action::FollowService;
    default:
        return Action::TakeEntry;
    }
}

// A listing shows nothing at a local placeholder's name.
Action meetAbsent(const SandboxObject& row, const DiskFacts& disk, const ServiceFacts& service)
{
    // A plain item is the user's new one.
    if (disk.placeholderId <= 0)
        return Action::Nothing;
    if (disk.placeholderId == row.id || service.listedElsewhere)
        return Action::RemoveHere;
    // Another item's placeholder, whose row stands elsewhere: the user's rename or move, not sent
    // yet, goes on by its own request.
    return Action::Nothing;
}

Action meet(const SandboxObject& row, const DiskFacts& disk, const ServiceFacts& service)
{
    if (service.state == State::Absent && disk.exists)
        return meetAbsent(row, disk, service);
    if (service.state != State::Listed)
        return Action::Nothing;
    // The item the service holds here was moved away by the user; the move goes on by its own
    // request, and what stands here now is new, weighed by its own upload once the name is free.
    if (disk.leftByUser)
        return Action::Nothing;
    if (!disk.exists)
        return meetMissing(disk);
    // The user's rename or move of another item onto the name, not sent yet (waiting out a
    // failure, or planned with others): it stays, and goes on by its own request.
    if (disk.movedHere && disk.placeholderId != service.entry.fileId)
        return Action::KeepLocal;
    if (disk.folder)
        return isFolder(service.entry) ? Action::TakeEntry : Action::KeepLocal;
    return isEntrysItem(row, disk, service.entry) ? meetOwnItem(row, disk, service) : meetOtherItem(disk, service);
}

// The user's bytes go over the entry at the name only where they start from it.
Action upload(const SandboxObject& row, const DiskFacts& disk, const ServiceFacts& service, bool hasRow)
{
    // The service still holds the item the user moved away from the name: what stands here now
    // goes up once that move is answered, never over the moved item.
    if (disk.leftByUser)
        return Action::Wait;
    // Folders of one name are one folder on the service.
    if (disk.folder)
        return Action::Send;
    if (service.state == State::Unread)
        return Action::Wait;
    // The name follows the service; the change goes with it to the item, not up as a second one.
    if (hasRow && row.id > 0 && service.renamed.fileId == row.id)
        return Action::FollowService;
    if (service.state == State::Absent)
        return hasRow && row.id > 0 && !service.searchedWhole ? Action::FindItem : Action::Send;
    if (disk.holdsEntryBytes || (hasRow && startsFromEntry(row, service)) || (!hasRow && service.ownUpload))
        return Action::Send;
    return Action::ConflictCopy;
}

Action remove(const SandboxObject& row, const DiskFacts& disk, const ServiceFacts& service)
{
    // The row names the item the user moved away: what was removed here is something new, and
    // the moved item is not deleted for it.
    if (disk.leftByUser)
        return Action::Nothing;
    // A name that holds an item of its kind again holds an edit, not a delete: it goes up by its
    // own upload. The service's own version back at the path (carried out from a push meanwhile)
    // is nothing the user did, and another synced item moved onto the name is weighed by its move.
    if (disk.exists && disk.folder == (row.dir != 0)) {
        if (disk.placeholderId == row.id && (disk.inSync || disk.dehydrated))
            return Action::Nothing;
        if (disk.placeholderId != 0 && disk.placeholderId != row.id)
            return Action::Nothing;
        return Action::KeepLocal;
    }
    switch (service.state) {
    case State::Unread:
        return Action::Wait;
    case State::Absent:
        return Action::Forget;
    default:
        return startsFromEntry(row, service) ? Action::Send : Action::BringBack;
    }
}

Action replace(const SandboxObject& row, const DiskFacts& disk, const ServiceFacts& service)
{
    // The name still holds, on the service, the item the user moved away from it: nothing of it is
    // replaced; the rename onto the name waits until that move is answered.
    if (disk.leftByUser)
        return Action::Wait;
    switch (service.state) {
    case State::Unread:
        return Action::Wait;
    case State::Absent:
        return Action::Forget;
    default:
        return startsFromEntry(row, service) ? Action::Send : Action::ConflictCopy;
    }
}

} // namespace

Version versionOf(const SandboxObject& row, const fileInfo_t& entry)
{
    if (row.id <= 0 || entry.fileId != row.id || entry.type != static_cast<std::int32_t>(row.dir))
        return Version::Other;
    if (isFolder(entry))
        return Version::Same;
    if (entry.size != row.size)
        return Version::Other;
    if (row.hash.empty() || entry.etag.empty())
        return Version::Unknown;
    return row.hash == entry.etag ? Version::Same : Version::Other;
}

Action decide(Intent intent, const SandboxObject& row, const DiskFacts& disk, const ServiceFacts& service)
{
    switch (intent) {
    case Intent::Meet:
        return meet(row, disk, service);
    case Intent::Delete:
        return remove(row, disk, service);
    case Intent::Replace:
        return replace(row, disk, service);
    case Intent::UploadEdit:
        return upload(row, disk, service, row.id > 0);
    case Intent::UploadNew:
        return upload(row, disk, service, false);
    }
    return Action::Wait;
}

const char* actionName(Action action)
{
    switch (action) {
    case Action::Nothing:
        return "nothing";
    case Action::Send:
        return "send";
    case Action::ConflictCopy:
        return "conflict copy";
    case Action::BringBack:
        return "bring back";
    case Action::TakeEntry:
        return "take the entry";
    case Action::ReplaceByEntry:
        return "replace by the entry";
    case Action::KeepLocal:
        return "keep the local change";
    case Action::Forget:
        return "forget";
    case Action::FollowService:
        return "follow the service's rename";
    case Action::Wait:
        return "wait";
    case Action::RemoveHere:
        return "remove here";
    case Action::FindItem:
        return "find the item";
    }
    return "?";
}

} // namespace qm
