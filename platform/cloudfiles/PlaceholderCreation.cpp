#include "platform/cloudfiles/PlaceholderCreation.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/cloudfiles/FileContent.h"
#include "platform/cloudfiles/ItemAccess.h"
#include "platform/files/FileTimes.h"
#include "platform/files/StoredAttributes.h"
#include "platform/filter/FilterClient.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

bool validName(LPCWSTR name)
{
    if (name == nullptr || *name == 0)
        return false;
    const std::wstring text(name);
    if (text == L"." || text == L"..")
        return false;
    for (wchar_t c : text) {
        if (c < 0x20 || c == L'\\' || c == L'/' || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' ||
            c == L'?' || c == L'*')
            return false;
    }
    return true;
}

timespec timeOf(const LARGE_INTEGER& ticks)
{
    if (ticks.QuadPart == 0)
        return timespec{0, UTIME_OMIT};
    return timespecFromFileTime(fileTimeFromTicks(static_cast<std::uint64_t>(ticks.QuadPart)));
}

// The folder the entries go into: its path and inode (for the in-sync fingerprints).
struct TargetFolder {
    std::string path;
    std::uint64_t inode = 0;
};

HRESULT checkEntry(const CF_PLACEHOLDER_CREATE_INFO& entry)
{
    if (!validName(entry.RelativeFileName))
        return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    if (entry.FileIdentityLength > kMaxIdentityBytes)
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_METADATA_TOO_LARGE);
    if (entry.FileIdentityLength > 0 && entry.FileIdentity == nullptr)
        return E_INVALIDARG;
    const DWORD knownFlags = CF_PLACEHOLDER_CREATE_FLAG_DISABLE_ON_DEMAND_POPULATION | CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC;
    if (entry.Flags & ~knownFlags)
        return E_NOTIMPL;
    const bool folderEntry = entry.FsMetadata.BasicInfo.FileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (!folderEntry && entry.FsMetadata.FileSize.QuadPart < 0)
        return E_INVALIDARG;
    return S_OK;
}

// Gives a new item its data size, times and placeholder state; the item is hidden from watches
// from before its first change to after its last.
bool fillNew(int fd, const TargetFolder& folder, const std::string& name, const CF_PLACEHOLDER_CREATE_INFO& entry,
             bool folderEntry, struct stat& st)
{
    const auto& meta = entry.FsMetadata;
    PlaceholderState state;
    state.placeholder = true;
    const auto* identity = static_cast<const BYTE*>(entry.FileIdentity);
    state.identity.assign(identity, identity + entry.FileIdentityLength);
    if (folderEntry) {
        state.onDemand = !(entry.Flags & CF_PLACEHOLDER_CREATE_FLAG_DISABLE_ON_DEMAND_POPULATION);
    } else {
        state.dehydrated = true;
        state.logicalSize = static_cast<std::uint64_t>(meta.FileSize.QuadPart);
        if (!dehydrateNewFile(fd, state.logicalSize))
            return false;
    }
    if (meta.BasicInfo.LastAccessTime.QuadPart != 0 || meta.BasicInfo.LastWriteTime.QuadPart != 0) {
        const timespec times[2] = {timeOf(meta.BasicInfo.LastAccessTime), timeOf(meta.BasicInfo.LastWriteTime)};
        if (::futimens(fd, times) != 0)
            return false;
    }
    if (meta.BasicInfo.CreationTime.QuadPart != 0 &&
        !storeCreationTime(fd, fileTimeFromTicks(static_cast<std::uint64_t>(meta.BasicInfo.CreationTime.QuadPart))))
        return false;
    if (::fstat(fd, &st) != 0)
        return false;
    if (entry.Flags & CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC) {
        state.inSync = true;
        state.fingerprint = fingerprintFrom(st, folder.inode, name);
        // A dehydrated file's data print ("none") is implied by the state and not stored.
    }
    // A file is still without its name here (or just made under it): the record names it.
    return folderEntry ? writePlaceholderState(fd, state) : writeNewPlaceholderState(fd, state, folder.inode, name);
}

// A file placeholder is made without a name, marked for the filter, and only then linked under
// its name: no other program can open it before the mark (an open before a mark escapes it).
// -1 when the file system cannot make unnamed files.
int openUnnamed(const std::string& folder)
{
    return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

// Names an unnamed file: by its descriptor where the kernel allows it to this process, else
// through its /proc link.
bool linkByDescriptor(int fd, const std::string& path)
{
    static std::atomic<bool> emptyPathRefused{false};
    const bool tryEmptyPath = !emptyPathRefused.load(std::memory_order_relaxed);
    if (tryEmptyPath) {
        if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL)
            return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const bool linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    // Refused by descriptor but named through /proc: the kernel does not allow the first.
    if (linked && tryEmptyPath)
        emptyPathRefused.store(true, std::memory_order_relaxed);
    return linked;
}

// `st`: the file as fillNew left it (naming it changes none of what the watch compares).
bool linkUnder(int fd, const std::string& path, const struct stat& st)
{
    hideOwnWrite(path);
    if (!linkByDescriptor(fd, path))
        return false;
    ownWriteDone(path, st);
    return true;
}

HRESULT failureOf(int err)
{
    return err == EEXIST ? HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) : hresultFromErrno(err);
}

// A file placeholder made without its name: linked by finishUnnamed once the filter marked it.
struct UnnamedFile {
    DWORD index = 0;
    int fd = -1;
    std::string path;
    struct stat st {};
};

// Makes a file placeholder. An unnamed one is handed back in `unnamed` for its mark and its
// name; one made under its name (a file system without unnamed files) is finished here.
HRESULT startFile(const TargetFolder& folder, const std::string& name, const CF_PLACEHOLDER_CREATE_INFO& entry,
                  std::optional<UnnamedFile>& unnamed)
{
    const std::string path = folder.path + "/" + name;
    int fd = openUnnamed(folder.path);
    if (fd >= 0) {
        struct stat st {};
        if (!fillNew(fd, folder, name, entry, false, st)) {
            const int err = errno;
            ::close(fd);
            return failureOf(err);
        }
        unnamed = UnnamedFile{0, fd, path, st};
        return S_OK;
    }
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return failureOf(errno);
    hideOwnWrite(path);
    // Marked while still empty, before it has a size of zeros.
    const bool marked = markForFilter(fd);
    struct stat st {};
    const bool made = marked && fillNew(fd, folder, name, entry, false, st);
    if (made)
        ownWriteDone(path, fd);
    const int err = errno;
    ::close(fd);
    if (!made) {
        // No half-made placeholder stays behind, and taking it back is no change of the user's.
        hideOwnRemoval(path);
        ::unlink(path.c_str());
        return marked ? failureOf(err) : HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_UNSUCCESSFUL);
    }
    return S_OK;
}

// A file the filter did not mark is never named: other programs would read its zeros.
HRESULT finishUnnamed(const UnnamedFile& file, bool marked)
{
    if (!marked) {
        ::close(file.fd);
        return HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_UNSUCCESSFUL);
    }
    const bool linked = linkUnder(file.fd, file.path, file.st);
    const int err = errno;
    ::close(file.fd);
    return linked ? S_OK : failureOf(err);
}

HRESULT createOne(const TargetFolder& folder, CF_PLACEHOLDER_CREATE_INFO& entry, std::optional<UnnamedFile>& unnamed)
{
    const HRESULT checked = checkEntry(entry);
    if (FAILED(checked))
        return checked;
    const bool folderEntry = entry.FsMetadata.BasicInfo.FileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    const std::string name = utf16ToUtf8(entry.RelativeFileName);
    if (!folderEntry)
        return startFile(folder, name, entry, unnamed);
    const std::string path = folder.path + "/" + name;
    int fd = -1;
    if (::mkdir(path.c_str(), 0777) == 0)
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failureOf(errno);
    struct stat st {};
    const bool made = fillNew(fd, folder, name, entry, true, st);
    const int err = errno;
    ::close(fd);
    if (!made) {
        hideOwnRemoval(path);
        ::rmdir(path.c_str());
        return hresultFromErrno(err);
    }
    return S_OK;
}

// A batch whose unnamed files are made and whose marks the filter was asked for; its files are
// named once the filter answered.
struct MarkedBatch {
    DWORD end = 0;
    std::vector<UnnamedFile> unnamed;
    MarkRequests requests;
};

void finishBatch(MarkedBatch& batch, CF_PLACEHOLDER_CREATE_INFO* entries)
{
    const std::vector<bool> marked = answersOf(batch.requests);
    for (std::size_t i = 0; i < batch.unnamed.size(); ++i)
        entries[batch.unnamed[i].index].Result = finishUnnamed(batch.unnamed[i], marked[i]);
}

// Makes the entries of one batch and asks the filter to mark its unnamed files together. The
// batch before it, whose marks the filter made meanwhile, is finished first where an entry
// gets its name at once (a folder), so the entries are named in their order.
MarkedBatch startBatch(const TargetFolder& folder, CF_PLACEHOLDER_CREATE_INFO* entries, DWORD begin, DWORD end,
                       std::optional<MarkedBatch>& before)
{
    MarkedBatch batch;
    batch.end = end;
    for (DWORD i = begin; i < end; ++i) {
        if (before && (entries[i].FsMetadata.BasicInfo.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            finishBatch(*before, entries);
            before.reset();
        }
        std::optional<UnnamedFile> file;
        entries[i].Result = createOne(folder, entries[i], file);
        if (file) {
            file->index = i;
            batch.unnamed.push_back(*file);
        }
    }
    std::vector<int> fds;
    for (const UnnamedFile& file : batch.unnamed)
        fds.push_back(file.fd);
    batch.requests = sendMarks(fds);
    return batch;
}

} // namespace

HRESULT createPlaceholderEntries(const std::string& folderLinuxPath, CF_PLACEHOLDER_CREATE_INFO* entries,
                                 DWORD count, DWORD& processed)
{
    // Unnamed files stay open until their batch is named: two batches at most (one the filter
    // marks while the next is made) bound the open descriptors.
    constexpr DWORD kBatch = 64;
    processed = 0;
    TargetFolder folder{folderLinuxPath, 0};
    struct stat st {};
    if (::stat(folderLinuxPath.c_str(), &st) == 0)
        folder.inode = st.st_ino;
    std::optional<MarkedBatch> before;
    for (DWORD begin = 0; begin < count; begin += kBatch) {
        MarkedBatch batch = startBatch(folder, entries, begin, std::min(count, begin + kBatch), before);
        if (before) {
            finishBatch(*before, entries);
            processed = before->end;
        }
        before = std::move(batch);
    }
    if (before) {
        finishBatch(*before, entries);
        processed = before->end;
    }
    for (DWORD i = 0; i < count; ++i) {
        if (FAILED(entries[i].Result))
            return entries[i].Result;
    }
    return S_OK;
}

bool setFolderPopulation(int folderFd, bool onDemand)
{
    PlaceholderState state = readPlaceholderState(folderFd);
    state.onDemand = onDemand;
    state.populationKnown = true;
    return writePlaceholderState(folderFd, state);
}

bool folderAwaitsPopulation(int folderFd, bool isSyncRoot)
{
    const PlaceholderState state = readPlaceholderState(folderFd);
    if (isSyncRoot)
        return state.populationKnown ? state.onDemand : true;
    return state.placeholder && state.onDemand;
}

} // namespace standin
