/*
 * ChangeRecorder makes file changes on drive-letter paths and journals them. It can delete a tree,
 * move, write a file or create a folder. Each method resolves the Windows path to a Target, reads
 * file references while the items still exist, and performs the POSIX call. It then builds
 * JournalEntry records with accumulated USN reason bits, along with file-table rows for the item
 * and its ancestor folders from addFolders. store writes both through the drive's JournalStore,
 * or, when a recorder was running at resolve time, waits for that recorder instead.
 */
#include "platform/journal/ChangeRecorder.h"

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/files/FileTypes.h"
#include "platform/journal/FileReference.h"
#include "platform/journal/JournalStore.h"
#include "platform/journal/RecorderPresence.h"
#include "platform/paths/PathMapping.h"

namespace standin {
namespace {

// One resolved path: its drive letter, the drive's folder on this machine without trailing
// slashes, and the full mapped path.
struct Target {
    char drive = 0;
    std::string driveFolder;
    std::string linuxPath;
    bool recorded = false; // a journal recorder ran when the change began
};

using TableUpdates = std::vector<std::pair<std::uint64_t, FileTableEntry>>;

bool resolve(const std::wstring& path, Target& target)
{
    std::wstring_view view(path);
    if (view.substr(0, 4) == L"\\\\?\\")
        view.remove_prefix(4);
    if (view.size() < 2 || view[1] != L':') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    wchar_t letter = view[0];
    if (letter >= L'a' && letter <= L'z')
        letter = static_cast<wchar_t>(letter - 32);
    const auto drives = driveTable();
    auto it = drives.find(static_cast<char>(letter));
    target.linuxPath = toLinuxPath(path);
    if (it == drives.end() || target.linuxPath.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    target.drive = static_cast<char>(letter);
    // Read here, before any change is made, so that store follows what was true when the change
    // began.
    target.recorded = recorderRuns();
    target.driveFolder = it->second;
    // "/mnt/c/" becomes "/mnt/c", so it compares equal to the folder paths in addFolders. A lone
    // "/" is kept.
    while (target.driveFolder.size() > 1 && target.driveFolder.back() == '/')
        target.driveFolder.pop_back();
    return true;
}

// "/a/b" gives "/a", "/a" gives "/", and a path with no slash also gives "/".
std::string parentOf(const std::string& linuxPath)
{
    const size_t slash = linuxPath.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : linuxPath.substr(0, slash);
}

// The part after the last slash. With no slash, npos + 1 wraps to 0 and the whole string is used.
std::u16string nameOf(const std::string& linuxPath)
{
    return journalName(linuxPath.substr(linuxPath.rfind('/') + 1));
}

DWORD attributesOf(const std::string& linuxPath, bool directory)
{
    return journalAttributes(linuxPath.substr(linuxPath.rfind('/') + 1), directory);
}

// The file-table rows of the folders from `folder` up to the drive's root (its own parent).
void addFolders(const Target& target, std::string folder, TableUpdates& updates)
{
    // The depth cap bounds the walk even if the root is never recognised.
    for (int depth = 0; depth < 4096; ++depth) {
        // Any folder no longer than the drive folder counts as the root, so the walk cannot climb
        // above the drive.
        const bool root = folder == target.driveFolder || folder.size() <= target.driveFolder.size();
        const std::uint64_t ref = fileReferenceOfPath(folder);
        // A reference of 0 ends the walk without adding a row.
        if (ref == 0)
            return;
        if (root) {
            // The root row names itself as its own parent, with the name ".".
            updates.push_back({ref, FileTableEntry{ref, u".", FILE_ATTRIBUTE_DIRECTORY, true}});
            return;
        }
        // Each row names its parent by reference. The walk then continues from that parent.
        updates.push_back({ref, FileTableEntry{fileReferenceOfPath(parentOf(folder)), nameOf(folder),
                                                attributesOf(folder, true), true}});
        folder = parentOf(folder);
    }
}

JournalEntry entryOf(std::uint64_t ref, std::uint64_t parent, const std::u16string& name, DWORD attributes, DWORD reason)
{
    return JournalEntry{ref, parent, reason, attributes, name, journalTimeNow()};
}

// With a recorder running when the change began, the recorder journals the change itself: its
// records are waited for instead of written, so the change is in the journal once.
bool store(const Target& target, const std::vector<JournalEntry>& entries, const TableUpdates& updates)
{
    // In this case no journal or table rows are written by this code. The change has already
    // happened on disk.
    if (target.recorded) {
        waitForRecorder(); // the change is made all the same; a recorder that is late logged why
        return true;
    }
    JournalStore journal(target.drive);
    // Table rows go first. If they fail, append is skipped, and both failures give
    // ERROR_CANTWRITE.
    if (!journal.putFiles(updates) || !journal.append(entries)) {
        SetLastError(ERROR_CANTWRITE);
        return false;
    }
    return true;
}

// lstat means a symbolic link is removed as itself, not followed. Children are removed before
// their folder because rmdir needs an empty folder, so entries list children before parents.
bool deleteTree(const Target& target, const std::string& linuxPath, std::vector<JournalEntry>& entries,
                TableUpdates& updates)
{
    struct stat st {};
    if (::lstat(linuxPath.c_str(), &st) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    const bool directory = S_ISDIR(st.st_mode);
    if (directory) {
        std::vector<std::string> children;
        // If the folder cannot be opened, children stays empty, and the rmdir below then reports
        // why the folder cannot be removed.
        if (DIR* dir = ::opendir(linuxPath.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    children.push_back(linuxPath + "/" + name);
            }
            ::closedir(dir);
        }
        for (const auto& child : children)
            if (!deleteTree(target, child, entries, updates))
                return false;
    }
    // References are taken before removal, while the path still exists.
    const std::uint64_t parent = fileReferenceOfPath(parentOf(linuxPath));
    const std::uint64_t ref = fileReferenceOfPath(linuxPath);
    if ((directory ? ::rmdir(linuxPath.c_str()) : ::unlink(linuxPath.c_str())) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    const DWORD attributes = attributesOf(linuxPath, directory);
    entries.push_back(entryOf(ref, parent, nameOf(linuxPath), attributes, USN_REASON_FILE_DELETE | USN_REASON_CLOSE));
    // The row is marked false for the removed item.
    updates.push_back({ref, FileTableEntry{parent, nameOf(linuxPath), attributes, false}});
    return true;
}

} // namespace

bool ChangeRecorder::createJournal(char driveLetter)
{
    return JournalStore(driveLetter).create();
}

bool ChangeRecorder::deleteItem(const std::wstring& path)
{
    Target target;
    if (!resolve(path, target))
        return false;
    TableUpdates updates;
    // Rows for the ancestors are collected before anything is removed.
    addFolders(target, parentOf(target.linuxPath), updates);
    std::vector<JournalEntry> entries;
    const bool deleted = deleteTree(target, target.linuxPath, entries, updates);
    // What was deleted before a failure is recorded all the same: it is gone.
    if (!entries.empty() && !store(target, entries, updates))
        return false;
    return deleted;
}

bool ChangeRecorder::moveItem(const std::wstring& from, const std::wstring& to)
{
    Target source;
    Target target;
    if (!resolve(from, source) || !resolve(to, target))
        return false;
    // A move cannot cross drive letters. ERROR_NOT_SAME_DEVICE is set before anything is touched.
    if (source.drive != target.drive) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return false;
    }
    struct stat st {};
    // The source must exist, and its type decides the directory attribute below.
    if (::lstat(source.linuxPath.c_str(), &st) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    // An existing destination is refused, so rename never replaces it.
    if (::access(target.linuxPath.c_str(), F_OK) == 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    // The old parent and the item's reference are read before the rename changes the paths.
    const std::uint64_t oldParent = fileReferenceOfPath(parentOf(source.linuxPath));
    const std::uint64_t ref = fileReferenceOfPath(source.linuxPath);
    TableUpdates updates;
    // Source ancestors are collected before the rename, and target ancestors after it, so both
    // sides of the move get rows.
    addFolders(source, parentOf(source.linuxPath), updates);
    if (::rename(source.linuxPath.c_str(), target.linuxPath.c_str()) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    const std::uint64_t newParent = fileReferenceOfPath(parentOf(target.linuxPath));
    const DWORD attributes = attributesOf(target.linuxPath, S_ISDIR(st.st_mode));
    const std::u16string newName = nameOf(target.linuxPath);
    // The old name under the old parent, then the new name under the new parent, then the new name
    // again with the close bit.
    const std::vector<JournalEntry> entries = {
        entryOf(ref, oldParent, nameOf(source.linuxPath), attributes, USN_REASON_RENAME_OLD_NAME),
        entryOf(ref, newParent, newName, attributes, USN_REASON_RENAME_NEW_NAME),
        entryOf(ref, newParent, newName, attributes, USN_REASON_RENAME_NEW_NAME | USN_REASON_CLOSE),
    };
    addFolders(target, parentOf(target.linuxPath), updates);
    updates.push_back({ref, FileTableEntry{newParent, newName, attributes, true}});
    // Both Targets are on the same drive, but the target's recorded flag decides how the change is
    // stored.
    return store(target, entries, updates);
}

bool ChangeRecorder::writeFile(const std::wstring& path, const std::string& content)
{
    Target target;
    if (!resolve(path, target))
        return false;
    struct stat before {};
    // Checked before open, because O_CREAT would make the file exist.
    const bool existed = ::lstat(target.linuxPath.c_str(), &before) == 0;
    const int fd = ::open(target.linuxPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        setLastErrorFromErrno();
        return false;
    }
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
        // A write interrupted by a signal is retried without counting any bytes.
        if (put < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is treated as a failure as well, which keeps the loop from
        // spinning.
        if (put <= 0) {
            setLastErrorFromErrno();
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    ::close(fd);
    std::vector<DWORD> steps;
    // A new file with content gives CREATE, then CREATE|EXTEND, then that with CLOSE. An existing
    // empty file written empty gives OVERWRITE and then OVERWRITE|CLOSE.
    if (!existed)
        steps.push_back(USN_REASON_FILE_CREATE);
    else if (before.st_size > 0)
        steps.push_back(USN_REASON_DATA_TRUNCATION);
    if (!content.empty())
        steps.push_back(USN_REASON_DATA_EXTEND);
    if (steps.empty())
        steps.push_back(USN_REASON_DATA_OVERWRITE);
    const std::uint64_t ref = fileReferenceOfPath(target.linuxPath);
    const std::uint64_t parent = fileReferenceOfPath(parentOf(target.linuxPath));
    const DWORD attributes = attributesOf(target.linuxPath, false);
    const std::u16string name = nameOf(target.linuxPath);
    std::vector<JournalEntry> entries;
    DWORD reason = 0;
    // The reasons accumulate, so each entry carries every step so far.
    for (DWORD step : steps) {
        reason |= step;
        entries.push_back(entryOf(ref, parent, name, attributes, reason));
    }
    entries.push_back(entryOf(ref, parent, name, attributes, reason | USN_REASON_CLOSE));
    TableUpdates updates;
    addFolders(target, parentOf(target.linuxPath), updates);
    updates.push_back({ref, FileTableEntry{parent, name, attributes, true}});
    return store(target, entries, updates);
}

bool ChangeRecorder::createFolder(const std::wstring& path)
{
    Target target;
    if (!resolve(path, target))
        return false;
    // mkdir makes only the last component, so the parent must already exist.
    if (::mkdir(target.linuxPath.c_str(), 0777) != 0) {
        setLastErrorFromErrno();
        return false;
    }
    const std::uint64_t ref = fileReferenceOfPath(target.linuxPath);
    const std::uint64_t parent = fileReferenceOfPath(parentOf(target.linuxPath));
    const DWORD attributes = attributesOf(target.linuxPath, true);
    const std::u16string name = nameOf(target.linuxPath);
    TableUpdates updates;
    // The walk starts at the new folder itself, so it gets its own directory row along with its
    // ancestors.
    addFolders(target, target.linuxPath, updates);
    // Two entries: the creation, then the creation again with the close bit.
    return store(target,
                 {entryOf(ref, parent, name, attributes, USN_REASON_FILE_CREATE),
                  entryOf(ref, parent, name, attributes, USN_REASON_FILE_CREATE | USN_REASON_CLOSE)},
                 updates);
}

} // namespace standin
