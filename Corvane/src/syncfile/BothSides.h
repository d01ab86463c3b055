// The one decision of what may happen to an item where its local row, the disk and the service's
// entry meet. Every path that would send a local change or put the service's word on a local
// item (the start's listing and its held deletions, a push, the user's delete, rename, move or
// upload) gathers the facts, asks `decide` and carries the answer out; none weighs the item
// itself. The table test of this file is where the engine's behaviour between both sides is
// written down, row by row.
#pragma once

#include <cstdint>

#include "CommonPart/database/SandboxRecords.h"
#include "Corvane/src/model/FileInfo.h"

namespace qm {

// Whether the service's entry is the version of the item that its row names (what was last sent
// or received). One rule: the same id and kind, and for a file the same content tag. A size
// that differs is another version for sure; equal sizes with a tag missing on either side
// (a row written from a push carries none) prove nothing.
enum class Version {
    Same,
    Other,
    Unknown,
};
Version versionOf(const SandboxObject& row, const fileInfo_t& entry);

// Where the entry's item stands when its path holds nothing.
enum class Away {
    No,        // nowhere else: the item is missing here
    ByUser,    // the user renamed or moved it (its row still names the path), the change not sent yet
    ByService, // its placeholder and row stand at another path: the service moved it there from
               // here, or here from there, and the engine never heard
};

// What the disk holds at the item's path when the decision is taken.
struct DiskFacts {
    bool exists = false;
    Away away = Away::No;           // where the item stands when nothing is at the path
    bool folder = false;
    std::int64_t placeholderId = 0; // the cloud identity of a placeholder, 0 for a plain item
    bool inSync = false;            // an in-sync placeholder
    bool dehydrated = false;        // a placeholder whose data is not on the disk
    bool unsentChange = false;      // bytes the service does not have (against the row)
    bool holdsEntryBytes = false;   // a file holding exactly the service entry's bytes
    bool movedHere = false;         // a placeholder of another synced item, whose row stands at
                                    // another path: the user renamed or moved it onto this name,
                                    // and the service has not taken that yet
    bool leftByUser = false;        // the user renamed or moved the item that held this path (or a
                                    // folder above it) away, and the service has not answered yet:
                                    // it still holds that item here, the row still names it, and
                                    // nothing of it stands here on the disk (what does is new)
};

// The service's entry at the item's name, from a listing, a push or a reply.
struct ServiceFacts {
    enum class State {
        Listed, // an entry stands at the name
        Absent, // the folder holds nothing of that name
        Unread, // the folder's listing could not be read
    };
    State state = State::Unread;
    fileInfo_t entry;
    bool ownUpload = false; // the entry's content is what an upload of the engine's own sent
    // The row's item listed in the same folder under another name (id 0 when the listing shows
    // none): the service renamed it, and the engine never heard.
    fileInfo_t renamed;
    // Absent at the name, the placeholder's item was listed at another place in the same pass,
    // and a placeholder of it stands there with its row: the service moved it away.
    bool listedElsewhere = false;
    // Absent at the name of an item with a row: where else the service may hold it has been
    // looked for. True once a whole listing of the sync folders, begun after the name was found
    // empty, has ended: it moved the item to where the service moved it, or removed it as the
    // service's delete, or found nothing to settle. True also where the item's folder is new
    // here: the service holds nothing in it yet.
    bool searchedWhole = false;
};

// Why the item is looked at.
enum class Intent {
    Meet,       // a listing or a push (ADD, COVER) brings the entry to a local item, or a listing
                // shows no entry at a placeholder's name
    Delete,     // the user deleted the item the row names
    Replace,    // the user renamed or moved another item onto the name the row names
    UploadEdit, // the file the row names holds a change of the user's
    UploadNew,  // an item without a row goes up at its name
};

enum class Action {
    Nothing,        // nothing to send or change
    Send,           // the user's change goes to the service as it is
    ConflictCopy,   // the user's bytes move aside as a conflict copy (a new item of their own)
                    // and the service's version takes the path
    BringBack,      // the user's change is not sent; the service's item comes back at the path
    TakeEntry,      // the local item becomes the entry's in-sync placeholder; its bytes are the entry's
    ReplaceByEntry, // the local item becomes the entry's placeholder without its old bytes (dehydrated)
    KeepLocal,      // the local change stays for its upload; the row keeps naming the entry
    Forget,         // the service no longer holds the row's item: the row goes, nothing is sent
    FollowService,  // the service renamed or moved the row's item: the local item and its row take
                    // the new name (an upload's change goes up there by the item's id)
    Wait,           // not now: the service's entry could not be read; the change is tried again
    RemoveHere,     // the service no longer holds the item at the path: it goes here too, as the
                    // service's delete (which keeps what holds a change the service does not have)
    FindItem,       // not now: the service holds nothing at the name of the row's item, which it
                    // moved into another folder or deleted unheard; a whole listing places the
                    // item or removes it first, and the change follows what it found
};

Action decide(Intent intent, const SandboxObject& row, const DiskFacts& disk, const ServiceFacts& service);

// The log's name of an action.
const char* actionName(Action action);

} // namespace qm
