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
// RENAME_NEW_NAME|CLOSE; a new folder FILE_CREATE, FILE_CREATE|CLOSE. A move out of the
// drives is a delete and a move into them a create, as across volumes.
//
// The Cloud Files stand-in's own work is no change of the user's: writes into a placeholder are
// judged at its close, and give no data records while a transfer runs (hydration) or when they
// leave the file as the stand-in last fingerprinted it (a dehydration, a finished hydration);
// the attribute changes of items that carry a cloud-files state (its records) give none either.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/filter/FolderMap.h"
#include "platform/filter/RecorderEvent.h"
#include "platform/journal/JournalStore.h"

namespace standin {

class ChangeJournaler {
public:
    // `flushFolder`: the identity and path of the folder of flush files (RecorderPresence.h).
    ChangeJournaler(std::vector<RecordedDrive> drives, FsObject flushFolder, std::string flushPath);

    // Walks the drives afresh; their folders go into the file tables with the next commit.
    void rescan();
    void handle(const RecorderEvent& event);
    bool hasWork() const { return !entries_.empty() || !rows_.empty() || !flushFiles_.empty(); }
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
        std::uint16_t sequence = 0; // a file's, see sequenceOfPlainHandle
    };

    bool locate(const RecorderEvent& event, std::uint64_t parent, const std::string& name, Item& item) const;
    void record(const Item& item, DWORD reason, bool inUse = true);
    // The item's file reference in the journal and the file table: a file's inode with its
    // sequence in the top 16 bits, as NTFS keeps one, so a deleted file's records are never
    // taken for those of the next file given its inode number. Folders keep the bare inode,
    // which is what the stand-in reports for them elsewhere.
    static std::uint64_t referenceOf(const Item& item);
    void accumulate(const Item& item, DWORD reason);
    void mapFolder(const Item& item);
    void noteFolder(const FsObject& key, const MappedFolder& folder);
    void onCreate(const Item& item);
    void onModify(const Item& item);
    void onAttrib(const Item& item);
    void onClose(const Item& item);
    void onDelete(const Item& item);
    void onRename(const RecorderEvent& event);
    void noteLostEvents();

    std::vector<RecordedDrive> drives_;
    FsObject flushFolder_;
    std::string flushPath_;
    FolderMap folders_;
    std::unordered_map<FsObject, DWORD, FsObjectHash> open_; // reasons gathered until the close
    std::unordered_set<FsObject, FsObjectHash> doubtful_;    // placeholders written, told at the close
    std::map<char, std::vector<JournalEntry>> entries_;
    std::map<char, std::vector<std::pair<std::uint64_t, FileTableEntry>>> rows_;
    std::vector<std::string> flushFiles_;
};

} // namespace standin
