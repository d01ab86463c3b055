// Turns the recorder's events into the records the file system would have written, kept per
// drive until commit() writes them to the journals and their file tables.
//
// Merged events lose their order, so a merged mask is taken in the order create, write,
// attribute change, close, delete, and each step looks at the item as it is now. Renames come
// from their own events, which are never merged. Reasons accumulate per item until its close:
// a new file gives FILE_CREATE, then FILE_CREATE|DATA_EXTEND, then the same with CLOSE; a
// write DATA_EXTEND (DATA_TRUNCATION when the file is left empty), then with CLOSE; an
// attribute change of an item nobody writes BASIC_INFO_CHANGE, then with CLOSE; a delete
// FILE_DELETE|CLOSE; a rename or move on one drive RENAME_OLD_NAME, RENAME_NEW_NAME,
// RENAME_NEW_NAME|CLOSE, after the FILE_DELETE|CLOSE of the item whose name it took; a new folder FILE_CREATE, FILE_CREATE|CLOSE. A move out of the
// drives is a delete and a move into them a create, as across volumes; but a placeholder whose
// data is not all present that leaves its sync root is moved back and nothing is journaled
// until its data is fetched and it leaves again (MoveBack.h). Items are named by their file
// references (FileReference.h), folders as files.
//
// A second name (hard link) of a placeholder whose data is not all present is held: nothing is
// journaled of it while its data is fetched (MissingDataFetches.h); given a file of its own, it
// comes as a new file. When the first name is removed meanwhile, the name left takes the item:
// the removal is journaled as a rename to it, so the service's copy is kept.
//
// A placeholder file is also watched itself (the caller marks its inode): a write through a
// name of it outside the drives, or through another name in them, is journaled as a write under
// its own name, and ends its in-sync mark as a write through that name would. A name it gains
// outside the watched folders rewrites its record, so the watches of its folder hear of it.
//
// A close after writing of a placeholder marked in sync whose data changed with no write heard
// (through a shared mapping) is another program's write: the mark ends, DATA_OVERWRITE|CLOSE.
// The Cloud Files stand-in's own work is no change of the user's: writes into a placeholder are
// judged at its close, and give no data records while a transfer runs (hydration) or when they
// leave the file as the stand-in last fingerprinted it (a dehydration, a finished hydration);
// the attribute changes of items that carry a cloud-files state (its records) give none either.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/filter/FolderMap.h"
#include "platform/filter/FolderNames.h"
#include "platform/filter/MissingDataFetches.h"
#include "platform/filter/RecorderEvent.h"
#include "platform/journal/JournalStore.h"

namespace standin {

class ChangeJournaler {
public:
    // `flushFolder`: the identity and path of the folder of flush files (RecorderPresence.h).
    ChangeJournaler(std::vector<RecordedDrive> drives, FsObject flushFolder, std::string flushPath);

    // How to find where an item is now from its handle (the new place of an item moved out of
    // the drives, which the kernel does not name); without it such a move is only a delete.
    using PlaceResolver = std::function<std::string(std::uint64_t fsid, const file_handle& item)>;
    void resolvePlacesWith(PlaceResolver resolver) { resolvePlace_ = std::move(resolver); }

    // What to call for each folder that comes into the drives (walked, made, moved in) and for
    // each that leaves them by a move (at its new place): the recorder watches the drives'
    // folders only.
    using FolderWatch = std::function<void(const std::string& path)>;
    void watchFoldersWith(FolderWatch watch, FolderWatch unwatch)
    {
        watch_ = std::move(watch);
        unwatch_ = std::move(unwatch);
    }

    // What to call for each placeholder file found in the drives: the recorder watches the
    // file itself, whatever name it is changed through. True when it is watched.
    using FileWatch = std::function<bool(const std::string& path)>;
    void watchFilesWith(FileWatch watch) { watchFile_ = std::move(watch); }

    // Walks the drives afresh; their folders go into the file tables with the next commit.
    void rescan();
    void handle(const RecorderEvent& event);
    // Every event queued so far has been handled: what walks journaled has no event of its own
    // making left to come.
    void caughtUp();
    bool hasWork() const
    {
        return !entries_.empty() || !rows_.empty() || !flushFiles_.empty() || !walked_.empty();
    }
    bool flushAsked() const { return !flushFiles_.empty(); }
    // Writes the records so far, then removes the flush files seen (each one tells a waiting
    // program that every change made before it is journaled).
    void commit();

private:
    struct Item {
        char drive = 0;
        FsObject key;
        std::uint64_t parent = 0;
        std::string name;
        std::string path;
        bool folder = false;
        std::uint64_t reference = 0;       // its file reference in the journal and the file table
        std::uint64_t parentReference = 0; // its folder's
    };

    bool locate(const RecorderEvent& event, std::uint64_t parent, const std::string& name, Item& item) const;
    void record(const Item& item, DWORD reason, bool inUse = true);
    // The item a rename put `to` in the place of, journaled as deleted first, as NTFS does;
    // nothing for a name of a file that has another one.
    void recordReplaced(const Item& to);
    void accumulate(const Item& item, DWORD reason);
    // Maps the folder at its place; true when it was walked afresh (it and what it holds were
    // not known before).
    bool mapFolder(const Item& item);
    void noteFolder(const FsObject& key, const MappedFolder& folder);
    // A folder found in a walk: noted, and watched from then on.
    void takeFolder(const FsObject& key, const MappedFolder& folder);
    // The creates of what a folder made meanwhile already holds: it was watched only once its
    // own create was read.
    void recordContents(const Item& folder, int depth = 0);
    // Gives the walked files their close (all, or those walked before the last commit).
    void closeWalked(bool all);
    // Where the item of a rename is now ("" when it cannot be told).
    std::string placeOf(const RecorderEvent& event) const;
    // A placeholder file found in the drives is watched itself from then on.
    void watchPlaceholder(const Item& item);
    // The folder's placeholder files, found in a walk.
    void watchPlaceholdersIn(const FsObject& folder, const std::string& path);
    // A write or attribute change of a watched file through a name other than the event's own
    // placeholder name: told under each placeholder name of the file in the drives.
    void changedThroughOtherName(const RecorderEvent& event);
    void onCreate(const Item& item);
    void onModify(const Item& item, std::int32_t writer);
    void onAttrib(const Item& item);
    void onClose(const Item& item, std::int32_t writer);
    void onDelete(const Item& item);
    void onRename(const RecorderEvent& event);
    // A second name of a placeholder whose data is not all present: held, and its data fetched.
    bool holdSecondName(const Item& item);
    // The events of a held name; true when the event was one of them.
    bool heldEvent(const RecorderEvent& event, const Item& item);
    // The removal of a name of a placeholder without all its data that has another name left
    // (held, or journaled already): that name takes the item.
    bool passedToOtherName(const RecorderEvent& event, const Item& removed);
    // Where the item of the event (a removed name's file, a renamed item) is now in the drives.
    bool locateNow(const RecorderEvent& event, const Item& removed, Item& other) const;
    // An item without all its data that left its sync root is moved back (MoveBack.h): true
    // when the move is taken care of so.
    bool keptInItsRoot(const RecorderEvent& event, const Item& from, bool toDrive, const Item& to);
    void noteLostEvents();

    std::vector<RecordedDrive> drives_;
    FsObject flushFolder_;
    std::string flushPath_;
    FolderMap folders_;
    FolderNames names_;
    std::unordered_map<FsObject, DWORD, FsObjectHash> open_; // reasons gathered until the close
    std::unordered_set<FsObject, FsObjectHash> doubtful_;    // placeholders written, told at the close
    std::map<char, std::vector<JournalEntry>> entries_;
    std::map<char, std::vector<std::pair<std::uint64_t, FileTableEntry>>> rows_;
    std::vector<std::string> flushFiles_;
    PlaceResolver resolvePlace_;
    FolderWatch watch_;
    FolderWatch unwatch_;
    FileWatch watchFile_;
    std::unordered_set<FsObject, FsObjectHash> watchedFiles_;
    struct Walked {
        Item item;
        unsigned commit = 0; // the commit count when walked
    };
    std::unordered_map<FsObject, Walked, FsObjectHash> walked_; // their events may still be queued
    unsigned commits_ = 0;
    std::unordered_set<FsObject, FsObjectHash> placed_; // folders mapped while gone: not watched
    std::unordered_set<FsObject, FsObjectHash> movedBack_; // items whose move back is still to be heard of
    struct Held {
        Item item;
        std::string firstPath;
    };
    std::unordered_map<std::string, Held> held_; // second names waiting for their data, by path
    std::unique_ptr<MissingDataFetches> fetches_ = std::make_unique<MissingDataFetches>();
};

} // namespace standin
