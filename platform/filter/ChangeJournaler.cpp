#include "platform/filter/ChangeJournaler.h"

#include <exception>

#include <dirent.h>
#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/cloudfiles/FileContent.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/cloudfiles/RootRelease.h"
#include "platform/filter/FolderEntries.h"
#include "platform/filter/MoveBack.h"
#include "platform/filter/SecondNames.h"
#include "platform/journal/FileReference.h"
#include "platform/watch/WritesElsewhere.h"

namespace standin {
namespace {

std::string lastSegment(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// The item is still where the event saw it (same inode at the path); `st` is its state then.
bool stillThere(const std::string& path, std::uint64_t ino, struct stat& st)
{
    return ::lstat(path.c_str(), &st) == 0 && st.st_ino == ino;
}

bool missingDataByAnyName(const std::string& path)
{
    const PlaceholderState state = readPlaceholderStateOfPath(path);
    return (state.placeholder && state.dehydrated) || otherNameOfMissingData(path, nullptr);
}

DWORD dataReason(const struct stat& st)
{
    return st.st_size > 0 ? USN_REASON_DATA_EXTEND : USN_REASON_DATA_TRUNCATION;
}

// The placeholder's data is as the Cloud Files stand-in left it: a transfer runs (or was cut
// short), or the file is exactly as the stand-in last fingerprinted it (a dehydration, a
// finished hydration).
bool standInWrite(const std::string& name, std::uint64_t parent, const struct stat& st, const std::string& path)
{
    const PlaceholderState state = readPlaceholderStateOfPath(path);
    return state.placeholder && (state.transfer.present() || (!state.fingerprint.empty() &&
                                                               state.fingerprint == fingerprintFrom(st, parent, name)));
}

// A placeholder marked in sync whose data is no longer what was marked, though no write of it
// was heard: written through a shared mapping, which the kernel tells only by the close. Its
// size or write time moved, or (put back) its data print did; the stand-in's transfers are its own.
bool markOutlived(const std::string& name, std::uint64_t parent, const struct stat& st, const std::string& path)
{
    const PlaceholderState state = readPlaceholderStateOfPath(path);
    if (!state.placeholder || !state.inSync || state.dehydrated || state.transfer.present() || state.fingerprint.empty())
        return false;
    if (state.fingerprint != fingerprintFrom(st, parent, name))
        return true;
    if (state.content.empty() || state.content == kContentPending)
        return false;
    // A file with all its data carries no filter mark: this read waits for nobody.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool changed = contentPrintOf(fd) != state.content;
    ::close(fd);
    return changed;
}

} // namespace

ChangeJournaler::ChangeJournaler(std::vector<RecordedDrive> drives, FsObject flushFolder, std::string flushPath)
    : drives_(std::move(drives)), flushFolder_(flushFolder), flushPath_(std::move(flushPath))
{
}

void ChangeJournaler::rescan()
{
    for (const auto& drive : drives_) {
        if (!JournalStore(drive.letter).create())
            spdlog::error("The journal recorder cannot create the journal of drive {}", drive.letter);
    }
    open_.clear();
    doubtful_.clear();
    placed_.clear();
    walked_.clear();
    names_.clear();
    watchedFiles_.clear();
    folders_.build(drives_, [this](const FsObject& key, const MappedFolder& folder) { takeFolder(key, folder); });
}

void ChangeJournaler::takeFolder(const FsObject& key, const MappedFolder& folder)
{
    noteFolder(key, folder);
    names_.list(key, folder.path);
    if (watch_)
        watch_(folder.path);
    watchPlaceholdersIn(key, folder.path);
}

void ChangeJournaler::watchPlaceholdersIn(const FsObject& folder, const std::string& path)
{
    if (!watchFile_)
        return;
    for (const FolderEntry& entry : entriesOf(path)) {
        const FolderNames::Named* named = names_.find(folder, entry.name);
        if (entry.type == DT_REG && named != nullptr)
            watchPlaceholder(Item{0, {folder.fsid, named->ino}, folder.ino, entry.name, path + "/" + entry.name, false,
                                  named->reference, 0});
    }
}

void ChangeJournaler::watchPlaceholder(const Item& item)
{
    if (item.folder || !watchFile_ || item.key.ino == 0 || watchedFiles_.count(item.key) != 0 ||
        !holdsStateRecord(item.path))
        return;
    if (watchFile_(item.path))
        watchedFiles_.insert(item.key);
}

void ChangeJournaler::changedThroughOtherName(const RecorderEvent& event)
{
    const FsObject file{event.fsid, event.object};
    if (event.object == 0 || (event.mask & FAN_ONDIR) != 0 || watchedFiles_.count(file) == 0)
        return;
    // Written through its one name in a watched folder: the event tells of that name itself.
    struct stat st {};
    const MappedFolder* at = folders_.find({event.fsid, event.parent});
    if (at != nullptr && stillThere(at->path + "/" + event.name, event.object, st) && st.st_nlink < 2)
        return;
    for (const auto& [folder, name] : names_.namesOf(event.fsid, event.object)) {
        const MappedFolder* mapped = folders_.find(folder);
        if ((folder.ino == event.parent && name == event.name) || mapped == nullptr)
            continue;
        const Item named{mapped->drive, file, folder.ino, name, mapped->path + "/" + name, false,
                         fileReference(event.object, event.objectSequence), mapped->reference};
        if (!stillThere(named.path, event.object, st) || !readPlaceholderStateOfPath(named.path).placeholder)
            continue;
        if ((event.mask & (FAN_MODIFY | FAN_CLOSE_WRITE)) != 0)
            noteWriteElsewhere(named.path); // the watches of its folder hear of the write
        if ((event.mask & FAN_MODIFY) != 0)
            onModify(named, event.writer);
        // A name made elsewhere (the link count rose): the file's folder is told of it.
        if ((event.mask & FAN_ATTRIB) != 0 && st.st_nlink > 1)
            restateRecord(named.path);
        if ((event.mask & FAN_CLOSE_WRITE) != 0)
            onClose(named, event.writer);
    }
}

void ChangeJournaler::noteFolder(const FsObject& key, const MappedFolder& folder)
{
    // A drive's root is its own parent, named ".".
    const bool root = key.ino == folder.parent;
    const std::string name = root ? std::string(".") : lastSegment(folder.path);
    const std::uint64_t parent = root ? folder.reference : folders_.referenceOf({key.fsid, folder.parent});
    rows_[folder.drive].push_back({folder.reference, FileTableEntry{parent, journalName(name),
                                                           root ? FILE_ATTRIBUTE_DIRECTORY : journalAttributes(name, true),
                                                           true}});
}

void ChangeJournaler::handle(const RecorderEvent& event)
{
    if ((event.mask & FAN_Q_OVERFLOW) != 0) {
        noteLostEvents();
        return;
    }
    if (event.fsid == flushFolder_.fsid && event.parent == flushFolder_.ino) {
        if ((event.mask & FAN_CREATE) != 0 && !event.name.empty() && event.name != ".")
            flushFiles_.push_back(flushPath_ + "/" + event.name);
        return;
    }
    if ((event.mask & FAN_RENAME) != 0) {
        onRename(event);
        return;
    }
    changedThroughOtherName(event);
    Item item;
    if (!locate(event, event.parent, event.name, item) || heldEvent(event, item))
        return;
    if ((event.mask & FAN_CREATE) != 0)
        onCreate(item);
    if ((event.mask & FAN_MODIFY) != 0)
        onModify(item, event.writer);
    if ((event.mask & FAN_ATTRIB) != 0)
        onAttrib(item);
    if ((event.mask & FAN_CLOSE_WRITE) != 0)
        onClose(item, event.writer);
    if ((event.mask & FAN_DELETE) != 0 && (item.folder || !passedToOtherName(event, item)))
        onDelete(item);
}

bool ChangeJournaler::locate(const RecorderEvent& event, std::uint64_t parent, const std::string& name, Item& item) const
{
    const MappedFolder* folder = folders_.find({event.fsid, parent});
    if (folder == nullptr)
        return false; // another program's item outside the drives
    if (name.empty() || name == ".") {
        // An event of the folder itself; a drive's root has no place to journal.
        if (folder->parent == parent)
            return false;
        item = Item{folder->drive, {event.fsid, parent}, folder->parent, lastSegment(folder->path), folder->path, true,
                    folder->reference, folders_.referenceOf({event.fsid, folder->parent})};
        return true;
    }
    item = Item{folder->drive, {event.fsid, event.object}, parent, name, folder->path + "/" + name,
                (event.mask & FAN_ONDIR) != 0, fileReference(event.object, event.objectSequence), folder->reference};
    struct stat st {};
    if (item.key.ino == 0 && ::lstat(item.path.c_str(), &st) == 0) {
        item.key.ino = st.st_ino;
        item.reference = fileReference(st.st_ino, sequenceOfPath(item.path));
    }
    return item.key.ino != 0;
}

void ChangeJournaler::record(const Item& item, DWORD reason, bool inUse)
{
    const std::u16string name = journalName(item.name);
    const DWORD attributes = journalAttributes(item.name, item.folder);
    entries_[item.drive].push_back(
        JournalEntry{item.reference, item.parentReference, reason, attributes, name, journalTimeNow()});
    rows_[item.drive].push_back({item.reference, FileTableEntry{item.parentReference, name, attributes, inUse}});
    const FsObject folder{item.key.fsid, item.parent};
    if (!inUse || reason == USN_REASON_RENAME_OLD_NAME)
        names_.drop(folder, item.name, item.key.ino);
    else
        names_.put(folder, item.name, FolderNames::Named{item.key.ino, item.reference, item.folder});
}

void ChangeJournaler::recordReplaced(const Item& to)
{
    const FsObject folder{to.key.fsid, to.parent};
    const FolderNames::Named* named = names_.find(folder, to.name);
    // A name of a file that lives on under another name (a hard link) takes no delete with it.
    if (named == nullptr || named->ino == to.key.ino || names_.namedElsewhere(named->ino, folder, to.name))
        return;
    Item replaced = to;
    replaced.key.ino = named->ino;
    replaced.reference = named->reference;
    replaced.folder = named->folder;
    onDelete(replaced);
}

void ChangeJournaler::accumulate(const Item& item, DWORD reason)
{
    DWORD& reasons = open_[item.key];
    if ((reasons | reason) == reasons)
        return;
    reasons |= reason;
    record(item, reasons);
}

bool ChangeJournaler::mapFolder(const Item& item)
{
    const MappedFolder entry{item.drive, item.path, item.parent, item.reference};
    struct stat st {};
    const bool there = stillThere(item.path, item.key.ino, st) && S_ISDIR(st.st_mode);
    if (folders_.find(item.key) != nullptr) {
        folders_.moveTree(item.key, item.drive, item.path, item.parent);
        // Mapped while it was gone, so never watched: now it is here, it is walked.
        if (!there || placed_.erase(item.key) == 0)
            return false;
    }
    if (there) {
        folders_.addTree(item.key, entry,
                         [this](const FsObject& key, const MappedFolder& folder) { takeFolder(key, folder); });
        return true;
    }
    // Moved on or gone before its event was read: the events of its content still name it, and
    // its own rename or delete, still queued, sets its place right.
    folders_.place(item.key, entry);
    placed_.insert(item.key);
    noteFolder(item.key, entry);
    return false;
}

void ChangeJournaler::recordContents(const Item& folder, int depth)
{
    constexpr int kMaxDepth = 512;
    for (const FolderEntry& entry : entriesOf(folder.path)) {
        const std::string& name = entry.name;
        const std::string path = folder.path + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        const Item child{folder.drive, {folder.key.fsid, st.st_ino}, folder.key.ino, name, path, S_ISDIR(st.st_mode),
                         fileReference(st.st_ino, sequenceOfPath(path)), folder.reference};
        if (!child.folder && holdSecondName(child))
            continue;
        watchPlaceholder(child);
        // The records a creation seen live gives: the create, the first write, the close. A file
        // may still be written: its close waits for the events queued before the walk (of a
        // making that went on after its folder was watched), which add to the same records.
        walked_[child.key] = Walked{child, commits_};
        record(child, USN_REASON_FILE_CREATE);
        if (child.folder) {
            record(child, USN_REASON_FILE_CREATE | USN_REASON_CLOSE);
        } else {
            open_[child.key] = USN_REASON_FILE_CREATE;
            if (st.st_size > 0)
                accumulate(child, USN_REASON_DATA_EXTEND);
        }
        if (child.folder && depth < kMaxDepth && folders_.find(child.key) != nullptr)
            recordContents(child, depth + 1);
    }
}

void ChangeJournaler::closeWalked(bool all)
{
    for (auto it = walked_.begin(); it != walked_.end();) {
        if (!all && it->second.commit == commits_) {
            ++it;
            continue;
        }
        Item item = it->second.item;
        const auto open = open_.find(item.key);
        const MappedFolder* folder = folders_.find({item.key.fsid, item.parent});
        struct stat st {};
        if (open != open_.end() && folder != nullptr) {
            // Where it is now, if its folder moved on; an item renamed since had its close then.
            item.drive = folder->drive;
            item.path = folder->path + "/" + item.name;
            item.parentReference = folder->reference;
            if (stillThere(item.path, item.key.ino, st))
                record(item, open->second | USN_REASON_CLOSE);
            open_.erase(open);
        }
        it = walked_.erase(it);
    }
}

void ChangeJournaler::caughtUp()
{
    closeWalked(true);
}

void ChangeJournaler::onCreate(const Item& item)
{
    if (!item.folder) {
        if (holdSecondName(item))
            return;
        watchPlaceholder(item);
        accumulate(item, USN_REASON_FILE_CREATE); // adds nothing to a walk's create
        separateSecondName(item.path);
        return;
    }
    if (walked_.count(item.key) != 0)
        return; // journaled and mapped by its folder's walk
    record(item, USN_REASON_FILE_CREATE);
    record(item, USN_REASON_FILE_CREATE | USN_REASON_CLOSE);
    if (mapFolder(item))
        recordContents(item);
}

void ChangeJournaler::onModify(const Item& item, std::int32_t writer)
{
    if (item.folder)
        return;
    struct stat st {};
    if (!stillThere(item.path, item.key.ino, st)) {
        accumulate(item, USN_REASON_DATA_OVERWRITE);
        return;
    }
    // A placeholder's data is moved in and out by the Cloud Files stand-in. Another program's
    // write ends its in-sync state at once, whatever times it leaves; whether a write of the
    // stand-in's process was its own is told at the close, once the stand-in has noted what it did.
    if (readPlaceholderStateOfPath(item.path).placeholder && !noteOtherWrite(item.path, writer)) {
        doubtful_.insert(item.key);
        return;
    }
    accumulate(item, dataReason(st));
}

void ChangeJournaler::onAttrib(const Item& item)
{
    watchPlaceholder(item); // its record was written just now
    struct stat st {};
    if (!stillThere(item.path, item.key.ino, st) || st.st_nlink == 0 ||
        !isDefaultState(readPlaceholderStateOfPath(item.path)))
        return;
    if (open_.count(item.key) != 0) {
        accumulate(item, USN_REASON_BASIC_INFO_CHANGE);
        return;
    }
    record(item, USN_REASON_BASIC_INFO_CHANGE);
    record(item, USN_REASON_BASIC_INFO_CHANGE | USN_REASON_CLOSE);
}

void ChangeJournaler::onClose(const Item& item, std::int32_t writer)
{
    struct stat st {};
    const bool doubtful = doubtful_.erase(item.key) != 0;
    const bool there = !item.folder && stillThere(item.path, item.key.ino, st);
    if (doubtful && there && !standInWrite(item.name, item.parent, st, item.path))
        accumulate(item, dataReason(st));
    else if (!doubtful && there && open_.count(item.key) == 0 && markOutlived(item.name, item.parent, st, item.path) &&
             noteOtherWrite(item.path, writer))
        accumulate(item, USN_REASON_DATA_OVERWRITE);
    walked_.erase(item.key);
    const auto it = open_.find(item.key);
    if (it == open_.end())
        return;
    record(item, it->second | USN_REASON_CLOSE);
    open_.erase(it);
}

void ChangeJournaler::onDelete(const Item& item)
{
    DWORD reasons = USN_REASON_FILE_DELETE | USN_REASON_CLOSE;
    doubtful_.erase(item.key);
    walked_.erase(item.key); // its inode may be handed out again
    watchedFiles_.erase(item.key);
    if (const auto it = open_.find(item.key); it != open_.end()) {
        reasons |= it->second;
        open_.erase(it);
    }
    record(item, reasons, false);
    if (item.folder) {
        folders_.removeTree(item.key);
        names_.forget(item.key);
    }
}

void ChangeJournaler::onRename(const RecorderEvent& event)
{
    Item from;
    Item to;
    const bool fromDrive = locate(event, event.oldParent, event.oldName, from);
    bool toDrive = locate(event, event.newParent, event.newName, to);
    // Moved into a folder made just before, whose watch was not set yet when the move was made:
    // the event names no new place, and the item itself tells where it is now. Back at its old
    // place by now, it went out of the drives and came back: that is no move within them.
    if (Item now; fromDrive && !toDrive && event.newParent == 0 && locateNow(event, from, now) && now.path != from.path) {
        to = now;
        toDrive = true;
    }
    // A name given a file of its own (or another item put in its place) is held no more.
    if (toDrive) {
        held_.erase(to.path);
        recordReplaced(to);
        watchPlaceholder(to);
    }
    if (fromDrive) {
        if (const auto held = held_.find(from.path); held != held_.end() && held->second.item.key == from.key) {
            // A held name renamed: still held where it is now, nothing journaled.
            const std::string firstPath = held->second.firstPath;
            held_.erase(held);
            if (toDrive && !to.folder) {
                held_[to.path] = Held{to, firstPath};
                fetches_->secondName(to.path, firstPath, to.key.ino);
            }
            return;
        }
    }
    if (toDrive && movedBack_.erase(to.key) != 0)
        return; // the item back where it was: no change
    if (fromDrive && keptInItsRoot(event, from, toDrive, to))
        return;
    // One with all its data leaves as a plain item: coming back, it is a new item, not in sync.
    const std::string place = toDrive ? to.path : placeOf(event);
    if (fromDrive && leavesItsSyncRoot(from.path, place == from.path ? std::string() : place)) {
        if (const std::string now = placeOf(event); !now.empty())
            revertPlaceholders(now);
    }
    if (fromDrive && toDrive && from.drive == to.drive) {
        record(from, USN_REASON_RENAME_OLD_NAME);
        record(to, USN_REASON_RENAME_NEW_NAME);
        record(to, USN_REASON_RENAME_NEW_NAME | USN_REASON_CLOSE);
        // A folder made and renamed before its create was read is watched only now.
        if (to.folder && mapFolder(to))
            recordContents(to);
        return;
    }
    // Out of a drive or into one: a delete there and a create here, as across volumes.
    if (fromDrive) {
        onDelete(from);
        if (from.folder && !toDrive && unwatch_) {
            if (const std::string now = placeOf(event); !now.empty())
                unwatch_(now);
        }
    }
    if (toDrive) {
        record(to, USN_REASON_FILE_CREATE);
        record(to, USN_REASON_FILE_CREATE | USN_REASON_CLOSE);
        if (to.folder)
            mapFolder(to);
    }
}

std::string ChangeJournaler::placeOf(const RecorderEvent& event) const
{
    // A rename out of the watched folders names no new place: the item itself tells where it is.
    return resolvePlace_ && event.objectHandle != nullptr ? resolvePlace_(event.fsid, *event.objectHandle)
                                                          : std::string();
}

bool ChangeJournaler::keptInItsRoot(const RecorderEvent& event, const Item& from, bool toDrive, const Item& to)
{
    const std::string now = toDrive ? to.path : placeOf(event);
    if (now.empty() || !leavesItsSyncRoot(from.path, now) || !holdsMissingData(now))
        return false;
    const std::string back = moveBack(now, from.path);
    if (back.empty())
        return true;
    movedBack_.insert(from.key);
    // It leaves where it was moved to once its data is fetched.
    fetches_->leave(back, now);
    if (back != from.path) {
        // Its old name was taken meanwhile: it is renamed within its folder.
        Item renamed = from;
        renamed.path = back;
        renamed.name = lastSegment(back);
        record(from, USN_REASON_RENAME_OLD_NAME);
        record(renamed, USN_REASON_RENAME_NEW_NAME);
        record(renamed, USN_REASON_RENAME_NEW_NAME | USN_REASON_CLOSE);
        if (renamed.folder)
            mapFolder(renamed);
    }
    return true;
}

bool ChangeJournaler::holdSecondName(const Item& item)
{
    std::string firstName;
    if (!otherNameOfMissingData(item.path, &firstName))
        return false;
    // The record names its first name as "folder inode/name".
    const auto slash = firstName.find('/');
    std::string firstPath;
    try {
        const MappedFolder* folder =
            slash == std::string::npos ? nullptr : folders_.find({item.key.fsid, std::stoull(firstName.substr(0, slash))});
        if (folder != nullptr)
            firstPath = folder->path + "/" + firstName.substr(slash + 1);
    } catch (const std::exception&) {
    }
    open_.erase(item.key);
    held_[item.path] = Held{item, firstPath};
    fetches_->secondName(item.path, firstPath, item.key.ino);
    return true;
}

bool ChangeJournaler::heldEvent(const RecorderEvent& event, const Item& item)
{
    const auto held = held_.find(item.path);
    if (held == held_.end() || !(held->second.item.key == item.key))
        return false;
    // Made and removed again unseen: nothing to journal.
    if ((event.mask & FAN_DELETE) != 0)
        held_.erase(held);
    return true;
}

bool ChangeJournaler::passedToOtherName(const RecorderEvent& event, const Item& removed)
{
    Item to;
    bool held = false;
    for (auto it = held_.begin(); it != held_.end() && !held; ++it) {
        if (it->second.item.key == removed.key) {
            to = it->second.item;
            held_.erase(it);
            held = true;
        }
    }
    // Its other name was journaled before the data was known to be missing (the first name
    // went before its create was read): the data is fetched through it now.
    if (!held && !(locateNow(event, removed, to) && missingDataByAnyName(to.path)))
        return false;
    if (!held)
        fetches_->secondName(to.path, std::string(), to.key.ino);
    doubtful_.erase(removed.key);
    walked_.erase(removed.key);
    open_.erase(removed.key);
    record(removed, USN_REASON_RENAME_OLD_NAME);
    record(to, USN_REASON_RENAME_NEW_NAME);
    record(to, USN_REASON_RENAME_NEW_NAME | USN_REASON_CLOSE);
    return true;
}

bool ChangeJournaler::locateNow(const RecorderEvent& event, const Item& removed, Item& other) const
{
    const std::string path = placeOf(event);
    struct stat st {};
    struct stat parent {};
    const auto slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos || !stillThere(path, removed.key.ino, st) ||
        ::stat(path.substr(0, slash).c_str(), &parent) != 0)
        return false;
    const MappedFolder* folder = folders_.find({removed.key.fsid, parent.st_ino});
    if (folder == nullptr)
        return false;
    other = Item{folder->drive, removed.key, parent.st_ino, path.substr(slash + 1), path, removed.folder,
                 removed.reference, folder->reference};
    return true;
}

void ChangeJournaler::noteLostEvents()
{
    spdlog::warn("The journal recorder lost file-system events: each drive's journal gets a new id and the drives "
                 "are walked again");
    for (const auto& drive : drives_)
        JournalStore(drive.letter).renew();
    rescan();
}

void ChangeJournaler::commit()
{
    // A flush asks for every change made before it: a walked file is closed by then, or its
    // close comes later with its own event. Else the walks of the commit before have had their
    // events read by now.
    closeWalked(!flushFiles_.empty());
    ++commits_;
    for (auto& [drive, rows] : rows_) {
        if (!JournalStore(drive).putFiles(rows))
            spdlog::error("The journal recorder cannot write the file table of drive {}", drive);
    }
    for (auto& [drive, entries] : entries_) {
        if (!JournalStore(drive).append(entries))
            spdlog::error("The journal recorder cannot write {} records to the journal of drive {}", entries.size(), drive);
    }
    rows_.clear();
    entries_.clear();
    for (const auto& file : flushFiles_)
        ::unlink(file.c_str());
    flushFiles_.clear();
}

} // namespace standin
